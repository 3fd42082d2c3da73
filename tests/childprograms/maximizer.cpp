// Loaded with LD_PRELOAD into the real program, it asks for its window to be
// maximised, as a title bar button or a compositor's shortcut would, once the
// window is on the screen, and makes it draw again (a commit is what a
// compositor checks the size of). It prints, on standard error:
//   maximizer: before WxH
//   maximizer: after WxH
// the second a second and a half after the request.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

QWindow *shownWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isExposed())
            return window;
    }
    return nullptr;
}

void maximiseWhenShown()
{
    QWindow *window = shownWindow();
    if (!window) {
        QTimer::singleShot(100, qApp, maximiseWhenShown);
        return;
    }
    std::fprintf(stderr, "maximizer: before %dx%d\n", window->width(), window->height());
    window->showMaximized();
    QTimer::singleShot(300, window, [window] { window->requestUpdate(); });
    QTimer::singleShot(1500, window, [window] {
        std::fprintf(stderr, "maximizer: after %dx%d\n", window->width(), window->height());
    });
}

void start()
{
    QTimer::singleShot(100, qApp, maximiseWhenShown);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
