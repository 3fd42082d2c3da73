#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>

// Tells a child process, through its environment, to load the failcalls shim
// (at library) and break calls as spec says: CALL[/HOW][@FROM][:TIMES], with
// HOW an errno name (EIO when none), noop, short, zero, kill, hold or abort;
// FROM the first call broken (the first by default); TIMES how many from
// there (all by default). Only calls on files below folder count, and each
// broken call is noted in the file mark, which brokenCalls() reads.
inline void breakCalls(QProcessEnvironment &environment, const QString &library, const QString &spec,
                       const QString &folder, const QString &mark)
{
    environment.insert("LD_PRELOAD", library);
    QString call = spec.section(':', 0, 0);
    if (spec.contains(':'))
        environment.insert("QVC_FAIL_TIMES", spec.section(':', 1));
    if (call.contains('@')) {
        environment.insert("QVC_FAIL_FROM", call.section('@', 1));
        call = call.section('@', 0, 0);
    }
    environment.insert("QVC_FAIL", call.section('/', 0, 0));
    if (call.contains('/'))
        environment.insert("QVC_FAIL_AS", call.section('/', 1));
    environment.insert("QVC_FAIL_UNDER", QFileInfo(folder).canonicalFilePath() + '/');
    environment.insert("QVC_FAIL_MARK", mark);
    // A sanitized child need not have its runtime first in line.
    environment.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
}

// How many calls the shim broke, from its mark file.
inline int brokenCalls(const QString &mark)
{
    QFile file(mark);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}
