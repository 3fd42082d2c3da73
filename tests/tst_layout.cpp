// The window's make-up as it is shown: its frame and menu, the tabs and
// the panels they show, every control's place and caption, and the Tab key.
#include "SettingsOracle.h"
#include "WindowTests.h"
#include "SettingsTable.h"
#include "TabStrip.h"
#include "Version.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <memory>

#include <xcb/xcb.h>

namespace {

// The icon's file at a size, as the program has it compiled in, and as a
// pixmap holds it (with its colours premultiplied by their alpha).
QImage iconFile(QSize size)
{
    const QImage file(QStringLiteral(":/icons/%1x%2/" QVC_DESKTOP_ID ".png").arg(size.width()).arg(size.height()));
    return QPixmap::fromImage(file).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The sizes of the window's _NET_WM_ICON whose pictures are those of the
// icon's files (a size whose picture differs is left out).
QList<QSize> x11Icons(WId window)
{
    xcb_connection_t *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const QByteArray name = QByteArrayLiteral("_NET_WM_ICON");
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, true, name.size(), name.constData()), nullptr), &free);
    if (!atom)
        return {};
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, false, xcb_window_t(window), atom->atom, XCB_ATOM_CARDINAL, 0,
                                                UINT32_MAX / 4),
                               nullptr),
        &free);
    if (!property || property->format != 32)
        return {};
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(property.get()));
    const qsizetype count = xcb_get_property_value_length(property.get()) / 4;
    QList<QSize> sizes;
    for (qsizetype at = 0; at + 2 <= count;) {
        const QSize size(int(values[at]), int(values[at + 1]));
        at += 2;
        const qsizetype pixels = qsizetype(size.width()) * size.height();
        if (pixels <= 0 || at + pixels > count)
            break;
        const QImage expected = iconFile(size);
        bool same = expected.size() == size;
        for (int y = 0; same && y < size.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(expected.constScanLine(y));
            same = std::equal(line, line + size.width(), values + at + qsizetype(y) * size.width());
        }
        if (same)
            sizes << size;
        at += pixels;
    }
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    return sizes;
}

} // namespace

class tst_layout : public QObject, private WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QVERIFY(openWindow()); }
    void cleanup() { closeWindow(); }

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
    void labelsNameTheirControls();
    void everyControlPlaced();
    void aboutLabels();
    void tabOrder();
    void tabKeyPassesOverHiddenPanels();
    void tabKeys_data();
    void tabKeys();
    void focusMarkAtStart();
};

void tst_layout::startState()
{
    QCOMPARE(child<TabStrip>(*window, "TabStrip1")->SelectedItem().Index, 1);
    QCOMPARE(visiblePanels(*window), QStringList{"Frame1"});
    // Every holder the table has, as the window made it.
    for (const oracle::Setting &row : oracle::all()) {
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

void tst_layout::listEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    for (const oracle::Setting &row : oracle::all()) {
        if (row.kind != HolderKind::List)
            continue;
        QStringList entries;
        for (const oracle::Choice &choice : row.choices)
            entries << QLatin1StringView(choice.shown);
        QTest::newRow(row.holder) << QString::fromLatin1(row.holder) << entries;
    }
}

void tst_layout::listEntries()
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

void tst_layout::windowFrame()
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
    // The icon comes once the first frame is shown (the window was exposed
    // before this test ran), on the first pass over what was queued then,
    // with a real picture at each size the X11 platform asks for: from a
    // menu's 16 px to a large dock's 256, each drawn at its own size.
    QCoreApplication::sendPostedEvents();
    const QIcon icon = window->windowHandle()->icon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48),
                                QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    QList<QSize> offered = icon.availableSizes();
    std::sort(offered.begin(), offered.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    QCOMPARE(offered, sizes);
    for (const QSize &size : sizes) {
        const QImage picture = icon.pixmap(size, 1.0).toImage();
        QCOMPARE(picture.size(), size);
        QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32), iconFile(size));
    }
    // On X11, what the window manager reads: every size, each the picture
    // of its file.
    if (QGuiApplication::platformName() == u"xcb")
        QCOMPARE(x11Icons(window->winId()), sizes);
    // The hidden path field lies below the client area's bottom edge.
    QVERIFY(child(*window, "txtINIPath")->y() >= window->centralWidget()->height());
}

