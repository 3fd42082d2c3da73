// The window as it is shown: layout, captions, fonts, colours, tab order, icon.
#include "Deadline.h"
#include "DeferredIconStyle.h"
#include "Platform.h"
#include "Program.h"
#include "ReadableColour.h"
#include "RunFor.h"
#include "SettingsTable.h"
#include "TabStrip.h"
#include "TitleBar.h"
#include "TopLevel.h"
#include "Version.h"
#include "frmMain.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QLocale>
#include <QMap>
#include <QMessageBox>
#include <QMenuBar>
#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

template <typename T = QWidget>
T *child(frmMain &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1StringView(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

QStringList visiblePanels(frmMain &window)
{
    QStringList names;
    for (const Page &page : pages()) {
        if (child(window, page.frame)->isVisible())
            names << QLatin1StringView(page.frame);
    }
    return names;
}

// The About tab and the last one, counted from 1.
int aboutTab()
{
    int tab = 1;
    while (pages()[std::size_t(tab - 1)].kind != PageKind::About)
        ++tab;
    return tab;
}

int lastTab()
{
    return int(pages().size());
}

void clickTab(frmMain &window, int index)
{
    QTabBar *tabs = child<TabStrip>(window, "TabStrip1")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index - 1).center());
}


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

class tst_window : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void standardIcons_data();
    void standardIcons();
    void standardIconMadeWhenDrawn();
    void startState();
    void listEntries_data();
    void listEntries();
    void windowFrame();
    void menu();
    void altFOpensTheMenu();
    void tabsShowOnePanel_data();
    void tabsShowOnePanel();
    void holdersSurviveTabSwitches();
    void geometry_data();
    void geometry();
    void panelsCoverDisplayArea();
    void displayAreaInsideFrame();
    void captionsNotClipped();
    void fontFitting_data();
    void fontFitting();
    void labelsNameTheirControls();
    void tabOrder();
    void tabKeyPassesOverHiddenPanels();
    void tabKeys_data();
    void tabKeys();
    void focusMarkAtStart();
    void optionsExplainThemselves();
    void accessibleTree();
    void tabRowFocus();
    void platformChoice_data();
    void platformChoice();
    void sizeHeld_data();
    void sizeHeld();
    void ownTitleBar_data();
    void ownTitleBar();
    void aboutLabels();
    void qtTextsInTheUsersLanguage();
    void textsReadable_data();
    void textsReadable();
    void paletteSwitch_data();
    void paletteSwitch();
    void contrastRatio_data();
    void contrastRatio();
    void readableColour_data();
    void readableColour();

private:
    bool openWindow();
    frmMain *window = nullptr;
};

// A new window, shown, with the application's font and palette as they are now.
bool tst_window::openWindow()
{
    delete window;
    window = new frmMain;
    window->show();
    return QTest::qWaitForWindowExposed(window);
}

// The window's tests run in the application as the program readies it. The
// style stays the one chosen, with its palette.
void tst_window::initTestCase()
{
    // What Qt's dialogs keep goes to a test folder, never to the user's
    // ~/.config, however the suite is started.
    QStandardPaths::setTestModeEnabled(true);
    const QString mismatch = runMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QStyle *const chosen = QApplication::style();
    const QPalette palette = QApplication::palette();
    Program::prepare();
    auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY(style);
    QCOMPARE(style->baseStyle(), chosen);
    QCOMPARE(QApplication::palette(), palette);
    // The names the desktop knows the program by: the desktop entry's, which
    // Wayland shows for the window, and the X11 class.
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.example.QueltVelmoraConfig"));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Quelt Velmora Config"));
}

void tst_window::init()
{
    QVERIFY(openWindow());
}

void tst_window::cleanup()
{
    delete window;
    window = nullptr;
}

// Made only when drawn, the style's icons are still the very pictures its
// base style gives, at every size it has and on a scaled screen too.
void tst_window::standardIcons_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("menu bar overflow") << int(QStyle::SP_ToolBarHorizontalExtensionButton);
    QTest::newRow("warning") << int(QStyle::SP_MessageBoxWarning);
    QTest::newRow("open") << int(QStyle::SP_DialogOpenButton);
    QTest::newRow("folder") << int(QStyle::SP_DirIcon);
}

void tst_window::standardIcons()
{
    QFETCH(int, which);
    const auto pixmap = QStyle::StandardPixmap(which);
    const auto *style = qobject_cast<QProxyStyle *>(QApplication::style());
    QVERIFY(style);
    const QIcon deferred = style->standardIcon(pixmap);
    const QIcon direct = style->baseStyle()->standardIcon(pixmap);
    QVERIFY(!direct.isNull());
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        QCOMPARE(deferred.availableSizes(mode), direct.availableSizes(mode));
    QCOMPARE(deferred.name(), direct.name());
    QCOMPARE(deferred.isNull(), false);
    for (int extent : {16, 24, 32, 48}) {
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
            const QPixmap shown = deferred.pixmap(QSize(extent, extent), mode);
            const QPixmap expected = direct.pixmap(QSize(extent, extent), mode);
            QCOMPARE(shown.size(), expected.size());
            QCOMPARE(shown.devicePixelRatio(), expected.devicePixelRatio());
            QCOMPARE(shown.toImage(), expected.toImage());
            QCOMPARE(deferred.actualSize(QSize(extent, extent), mode), direct.actualSize(QSize(extent, extent), mode));
        }
    }
    // A copy that is changed (and so detached) keeps the pictures.
    QIcon copy = deferred;
    QPixmap dot(1, 1);
    dot.fill(Qt::red);
    copy.addPixmap(dot);
    QCOMPARE(copy.pixmap(QSize(16, 16)).toImage(), direct.pixmap(QSize(16, 16)).toImage());
    // Asked with an option, which lives only for the call, it is made at once,
    // as the option asks (a right-to-left one turns arrows round).
    QStyleOption option;
    option.initFrom(window);
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        option.direction = direction;
        QCOMPARE(style->standardIcon(pixmap, &option).pixmap(QSize(16, 16)).toImage(),
                 style->baseStyle()->standardIcon(pixmap, &option).pixmap(QSize(16, 16)).toImage());
    }
}

// The base style is asked for an icon's picture once, when it is first
// drawn or measured, not when the icon is handed out.
void tst_window::standardIconMadeWhenDrawn()
{
    struct CountingStyle : QProxyStyle
    {
        using QProxyStyle::QProxyStyle;
        QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
        {
            ++asked;
            return QProxyStyle::standardIcon(which, option, widget);
        }
        mutable int asked = 0;
    };
    auto *counting = new CountingStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    DeferredIconStyle style(counting); // takes it over
    const QIcon icon = style.standardIcon(QStyle::SP_MessageBoxWarning, nullptr, nullptr);
    QCOMPARE(counting->asked, 0);
    QVERIFY(!icon.isNull());
    QCOMPARE(counting->asked, 0);
    const QImage first = icon.pixmap(QSize(32, 32)).toImage();
    QCOMPARE(counting->asked, 1);
    QVERIFY(!first.isNull());
    QCOMPARE(icon.pixmap(QSize(32, 32)).toImage(), first);
    icon.availableSizes();
    icon.actualSize(QSize(16, 16));
    QCOMPARE(counting->asked, 1);
}

