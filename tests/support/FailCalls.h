#pragma once

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Tells a child process, through its environment, to load the failcalls shim
// (at library) and break calls as the rules say: rules CALL[/HOW][@FROM][:TIMES]
// separated by commas, with HOW an errno name (EIO when none), noop, short,
// zero, kill, hold or abort; FROM the first call broken (the first by
// default); TIMES how many from there (all by default). Only calls on files
// below folder count, and each broken call is noted in the file mark.
inline void breakCalls(QProcessEnvironment &environment, const QString &library, const QString &rules,
                       const QString &folder, const QString &mark)
{
    environment.insert("LD_PRELOAD", library);
    environment.insert("QVC_FAIL", rules);
    environment.insert("QVC_FAIL_UNDER", QFileInfo(folder).canonicalFilePath() + '/');
    environment.insert("QVC_FAIL_MARK", mark);
    // A sanitized child need not have its runtime first in line.
    environment.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
}

// The first call of rules that the shim never broke (a rule that tests
// nothing), or an empty text. Calls that must not come (abort) are not asked.
inline QString unbrokenCall(const QString &rules, const QString &mark)
{
    QFile file(mark);
    const QStringList broken =
        file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).split('\n') : QStringList();
    for (const QString &rule : rules.split(',')) {
        const QString call = rule.section(':', 0, 0).section('@', 0, 0).section('/', 0, 0);
        if (!rule.contains("/abort") && !broken.contains(call))
            return call;
    }
    return QString();
}
