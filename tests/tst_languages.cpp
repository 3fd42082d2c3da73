// The window in the user's language: Qt's own texts translated, the
// window's own as they are.
#include "Deadline.h"
#include "WindowTests.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QAbstractButton>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

namespace {

// Every text the window holds, as shown and as screen readers read it, each
// with the object it belongs to, hidden panels' too.
QStringList windowTexts(QWidget &window)
{
    QStringList texts;
    const auto add = [&](const QObject *owner, const char *what, const QString &text) {
        if (!text.isEmpty())
            texts << QStringLiteral("%1 %2 %3: %4")
                         .arg(QLatin1StringView(owner->metaObject()->className()), owner->objectName(),
                              QLatin1StringView(what), text);
    };
    QList<QWidget *> widgets{&window};
    widgets += window.findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (widget->isWindow())
            add(widget, "title", widget->windowTitle());
        add(widget, "tip", widget->toolTip());
        add(widget, "status tip", widget->statusTip());
        add(widget, "what's this", widget->whatsThis());
        if (auto *label = qobject_cast<QLabel *>(widget))
            add(widget, "text", label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            add(widget, "text", button->text());
        if (auto *field = qobject_cast<QLineEdit *>(widget))
            add(widget, "placeholder", field->placeholderText());
        if (auto *list = qobject_cast<QComboBox *>(widget)) {
            for (int i = 0; i < list->count(); ++i)
                add(widget, "entry", list->itemText(i));
        }
        if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(widget, "tab", tabs->tabText(i));
                add(widget, "tab tip", tabs->tabToolTip(i));
            }
        }
        if (auto *menu = qobject_cast<QMenu *>(widget))
            add(widget, "title", menu->title());
        if (QAccessibleInterface *read = QAccessible::queryAccessibleInterface(widget)) {
            add(widget, "read as", read->text(QAccessible::Name));
            add(widget, "read description", read->text(QAccessible::Description));
            add(widget, "read help", read->text(QAccessible::Help));
        }
    }
    for (const QAction *action : window.findChildren<QAction *>()) {
        add(action, "text", action->text());
        add(action, "tip", action->toolTip());
        add(action, "status tip", action->statusTip());
    }
    return texts;
}

// Runs check on the first modal window shown while trigger runs, once it
// is on the screen, then closes that window if check left it open (its
// exec() returns only then).
void whileShown(const std::function<void()> &trigger, const std::function<void(QWidget *)> &check)
{
    bool checked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *shown = QApplication::activeModalWidget();
        if (checked || !shown || !shown->isVisible())
            return;
        checked = true;
        check(shown);
        if (shown->isVisible())
            shown->close();
    });
    poll.start(20);
    const Deadline deadline(std::chrono::seconds(10), "a dialog to show and close", Deadline::closeModalDialogs);
    trigger();
    QVERIFY2(!deadline.passed(), qPrintable(deadline.what()));
    QVERIFY(checked);
}

} // namespace

class tst_languages : public QObject, private WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QVERIFY(openWindow()); }
    void cleanup() { closeWindow(); }

    void qtTextsInTheUsersLanguage();
};

