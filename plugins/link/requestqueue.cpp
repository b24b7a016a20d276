#include "requestqueue.h"

RequestQueue::RequestQueue(std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
    , now(std::move(clock))
{
    windowStart = now();
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setObjectName(QStringLiteral("requestQueueTimer"));
    connect(&timer, &QTimer::timeout, this, &RequestQueue::release);
}

void RequestQueue::push(const QString &action, const QString &text)
{
    queue.enqueue({action, text});
    release();
}

int RequestQueue::clear()
{
    const int dropped = queue.size();
    queue.clear();
    timer.stop();
    return dropped;
}

bool RequestQueue::mayLeave(const QDateTime &current) const
{
    // The request that closes the window is counted in it as well.
    return requestCount < WindowBudget || windowStart.msecsTo(current) >= WindowMs;
}

void RequestQueue::count(const QDateTime &current)
{
    ++requestCount;
    const qint64 elapsed = windowStart.msecsTo(current);
    if (elapsed < WindowMs)
        return;
    const qint64 seconds = elapsed / 1000;
    windowStart = current;
    if (requestCount / seconds >= 201)
        emit limitExceeded();
    requestCount = 0;
}

void RequestQueue::release()
{
    // A request handed over may make another one (a slot that asks again): it queues
    // behind what waits and leaves from this loop.
    if (releasing)
        return;
    releasing = true;
    while (!queue.isEmpty()) {
        const QDateTime current = now();
        if (!mayLeave(current)) {
            const qint64 left = WindowMs - windowStart.msecsTo(current);
            timer.start(int(qBound<qint64>(0, left, WindowMs)));
            break;
        }
        const Request request = queue.dequeue();
        count(current);
        emit leave(request.action, request.text);
    }
    releasing = false;
}
