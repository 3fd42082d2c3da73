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

// A row of tabs whose focused tab has a mark that shows: a line around its
// caption, 4.5:1 against the tab as the style draws it (3:1 is what WCAG
// asks of such a mark), in the scheme's highlight colour where that reads.
// The style's own mark may be a faint tint (Fusion's is 1.1:1).
class MarkedTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QTabBar::paintEvent(event);
        if (!hasFocus() || measuring || currentIndex() < 0 || !mark.isValid())
            return;
        QPainter painter(this);
        const QRect around = tabRect(currentIndex()).adjusted(inset, inset, -inset, -inset);
        for (const QRect &line : {QRect(around.left(), around.top(), around.width(), width),
                                  QRect(around.left(), around.bottom() - width + 1, around.width(), width),
                                  QRect(around.left(), around.top(), width, around.height()),
                                  QRect(around.right() - width + 1, around.top(), width, around.height())})
            painter.fillRect(line, mark);
    }

    // The mark's colour is read anew for what the tab is drawn with, never
    // while it is drawn.
    void focusInEvent(QFocusEvent *event) override
    {
        QTabBar::focusInEvent(event);
        measure();
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange
            || event->type() == QEvent::FontChange)
            measureSoon();
        QTabBar::changeEvent(event);
    }

    void tabLayoutChange() override
    {
        measureSoon();
        QTabBar::tabLayoutChange();
    }

private:
    // What the focused tab is drawn on, without the mark.
    void measure()
    {
        if (!hasFocus() || currentIndex() < 0)
            return;
        measuring = true;
        const QColor fill = commonestColour(grab(tabRect(currentIndex())).toImage());
        measuring = false;
        mark = readableOn(fill, palette().color(QPalette::Highlight), 4.5);
        update();
    }

    void measureSoon()
    {
        if (hasFocus())
            QMetaObject::invokeMethod(this, [this] { measure(); }, Qt::QueuedConnection);
    }

    static constexpr int inset = 3;
    static constexpr int width = 2;
    QColor mark; // invalid: to be read before it is drawn
    bool measuring = false;
};

} // namespace

TabStrip::TabStrip(const QStringList &captions, QWidget *parent)
    : QWidget(parent), tabs(new MarkedTabBar(this))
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
    layOutTabs();
}

void TabStrip::layOutTabs()
{
    tabs->setGeometry(0, 0, width(), tabs->sizeHint().height());
    update();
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