// Qt's own texts come in the user's language, from Debian's Qt translations:
// the Open dialog's buttons and labels, a message box's button. The window's
// own texts are the same, whole, as with no translation, and it stays left
// to right; Qt's dialogs take the language's direction. The suite runs in
// English, German, French and Hebrew (LC_ALL, as a desktop session sets it).
void tst_languages::qtTextsInTheUsersLanguage()
{
    struct Language {
        QStringList dialog; // open, cancel, "Look in:", "File name:", "Files of type:"
        QString ok;
        Qt::LayoutDirection direction;
    };
    const QMap<QString, Language> languages = {
        {"C", {{"&Open", "Cancel", "Look in:", "File &name:", "Files of type:"}, "OK", Qt::LeftToRight}},
        {"de", {{"&\u00D6ffnen", "Abbrechen", "Suchen in:", "Datei&name:", "Dateien des Typs:"}, "OK", Qt::LeftToRight}},
        {"fr", {{"&Ouvrir", "Annuler", "Voir dans :", "&Nom de fichier :", "Fichiers de type :"}, "OK", Qt::LeftToRight}},
        {"he", {{"&\u05E4\u05EA\u05D7", "\u05D1\u05D9\u05D8\u05D5\u05DC", "\u05D7\u05E4\u05E9 \u05D1\u05EA\u05D5\u05DA:",
                 "&\u05E9\u05DD \u05E7\u05D5\u05D1\u05E5:", "\u05E7\u05D1\u05E6\u05D9\u05DD \u05DE\u05E1\u05D5\u05D2:"},
                "\u05D0\u05D9\u05E9\u05D5\u05E8", Qt::RightToLeft}},
    };
    const QString code = QLocale::system().name() == QLatin1String("C") ? QStringLiteral("C")
                                                                         : QLocale::system().name().section('_', 0, 0);
    QVERIFY2(languages.contains(code), qPrintable(QStringLiteral("no row for the locale %1").arg(code)));
    const Language expected = languages.value(code);
    if (code != QLatin1String("C"))
        QVERIFY2(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_" + code + ".qm"),
                 "needs qt6-translations-l10n, which scripts/test.sh installs");

    QStringList dialog;
    Qt::LayoutDirection dialogDirection = Qt::LayoutDirectionAuto;
    whileShown([&] { window->findChild<QAction *>(QStringLiteral("mnuOpen"))->trigger(); }, [&](QWidget *shown) {
        auto *files = qobject_cast<QFileDialog *>(shown);
        QVERIFY(files);
        QCOMPARE(files->windowTitle(), QStringLiteral("Locate Velmora INI"));
        auto *buttons = files->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        dialog << buttons->button(QDialogButtonBox::Open)->text() << buttons->button(QDialogButtonBox::Cancel)->text();
        for (const char *label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            dialog << files->findChild<QLabel *>(QLatin1StringView(label))->text();
        dialogDirection = files->layoutDirection();
        files->reject();
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dialog, expected.dialog);
    QCOMPARE(dialogDirection, expected.direction);
    QString ok;
    Qt::LayoutDirection boxDirection = Qt::LayoutDirectionAuto;
    whileShown([&] { window->findChild<QAction *>(QStringLiteral("mnuRvrt"))->trigger(); }, [&](QWidget *shown) {
        auto *box = qobject_cast<QMessageBox *>(shown);
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("No settings file is open."));
        ok = box->button(QMessageBox::Ok)->text();
        boxDirection = box->layoutDirection();
        box->accept();
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(ok, expected.ok);
    QCOMPARE(boxDirection, expected.direction);

    // The window's texts, then those of one made with Qt's translation gone.
    // Only Qt's own may differ: the names of the tab bar's scroll buttons,
    // which never show (the tabs fit) and which screen readers pass over.
    QCOMPARE(window->layoutDirection(), Qt::LeftToRight);
    const auto own = [](QStringList texts) {
        texts.removeIf([](const QString &text) {
            return text.startsWith(QLatin1String("QToolButton ScrollLeftButton "))
                || text.startsWith(QLatin1String("QToolButton ScrollRightButton "));
        });
        return texts;
    };
    for (const char *name : {"ScrollLeftButton", "ScrollRightButton"})
        QVERIFY(!window->findChild<QWidget *>(QLatin1StringView(name))->isVisible());
    const QStringList shown = own(windowTexts(*window));
    QVERIFY(shown.contains(QStringLiteral("QAction mnuOpen text: &Open")));
    QTranslator *qtTexts = qApp->findChild<QTranslator *>(QStringLiteral("qtTexts"));
    QCOMPARE(qtTexts != nullptr, code != QLatin1String("C"));
    if (!qtTexts)
        return;
    QVERIFY(QCoreApplication::removeTranslator(qtTexts));
    const auto reinstall = qScopeGuard([&] { QCoreApplication::installTranslator(qtTexts); });
    QVERIFY(openWindow());
    QCOMPARE(shown, own(windowTexts(*window)));
}

QTEST_MAIN(tst_languages)
#include "tst_languages.moc"
