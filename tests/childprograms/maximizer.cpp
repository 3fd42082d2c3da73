// Loaded with LD_PRELOAD into the real program, it reports the frame the
// window shows, then asks for the window to be maximised, as a title bar
// button or a compositor's shortcut would, once the window is on the
// screen, and makes it draw again (a commit is what a compositor checks the
// size of). It prints, on standard error:
//   maximizer: platform <Qt's platform plugin>
//   maximizer: frame own|toolkit's
//   maximizer: buttons <accessible names of the title bar's buttons>
//   maximizer: title <text> whole|cut
//   maximizer: before WxH
//   maximizer: after WxH
// the last a second and a half after the request.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

QWidget *shownWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->windowHandle() && window->windowHandle()->isExposed())
            return window;
    }
    return nullptr;
}

// What the user sees of the frame: the toolkit's (drawn unless the window
// is frameless) or the window's own title bar, its buttons and its title.
void reportFrame(QWidget *window)
{
    const bool own = window->windowFlags() & Qt::FramelessWindowHint;
    std::fprintf(stderr, "maximizer: frame %s\n", own ? "own" : "toolkit's");
    const QWidget *bar = window->findChild<QWidget *>(QStringLiteral("titleBar"));
    if (!own || !bar)
        return;
    QStringList buttons;
    for (const QAbstractButton *button : bar->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            buttons << button->accessibleName();
    }
    std::fprintf(stderr, "maximizer: buttons %s\n", qPrintable(buttons.join(QLatin1Char(','))));
    if (const QLabel *title = bar->findChild<QLabel *>()) {
        const bool whole = title->isVisible() && title->text() == window->windowTitle()
            && title->fontMetrics().horizontalAdvance(title->text()) <= title->contentsRect().width();
        std::fprintf(stderr, "maximizer: title %s %s\n", qPrintable(title->text()), whole ? "whole" : "cut");
    }
}

void maximiseWhenShown()
{
    QWidget *window = shownWindow();
    if (!window) {
        QTimer::singleShot(100, qApp, maximiseWhenShown);
        return;
    }
    std::fprintf(stderr, "maximizer: platform %s\n", qPrintable(QGuiApplication::platformName()));
    reportFrame(window);
    std::fprintf(stderr, "maximizer: before %dx%d\n", window->width(), window->height());
    window->showMaximized();
    QTimer::singleShot(300, window, [window] { window->update(); });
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