void tst_window::startState()
{
    QCOMPARE(child<TabStrip>(*window, "TabStrip1")->SelectedItem().Index, 1);
    QCOMPARE(visiblePanels(*window), QStringList{"Frame1"});
    // Every holder the table has, as the window made it.
    for (const Setting &row : settingsTable()) {
        if (row.kind == HolderKind::List)
            QVERIFY2(child<QComboBox>(*window, row.holder)->currentIndex() == -1, row.holder);
        else if (row.kind == HolderKind::Flag)
            QVERIFY2(!child<QCheckBox>(*window, row.holder)->isChecked(), row.holder);
    }
    auto *romPath = child<QLineEdit>(*window, "txtRP");
    QVERIFY(romPath->text().isEmpty());
    QVERIFY(romPath->isReadOnly());
    QVERIFY(child<QLineEdit>(*window, "txtINIPath")->text().isEmpty());
}

void tst_window::listEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("cmbDDS") << "cmbDDS" << QStringList{"Auto Detect", "System Memory", "Video Memory"};
    QTest::newRow("cmbFSR") << "cmbFSR" << QStringList{"320x240", "640x480", "800x600", "1152x864", "1280x1024"};
    QTest::newRow("cmbFSCD") << "cmbFSCD" << QStringList{"16 bpp", "24 bpp", "32 bpp"};
    QTest::newRow("cmbRR") << "cmbRR" << QStringList{"Do Not Specify", "60 Hz", "65 Hz", "70 Hz", "75 Hz", "80 Hz"};
    QTest::newRow("cmbSSR") << "cmbSSR"
                            << QStringList{"8000 Hz", "11025 Hz", "12000 Hz", "16000 Hz", "22050 Hz",
                                           "24000 Hz", "32000 Hz", "44100 Hz", "48000 Hz"};
    QTest::newRow("cmbSL") << "cmbSL"
                           << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"};
}

void tst_window::listEntries()
{
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    auto *list = child<QComboBox>(*window, name.toLatin1().constData());
    QVERIFY(!list->isEditable());
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->itemText(i);
    QCOMPARE(shown, entries);
}

void tst_window::windowFrame()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Quelt Velmora Config v0.113.1"));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->centralWidget()->size(), QSize(340, 237));
    // The client area fills the window below the menu bar, nothing cut off.
    QCOMPARE(window->centralWidget()->geometry(),
             QRect(0, window->menuBar()->geometry().bottom() + 1, window->width(),
                   window->height() - window->menuBar()->geometry().bottom() - 1));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Before anything has drawn it, the icon is there for the platform to
    // take (it passes on no icon that says it is null).
    QVERIFY(!window->windowIcon().isNull());
    QVERIFY(!window->windowHandle()->icon().isNull());
    // The icon as the window manager gets it: a real picture, not an empty icon.
    const QPixmap icon = window->windowHandle()->icon().pixmap(QSize(48, 48));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(48, 48));
    const QImage picture = icon.toImage();
    QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() / 2).alpha(), 255);
    // The sizes the X11 platform asks for before it sends the pictures: from
    // a menu's 16 px to a large dock's 256, each drawn at its own size.
    const QList<QSize> sizes = {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48),
                                QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    QList<QSize> offered = window->windowIcon().availableSizes();
    std::sort(offered.begin(), offered.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(offered, sizes);
    for (const QSize &size : sizes)
        QCOMPARE(window->windowIcon().pixmap(size, 1.0).size(), size);
    // The hidden path field lies below the client area's bottom edge.
    QVERIFY(child(*window, "txtINIPath")->y() >= window->centralWidget()->height());
}

// The menu as the user reads it (the letter marked as the style marks it)
// and a screen reader names it: the captions whole, each with its letter;
// no item has a shortcut key.
void tst_window::menu()
{
    const QList<QAction *> menus = window->menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(window->menuBar());
    QCOMPARE(bar->childCount(), 1);
    QCOMPARE(bar->child(0)->text(QAccessible::Name), QStringLiteral("File"));
    QCOMPARE(QKeySequence::mnemonic(menus[0]->text()), QKeySequence(Qt::ALT | Qt::Key_F));
    QMenu *mnuFile = menus[0]->menu();
    QAccessibleInterface *items = QAccessible::queryAccessibleInterface(mnuFile);
    QStringList captions;
    QStringList letters;
    for (int i = 0; i < items->childCount(); ++i) {
        QAction *action = mnuFile->actions().at(i);
        captions << (action->isSeparator() ? QStringLiteral("-") : items->child(i)->text(QAccessible::Name));
        letters << (action->isSeparator() ? QStringLiteral("-") : QKeySequence::mnemonic(action->text()).toString());
        QVERIFY(action->shortcut().isEmpty());
        QVERIFY(action->shortcuts().isEmpty());
    }
    QCOMPARE(captions, (QStringList{"Open", "Save", "Revert", "-", "Exit"}));
    QCOMPARE(letters, (QStringList{"Alt+O", "Alt+S", "Alt+R", "-", "Alt+X"}));
    for (const char *name : {"mnuOpen", "mnuSave", "mnuRvrt", "mnuBar", "mnuExit"})
        QVERIFY2(window->findChild<QAction *>(QLatin1StringView(name)), name);
}

// Alt+F, wherever the focus is, opens the File menu below its title, its
// first item marked; Escape closes it, a second one leaves the menu bar, and
// the focus is where it was.
void tst_window::altFOpensTheMenu()
{
    QApplication::setActiveWindow(window);
    QWidget *focus = window->focusWidget();
    QVERIFY(focus);
    QVERIFY(!QApplication::activePopupWidget());
    QTest::keyClick(focus, Qt::Key_F, Qt::AltModifier);
    QVERIFY2(QTest::qWaitFor([] { return QApplication::activePopupWidget(); }, 2000), "Alt+F opened no menu within 2 s");
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(popup);
    QCOMPARE(popup->objectName(), QStringLiteral("mnuFile"));
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->activeAction(), window->findChild<QAction *>(QStringLiteral("mnuOpen")));
    QMenuBar *bar = window->menuBar();
    const QRect title = bar->actionGeometry(bar->actions().constFirst());
    QCOMPARE(popup->geometry().left(), bar->mapToGlobal(title.bottomLeft()).x());
    QVERIFY(popup->geometry().top() >= bar->mapToGlobal(title.bottomLeft()).y());
    QTest::keyClick(popup, Qt::Key_Escape);
    QVERIFY2(QTest::qWaitFor([&] { return !popup->isVisible(); }, 2000), "Escape left the menu open for 2 s");
    QCOMPARE(QApplication::focusWidget(), bar); // its title still marked
    QTest::keyClick(bar, Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), focus);
}

void tst_window::tabsShowOnePanel_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("panel");
    QTest::newRow("About") << aboutTab() << "Frame5";
    QTest::newRow("Other") << 3 << "Frame3";
    QTest::newRow("Audio") << 2 << "Frame2";
    QTest::newRow("Video") << 1 << "Frame1";
}

void tst_window::tabsShowOnePanel()
{
    QFETCH(int, tab);
    QFETCH(QString, panel);
    clickTab(*window, lastTab()); // start elsewhere, so every row really switches
    clickTab(*window, tab == lastTab() ? 1 : tab);
    clickTab(*window, tab);
    QCOMPARE(child<TabStrip>(*window, "TabStrip1")->SelectedItem().Index, tab);
    QCOMPARE(visiblePanels(*window), QStringList{panel});
}

void tst_window::holdersSurviveTabSwitches()
{
    child<QComboBox>(*window, "cmbFSR")->setCurrentIndex(2);
    child<QCheckBox>(*window, "chkStretch")->setChecked(true);
    child<QComboBox>(*window, "cmbSL")->setCurrentIndex(6);
    clickTab(*window, aboutTab());
    QCOMPARE(visiblePanels(*window), QStringList{"Frame5"});
    clickTab(*window, 2);
    clickTab(*window, 1);
    QCOMPARE(visiblePanels(*window), QStringList{"Frame1"});
    QCOMPARE(child<QComboBox>(*window, "cmbFSR")->currentText(), QStringLiteral("800x600"));
    QVERIFY(child<QCheckBox>(*window, "chkStretch")->isChecked());
    QCOMPARE(child<QComboBox>(*window, "cmbSL")->currentText(), QStringLiteral("7"));
}

