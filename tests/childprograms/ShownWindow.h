// For the libraries a test preloads into the real program: its top-level
// windows as the user sees them.
#pragma once

#include <QApplication>
#include <QWidget>
#include <QWindow>

// The first top-level window of type T that is on the screen, or null.
template <typename T>
T *shown()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<T *>(window); found && found->windowHandle() && found->windowHandle()->isExposed())
            return found;
    }
    return nullptr;
}
