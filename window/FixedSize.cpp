// A window held at its size, also where a compositor maximises it.
#include "FixedSize.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace {

// Puts the window back to its size whenever it leaves it.
class Holder : public QObject
{
public:
    explicit Holder(QWidget *window) : QObject(window), window(window), size(window->size()) {}

    // Decided when the event comes: a maximised window takes the size it is
    // given until it is normal again (a size of its own before then is the
    // protocol error), and only then gets its own size back.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window)
            return false;
        const bool enlarged = window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        if (event->type() == QEvent::WindowStateChange && enlarged)
            QMetaObject::invokeMethod(window, &QWidget::showNormal, Qt::QueuedConnection);
        if (event->type() == QEvent::Resize && !enlarged && window->size() != size)
            QMetaObject::invokeMethod(window, [this] { window->resize(size); }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget *window;
    const QSize size;
};

} // namespace

namespace FixedSize {

void hold(QWidget *window)
{
    window->setFixedSize(window->size());
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Not every window manager keeps to the size hints either (weston's,
    // for X11 windows, maximises them all the same).
    window->installEventFilter(new Holder(window));
}

} // namespace FixedSize
