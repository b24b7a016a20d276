#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class PeskProject;

// Answers the farm's frame pushes: within a window of a second each job's progress is
// asked for once and the render points once in all; pushes that come after their
// question in the same window are answered together when the window ends, so the
// last push of a burst is answered within a second.
class FramePushPacer : public QObject
{
    Q_OBJECT
public:
    static constexpr int WindowMs = 1000;

    explicit FramePushPacer(std::function<QDateTime()> clock, QObject *parent = nullptr);

    // A push for the job (none when it names no known job); `data` is the progress
    // request's data.
    void push(PeskProject *job, const QJsonObject &data);

public slots:
    // Answers what waited for a window that has ended.
    void flush();

signals:
    void progressWanted(PeskProject *job, QJsonObject data);
    void renderPointsWanted(QJsonObject data);

private:
    struct Pending
    {
        QPointer<PeskProject> job;
        bool withJob = false;
        QJsonObject data;
    };
    void openWindow(const QDateTime &start);
    void armTimer(const QDateTime &current);

    std::function<QDateTime()> now;
    QTimer timer;
    bool windowOpen = false;
    QDateTime windowStart;
    QSet<const PeskProject *> asked; // nullptr: the push that named no job
    bool pointsAsked = false;
    QList<Pending> pending;
    bool pointsPending = false;
    QJsonObject pendingPointsData;
};