// The menu as the user reads it (the letter marked as the style marks it)
// and a screen reader names it: the captions whole, each with its letter;
// no item has a shortcut key.
void tst_layout::menu()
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
void tst_layout::altFOpensTheMenu()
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

void tst_layout::tabsShowOnePanel_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("panel");
    // From the last tab back, so that the first row is not the one shown at start.
    for (int tab = lastTab(); tab >= 1; --tab)
        QTest::newRow(oracle::tabs[tab - 1].caption) << tab << QString::fromLatin1(oracle::tabs[tab - 1].frame);
}

void tst_layout::tabsShowOnePanel()
{
    QFETCH(int, tab);
    QFETCH(QString, panel);
    clickTab(*window, lastTab()); // start elsewhere, so every row really switches
    clickTab(*window, tab == lastTab() ? 1 : tab);
    clickTab(*window, tab);
    QCOMPARE(child<TabStrip>(*window, "TabStrip1")->SelectedItem().Index, tab);
    QCOMPARE(visiblePanels(*window), QStringList{panel});
}

void tst_layout::holdersSurviveTabSwitches()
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

void tst_layout::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("twips"); // left, top, width, height

    for (const oracle::Place &at : oracle::places)
        QTest::newRow(at.name) << QString::fromLatin1(at.name) << QString::fromLatin1(at.parent)
                               << QRect(at.left, at.top, at.width, at.height);
}

void tst_layout::geometry()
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

void tst_layout::panelsCoverDisplayArea()
{
    auto *strip = child<TabStrip>(*window, "TabStrip1");
    const QRect area(strip->ClientLeft(), strip->ClientTop(), strip->ClientWidth(), strip->ClientHeight());
    // The display area lies inside the strip, below its tabs.
    QVERIFY(strip->geometry().contains(area));
    QVERIFY(area.top() >= strip->y() + strip->tabBar()->height());
    for (const oracle::Tab &tab : oracle::tabs)
        QCOMPARE(child(*window, tab.frame)->geometry(), area);
}

// The display area is what lies inside the strip's frame as drawn: its
// edges are of the pane's colour, and the frame shows just outside each
// (within the width the strip gives it).
void tst_layout::displayAreaInsideFrame()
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

