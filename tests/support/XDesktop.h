// An X11 window manager of the test's own (openbox, mutter, xfwm4) on a
// virtual display, and what it holds of a window, read and asked over X.
#pragma once

#include "Compositor.h"
#include "Session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

// Xvfb (on a display it picks itself), then the window manager, on a
// session bus and with a home and a runtime folder of their own (mutter and
// xfwm4 keep settings and caches there; xfwm4 reads its settings over the
// bus), all ended when it goes. Its clients take clientEnvironment().
class XDesktop
{
public:
    // The bus's services that the window manager asks for (xfwm4 its
    // settings, org.xfce.Xfconf) are started here, not by the bus, so that
    // they end before their home goes (xfconfd writes its files as it ends).
    void start(const QString &manager, const QStringList &arguments, const QStringList &busServices,
               QProcessEnvironment environment)
    {
        name = manager;
        endsWithTest(xvfb);
        // Reached by its abstract socket alone: no /tmp/.X11-unix is left behind.
        xvfb.start(QStandardPaths::findExecutable("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-nolisten", "unix"});
        QString display;
        QVERIFY2(QTest::qWaitFor([&] { return (display += QString::fromLatin1(xvfb.readAllStandardOutput())).endsWith('\n'); },
                                 10000),
                 "Xvfb named no display within 10 s");
        display = ':' + display.trimmed();
        for (const char *variable : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(variable);
        environment.insert("DISPLAY", display);
        clients = environment;

        session.start(environment);
        if (QTest::currentTestFailed())
            return;
        // GNOME's settings from their schemas' defaults, kept in memory; no
        // accessibility bus for xfwm4's GTK.
        environment.insert("GSETTINGS_BACKEND", "memory");
        environment.insert("NO_AT_BRIDGE", "1");

        for (const QString &service : busServices) {
            QSettings file("/usr/share/dbus-1/services/" + service + ".service", QSettings::IniFormat);
            const QString binary = file.value("D-BUS Service/Exec").toString();
            QVERIFY2(!binary.isEmpty(), qPrintable("no program named for the bus's service " + service));
            services.push_back(std::make_unique<QProcess>());
            services.back()->setProcessChannelMode(QProcess::MergedChannels);
            services.back()->setProcessEnvironment(environment);
            endsWithTest(*services.back());
            services.back()->start(binary, QStringList());
            QDBusConnection bus = QDBusConnection::connectToBus(session.address, QStringLiteral("qvc-xdesktop"));
            QVERIFY2(QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(service).value(); }, 10000),
                     qPrintable(binary + " did not serve " + service + " on the bus within 10 s: "
                                + QString::fromLocal8Bit(services.back()->readAll())));
        }
        connection = xcb_connect(qPrintable(display), nullptr);
        QVERIFY2(xcb_connection_has_error(connection) == 0, qPrintable("no connection to Xvfb's display " + display));
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(environment);
        endsWithTest(process);
        process.start(QStandardPaths::findExecutable(manager), arguments);
        QVERIFY2(QTest::qWaitFor([&] { return !windows(root, "_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 10000),
                 qPrintable(name + " did not manage the display within 10 s: " + QString::fromLocal8Bit(process.readAll())));
    }

    ~XDesktop()
    {
        endServer(process);
        for (const auto &service : services)
            endServer(*service);
        QDBusConnection::disconnectFromBus(QStringLiteral("qvc-xdesktop"));
        if (connection)
            xcb_disconnect(connection);
        endServer(xvfb);
    }

    QProcessEnvironment clientEnvironment() const { return clients; }

    xcb_atom_t atom(const char *atomName) const
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(atomName)), atomName), nullptr),
            &free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A property's values, as 32-bit items (atoms, windows) or as bytes (text).
    QByteArray property(xcb_window_t window, const char *propertyName) const
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, atom(propertyName), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                nullptr),
            &free);
        if (!reply)
            return {};
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    QList<xcb_window_t> windows(xcb_window_t window, const char *propertyName) const
    {
        const QByteArray items = property(window, propertyName);
        QList<xcb_window_t> list(items.size() / 4);
        if (!list.isEmpty())
            memcpy(list.data(), items.constData(), list.size() * 4);
        return list;
    }

    // The names of a property's atoms, such as _NET_WM_ALLOWED_ACTIONS's.
    QStringList atomNames(xcb_window_t window, const char *propertyName) const
    {
        QStringList names;
        for (const xcb_atom_t item : windows(window, propertyName)) {
            std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> reply(
                xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, item), nullptr), &free);
            if (reply)
                names << QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
        }
        return names;
    }

    // The window the window manager manages with this title, or none.
    xcb_window_t managed(const QString &title) const
    {
        for (const xcb_window_t window : windows(root, "_NET_CLIENT_LIST")) {
            if (QString::fromUtf8(property(window, "_NET_WM_NAME")) == title)
                return window;
        }
        return XCB_WINDOW_NONE;
    }

    QSize size(xcb_window_t window) const
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> reply(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &free);
        return reply ? QSize(reply->width, reply->height) : QSize();
    }

    // Asks the window manager to add states to a window, or with add
    // false to take them away, as a pager or a title bar's button does
    // (_NET_WM_STATE, from a pager).
    void changeState(xcb_window_t window, bool add, const char *first, const char *second = nullptr) const
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_WM_STATE");
        message.data.data32[0] = add ? 1 : 0;
        message.data.data32[1] = atom(first);
        message.data.data32[2] = second ? atom(second) : xcb_atom_t(XCB_ATOM_NONE);
        message.data.data32[3] = 2; // a pager's
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(connection);
    }

    QProcess process;
    QString name;
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;

private:
    Session session;
    QProcess xvfb;
    std::vector<std::unique_ptr<QProcess>> services;
    QProcessEnvironment clients;
};