void tst_window::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips"); // left, top, width, height

    const auto add = [](const char *name, const char *parent, int left, int top, int width, int height) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent)
                            << QRect(left, top, width, height);
    };
    add("TabStrip1", "client", 120, 0, 4935, 3495);
    add("txtINIPath", "client", 240, 3840, 4935, 285);
    add("Label1", "Frame1", 120, 360, 1455, 255);
    add("cmbDDS", "Frame1", 2640, 240, 1935, 315);
    add("Label2", "Frame1", 120, 720, 1695, 255);
    add("cmbFSR", "Frame1", 2640, 600, 1935, 315);
    add("Label3", "Frame1", 120, 1080, 1695, 255);
    add("cmbFSCD", "Frame1", 2640, 960, 1935, 315);
    add("Label4", "Frame1", 120, 1440, 975, 255);
    add("cmbRR", "Frame1", 2640, 1320, 1935, 315);
    add("chkStretch", "Frame1", 120, 1800, 975, 255);
    add("chk3Buffer", "Frame1", 1560, 1800, 1335, 255);
    add("chkSL", "Frame1", 3240, 1800, 1095, 255);
    add("chkFlkr", "Frame1", 480, 2160, 1575, 255);
    add("chkLowInt", "Frame1", 2280, 2160, 2175, 255);
    add("Label5", "Frame2", 120, 360, 1095, 255);
    add("cmbSSR", "Frame2", 2880, 240, 1815, 315);
    add("Label6", "Frame2", 120, 720, 975, 255);
    add("cmbSL", "Frame2", 2880, 600, 1815, 315);
    add("chkBASS", "Frame2", 960, 1080, 2655, 255);
    add("Label7", "Frame3", 120, 360, 735, 255);
    add("txtRP", "Frame3", 960, 240, 3255, 285);
    add("cmdRP", "Frame3", 4320, 240, 375, 255);
    add("chkASS", "Frame3", 120, 720, 1695, 255);
    add("chkInp", "Frame3", 2520, 720, 2055, 255);
    add("Label11", "Frame5", 0, 1080, 4695, 255);
    add("Label8", "Frame5", 0, 1320, 4695, 255);
    add("Label12", "Frame5", 120, 1560, 4455, 255);
    add("Label9", "Frame5", 120, 1800, 4455, 255);
}

void tst_window::geometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, twips);
    QWidget *widget = child(*window, name.toLatin1().constData());
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
    QCOMPARE(widget->geometry(), pixels);
    // Every control lies inside its panel.
    QVERIFY(widget->parentWidget()->objectName() == "client"
            || widget->parentWidget()->rect().contains(widget->geometry()));
}

void tst_window::panelsCoverDisplayArea()
{
    auto *strip = child<TabStrip>(*window, "TabStrip1");
    const QRect area(strip->ClientLeft(), strip->ClientTop(), strip->ClientWidth(), strip->ClientHeight());
    // The display area lies inside the strip, below its tabs.
    QVERIFY(strip->geometry().contains(area));
    QVERIFY(area.top() >= strip->y() + strip->tabBar()->height());
    for (const Page &page : pages())
        QCOMPARE(child(*window, page.frame)->geometry(), area);
}

// The captions that do not show in full with the fonts the controls have.
QStringList clippedCaptions(frmMain &window)
{
    QStringList clipped;
    const auto clips = [&](bool fits, const QString &text) {
        if (!fits)
            clipped << text;
    };
    for (QLabel *label : window.findChildren<QLabel *>()) {
        const QFontMetrics metrics(label->font());
        clips(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width()
                  && metrics.height() <= label->height(),
              label->text());
    }
    for (QCheckBox *box : window.findChildren<QCheckBox *>()) {
        const QFontMetrics metrics(box->font());
        QStyleOptionButton option;
        option.initFrom(box);
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box)
            + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        clips(indicator + metrics.horizontalAdvance(box->text()) <= box->width() && metrics.height() <= box->height(),
              box->text());
    }
    for (QComboBox *list : window.findChildren<QComboBox *>()) {
        const QFontMetrics metrics(list->font());
        for (int i = 0; i < list->count(); ++i)
            clips(metrics.horizontalAdvance(list->itemText(i)) + 24 <= list->width(), list->itemText(i));
    }
    QTabBar *tabs = child<TabStrip>(window, "TabStrip1")->tabBar();
    const QFontMetrics metrics(tabs->font());
    for (int i = 0; i < tabs->count(); ++i) {
        clips(metrics.horizontalAdvance(tabs->tabText(i)) < tabs->tabRect(i).width()
                  && tabs->rect().contains(tabs->tabRect(i)),
              tabs->tabText(i));
    }
    auto *button = child<QPushButton>(window, "cmdRP");
    clips(QFontMetrics(button->font()).horizontalAdvance(button->text()) < button->width(), button->text());
    return clipped;
}

// Every caption in full, with the font the window chose, at this scale.
void tst_window::captionsNotClipped()
{
    QCOMPARE(clippedCaptions(*window), QStringList());
}

// Whatever the platform's font, the window takes the largest size, in half
// points, at which every caption shows, in the desktop's face or a narrower
// cut of its family: none is clipped, and half a point more would clip one
// in either face. With full hinting the first estimate often clips. A face
// squeezed to half its width is too tall before it is too wide.
void tst_window::fontFitting_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points"); // below 0, pixels
    QTest::addColumn<bool>("fullHinting"); // as fontconfig's hintfull gives; widths then round per size
    QTest::addColumn<int>("stretch");
    for (const char *family : {"DejaVu Sans", "DejaVu Serif", "Noto Sans"}) {
        for (bool fullHinting : {false, true}) {
            for (qreal points : {7.5, 9.0, 10.0, 11.0, 14.0, 20.0})
                QTest::addRow("%s %.1f pt%s", family, points, fullHinting ? ", full hinting" : "")
                    << QString::fromLatin1(family) << points << fullHinting << 100;
        }
    }
    QTest::newRow("DejaVu Sans 20.0 pt, half width") << "DejaVu Sans" << 20.0 << false << 50;
    // A monospace desktop face: every letter as wide as the widest.
    QTest::newRow("DejaVu Sans Mono 11.0 pt") << "DejaVu Sans Mono" << 11.0 << false << 100;
    // Even at 6 pt it clips a caption, where the sans-serif face fits.
    QTest::newRow("DejaVu Sans Mono 6.0 pt") << "DejaVu Sans Mono" << 6.0 << false << 100;
    // A desktop font given in pixels: 13 px are 9.75 pt at 96 dpi; 8 px, 6 pt, fit as they are.
    QTest::newRow("DejaVu Sans 13 px") << "DejaVu Sans" << -13.0 << false << 100;
    QTest::newRow("DejaVu Sans 8 px") << "DejaVu Sans" << -8.0 << false << 100;
}

