// Which platform the program runs on, and what that platform draws.
#include "Platform.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace Platform {

namespace {

bool platformChosen(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    // Qt takes its option with one dash or two.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    return false;
}

// Whether the X server answers and lets the program in, as Qt's xcb
// platform will ask.
bool xAnswers(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// The compositor's socket, where a Wayland client looks for it: the name
// itself where it is a path, else in the session's runtime folder.
std::string waylandSocket(const QByteArray &name)
{
    if (name.startsWith('/'))
        return name.toStdString();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? std::string() : (runtime + '/' + name).toStdString();
}

bool waylandAnswers(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    const bool answers = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(socket);
    return answers;
}

} // namespace

bool displayGiven(int argc, char *argv[])
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || platformChosen(argc, argv);
}

std::string unreachableDisplay(int argc, char *argv[])
{
    // A compositor that handed the program its connection (WAYLAND_SOCKET) answers.
    if (platformChosen(argc, argv) || !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return {};
    std::string tried;
    if (const QByteArray x = qgetenv("DISPLAY"); !x.isEmpty()) {
        if (xAnswers(x))
            return {};
        tried = "the display " + x.toStdString();
    }
    if (const QByteArray wayland = qgetenv("WAYLAND_DISPLAY"); !wayland.isEmpty()) {
        const std::string socket = waylandSocket(wayland);
        if (waylandAnswers(socket))
            return {};
        tried += (tried.empty() ? "" : " nor ") + ("the Wayland display " + wayland.toStdString())
            + (socket.empty()                  ? " (XDG_RUNTIME_DIR is not set)"
               : wayland.startsWith('/') ? std::string()
                                         : " (" + socket + ")");
    }
    return tried;
}

void choose()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland"); // natively where the X display does not answer
}

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool toolkitDrawsFrame()
{
    // Qt chooses when a window is shown: its own frame where the compositor
    // offers none, whose margins the window then has. A window shown and
    // taken down before it is ever drawn tells, unseen.
    static const bool draws = [] {
        if (!onWayland())
            return false;
        QWindow probe;
        probe.resize(1, 1);
        probe.setVisible(true);
        const bool framed = !probe.frameMargins().isNull();
        probe.destroy();
        return framed;
    }();
    return draws;
}

bool growsWhenMaximised()
{
    return toolkitDrawsFrame();
}

} // namespace Platform
