#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `action` on the next modal window of type T once it shows (the code under test
// runs it with exec(), so the test acts from the event loop). Once only.
template<class T>
void onModal(QObject *context, std::function<void(T *)> action)
{
    auto *poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, action] {
        T *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(window);
    });
    poll->start(10);
}