void tst_window::fontFitting()
{
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(bool, fullHinting);
    QFETCH(int, stretch);
    const QFont before = QApplication::font();
    QFont platform(family);
    QVERIFY2(QFontInfo(platform).family() == family, "the font is not installed");
    if (fullHinting)
        platform.setHintingPreference(QFont::PreferFullHinting);
    platform.setStretch(stretch);
    const bool inPixels = points < 0;
    if (inPixels) {
        platform.setPixelSize(int(-points));
        points = QFontInfo(platform).pointSizeF();
    } else {
        platform.setPointSizeF(points);
    }
    QApplication::setFont(platform);
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    QVERIFY(openWindow());

    QCOMPARE(clippedCaptions(*window).join('|'), QString());
    const QFont chosen = window->font();
    // A desktop font in pixels that fits stays as it is.
    const qreal chosenPoints = chosen.pointSizeF() > 0 ? chosen.pointSizeF() : QFontInfo(chosen).pointSizeF();
    QVERIFY(chosenPoints <= points);
    qInfo("%s %.1f pt: %s %s %.1f pt", qPrintable(family), points, qPrintable(QFontInfo(chosen).family()),
          qPrintable(QFontInfo(chosen).styleName()), chosenPoints);
    // All text of the window at that one size, in that one face: the menu
    // bar and its menu too.
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (qobject_cast<QMenuBar *>(widget) || qobject_cast<QMenu *>(widget) || qobject_cast<QTabBar *>(widget)
            || qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget)
            || qobject_cast<QComboBox *>(widget)) {
            QVERIFY2(widget->font() == chosen, qPrintable(widget->objectName() + " " + widget->font().toString()));
        }
    }
    // The faces there are to choose from: the desktop's, a narrower cut of
    // its family that is installed (never one Qt squeezes), and for a
    // monospace face the desktop's sans-serif face and its narrower cut.
    QList<QFont> faces = {platform};
    if (QFontInfo(platform).fixedPitch()) {
        QFont sans = platform;
        sans.setFamilies({"sans-serif"});
        faces << sans;
    }
    for (const QFont &face : QList<QFont>(faces)) {
        QFont narrower = face;
        narrower.setStretch(QFont::SemiCondensed);
        if (QFontInfo(narrower).styleName().contains("Condensed"))
            faces << narrower;
    }
    const auto sameFace = [](const QFont &one, const QFont &other) {
        return QFontInfo(one).family() == QFontInfo(other).family()
            && QFontInfo(one).styleName() == QFontInfo(other).styleName() && one.stretch() == other.stretch();
    };
    QVERIFY2(std::any_of(faces.cbegin(), faces.cend(), [&](const QFont &face) { return sameFace(face, chosen); }),
             qPrintable(chosen.toString()));
    if (chosenPoints < points) {
        // Half a point more clips a caption, in the face chosen and in the others.
        auto *strip = child<TabStrip>(*window, "TabStrip1");
        for (QFont face : faces) {
            face.setPointSizeF(chosenPoints + 0.5);
            window->setFont(face);
            // The strip lays its row of tabs out anew, as in a new window.
            QResizeEvent relayout(strip->size(), strip->size());
            QApplication::sendEvent(strip, &relayout);
            QVERIFY2(!clippedCaptions(*window).isEmpty(), qPrintable(face.toString()));
        }
    }
    // The next start searches again, and finds the same.
    QVERIFY(openWindow());
    QCOMPARE(window->font(), chosen);
    // A size in pixels fits as the same size in points does.
    if (inPixels) {
        QFont same = platform;
        same.setPointSizeF(points);
        QApplication::setFont(same);
        QVERIFY(openWindow());
        QCOMPARE(QFontInfo(window->font()).pointSizeF(), QFontInfo(chosen).pointSizeF());
        QCOMPARE(QFontInfo(window->font()).styleName(), QFontInfo(chosen).styleName());
    }
}

void tst_window::labelsNameTheirControls()
{
    const struct { const char *label, *control, *text; } pairs[] = {
        {"Label1", "cmbDDS", "DirectDraw Surface"},     {"Label2", "cmbFSR", "Full Screen Resolution"},
        {"Label3", "cmbFSCD", "Full Screen Color Depth"}, {"Label4", "cmbRR", "Refresh Rate"},
        {"Label5", "cmbSSR", "Sample Rate"},              {"Label6", "cmbSL", "Sound Lag"},
        {"Label7", "txtRP", "Rom Path"},
    };
    for (const auto &pair : pairs) {
        auto *label = child<QLabel>(*window, pair.label);
        QCOMPARE(label->text(), QString::fromLatin1(pair.text));
        QCOMPARE(label->buddy(), child(*window, pair.control));
    }
    const struct { const char *box, *text; } boxes[] = {
        {"chkStretch", "Stretch"}, {"chk3Buffer", "Triple Buffer"}, {"chkSL", "ScanLines"},
        {"chkFlkr", "Flicker Reduction"}, {"chkLowInt", "Low Intensity Scanlines"},
        {"chkBASS", "Sound Filter (Higher Bass Output)"}, {"chkASS", "Always Save State"},
        {"chkInp", "Read Input Every Frame"},
    };
    for (const auto &box : boxes)
        QCOMPARE(child<QCheckBox>(*window, box.box)->text(), QString::fromLatin1(box.text));
    QCOMPARE(child<QPushButton>(*window, "cmdRP")->text(), QStringLiteral("..."));
    for (QLabel *label : window->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void tst_window::tabOrder()
{
    const QStringList expected = {"cmbDDS", "cmbFSR", "cmbFSCD", "cmbRR", "chkStretch", "chk3Buffer",
                                  "cmbSSR", "cmbSL", "chkBASS", "txtRP", "cmdRP", "chkASS", "chkInp",
                                  "chkSL", "TabStrip1", "chkFlkr", "chkLowInt"};
    QStringList chain;
    QWidget *widget = child(*window, "cmbDDS");
    do {
        QString name = widget->objectName();
        if (widget->parentWidget() && widget->parentWidget()->objectName() == "TabStrip1")
            name = QStringLiteral("TabStrip1");
        if (widget->focusPolicy() & Qt::TabFocus && expected.contains(name))
            chain << name;
        widget = widget->nextInFocusChain();
    } while (widget != child(*window, "cmbDDS") && chain.size() < 100);
    QCOMPARE(chain, expected);
}

void tst_window::tabKeyPassesOverHiddenPanels()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    child(*window, "cmbDDS")->setFocus(Qt::TabFocusReason);
    // Round the visible controls, back to the first.
    QStringList visited;
    while (visited.size() < 100 && (visited.isEmpty() || visited.last() != "cmbDDS")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        visited << (focus->parentWidget()->objectName() == "TabStrip1" ? QStringLiteral("TabStrip1") : focus->objectName());
    }
    QCOMPARE(visited, (QStringList{"cmbFSR", "cmbFSCD", "cmbRR", "chkStretch", "chk3Buffer", "chkSL", "TabStrip1",
                                   "chkFlkr", "chkLowInt", "cmbDDS"}));
}

// Ctrl+Tab and Ctrl+PgDn go to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp
// to the one before, from any control, round the ends; a list that has the
// focus keeps its value.
void tst_window::tabKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("tab"); // counted from 1, from the Video tab: the next, or back round to the last
    const int ctrl = int(Qt::ControlModifier), ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    for (const char *focus : {"cmbFSR", "chkStretch", "TabStrip1"}) {
        QTest::addRow("Ctrl+Tab on %s", focus) << focus << int(Qt::Key_Tab) << ctrl << 2;
        QTest::addRow("Ctrl+PgDn on %s", focus) << focus << int(Qt::Key_PageDown) << ctrl << 2;
        QTest::addRow("Ctrl+Shift+Tab on %s", focus) << focus << int(Qt::Key_Backtab) << ctrlShift << lastTab();
        QTest::addRow("Ctrl+PgUp on %s", focus) << focus << int(Qt::Key_PageUp) << ctrl << lastTab();
    }
}

