// The window as screen readers find it: every option's description, the
// tree of what shows, and the row of tabs.
#include "SettingsOracle.h"
#include "WindowTests.h"
#include "SettingsTable.h"
#include "TabStrip.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include <functional>

class tst_accessibility : public QObject, private WindowSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { QVERIFY(openWindow()); }
    void cleanup() { closeWindow(); }

    void optionsExplainThemselves();
    void accessibleTree();
    void tabRowFocus();
};

// Every option says what it does, as a tooltip (on its label too) and as
// its accessible description, in the oracle's words (which tst_table finds
// in the README's table).
void tst_accessibility::optionsExplainThemselves()
{
    for (const oracle::Setting &setting : oracle::all()) {
        const QString description = QString::fromLatin1(setting.sentence);
        QVERIFY2(description.size() > 10 && description.endsWith('.'), setting.holder);
        QWidget *control = child(*window, setting.holder);
        QCOMPARE(control->toolTip(), description);
        // What a screen reader is handed, not only the widget's property.
        QCOMPARE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description), description);
    }
    // A label says what its holder says.
    for (const oracle::Place &at : oracle::places) {
        if (at.names)
            QCOMPARE(child(*window, at.name)->toolTip(), QString::fromLatin1(oracle::settingOf(at.names)->sentence));
    }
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
void tst_accessibility::accessibleTree()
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
    // The row of tabs holds the tabs alone; a press on one shows its panel.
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
    QVERIFY2(tabs == oracle::tabCaptions(), qPrintable(QStringLiteral("a screen reader finds the tabs %1; tests/support/WindowOracle.h has %2")
                                                         .arg(tabs.join(", "), oracle::tabCaptions().join(", "))));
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
void tst_accessibility::tabRowFocus()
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

QTEST_MAIN(tst_accessibility)
#include "tst_accessibility.moc"
