// Loaded with LD_PRELOAD into the real program, it asks for its window to be
// maximised, as a title bar button or a compositor's shortcut would, once
// the window is on the screen, and makes it draw again (a commit is what a
// compositor checks the size of); then the same for a message box (Revert
// with no file open shows one), which it closes after. For each of the two,
// "window" and "box", it prints on standard error:
//   maximizer: platform <Qt's platform plugin>           (once)
//   maximizer: names <application name>|<desktop entry>  (once)
//   maximizer: <which> frame own|toolkit's|compositor's
//   maximizer: <which> buttons <accessible names of its title bar's buttons>
//   maximizer: <which> title <text> whole|cut
//   maximizer: <which> before WxH
//   maximizer: <which> after WxH
// the last a second and a half after the request, and at the end
//   maximizer: done
// or, when one of the two is not on the screen within 5 s,
//   maximizer: gave up: no <which> on the screen within 5 s

#include "ShownWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

// What the user sees of the frame: the toolkit's (natively on Wayland, the
// margins it draws around the window), the window's own title bar (its
// buttons and its title), or neither: the compositor's.
void reportFrame(const char *which, QWidget *window)
{
    const QWidget *bar = window->findChild<QWidget *>(QStringLiteral("titleBar"));
    const bool toolkits = !window->windowHandle()->frameMargins().isNull();
    const bool own = !toolkits && bar;
    std::fprintf(stderr, "maximizer: %s frame %s\n", which, own ? "own" : toolkits ? "toolkit's" : "compositor's");
    if (!own)
        return;
    QStringList buttons;
    for (const QAbstractButton *button : bar->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            buttons << button->accessibleName();
    }
    std::fprintf(stderr, "maximizer: %s buttons %s\n", which, qPrintable(buttons.join(QLatin1Char(','))));
    if (const QLabel *title = bar->findChild<QLabel *>()) {
        const bool whole = title->isVisible() && title->text() == window->windowTitle()
            && title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width();
        std::fprintf(stderr, "maximizer: %s title %s %s\n", which, qPrintable(title->text()), whole ? "whole" : "cut");
    }
}

// Waits for a T on the screen (5 s at most), reports its frame, maximises
// it, and calls then once it has reported its size after.
template <typename T>
void maximiseWhenShown(const char *which, std::function<void(T *)> then, int triesLeft = 50)
{
    T *window = shown<T>();
    if (!window && triesLeft == 0) {
        std::fprintf(stderr, "maximizer: gave up: no %s on the screen within 5 s\nmaximizer: done\n", which);
        return;
    }
    if (!window) {
        QTimer::singleShot(100, qApp, [=] { maximiseWhenShown<T>(which, then, triesLeft - 1); });
        return;
    }
    reportFrame(which, window);
    std::fprintf(stderr, "maximizer: %s before %dx%d\n", which, window->width(), window->height());
    window->showMaximized();
    QTimer::singleShot(300, window, [window] { window->update(); });
    QTimer::singleShot(1500, window, [=] {
        std::fprintf(stderr, "maximizer: %s after %dx%d\n", which, window->width(), window->height());
        then(window);
    });
}

void start()
{
    QTimer::singleShot(100, qApp, [] {
        maximiseWhenShown<QMainWindow>("window", [](QMainWindow *window) {
            std::fprintf(stderr, "maximizer: platform %s\n", qPrintable(QGuiApplication::platformName()));
            // What the desktop matches the window with: the X11 class and
            // Wayland's application id.
            std::fprintf(stderr, "maximizer: names %s|%s\n", qPrintable(QCoreApplication::applicationName()),
                         qPrintable(QGuiApplication::desktopFileName()));
            maximiseWhenShown<QMessageBox>("box", [](QMessageBox *box) {
                box->accept();
                std::fprintf(stderr, "maximizer: done\n");
            });
            // Shows its box and returns once the box is closed.
            window->findChild<QAction *>(QStringLiteral("mnuRvrt"))->trigger();
        });
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