void tst_window::tabKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, tab);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *strip = child<TabStrip>(*window, "TabStrip1");
    QWidget *target = focus == "TabStrip1" ? strip->tabBar() : child(*window, focus.toLatin1().constData());
    target->setFocus(Qt::OtherFocusReason);
    auto *list = child<QComboBox>(*window, "cmbFSR");
    list->setCurrentIndex(1);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(strip->SelectedItem().Index, tab);
    QCOMPARE(list->currentIndex(), 1);
    // The panel of that tab is the one shown.
    QCOMPARE(visiblePanels(*window), QStringList{QLatin1StringView(pages()[std::size_t(tab - 1)].frame)});
}

// The first list has the focus at start, and its focus mark shows.
void tst_window::focusMarkAtStart()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *first = child(*window, "cmbDDS");
    QCOMPARE(QApplication::focusWidget(), first);
    QVERIFY2(QTest::qWaitFor([&] { return window->testAttribute(Qt::WA_KeyboardFocusChange); }, 5000),
             "the focus mark did not show within 5 s");
    const QImage marked = first->grab().toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QImage unmarked = first->grab().toImage();
    QVERIFY(marked != unmarked);
}

// Every option says what it does, as a tooltip (on its label too) and as
// its accessible description, in the words of the README's table.
void tst_window::optionsExplainThemselves()
{
    QFile readme(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString table = QString::fromUtf8(readme.readAll());
    for (const Setting &setting : settingsTable()) {
        const QString description = QString::fromLatin1(setting.description);
        QVERIFY2(description.size() > 10 && description.endsWith('.'), setting.holder);
        QWidget *control = child(*window, setting.holder);
        QCOMPARE(control->toolTip(), description);
        // What a screen reader is handed, not only the widget's property.
        QCOMPARE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description), description);
        // The README's row for the option ends with the same sentence.
        QVERIFY2(table.contains("| " + QString::fromLatin1(setting.caption) + " (") 
                     && table.contains("| " + description + " |"),
                 qPrintable(description));
    }
    // A label says what its holder says.
    for (const char *label : {"Label1", "Label5", "Label7"})
        QCOMPARE(child(*window, label)->toolTip(), child<QLabel>(*window, label)->buddy()->toolTip());
    QVERIFY(!child(*window, "cmdRP")->toolTip().isEmpty());
    // The browse button, shown as "...", is heard as what it fills.
    const QString browse = QAccessible::queryAccessibleInterface(child(*window, "cmdRP"))->text(QAccessible::Name);
    QVERIFY2(browse.contains(child<QLabel>(*window, "Label7")->text(), Qt::CaseInsensitive), qPrintable(browse));
    // The tab strip has a name of its own, whichever tab is shown.
    for (int tab : {1, 3}) {
        clickTab(*window, tab);
        QCOMPARE(QAccessible::queryAccessibleInterface(child<TabStrip>(*window, "TabStrip1"))->text(QAccessible::Name),
                 QStringLiteral("Pages"));
    }
}

// What a screen reader finds: nothing hidden, and no control without a name.
void tst_window::accessibleTree()
{
    QStringList hidden, nameless;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 20)
            return;
        const QString what = node->object() ? node->object()->objectName() + "/" + node->object()->metaObject()->className()
                                            : QString::number(int(node->role()));
        if (node->state().invisible)
            hidden << what;
        else if (node->text(QAccessible::Name).isEmpty()
                 && (node->state().focusable || node->role() == QAccessible::EditableText))
            nameless << what;
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(window), 0);
    QCOMPARE(nameless, QStringList());
    // The path field is never seen, and says so.
    QVERIFY(hidden.contains("txtINIPath/QLineEdit"));
    // What shows is the menu bar, the tab strip and the first panel; the tab
    // bar's scroll buttons, never shown, are not there at all.
    for (const QString &what : hidden)
        QVERIFY2(!what.startsWith("Frame1") && !what.startsWith("cmbDDS") && !what.startsWith("TabStrip1")
                     && !what.contains("Scroll"),
                 qPrintable(what));
    // The row of tabs holds the four tabs alone; a press on one shows its panel.
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(child<TabStrip>(*window, "TabStrip1")->tabBar());
    QCOMPARE(row->role(), QAccessible::PageTabList);
    QStringList tabs;
    for (int i = 0; i < row->childCount(); ++i) {
        QAccessibleInterface *tab = row->child(i);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(row->indexOfChild(tab), i);
        QCOMPARE(tab->parent(), row);
        QCOMPARE(tab->state().selected, i == 0);
        QVERIFY(row->rect().contains(tab->rect()));
        QCOMPARE(row->childAt(tab->rect().center().x(), tab->rect().center().y()), tab);
        tabs << tab->text(QAccessible::Name);
    }
    QCOMPARE(tabs, QStringList({"Video", "Audio", "Other", "About"}));
    QAccessibleActionInterface *press = row->child(2)->actionInterface();
    QVERIFY(press);
    QCOMPARE(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    press->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(visiblePanels(*window), QStringList{"Frame3"});
    QVERIFY(row->child(2)->state().selected);
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("Other"));
}

// What a screen reader finds as the focus moves along the row of tabs: the
// tab that has it is the row's focused child, and only it says it is focused.
void tst_window::tabRowFocus()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTabBar *tabs = child<TabStrip>(*window, "TabStrip1")->tabBar();
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(tabs);
    QCOMPARE(row->focusChild(), nullptr);
    tabs->setFocus(Qt::TabFocusReason);
    QVERIFY(tabs->hasFocus());
    for (int tab : {0, 2}) {
        if (tab > 0) {
            QTest::keyClick(tabs, Qt::Key_Right);
            QTest::keyClick(tabs, Qt::Key_Right);
        }
        QVERIFY(row->focusChild());
        QCOMPARE(row->focusChild()->text(QAccessible::Name), tabs->tabText(tab));
        for (int i = 0; i < row->childCount(); ++i)
            QCOMPARE(row->child(i)->state().focused, i == tab);
    }
}

// On a Wayland desktop with XWayland the program runs as an X11 client, so
// the desktop draws its frame; a platform the user chose stays.
void tst_window::platformChoice_data()
{
    QTest::addColumn<QByteArray>("chosen"); // QT_QPA_PLATFORM before
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("x11");
    QTest::addColumn<QByteArray>("platform"); // QT_QPA_PLATFORM after
    QTest::newRow("Wayland with XWayland") << QByteArray() << QByteArray("wayland-0") << QByteArray(":0")
                                          << QByteArray("xcb;wayland");
    QTest::newRow("Wayland alone") << QByteArray() << QByteArray("wayland-0") << QByteArray() << QByteArray();
    QTest::newRow("X11 alone") << QByteArray() << QByteArray() << QByteArray(":0") << QByteArray();
    QTest::newRow("the user's choice") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0")
                                       << QByteArray("wayland");
}

void tst_window::platformChoice()
{
    QFETCH(QByteArray, chosen);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, x11);
    QFETCH(QByteArray, platform);
    const QByteArray names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"};
    QByteArray kept[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        had[i] = qEnvironmentVariableIsSet(names[i].constData());
        kept[i] = qgetenv(names[i].constData());
    }
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 3; ++i)
            had[i] ? qputenv(names[i].constData(), kept[i]) : qunsetenv(names[i].constData());
    });
    const QByteArray values[] = {chosen, wayland, x11};
    for (int i = 0; i < 3; ++i)
        values[i].isEmpty() ? qunsetenv(names[i].constData()) : qputenv(names[i].constData(), values[i]);
    Platform::choose();
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), platform);
}

