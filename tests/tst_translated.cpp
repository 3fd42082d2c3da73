// The window in every language, in a plain run: a language written right to
// left turns the application's direction round, and Qt's translation of its
// own texts is installed; neither may move or change anything the window
// shows (its texts are its own, its places fixed). The runs of the window's
// suite in German, French and Hebrew see the same through the user's
// locale; this suite needs none.
#include "RunFor.h"
#include "WindowFakes.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTabBar>
#include <QTest>
#include <QTranslator>

namespace {

// Everything the user sees of the window, one line per widget and action:
// its class, name, place in the window, direction and texts.
QStringList whatShows(frmMain &window)
{
    QStringList lines;
    const auto textsOf = [](const QObject *object) {
        QStringList texts;
        if (const auto *label = qobject_cast<const QLabel *>(object))
            texts << label->text() << QString::number(int(label->alignment()));
        if (const auto *button = qobject_cast<const QAbstractButton *>(object))
            texts << button->text();
        if (const auto *field = qobject_cast<const QLineEdit *>(object))
            texts << field->text() << QString::number(int(field->alignment()));
        if (const auto *list = qobject_cast<const QComboBox *>(object)) {
            for (int i = 0; i < list->count(); ++i)
                texts << list->itemText(i);
        }
        if (const auto *tabs = qobject_cast<const QTabBar *>(object)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i) + QStringLiteral(" at ") + QString::number(tabs->tabRect(i).x());
        }
        if (const auto *widget = qobject_cast<const QWidget *>(object))
            texts << widget->accessibleName() << widget->toolTip() << widget->windowTitle();
        return texts.join(QLatin1Char('|'));
    };
    lines << QStringLiteral("window %1 %2 %3").arg(window.width()).arg(window.height()).arg(int(window.layoutDirection()));
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->isWindow() && !qobject_cast<QMenu *>(widget))
            continue;
        // Qt's own buttons for tabs that do not fit, which never show (they
        // fit) and whose names only screen readers would find: Qt's texts.
        if (widget->objectName().startsWith(QLatin1String("Scroll")) && widget->objectName().endsWith(QLatin1String("Button"))) {
            lines << widget->objectName() + (widget->isVisibleTo(&window) ? QStringLiteral(" shown") : QStringLiteral(" hidden"));
            continue;
        }
        const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        lines << QStringLiteral("%1 %2 %3,%4 %5x%6 %7 %8 %9")
                     .arg(QLatin1StringView(widget->metaObject()->className()), widget->objectName())
                     .arg(widget->isWindow() ? 0 : at.x())
                     .arg(widget->isWindow() ? 0 : at.y())
                     .arg(at.width())
                     .arg(at.height())
                     .arg(int(widget->layoutDirection()))
                     .arg(widget->isVisibleTo(&window) ? QStringLiteral("shown") : QStringLiteral("hidden"), textsOf(widget));
    }
    for (const QAction *action : window.findChildren<QAction *>())
        lines << QStringLiteral("QAction %1 %2 %3").arg(action->objectName(), action->text(), action->shortcut().toString());
    return lines;
}

// A window made and shown as the program makes it, and what shows of it.
QStringList freshWindow()
{
    FakedWindow faked;
    if (!QTest::qWaitForWindowExposed(&faked.window))
        return {QStringLiteral("the window was not shown within 5 s")};
    // The menu as it opens.
    QMenu *menu = faked.window.findChild<QMenu *>(QStringLiteral("mnuFile"));
    menu->ensurePolished();
    menu->adjustSize();
    return whatShows(faked.window);
}

} // namespace

class tst_translated : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameInEveryLanguage_data();
    void sameInEveryLanguage();
};

void tst_translated::initTestCase()
{
    const QString mismatch = runMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_translated::sameInEveryLanguage_data()
{
    QTest::addColumn<QString>("language"); // whose Qt translation is installed (Debian's), or none
    QTest::addColumn<Qt::LayoutDirection>("direction"); // the application's
    QTest::newRow("right to left") << "" << Qt::RightToLeft;
    QTest::newRow("German") << "de" << Qt::LeftToRight;
    QTest::newRow("French") << "fr" << Qt::LeftToRight;
    QTest::newRow("Hebrew, right to left") << "he" << Qt::RightToLeft;
}

// A window made in another language shows exactly what one made in English
// shows, left to right, at the same places.
void tst_translated::sameInEveryLanguage()
{
    QFETCH(QString, language);
    QFETCH(Qt::LayoutDirection, direction);
    const QStringList english = freshWindow();

    QTranslator qtTexts;
    if (!language.isEmpty()) {
        QVERIFY2(qtTexts.load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)),
                 "needs qt6-translations-l10n, which scripts/test.sh installs");
        QVERIFY(QCoreApplication::installTranslator(&qtTexts));
    }
    const auto back = qScopeGuard([&] {
        QCoreApplication::removeTranslator(&qtTexts);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    });
    QGuiApplication::setLayoutDirection(direction);
    // The translation really is there: Qt's own texts change.
    if (!language.isEmpty())
        QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != QStringLiteral("Look in:"));
    const QStringList translated = freshWindow();

    QCOMPARE(english.value(0).section(' ', -1), QString::number(int(Qt::LeftToRight)));
    // Line by line, so that a difference names its widget.
    for (qsizetype i = 0; i < std::max(english.size(), translated.size()); ++i)
        QCOMPARE(translated.value(i), english.value(i));
}

QTEST_MAIN(tst_translated)
#include "tst_translated.moc"
