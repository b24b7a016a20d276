#pragma once

// Finding and closing the windows that the code under test leaves open (they are
// shown without blocking, so the tests reach them by object name).

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

// The visible top-level window of type T with this object name (any name when empty).
template<class T>
T *findWindow(const QString &objectName = QString())
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if ((objectName.isEmpty() || w->objectName() == objectName) && w->isVisible()) {
            if (T *t = qobject_cast<T *>(w))
                return t;
        }
    }
    return nullptr;
}

template<class T>
int countWindows(const QString &objectName = QString())
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if ((objectName.isEmpty() || w->objectName() == objectName) && w->isVisible() && qobject_cast<T *>(w))
            ++n;
    }
    return n;
}

// Closes every top-level window and runs the deletions that closing queued.
inline void closeTopLevelWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
