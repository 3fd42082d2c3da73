// A window held at its size, also where a compositor maximises it.
#include "FixedSize.h"

#include "Platform.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

// Puts the window back to its size whenever it leaves it.
class Holder : public QObject
{
public:
    // The size is taken by takeSize, or once the window is shown.
    explicit Holder(QWidget *window) : QObject(window), window(window)
    {
        setObjectName(QStringLiteral("fixedSizeHolder"));
    }

    // Decided when the event comes: a maximised window takes the size it is
    // given until it is normal again (a size of its own before then is the
    // protocol error), and only then gets its own size back.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window)
            return false;
        // Comes before the window's own show handling, which may fix its size.
        if (event->type() == QEvent::Show && size.isEmpty())
            QMetaObject::invokeMethod(this, [this] { takeSize(); }, Qt::QueuedConnection);
        // A message box fixes its size again whenever its layout is redone.
        if (event->type() == QEvent::LayoutRequest && !size.isEmpty() && Platform::growsWhenMaximised())
            QMetaObject::invokeMethod(this, &Holder::lift, Qt::QueuedConnection);
        const bool enlarged = window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
        if (event->type() == QEvent::WindowStateChange && enlarged)
            QMetaObject::invokeMethod(window, &QWidget::showNormal, Qt::QueuedConnection);
        if (event->type() == QEvent::Resize && !enlarged && !size.isEmpty() && window->size() != size)
            QMetaObject::invokeMethod(window, [this] { window->resize(size); }, Qt::QueuedConnection);
        return false;
    }

    void takeSize()
    {
        size = window->size();
        if (Platform::growsWhenMaximised())
            lift();
    }

    // A new size, known before the window takes it: its resize is then not
    // taken back.
    void takeSize(QSize newSize)
    {
        size = newSize;
        window->setFixedSize(newSize);
        // After a new scale the window system holds it at its old size in
        // its own pixels, which is the same size in the window's.
        if (QWindow *handle = window->windowHandle())
            handle->resize(newSize);
        if (Platform::growsWhenMaximised())
            lift();
    }

    // A maximised window must be let grow where the compositor maximises it.
    void lift()
    {
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }

private:
    QWidget *window;
    QSize size;
};

} // namespace

namespace FixedSize {

void hold(QWidget *window, QSize size)
{
    auto *holder = static_cast<Holder *>(window->findChild<QObject *>(QStringLiteral("fixedSizeHolder"),
                                                                       Qt::FindDirectChildrenOnly));
    if (!holder) {
        holder = new Holder(window);
        window->installEventFilter(holder);
    }
    holder->takeSize(size);
}

void holdAsShown(QWidget *window)
{
    window->installEventFilter(new Holder(window));
}

} // namespace FixedSize
