// Times a program's start to its first frame as the display server sees it,
// from outside the program: it starts the command itself and prints the
// nanoseconds from just before the fork to the first frame, then kills the
// command. Not a test; the benchmark script runs it.
//
//   firstframe x11 -- COMMAND [ARG...]
//       On the X server of DISPLAY: the first frame is done when the damage
//       (XDamage) of a window the command made covers that whole window. No
//       window manager is assumed; a top-level window is a child of the root.
//   firstframe weston LOG -- COMMAND [ARG...]
//       On a weston started with "-l timeline --log=LOG": the first frame is
//       weston's timeline noting the first damage a top-level window commits,
//       stamped with weston's own clock (CLOCK_MONOTONIC).
//
// Exits 1, saying what it waited for, when no frame comes within 20 s.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int patienceMs = 20000;

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

pid_t child = -1;

// Starts the command with its output thrown away; returns the moment before
// the fork.
long long spawn(char **command)
{
    const long long started = monotonicNs();
    child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(command[0], command);
        _exit(127);
    }
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    return started;
}

int finish(long long frameNs)
{
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (frameNs < 0)
        return 1;
    std::printf("%lld\n", frameNs);
    return 0;
}

bool childEnded()
{
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child)
        return false;
    std::fprintf(stderr, "firstframe: the command ended (status %d) before its first frame\n", status);
    child = -1;
    return true;
}

int onX11(char **command)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fputs("firstframe: cannot connect to the X server of DISPLAY\n", stderr);
        return 1;
    }
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fputs("firstframe: the X server has no DAMAGE extension\n", stderr);
        return 1;
    }
    xcb_damage_query_version_reply_t *version = xcb_damage_query_version_reply(
        connection, xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr);
    std::free(version);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    // Every window the command makes on the root gets a damage object: it
    // draws nothing before it maps one, and it maps one only after it was
    // made, so the object is there before the first drawing.
    const long long started = spawn(command);
    pollfd watch{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (long long waited = 0; waited < patienceMs * 1000000LL; waited = monotonicNs() - started) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection) || childEnded())
                break;
            poll(&watch, 1, 50);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (created->parent == root) {
                xcb_damage_create(connection, xcb_generate_id(connection), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
                xcb_flush(connection);
            }
        } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            const long long now = monotonicNs();
            if (notify->area.x <= 0 && notify->area.y <= 0 && notify->area.width >= notify->geometry.width
                && notify->area.height >= notify->geometry.height) {
                std::free(event);
                xcb_disconnect(connection);
                return finish(now - started);
            }
        }
        std::free(event);
    }
    std::fputs("firstframe: no window of the command was drawn whole within 20 s\n", stderr);
    xcb_disconnect(connection);
    return finish(-1);
}

// A timeline line's number after key ("ws":12), or -1.
long long numberAfter(const std::string &line, const char *key)
{
    const std::size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + std::strlen(key));
}

int onWeston(const char *log, char **command)
{
    const int notify = inotify_init1(IN_CLOEXEC);
    const int file = open(log, O_RDONLY | O_CLOEXEC);
    if (notify < 0 || file < 0 || inotify_add_watch(notify, log, IN_MODIFY) < 0) {
        std::fprintf(stderr, "firstframe: cannot follow weston's log %s: %s\n", log, std::strerror(errno));
        return 1;
    }
    lseek(file, 0, SEEK_END); // what came before is other windows'
    const long long started = spawn(command);
    std::set<long long> topLevels; // weston's ids of the top-level surfaces it names from now on
    std::string text;
    char buffer[65536];
    pollfd watch{notify, POLLIN, 0};
    for (long long waited = 0; waited < patienceMs * 1000000LL; waited = monotonicNs() - started) {
        const ssize_t got = read(file, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, std::size_t(got));
            for (std::size_t end; (end = text.find('\n')) != std::string::npos; text.erase(0, end + 1)) {
                const std::string line = text.substr(0, end);
                if (line.find("\"type\":\"weston_surface\"") != std::string::npos
                    && line.find("\"desc\":\"top-level window") != std::string::npos)
                    topLevels.insert(numberAfter(line, "\"id\":"));
                if (line.find("\"N\":\"core_commit_damage\"") != std::string::npos
                    && topLevels.count(numberAfter(line, "\"ws\":"))) {
                    const std::size_t t = line.find("\"T\":[");
                    const long long seconds = std::atoll(line.c_str() + t + 5);
                    const long long nanoseconds = std::atoll(std::strchr(line.c_str() + t, ',') + 1);
                    const long long stamp = seconds * 1000000000 + nanoseconds, now = monotonicNs();
                    if (stamp < started || stamp > now) { // not the clock of this program
                        std::fputs("firstframe: weston's timeline is not stamped with CLOCK_MONOTONIC\n", stderr);
                        return finish(-1);
                    }
                    return finish(stamp - started);
                }
            }
            continue;
        }
        if (childEnded())
            break;
        if (poll(&watch, 1, 50) > 0) {
            char events[4096];
            if (read(notify, events, sizeof events) < 0 && errno != EAGAIN)
                break;
        }
    }
    std::fputs("firstframe: weston noted no frame of a top-level window of the command within 20 s\n", stderr);
    return finish(-1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "x11") == 0 && std::strcmp(argv[2], "--") == 0)
        return onX11(argv + 3);
    if (argc >= 5 && std::strcmp(argv[1], "weston") == 0 && std::strcmp(argv[3], "--") == 0)
        return onWeston(argv[2], argv + 4);
    std::fputs("usage: firstframe x11 -- COMMAND [ARG...]\n"
               "       firstframe weston LOG -- COMMAND [ARG...]\n",
               stderr);
    return 2;
}
