#pragma once

// Tests find a window's widgets by their given names, as the operator sees them, not through its members.

#include <QObject>
#include <QTest>
#include <QWidget>

// The object of that name and type inside the window itself (not inside another window it owns, such as the
// console's login dialog). A missing one ends the test program: every test that asks for it would fail.
template <class T> T* Child(const QWidget& window, const char* name) {
    for (T* candidate : window.findChildren<T*>(QString::fromLatin1(name))) {
        const QObject* holder = candidate;
        while (holder && !holder->isWidgetType())
            holder = holder->parent();
        if (holder && static_cast<const QWidget*>(holder)->window() == &window) return candidate;
    }
    qFatal("%s has no child %s", qPrintable(window.objectName()), name);
}
