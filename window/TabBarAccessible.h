#pragma once

#include <QAccessibleWidget>

#include <vector>

class QTabBar;

// What a screen reader finds of the tab strip's row of tabs: the tabs alone,
// each a page tab that a press selects. Qt's own interface for a tab bar also
// lists its two scroll buttons, which the strip never shows.
class TabBarAccessible : public QAccessibleWidget
{
public:
    // For QAccessible::installFactory: a tab strip's bar gets this interface.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    explicit TabBarAccessible(QTabBar *bar);
    ~TabBarAccessible() override;

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    QString text(QAccessible::Text t) const override;

private:
    QTabBar *bar() const;

    mutable std::vector<QAccessible::Id> tabs; // by index, made when first asked for
};
