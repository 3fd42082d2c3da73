// A desktop session of a test's own for a compositor or window manager
// (KWin, mutter, xfwm4): a home and a runtime folder, where they keep their
// settings and caches, and a session bus, all gone when it goes.
#pragma once

#include "Compositor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class Session
{
public:
    // Puts the environment in the session: its folders, its bus. A test
    // goes on only where none of its checks failed.
    void start(QProcessEnvironment &environment)
    {
        QVERIFY(home.isValid());
        const QString runtime = home.filePath("runtime");
        QVERIFY(QDir(home.path()).mkdir("runtime"));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_CACHE_HOME", home.filePath(".cache"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_RUNTIME_DIR", runtime);
        bus.setProcessEnvironment(environment);
        endsWithTest(bus);
        // Its socket in the runtime folder, gone with it: the session's own
        // configuration would leave one in /tmp.
        bus.start(QStandardPaths::findExecutable("dbus-daemon"),
                  {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + runtime + "/bus"});
        QVERIFY2(bus.waitForStarted(10000), "dbus-daemon did not start within 10 s");
        QVERIFY2(QTest::qWaitFor([&] { return (address += QString::fromLatin1(bus.readAllStandardOutput())).endsWith('\n'); },
                                 10000),
                 "dbus-daemon named no address within 10 s");
        address = address.trimmed();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    }

    ~Session() { endServer(bus); }

    QString path(const QString &name) const { return home.filePath(name); }
    QString runtime() const { return home.filePath("runtime"); }

    QString address;

private:
    QTemporaryDir home;
    QProcess bus;
};
