// Loaded with LD_PRELOAD into the real program, it waits for the window on
// the screen and then does what QVC_ASK says, reporting on standard error:
//   size        what the window is made of:
//                 asker: platform <Qt's platform plugin>
//                 asker: window WxH / asker: client WxH (the central widget)
//                 asker: bar H (the window's own title bar; 0: none)
//               and where it has one
//                 asker: bar place WxH at X,Y / asker: bar asks for WxH (its size hint)
//                 asker: title font N points[, bold] / asker: desktop font N points
//   fullscreen  asks for full screen, as a client or a compositor's shortcut
//               would, and reports the window (as for size) a second and a
//               half later, with
//                 asker: state normal|full screen|maximised
//   close       presses the close button of the window's own title bar:
//                 asker: pressing close
//               (and nothing more: the program is to end)
//   resize      resizes the window through the platform (600x400), and
//               reports it (as for size) a second and a half later, with
//                 asker: platform window WxH
//   longbox     saves to QVC_ASK_PATH (a save that fails), maximises the
//               failure's message box, and a second and a half later reports
//                 asker: box before WxH / asker: box after WxH
//                 asker: text <the box's text> whole|cut
//                 asker: ok reachable|unreachable
//               then presses OK:
//                 asker: after OK closed|still open
//   language    opens the Open dialog and then a message box (Revert with no
//               file open), closes each, and reports Qt's texts in them and
//               the directions:
//                 asker: window ltr|rtl / asker: dialog ltr|rtl / asker: box ltr|rtl
//                 asker: dialog cancel <text> / asker: box ok <text>
// and at the end
//   asker: done
// or, when what it waits for is not on the screen within 5 s,
//   asker: gave up: no <which> on the screen within 5 s

#include "ShownWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "asker: %s\n", qPrintable(text));
}

