// A control of a window by its name, for the window's suites.
#pragma once

#include <QByteArray>
#include <QWidget>

#include <cstdio>

// The child of window named name, of type T. A name no control of that type
// has ends the suite, saying what was looked for: a test that took a null
// pointer would crash without a word.
template <typename T = QWidget>
T *child(QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1StringView(name));
    if (!found) {
        const QWidget *other = window.findChild<QWidget *>(QLatin1StringView(name));
        qFatal("the window has no %s named \"%s\"%s%s", T::staticMetaObject.className(), name,
               other ? ", only a " : "", other ? other->metaObject()->className() : "");
    }
    return found;
}
