#pragma once

#include <QDateTime>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>

// The one way out for request texts: first in, first out, paced so that the rate
// window of the client's own limit (a window closes with the first request 1001 ms or
// more after it opened; 201 or more per second in it disconnects) never fills. Nothing
// is merged, dropped or reordered; a request waits only while the window is full.
class RequestQueue : public QObject
{
    Q_OBJECT
public:
    // Requests counted in an open window; the next one waits for the window to close,
    // so a closed window never holds more than 200 per second.
    static constexpr int WindowBudget = 199;
    static constexpr int WindowMs = 1001;

    explicit RequestQueue(std::function<QDateTime()> clock, QObject *parent = nullptr);

    void push(const QString &action, const QString &text);
    int waiting() const { return queue.size(); }
    // Forgets what waits (a session that ended).
    int clear();

public slots:
    // Sends what the window allows now and arms the timer for the rest.
    void release();

signals:
    void leave(QString action, QString text);
    // The window that just closed held more than the limit allows.
    void limitExceeded();

private:
    bool mayLeave(const QDateTime &current) const;
    void count(const QDateTime &current);

    struct Request
    {
        QString action;
        QString text;
    };
    std::function<QDateTime()> now;
    QQueue<Request> queue;
    QTimer timer;
    int requestCount = 0;
    QDateTime windowStart;
    bool releasing = false;
};
