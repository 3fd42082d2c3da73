// Work that waits until the window's first frame is on the display.
#include "FirstFrame.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Watches the widget until it has a platform window, then that window until
// it is first exposed.
class FirstFrameWatch : public QObject
{
public:
    FirstFrameWatch(QWidget *window, std::function<void()> then) : QObject(window), window(window), then(std::move(then))
    {
        window->installEventFilter(this);
        watchHandle();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
            watchHandle();
        else if (watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
            // The exposure is handled (and the frame drawn and sent) after
            // this filter; the queued call comes after that.
            QMetaObject::invokeMethod(this, [this] {
                then();
                deleteLater();
            }, Qt::QueuedConnection);
            handle->removeEventFilter(this);
            window->removeEventFilter(this);
            handle = nullptr;
        }
        return false;
    }

private:
    void watchHandle()
    {
        if (QWindow *now = window->windowHandle(); now && now != handle) {
            if (handle)
                handle->removeEventFilter(this);
            handle = now;
            handle->installEventFilter(this);
        }
    }

    QWidget *window;
    QWindow *handle = nullptr;
    std::function<void()> then;
};

} // namespace

void afterFirstFrame(QWidget *window, std::function<void()> then)
{
    new FirstFrameWatch(window, std::move(then));
}
