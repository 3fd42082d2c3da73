// The tab strip: a row of tabs over a framed display area.
#include "TabStrip.h"

#include "ReadableColour.h"
#include "TabBarAccessible.h"

#include <QAccessible>
#include <QImage>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

namespace {
constexpr int frameWidth = 2;
}

TabStrip::TabStrip(const QStringList &captions, QWidget *parent)
    : QWidget(parent), tabs(new QTabBar(this))
{
    // Before anything asks for the bar's interface: it is made once.
    static const bool accessible = (QAccessible::installFactory(&TabBarAccessible::factory), true);
    Q_UNUSED(accessible);
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    tabs->setUsesScrollButtons(false);
    for (const QString &caption : captions)
        tabs->addTab(caption);
    connect(tabs, &QTabBar::currentChanged, this, &TabStrip::Click);
    // The keys tab controls switch pages with everywhere, from any control
    // of the window; taken before a list can read Ctrl+PgDn as its own.
    const auto switchWith = [this](QKeyCombination keys, int step) {
        auto *shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] {
            tabs->setCurrentIndex((tabs->currentIndex() + step + tabs->count()) % tabs->count());
        });
    };
    switchWith(Qt::CTRL | Qt::Key_Tab, 1);
    switchWith(Qt::CTRL | Qt::Key_PageDown, 1);
    switchWith(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1);
    switchWith(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1);
    switchWith(Qt::CTRL | Qt::Key_PageUp, -1);
}

QRect TabStrip::displayArea() const
{
    const int top = tabs->sizeHint().height();
    return QRect(0, top, width(), height() - top).adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth);
}

int TabStrip::ClientTop() const
{
    return y() + displayArea().top();
}

int TabStrip::ClientLeft() const
{
    return x() + displayArea().left();
}

int TabStrip::ClientHeight() const
{
    return displayArea().height();
}

int TabStrip::ClientWidth() const
{
    return displayArea().width();
}

TabStrip::Tab TabStrip::SelectedItem() const
{
    return {tabs->currentIndex() + 1};
}

void TabStrip::resizeEvent(QResizeEvent *)
{
    tabs->setGeometry(0, 0, width(), tabs->sizeHint().height());
}

void TabStrip::drawFrame(QPainter &painter, const QRect &rect) const
{
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = rect;
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = tabs->sizeHint();
    frame.tabBarRect = QRect(QPoint(0, 0), tabs->sizeHint());
    frame.lineWidth = frameWidth;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

void TabStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(painter, displayArea().adjusted(-frameWidth, -frameWidth, frameWidth, frameWidth));
}

QColor TabStrip::displayAreaColour()
{
    // What the style really draws there, at this size and with this palette
    // (its fill may be a shade or a gradient no palette colour names): the
    // colour most pixels in the middle of the display area have.
    const QRect middle = QRect(displayArea().center() - QPoint(16, 16), QSize(32, 32)) & rect();
    return commonestColour(grab(middle).toImage());
}