// The window and a message box keep their size, whatever asks for another:
// a maximise or full screen (a title bar's double click, a shortcut of the
// window manager), or a resize from outside.
void tst_window::sizeHeld_data()
{
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("state"); // none: a resize
    for (bool box : {false, true}) {
        const char *which = box ? "message box" : "window";
        QTest::addRow("%s maximised", which) << box << int(Qt::WindowMaximized);
        QTest::addRow("%s full screen", which) << box << int(Qt::WindowFullScreen);
        QTest::addRow("%s resized", which) << box << int(Qt::WindowNoState);
    }
}

void tst_window::sizeHeld()
{
    QFETCH(bool, box);
    QFETCH(int, state);
    QMessageBox message(QMessageBox::NoIcon, QStringLiteral("Message!"), QStringLiteral("Settings Saved!"), QMessageBox::Ok,
                        window);
    QWidget *shown = window;
    if (box) {
        TopLevel::fit(&message, TopLevel::HeldSize::AsShown);
        message.show();
        QVERIFY(QTest::qWaitForWindowExposed(&message));
        QCoreApplication::processEvents(); // the size is taken once it is shown
        shown = &message;
    }
    const QSize held = shown->size();
    if (state == Qt::WindowNoState)
        shown->resize(held + QSize(60, 40));
    else
        shown->setWindowState(Qt::WindowState(state));
    const bool back = QTest::qWaitFor([&] { return shown->size() == held && shown->windowState() == Qt::WindowNoState; }, 3000);
    QVERIFY2(back, qPrintable(QStringLiteral("%1x%2 in state %3 after 3 s, not %4x%5")
                                  .arg(shown->width()).arg(shown->height()).arg(int(shown->windowState()))
                                  .arg(held.width()).arg(held.height())));
}

// Where the window draws its own frame (natively on Wayland): the whole
// title, at the desktop's size where it fits, and a close button only, which
// closes the window; the window below the bar keeps its size.
void tst_window::ownTitleBar_data()
{
    QTest::addColumn<QString>("family"); // empty: the application's
    QTest::addColumn<qreal>("desktopSize"); // in points; below 0, in pixels
    QTest::addColumn<bool>("atDesktopSize");
    QTest::newRow("9 pt") << QString() << 9.0 << true;
    QTest::newRow("12 pt") << QString() << 12.0 << true;
    QTest::newRow("24 pt, too wide") << QString() << 24.0 << false;
    QTest::newRow("32 px, too wide") << QString() << -32.0 << false; // a desktop font given in pixels
    // A monospace desktop face is wider: the title fits only well below 12 pt.
    QTest::newRow("DejaVu Sans Mono 11 pt") << "DejaVu Sans Mono" << 11.0 << true;
    QTest::newRow("DejaVu Sans Mono 16 pt, too wide") << "DejaVu Sans Mono" << 16.0 << false;
}

void tst_window::ownTitleBar()
{
    QFETCH(QString, family);
    QFETCH(qreal, desktopSize);
    QFETCH(bool, atDesktopSize);
    const QFont kept = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(kept); });
    QFont desktop = kept;
    if (!family.isEmpty()) {
        desktop.setFamily(family);
        QVERIFY2(QFontInfo(desktop).family() == family, "the font is not installed");
    }
    if (desktopSize > 0)
        desktop.setPointSizeF(desktopSize);
    else
        desktop.setPixelSize(int(-desktopSize));
    QApplication::setFont(desktop);

    QWidget framed;
    framed.setWindowTitle(window->windowTitle());
    auto *client = new QWidget(&framed);
    client->setFixedSize(window->centralWidget()->size());
    auto *field = new QLineEdit(client); // the window's one place for the keyboard
    auto *column = new QVBoxLayout(&framed);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(client);
    auto *bar = new TitleBar(&framed);
    framed.resize(framed.sizeHint());
    framed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&framed));
    framed.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&framed));

    QVERIFY(framed.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(client->size(), window->centralWidget()->size());
    QCOMPARE(client->y(), bar->height());
    QCOMPARE(bar->geometry(), QRect(0, 0, framed.width(), bar->height()));
    const QLabel *title = bar->titleLabel();
    QCOMPARE(title->text(), QStringLiteral("Quelt Velmora Config v0.113.1"));
    QVERIFY2(title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width()
                 && title->fontMetrics().height() <= title->contentsRect().height(),
             qPrintable(title->font().toString()));
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pointSizeF() == desktopSize, atDesktopSize);
    // Drawn centred on the window, as a frame centres its title.
    const QImage drawn = bar->grab().toImage();
    const qreal scale = drawn.devicePixelRatio();
    const QRect label(title->geometry().topLeft() * scale, title->size() * scale);
    int left = drawn.width(), right = -1;
    for (int y = label.top(); y <= label.bottom(); ++y) {
        for (int x = label.left(); x <= label.right(); ++x) {
            if (drawn.pixel(x, y) != drawn.pixel(label.left(), y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    QVERIFY2(right > left, "no title drawn");
    QVERIFY2(std::abs((left + right) / 2.0 / scale - framed.width() / 2.0) <= 2,
             qPrintable(QStringLiteral("the title is drawn from %1 to %2 px in a window %3 px wide")
                            .arg(left / scale).arg(right / scale).arg(framed.width())));
    const QList<QAbstractButton *> buttons = bar->findChildren<QAbstractButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->accessibleName(), QStringLiteral("Close"));
    QVERIFY(!buttons[0]->icon().pixmap(16).isNull());
    // The Tab key never lands on it (Space there would end the program).
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), field);
    // A new title shows whole too.
    framed.setWindowTitle(QStringLiteral("Quelt"));
    QCOMPARE(title->text(), QStringLiteral("Quelt"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QVERIFY2(!framed.isVisible(), "a click on the close button left the window open");
}

// Qt's own texts come in the user's language, from Debian's Qt translations:
// the Open dialog's buttons and labels, a message box's button. The window's
// own texts are the same, whole, as with no translation, and it stays left
// to right; Qt's dialogs take the language's direction. The suite runs in
// English, German, French and Hebrew (LC_ALL, as a desktop session sets it).
void tst_window::qtTextsInTheUsersLanguage()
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

void tst_window::aboutLabels()
{
    clickTab(*window, aboutTab());
    const QStringList names = {"Label11", "Label8", "Label12", "Label9"};
    for (const QString &name : names) {
        auto *label = child<QLabel>(*window, name.toLatin1().constData());
        QVERIFY(label->isVisible());
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    }
    // The contact lines as the build names the author's address and site.
    QCOMPARE(child<QLabel>(*window, "Label8")->text(), QStringLiteral("E-Mail: " QVC_CONTACT));
    const QString site = child<QLabel>(*window, "Label12")->text();
    QVERIFY2(site.endsWith(" - " QVC_HOMEPAGE) && !site.startsWith(" - ") && !site.startsWith(' '), qPrintable(site));
    QCOMPARE(child<QLabel>(*window, "Label9")->text(), QStringLiteral("R.I.P. Velmora"));
    QVERIFY(child<QLabel>(*window, "Label11")->text().contains("example.org"));
}

// WCAG 2.1 contrast of two colours, 1 to 21. Typed again here, not taken from
// the window's ReadableColour, so that a fault in that formula cannot pass
// its own check.
static qreal measuredContrast(const QColor &one, const QColor &other)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const qreal a = luminance(one), b = luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The colour most pixels of a part of the window have: what the text is drawn
// on. Counted here, apart from the window's own count, which it checks.
QColor drawnBackground(const QImage &shot, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y)];
    }
    QRgb most = 0;
    int seen = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > seen) {
            most = it.key();
            seen = it.value();
        }
    }
    return QColor(most);
}