// Every label names its holder with the holder's caption, every check box
// shows its own; every holder has a place, and a list or the path field a
// label that names it.
void tst_layout::labelsNameTheirControls()
{
    for (const oracle::Place &at : oracle::places) {
        if (!at.names)
            continue;
        const oracle::Setting *named = oracle::settingOf(at.names);
        QVERIFY2(named, qPrintable(QStringLiteral("%1 names %2, which is no setting's holder").arg(at.name, at.names)));
        auto *label = child<QLabel>(*window, at.name);
        QCOMPARE(label->text(), QString::fromLatin1(named->caption));
        QCOMPARE(label->buddy(), child(*window, at.names));
    }
    for (const oracle::Setting &row : oracle::all()) {
        QVERIFY2(oracle::placeOf(row.holder), qPrintable(QStringLiteral("%1 has no place in tests/support/WindowOracle.h").arg(row.holder)));
        if (row.kind == HolderKind::Flag) {
            QCOMPARE(child<QCheckBox>(*window, row.holder)->text(), QString::fromLatin1(row.caption));
            continue;
        }
        bool labelled = false;
        for (const oracle::Place &at : oracle::places)
            labelled = labelled || (at.names && QByteArrayView(at.names) == row.holder);
        QVERIFY2(labelled, qPrintable(QStringLiteral("no label names %1 in tests/support/WindowOracle.h").arg(row.holder)));
    }
    QCOMPARE(child<QPushButton>(*window, "cmdRP")->text(), QStringLiteral("..."));
    for (QLabel *label : window->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

// The window has the controls the places name, on the panels they name, and
// no others: a control the places lack is named.
void tst_layout::everyControlPlaced()
{
    QStringList shown, expected;
    QList<QWidget *> parents{window->centralWidget()};
    for (const oracle::Tab &tab : oracle::tabs)
        parents << child(*window, tab.frame);
    for (QWidget *parent : parents) {
        for (QWidget *control : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!parents.contains(control))
                shown << parent->objectName() + "/" + control->objectName();
        }
    }
    for (const oracle::Place &at : oracle::places)
        expected << QStringLiteral("%1/%2").arg(at.parent, at.name);
    shown.sort();
    expected.sort();
    QStringList extra = shown, missing = expected;
    extra.removeIf([&](const QString &name) { return expected.contains(name); });
    missing.removeIf([&](const QString &name) { return shown.contains(name); });
    QVERIFY2(extra.isEmpty() && missing.isEmpty(),
             qPrintable(QStringLiteral("the window's controls and tests/support/WindowOracle.h differ: in the window only: %1; "
                                       "in the places only: %2").arg(extra.join(", "), missing.join(", "))));
}

void tst_layout::aboutLabels()
{
    clickTab(*window, aboutTab());
    for (const char *name : oracle::aboutLines) {
        auto *label = child<QLabel>(*window, name);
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

// Every control that takes the Tab key's focus, in the order it does,
// however many there are.
void tst_layout::tabOrder()
{
    QStringList expected;
    for (const char *name : oracle::tabOrder)
        expected << QLatin1StringView(name);
    QStringList chain;
    QWidget *widget = child(*window, "cmbDDS");
    do {
        QString name = widget->objectName();
        if (widget->parentWidget() && widget->parentWidget()->objectName() == "TabStrip1")
            name = QStringLiteral("TabStrip1");
        // Not the path field no one sees, nor the row of tabs' scroll buttons,
        // which never show (the tabs fit).
        const bool scrollButton = qobject_cast<QTabBar *>(widget->parentWidget());
        if (widget->focusPolicy() & Qt::TabFocus && name != "txtINIPath" && !scrollButton)
            chain << name;
        widget = widget->nextInFocusChain();
    } while (widget != child(*window, "cmbDDS") && chain.size() < 100);
    QVERIFY2(chain == expected, qPrintable(QStringLiteral("the Tab key goes %1; tests/support/WindowOracle.h's tabOrder is %2")
                                               .arg(chain.join(' '), expected.join(' '))));
}

// The Tab key goes round the controls of the panel shown alone.
void tst_layout::tabKeyPassesOverHiddenPanels()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QStringList expected = oracle::tabOrderShowing(oracle::tabs[0].frame);
    expected << expected.takeFirst(); // from the first, round to it again
    child(*window, qPrintable(expected.last()))->setFocus(Qt::TabFocusReason);
    QStringList visited;
    while (visited.size() < 100 && (visited.isEmpty() || visited.last() != expected.last())) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        visited << (focus->parentWidget()->objectName() == "TabStrip1" ? QStringLiteral("TabStrip1") : focus->objectName());
    }
    QVERIFY2(visited == expected, qPrintable(QStringLiteral("the Tab key goes %1; tests/support/WindowOracle.h's tabOrder, "
                                                            "the other panels' left out, is %2")
                                                 .arg(visited.join(' '), expected.join(' '))));
}

// Ctrl+Tab and Ctrl+PgDn go to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp
// to the one before, from any control, round the ends; a list that has the
// focus keeps its value.
void tst_layout::tabKeys_data()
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

void tst_layout::tabKeys()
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
    QCOMPARE(visiblePanels(*window), QStringList{QLatin1StringView(oracle::tabs[tab - 1].frame)});
}

// The first list has the focus at start, and its focus mark shows.
void tst_layout::focusMarkAtStart()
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

QTEST_MAIN(tst_layout)
#include "tst_layout.moc"
