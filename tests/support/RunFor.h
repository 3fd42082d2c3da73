// What a run of a suite is for, as tests/CMakeLists.txt names it in
// QVC_RUN_FOR, apart from the environment that makes it so ("scale=2",
// "language=de_DE", "platform=xcb", "icons=gtk", "palette=dark", separated by
// blanks). A run whose environment was lost would pass as a plain run; this
// says how it differs from what it is for.
#pragma once

#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QPalette>
#include <QScreen>
#include <QString>
#include <QStringList>

inline QString runMismatch()
{
    QStringList wrong;
    for (const QString &wanted : qEnvironmentVariable("QVC_RUN_FOR").split(u' ', Qt::SkipEmptyParts)) {
        const QString kind = wanted.section(u'=', 0, 0);
        QString actual;
        if (kind == u"scale")
            actual = QString::number(qRound(QGuiApplication::primaryScreen()->devicePixelRatio()));
        else if (kind == u"language")
            actual = QLocale().name();
        else if (kind == u"platform")
            actual = QGuiApplication::platformName();
        else if (kind == u"icons") // GTK's icon theme, which only its platform theme hands over
            actual = QIcon::themeName() == u"hicolor" ? QStringLiteral("Qt's own") : QStringLiteral("gtk");
        else if (kind == u"palette")
            actual = QGuiApplication::palette().window().color().lightness() < 128 ? QStringLiteral("dark") : QStringLiteral("light");
        if (kind + u'=' + actual != wanted)
            wrong << QStringLiteral("%1 is %2").arg(wanted, actual.isEmpty() ? QStringLiteral("unknown") : actual);
    }
    return wrong.isEmpty() ? QString() : QStringLiteral("this run is not what it is for: ") + wrong.join(QStringLiteral(", "));
}