// The display area is what lies inside the strip's frame as drawn: its
// edges are of the pane's colour, and the frame shows just outside each
// (within the width the strip gives it).
void tst_window::displayAreaInsideFrame()
{
    auto *strip = child<TabStrip>(*window, "TabStrip1");
    const QImage shot = strip->grab().toImage(); // the frame and pane, without the panels above them
    const int scale = qRound(shot.devicePixelRatio());
    const QRect area(QPoint(strip->ClientLeft() - strip->x(), strip->ClientTop() - strip->y()) * scale,
                     QSize(strip->ClientWidth(), strip->ClientHeight()) * scale);
    const QColor pane = drawnBackground(shot, area);
    // Each edge as a line of pixels, and the way out of the area.
    const struct { const char *side; QRect edge; QPoint out; } edges[] = {
        {"left", QRect(area.left(), area.top(), 1, area.height()), QPoint(-1, 0)},
        {"right", QRect(area.right(), area.top(), 1, area.height()), QPoint(1, 0)},
        {"top", QRect(area.left(), area.top(), area.width(), 1), QPoint(0, -1)},
        {"bottom", QRect(area.left(), area.bottom(), area.width(), 1), QPoint(0, 1)},
    };
    for (const auto &[side, edge, out] : edges) {
        // On a scaled screen the style's lines may round half a pixel inwards.
        const QColor inside = drawnBackground(shot, edge.translated(-out * (scale / 2)));
        QVERIFY2(inside == pane, qPrintable(QStringLiteral("%1 edge: %2 on a %3 pane").arg(side, inside.name(), pane.name())));
        bool framed = false;
        for (int step = 1; step <= 2 * scale && !framed; ++step) {
            const QRect line = edge.translated(out * step) & shot.rect();
            framed = !line.isEmpty() && drawnBackground(shot, line) != pane;
        }
        QVERIFY2(framed, qPrintable(QStringLiteral("no frame just %1 of the area").arg(side)));
    }
}

// A colour scheme of qt6ct's, as it hands it to Qt: each group's colours in
// the order of QPalette's roles.
QPalette qt6ctScheme(const QString &name)
{
    QSettings scheme(QStringLiteral("/usr/share/qt6ct/colors/%1.conf").arg(name), QSettings::IniFormat);
    QPalette palette;
    const struct { const char *key; QPalette::ColorGroup group; } groups[] = {
        {"ColorScheme/active_colors", QPalette::Active},
        {"ColorScheme/inactive_colors", QPalette::Inactive},
        {"ColorScheme/disabled_colors", QPalette::Disabled},
    };
    for (const auto &[key, group] : groups) {
        const QStringList colours = scheme.value(QLatin1StringView(key)).toStringList();
        for (int role = 0; role < colours.size() && role < QPalette::NColorRoles; ++role)
            palette.setColor(group, QPalette::ColorRole(role), QColor(colours[role].trimmed()));
    }
    return palette;
}

// A palette by name: the style's own light one ("light"), a dark one as
// Fusion's dark examples set it ("dark"), or one of qt6ct's stock schemes.
// Says what is missing when it cannot.
QString schemePalette(const QString &scheme, QPalette &palette)
{
    palette = QApplication::style()->standardPalette();
    if (scheme == "darker" || scheme == "dusk") {
        if (!QFileInfo::exists("/usr/share/qt6ct/colors/" + scheme + ".conf"))
            return QStringLiteral("qt6ct is not installed");
        palette = qt6ctScheme(scheme);
    }
    if (scheme == "dark") {
        palette.setColor(QPalette::Window, QColor(53, 53, 53));
        palette.setColor(QPalette::WindowText, Qt::white);
        palette.setColor(QPalette::Base, QColor(35, 35, 35));
        palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
        palette.setColor(QPalette::Text, Qt::white);
        palette.setColor(QPalette::Button, QColor(53, 53, 53));
        palette.setColor(QPalette::ButtonText, Qt::white);
        palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
        palette.setColor(QPalette::HighlightedText, Qt::black);
    }
    return QString();
}

void tst_window::textsReadable_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QColor>("about"); // the About lines' colour
    QTest::newRow("light") << "light" << QColor(0, 0, 128);
    QTest::newRow("Fusion dark") << "dark" << QColor(); // a lighter blue of the same hue
    QTest::newRow("qt6ct darker") << "darker" << QColor();
    QTest::newRow("qt6ct dusk") << "dusk" << QColor();
    // The palette the platform gave at start: run on X11 with Qt's GTK theme
    // and GTK_THEME=Adwaita:dark (the tst_window_adwaita_dark test), GTK's
    // dark theme; elsewhere the platform's own.
    QTest::newRow("platform") << "platform" << QColor();
}

// Every text against what is drawn behind it, in the real window, under the
// style's own light palette, a dark one as Fusion's dark examples set it,
// and qt6ct's stock dark schemes; the own title bar too. The About lines
// keep 7:1.
void tst_window::textsReadable()
{
    QFETCH(QString, scheme);
    QFETCH(QColor, about);
    const QPalette before = QApplication::palette();
    QPalette palette = before;
    if (scheme == "platform") {
        if (qEnvironmentVariable("GTK_THEME").endsWith(":dark"))
            QVERIFY2(palette.color(QPalette::Window).lightness() < 100, "Qt's GTK theme gave no dark palette");
    } else {
        const QString missing = schemePalette(scheme, palette);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }
    QApplication::setPalette(palette);
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QVERIFY(openWindow());

    QStringList low;
    const auto check = [&](QWidget *widget, QPalette::ColorRole role, const QString &text) {
        QWidget *const top = widget->window();
        const QImage shot = top->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        const QRect area(widget->mapTo(top, QPoint(0, 0)) * scale, widget->size() * scale);
        const qreal ratio = measuredContrast(widget->palette().color(role), drawnBackground(shot, area));
        qInfo("%s: %s on %s, %.2f:1", qPrintable(text), qPrintable(widget->palette().color(role).name()),
              qPrintable(drawnBackground(shot, area).name()), ratio);
        if (ratio < 4.5)
            low << QStringLiteral("%1 (%2 on %3, %4:1)")
                       .arg(text, widget->palette().color(role).name(), drawnBackground(shot, area).name())
                       .arg(ratio, 0, 'f', 2);
        return ratio;
    };
    for (int tab = 1; tab <= 4; ++tab) {
        clickTab(*window, tab);
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                check(label, QPalette::WindowText, label->text());
        }
        for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
            if (box->isVisible())
                check(box, QPalette::WindowText, box->text());
        }
        for (QComboBox *list : window->findChildren<QComboBox *>()) {
            if (list->isVisible()) {
                list->setCurrentIndex(0);
                check(list, QPalette::ButtonText, list->currentText());
            }
        }
    }
    QTabBar *tabs = child<TabStrip>(*window, "TabStrip1")->tabBar();
    check(tabs, QPalette::WindowText, QStringLiteral("the tabs"));
    // The title bar the window draws itself natively on Wayland.
    QWidget framed;
    framed.setWindowTitle(window->windowTitle());
    framed.setFixedSize(window->size());
    auto *bar = new TitleBar(&framed);
    framed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&framed));
    check(bar->titleLabel(), QPalette::WindowText, bar->titleLabel()->text());
    QVERIFY2(low.isEmpty(), qPrintable(low.join(", ")));

    clickTab(*window, aboutTab());
    auto *line = child<QLabel>(*window, "Label9");
    const QColor shown = line->palette().color(QPalette::WindowText);
    if (about.isValid()) {
        QCOMPARE(shown, about);
    } else if (measuredContrast(QColor(0, 0, 128), drawnBackground(window->grab().toImage(), QRect(line->mapTo(window, QPoint(0, 0)) * window->devicePixelRatioF(), line->size() * window->devicePixelRatioF()))) >= 7.0) {
        QCOMPARE(shown, QColor(0, 0, 128)); // a light pane keeps the dark blue
    } else { // the same blue, lighter or darker (down to black)
        QVERIFY2(shown.hslHue() == 240 || shown.lightness() == 0, qPrintable(shown.name()));
        QVERIFY(shown != QColor(0, 0, 128));
    }
    const qreal aboutContrast = check(line, QPalette::WindowText, line->text());
    qInfo("About text %s on the %s palette: contrast %.2f:1", qPrintable(shown.name()), qPrintable(scheme),
          aboutContrast);
    // 7:1 where any colour of that hue reaches it on this pane; 4.5:1 always.
    const QColor pane = drawnBackground(window->grab().toImage(), QRect(line->mapTo(window, QPoint(0, 0)) * window->devicePixelRatioF(), line->size() * window->devicePixelRatioF()));
    const qreal reachable = std::max(measuredContrast(Qt::black, pane), measuredContrast(QColor::fromHsl(240, 255, 255), pane));
    QVERIFY2(aboutContrast >= std::min(7.0, reachable - 0.5) && aboutContrast >= 4.5,
             qPrintable(QStringLiteral("%1 on %2").arg(aboutContrast).arg(pane.name())));
}

