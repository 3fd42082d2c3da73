// The tab strip's row of tabs as a screen reader finds it.
#include "TabBarAccessible.h"

#include <QPointer>
#include <QTabBar>

namespace {

// One tab: its caption as its name, selected while it is the current one.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TabAccessible(QTabBar *bar, int index) : bar(bar), index(index) {}

    // False once the bar is gone or has fewer tabs than this position needs: index 2 is valid with
    // three tabs, not with two.
    bool isValid() const override { return bar && index < bar->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(bar.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // Starts from the bar's state, so what holds for the whole bar carries over to the tab; of
        // the focus, only the current tab keeps it.
        state = parent()->state();
        state.selectable = true;
        state.selected = index == bar->currentIndex();
        state.focused = state.focused && state.selected;
        return state;
    }

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // tabRect() counts from the bar's corner, accessibility wants screen places: a tab at x 60
        // in a bar at screen x 100 is reported at 160.
        return bar->tabRect(index).translated(bar->mapToGlobal(QPoint(0, 0)));
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        switch (t) {
        case QAccessible::Name:
            return bar->accessibleTabName(index).isEmpty() ? bar->tabText(index) : bar->accessibleTabName(index);
        case QAccessible::Description:
            return bar->tabToolTip(index);
        default:
            return QString();
        }
    }

    void setText(QAccessible::Text, const QString &) override {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Cast to the action base before it becomes a void pointer: with two bases, a plain "this"
        // could point at the wrong one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    void doAction(const QString &action) override
    {
        // Changing the current tab emits currentChanged, which TabStrip passes on as Click, so the
        // window switches panels as for a mouse click.
        if (isValid() && action == pressAction())
            bar->setCurrentIndex(index);
    }

    int tabIndex() const { return index; }

private:
    // Clears itself when the bar is destroyed, which isValid() relies on.
    QPointer<QTabBar> bar;
    const int index;
};

} // namespace

QAccessibleInterface *TabBarAccessible::factory(const QString &className, QObject *object)
{
    auto *bar = qobject_cast<QTabBar *>(object);
    // Only a bar directly inside a TabStrip is taken; for others the null result leaves the choice
    // to Qt's other factories.
    if (className == QLatin1String("QTabBar") && bar && bar->parent() && bar->parent()->inherits("TabStrip"))
        return new TabBarAccessible(bar);
    return nullptr;
}

TabBarAccessible::TabBarAccessible(QTabBar *bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

TabBarAccessible::~TabBarAccessible()
{
    // The tabs have no QObject whose end would remove them from Qt's registry, so they are removed
    // here by id.
    for (const QAccessible::Id id : tabs)
        QAccessible::deleteAccessibleInterface(id);
}

QTabBar *TabBarAccessible::bar() const
{
    return static_cast<QTabBar *>(widget());
}

int TabBarAccessible::childCount() const
{
    return bar()->count();
}

QAccessibleInterface *TabBarAccessible::child(int index) const
{
    if (index < 0 || index >= bar()->count())
        return nullptr;
    // Fills every gap up to the index, so that position and tab index agree: asked first for 2, it
    // makes 0, 1 and 2. Entries stay when tabs go, and serve again if the count grows back.
    while (int(tabs.size()) <= index) {
        auto *tab = new TabAccessible(bar(), int(tabs.size()));
        tabs.push_back(QAccessible::registerAccessibleInterface(tab));
    }
    return QAccessible::accessibleInterface(tabs[index]);
}

int TabBarAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // The role and parent tests come before the cast below, which checks nothing itself.
    if (!child || child->role() != QAccessible::PageTab || child->parent() != this)
        return -1;
    return static_cast<const TabAccessible *>(child)->tabIndex();
}

QAccessibleInterface *TabBarAccessible::childAt(int x, int y) const
{
    // The point comes in screen coordinates; tabAt() gives -1 where no tab lies.
    const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
    return index < 0 ? nullptr : child(index);
}

QAccessibleInterface *TabBarAccessible::focusChild() const
{
    // With no tabs the current index is -1, for which child() returns null.
    return bar()->hasFocus() ? child(bar()->currentIndex()) : nullptr;
}

// Named, as Qt names a tab bar, by its current tab: the strip around it has
// a name of its own.
QString TabBarAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return child(bar()->currentIndex()) ? child(bar()->currentIndex())->text(QAccessible::Name) : QString();
    return QAccessibleWidget::text(t);
}
