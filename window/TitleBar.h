#pragma once

#include <QWidget>

class QLabel;
class QSpacerItem;
class QToolButton;

// A title bar of the window's own (and of its message boxes), natively on
// Wayland: there the toolkit draws the frame itself, with minimise and
// maximise on a window of fixed size and the title cut short to make room
// for them. This bar shows the whole title and a close button only, and
// moves the window when dragged; it sits above all the window holds (the
// menu bar too), so the window is that much taller and the rest unchanged.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    // Takes the window's frame off and puts the bar on top of it.
    explicit TitleBar(QWidget *window);

    QLabel *titleLabel() const { return title; }
    // Fits the title again, for a new desktop font or style.
    void fitTitle() { showTitle(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showTitle();
    void placeBar();

    QWidget *window;
    QLabel *title;
    QToolButton *closeButton;
    QSpacerItem *balance; // the button's width on the title's other side
};