// What the user sees of each text on every tab: its colour, active and
// inactive, on the colour drawn behind it, and their contrast.
QStringList shownColours(frmMain &window)
{
    QStringList shown;
    QTabBar *tabs = child<TabStrip>(window, "TabStrip1")->tabBar();
    const int selected = tabs->currentIndex();
    QImage shot;
    const auto look = [&](QWidget *widget, QPalette::ColorRole role, const QString &text) {
        const qreal scale = shot.devicePixelRatio();
        const QColor background = drawnBackground(shot, QRect(widget->mapTo(&window, QPoint(0, 0)) * scale,
                                                              widget->size() * scale));
        const QColor colour = widget->palette().color(QPalette::Active, role);
        shown << QStringLiteral("%1: %2 (inactive %3) on %4, %5:1")
                     .arg(text, colour.name(), widget->palette().color(QPalette::Inactive, role).name(),
                          background.name())
                     .arg(measuredContrast(colour, background), 0, 'f', 2);
    };
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        shot = window.grab().toImage();
        for (QLabel *label : window.findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty())
                look(label, QPalette::WindowText, label->text());
        }
        for (QCheckBox *box : window.findChildren<QCheckBox *>()) {
            if (box->isVisible())
                look(box, QPalette::WindowText, box->text());
        }
        for (QComboBox *list : window.findChildren<QComboBox *>()) {
            if (list->isVisible())
                look(list, QPalette::ButtonText, list->objectName());
        }
    }
    look(tabs, QPalette::WindowText, QStringLiteral("the tabs"));
    tabs->setCurrentIndex(selected);
    return shown;
}

void tst_window::paletteSwitch_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("light to dark") << "light" << "dark";
    QTest::newRow("dark to light") << "dark" << "light";
    QTest::newRow("light to qt6ct dusk") << "light" << "dusk";
    QTest::newRow("qt6ct dusk to light") << "dusk" << "light";
}

// A switch of the palette with the window open, as a desktop's dark-mode
// switch makes it: the window then looks as one opened under the new palette.
void tst_window::paletteSwitch()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QPalette first, second;
    for (const auto &[scheme, palette] : {std::pair{from, &first}, std::pair{to, &second}}) {
        const QString missing = schemePalette(scheme, *palette);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QApplication::setPalette(first);
    QVERIFY(openWindow());
    const QStringList wasShown = shownColours(*window);

    QApplication::setPalette(second);
    frmMain fresh;
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    const QStringList expected = shownColours(fresh);
    QVERIFY2(expected != wasShown, "the two palettes look the same");
    // The new colours come as soon as the events of the switch are handled,
    // and so do the old ones on a switch back.
    if (!QTest::qWaitFor([&] { return shownColours(*window) == expected; }, 1000))
        QCOMPARE(shownColours(*window), expected);
    QApplication::setPalette(first);
    if (!QTest::qWaitFor([&] { return shownColours(*window) == wasShown; }, 1000))
        QCOMPARE(shownColours(*window), wasShown);
}

// The window's contrast against the ratios WCAG's tools publish.
void tst_window::contrastRatio_data()
{
    QTest::addColumn<QColor>("one");
    QTest::addColumn<QColor>("other");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("#767676 on white") << QColor(0x767676) << QColor(Qt::white) << 4.54;
    QTest::newRow("white on #777777") << QColor(Qt::white) << QColor(0x777777) << 4.48;
    QTest::newRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.00;
    QTest::newRow("#008000 on white") << QColor(0x008000) << QColor(Qt::white) << 5.14;
    QTest::newRow("blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
    QTest::newRow("grey on grey") << QColor(0x808080) << QColor(0x808080) << 1.0;
}

void tst_window::contrastRatio()
{
    QFETCH(QColor, one);
    QFETCH(QColor, other);
    QFETCH(qreal, ratio);
    QVERIFY2(qAbs(contrast(one, other) - ratio) < 0.006, qPrintable(QString::number(contrast(one, other))));
    QCOMPARE(contrast(other, one), contrast(one, other));
}

// A colour that reads stays; one that does not becomes the nearest of its
// hue and saturation that does (the least lightened or darkened), or, where
// none of them does, the one that reads best.
void tst_window::readableColour_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("wanted");
    QTest::newRow("navy on white") << QColor(Qt::white) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("navy on #aeaeae, 7.2:1") << QColor(0xaeaeae) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("navy on #a6a6a6, 6.6:1") << QColor(0xa6a6a6) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("navy on a dark pane") << QColor(0x434343) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("navy on mid grey, none reads") << QColor(0x8e8e8e) << QColor(0, 0, 128) << 7.0;
    QTest::newRow("black on a dark face") << QColor(0x5b5b5b) << QColor(Qt::black) << 4.5;
    QTest::newRow("white on a light face") << QColor(0xe0e0e0) << QColor(Qt::white) << 4.5;
    QTest::newRow("light blue on white") << QColor(Qt::white) << QColor(0x8080ff) << 4.5;
}

void tst_window::readableColour()
{
    QFETCH(QColor, background);
    QFETCH(QColor, colour);
    QFETCH(qreal, wanted);
    const QColor shown = readableOn(background, colour, wanted);
    if (measuredContrast(colour, background) >= wanted) {
        QCOMPARE(shown, colour);
        return;
    }
    QCOMPARE(shown.hslHue(), colour.hslHue());
    QCOMPARE(shown.hslSaturation(), colour.hslSaturation());
    // Every lightness of that hue, for the nearest that reads and the best.
    int nearest = 256;
    qreal best = 0;
    for (int lightness = 0; lightness <= 255; ++lightness) {
        const qreal ratio = measuredContrast(QColor::fromHsl(colour.hslHue(), colour.hslSaturation(), lightness), background);
        best = std::max(best, ratio);
        if (ratio >= wanted)
            nearest = std::min(nearest, std::abs(lightness - colour.lightness()));
    }
    const qreal reached = measuredContrast(shown, background);
    const QString what = QStringLiteral("%1, %2:1").arg(shown.name()).arg(reached);
    if (nearest <= 255) {
        QVERIFY2(reached >= wanted, qPrintable(what));
        QVERIFY2(std::abs(shown.lightness() - colour.lightness()) <= nearest + 4, qPrintable(what));
    } else {
        QVERIFY2(reached >= best - 0.2, qPrintable(what + QStringLiteral(", best %1:1").arg(best)));
    }
}

QTEST_MAIN(tst_window)
#include "tst_window.moc"
