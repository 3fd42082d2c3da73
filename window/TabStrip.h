#pragma once

#include <QWidget>

class QPainter;
class QTabBar;

// A row of tabs over a framed display area, switched by a click or the keys
// every tab control takes (Ctrl+Tab, Ctrl+PgDn and back). It shows no
// panel: it reports which tab is selected, and the window shows the panel
// that goes with it.
class TabStrip : public QWidget
{
    Q_OBJECT
public:
    struct Tab
    {
        int Index; // counts from 1
    };

    TabStrip(const QStringList &captions, QWidget *parent);

    // The display area (inside the frame, below the tabs), in the parent's coordinates.
    int ClientTop() const;
    int ClientLeft() const;
    int ClientHeight() const;
    int ClientWidth() const;

    Tab SelectedItem() const;
    // The colour the style fills the display area with, which the panels
    // show, as drawn.
    QColor displayAreaColour();
    QTabBar *tabBar() const { return tabs; }
    // Lays the row of tabs out again at its size for the font it has now.
    void layOutTabs();

signals:
    void Click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect displayArea() const; // in this widget's coordinates
    void drawFrame(QPainter &painter, const QRect &rect) const;

    QTabBar *tabs;
};