template <typename T>
void whenShown(const char *which, std::function<void(T *)> then, int triesLeft = 50)
{
    if (T *window = shown<T>()) {
        then(window);
        return;
    }
    if (triesLeft == 0) {
        say(QStringLiteral("gave up: no %1 on the screen within 5 s").arg(QLatin1StringView(which)));
        say(QStringLiteral("done"));
        return;
    }
    QTimer::singleShot(100, qApp, [=] { whenShown<T>(which, then, triesLeft - 1); });
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

void reportWindow(QMainWindow *window)
{
    say("platform " + QGuiApplication::platformName());
    say("window " + sizeText(window->size()));
    say("client " + sizeText(window->centralWidget()->size()));
    const QWidget *bar = window->findChild<QWidget *>(QStringLiteral("titleBar"), Qt::FindDirectChildrenOnly);
    say(QStringLiteral("bar %1").arg(bar && bar->isVisible() ? bar->height() : 0));
    if (!bar)
        return;
    say("bar place " + sizeText(bar->size()) + QStringLiteral(" at %1,%2").arg(bar->x()).arg(bar->y()));
    say("bar asks for " + sizeText(bar->sizeHint()));
    // Its title's font beside the desktop's.
    if (const auto *title = bar->findChild<QLabel *>()) {
        say(QStringLiteral("title font %1 points%2").arg(title->font().pointSizeF()).arg(title->font().bold() ? ", bold" : ""));
        const QFont desktop = QApplication::font();
        say(QStringLiteral("desktop font %1 points")
                .arg(desktop.pointSizeF() > 0 ? desktop.pointSizeF() : QFontInfo(desktop).pointSizeF()));
    }
}

// Whether the widget lies wholly inside the window, and the window inside its screen.
bool inside(const QWidget *widget, const QWidget *window)
{
    const QRect at(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QSize screen = window->screen() ? window->screen()->size() : QSize();
    return widget->isVisible() && window->rect().contains(at) && window->width() <= screen.width()
        && window->height() <= screen.height();
}

void reportBox(QMessageBox *box)
{
    const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    // Whole: all of it is there and it has the room it needs, wrapped or not.
    const bool whole = label && label->text() == box->text() && inside(label, box)
        && (label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                              : label->sizeHint().width() <= label->width());
    say("text " + box->text() + (whole ? " whole" : " cut"));
    const QAbstractButton *ok = box->button(QMessageBox::Ok);
    say(QStringLiteral("ok %1").arg(ok && ok->isEnabled() && inside(ok, box) ? "reachable" : "unreachable"));
}

void ask(QMainWindow *window)
{
    const QByteArray what = qgetenv("QVC_ASK");
    if (what == "size") {
        reportWindow(window);
        say(QStringLiteral("done"));
    } else if (what == "fullscreen") {
        window->showFullScreen();
        QTimer::singleShot(300, window, [window] { window->update(); });
        QTimer::singleShot(1500, window, [window] {
            reportWindow(window);
            // As the platform (and so the compositor) has it, which the
            // widget's own idea of its state may not be.
            const Qt::WindowStates state = window->windowHandle()->windowStates();
            say(QStringLiteral("state %1").arg(state & Qt::WindowFullScreen ? "full screen"
                                                : state & Qt::WindowMaximized ? "maximised"
                                                                              : "normal"));
            say(QStringLiteral("done"));
        });
    } else if (what == "close") {
        // As the pointer presses it.
        auto *bar = window->findChild<QWidget *>(QStringLiteral("titleBar"), Qt::FindDirectChildrenOnly);
        auto *close = bar ? bar->findChild<QAbstractButton *>(QStringLiteral("close")) : nullptr;
        say(close ? QStringLiteral("pressing close") : QStringLiteral("gave up: no close button"));
        if (close)
            close->click();
    } else if (what == "resize") {
        // Through the platform, as a window manager or compositor that
        // ignores the held size would resize it.
        window->windowHandle()->resize(600, 400);
        QTimer::singleShot(300, window, [window] { window->update(); });
        QTimer::singleShot(1500, window, [window] {
            reportWindow(window);
            say(QStringLiteral("platform window %1").arg(sizeText(window->windowHandle()->size())));
            say(QStringLiteral("done"));
        });
    } else if (what == "longbox") {
        whenShown<QMessageBox>("box", [](QMessageBox *box) {
            say("box before " + sizeText(box->size()));
            box->showMaximized();
            QTimer::singleShot(300, box, [box] { box->update(); });
            QTimer::singleShot(1500, box, [box] {
                say("box after " + sizeText(box->size()));
                reportBox(box);
                QPointer<QMessageBox> pressed = box;
                box->button(QMessageBox::Ok)->click();
                QTimer::singleShot(500, qApp, [pressed] {
                    say(QStringLiteral("after OK %1").arg(pressed && pressed->isVisible() ? "still open" : "closed"));
                    say(QStringLiteral("done"));
                });
            });
        });
        window->findChild<QLineEdit *>(QStringLiteral("txtINIPath"))->setText(qEnvironmentVariable("QVC_ASK_PATH"));
        // Shows its box and returns once the box is closed.
        window->findChild<QAction *>(QStringLiteral("mnuSave"))->trigger();
    } else if (what == "language") {
        const auto direction = [](const QWidget *widget) {
            return widget->layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
        };
        say("window " + direction(window));
        whenShown<QFileDialog>("dialog", [=](QFileDialog *dialog) {
            say("dialog " + direction(dialog));
            const auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            say("dialog cancel " + (buttons ? buttons->button(QDialogButtonBox::Cancel)->text() : QString()));
            whenShown<QMessageBox>("box", [=](QMessageBox *box) {
                say("box " + direction(box));
                say("box ok " + box->button(QMessageBox::Ok)->text());
                box->accept();
                say(QStringLiteral("done"));
            });
            dialog->reject();
            // Shows its box and returns once the box is closed.
            QTimer::singleShot(0, window, [window] { window->findChild<QAction *>(QStringLiteral("mnuRvrt"))->trigger(); });
        });
        // Shows the dialog and returns once it is closed.
        window->findChild<QAction *>(QStringLiteral("mnuOpen"))->trigger();
    } else {
        say("gave up: QVC_ASK is " + QString::fromLocal8Bit(what));
        say(QStringLiteral("done"));
    }
}

void start()
{
    QTimer::singleShot(100, qApp, [] { whenShown<QMainWindow>("window", ask); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
