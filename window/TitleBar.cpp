// The window's own title bar where the platform leaves the frame to it.
#include "TitleBar.h"

#include "FontFit.h"
#include "Platform.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace {

// Room around the title and the button, in pixels: a little at the sides,
// less above and below, as a frame's title bar has.
constexpr int sideMargin = 4;
constexpr int endMargin = 2;

} // namespace

TitleBar::TitleBar(QWidget *window)
    : QWidget(window), window(window), title(new QLabel(this)), closeButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("titleBar"));
    // The title and close hints would put the frame back: the bar has both.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    closeButton->setObjectName(QStringLiteral("close"));
    closeButton->setAutoRaise(true);
    closeButton->setFocusPolicy(Qt::NoFocus);
    // The desktop's own close icon where its theme has one. Without a
    // desktop theme Qt's is hicolor, the themes' common fallback, which has
    // no such icon: looking there would only cost a read of its index.
    QIcon close = style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, closeButton);
    if (const QString theme = QIcon::themeName(); !theme.isEmpty() && theme != u"hicolor")
        close = QIcon::fromTheme(QStringLiteral("window-close"), close);
    closeButton->setIcon(close);
    closeButton->setAccessibleName(QStringLiteral("Close"));
    connect(closeButton, &QToolButton::clicked, window, &QWidget::close);

    // The title is centred on the window, as a frame's is: a space as wide
    // as the button balances it, and no other space, which would come on
    // one side only.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(sideMargin, endMargin, sideMargin, endMargin);
    row->setSpacing(0);
    balance = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addSpacerItem(balance);
    row->addWidget(title, 1);
    row->addWidget(closeButton);

    connect(window, &QWidget::windowTitleChanged, this, &TitleBar::showTitle);
    showTitle();
    window->installEventFilter(this);
}

// At the desktop's size, in bold, as frames show it; smaller only where the
// whole title would not fit the width the window asks for (it is shown at
// that width, and held there).
void TitleBar::showTitle()
{
    // As wide as the button is in the style of the moment.
    balance->changeSize(closeButton->sizeHint().width(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    title->setText(window->windowTitle());
    QFont font = inPoints(QApplication::font());
    font.setBold(true);
    const int room = window->sizeHint().width() - 2 * (closeButton->sizeHint().width() + 2 * sideMargin);
    while (font.pointSizeF() > smallestPointSize && QFontMetrics(font).horizontalAdvance(title->text()) > room)
        font.setPointSizeF(font.pointSizeF() - pointSizeStep);
    title->setFont(font);
    // The window's client area starts below the bar.
    window->setContentsMargins(0, sizeHint().height(), 0, 0);
    placeBar();
}

void TitleBar::placeBar()
{
    setGeometry(0, 0, window->width(), window->contentsMargins().top());
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && event->type() == QEvent::Resize)
        placeBar();
    return false;
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && window->windowHandle())
        window->windowHandle()->startSystemMove();
}

// The window's colour with a line below, parting the bar from the menu bar.
void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
}
