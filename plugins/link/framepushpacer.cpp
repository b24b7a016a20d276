/*
 * Turns bursts of frame pushes into few questions, timed by a clock passed in and a single-shot
 * timer. push() emits the first question for a job at once and parks later ones, newer data
 * replacing older. flush(), run by the timer or by a push that arrives late, emits what was parked
 * and counts it against the window it opens.
 */
#include "framepushpacer.h"

#include "peskproject.h"

#include <algorithm>

FramePushPacer::FramePushPacer(std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
    , now(std::move(clock))
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setObjectName(QStringLiteral("framePushTimer"));
    connect(&timer, &QTimer::timeout, this, &FramePushPacer::flush);
}

void FramePushPacer::openWindow(const QDateTime &start)
{
    windowOpen = true;
    windowStart = start;
    asked.clear();
    pointsAsked = false;
}

void FramePushPacer::armTimer(const QDateTime &current)
{
    // 300 ms into a window leaves 700; the clamp keeps the timer between 0 and WindowMs if the
    // clock jumps.
    const qint64 left = WindowMs - windowStart.msecsTo(current);
    timer.start(int(qBound<qint64>(0, left, WindowMs)));
}

void FramePushPacer::push(PeskProject *job, const QJsonObject &data)
{
    QDateTime current = now();
    if (windowOpen && windowStart.msecsTo(current) >= WindowMs)
        flush();
    if (!windowOpen)
        openWindow(current);

    if (!asked.contains(job)) {
        asked.insert(job);
        emit progressWanted(job, data);
    } else {
        // withJob separates a push without a job from one whose job has since been destroyed; both
        // hold a null pointer.
        auto it = std::find_if(pending.begin(), pending.end(), [job](const Pending &p) {
            return p.withJob == (job != nullptr) && p.job.data() == job;
        });
        if (it != pending.end())
            it->data = data;
        else
            pending.append({job, job != nullptr, data});
    }

    QJsonObject points = data;
    points.insert(QStringLiteral("virtual"), true);
    if (!pointsAsked) {
        pointsAsked = true;
        emit renderPointsWanted(points);
    } else {
        pointsPending = true;
        pendingPointsData = points;
    }
    if (!pending.isEmpty() || pointsPending)
        armTimer(current);
}

void FramePushPacer::flush()
{
    if (!windowOpen)
        return;
    const QDateTime current = now();
    // The timer and the clock can disagree, so an early call waits for the rest.
    if (windowStart.msecsTo(current) < WindowMs) {
        armTimer(current);
        return;
    }
    // Copied and cleared before emitting, since a slot may call push() again and change pending.
    const QList<Pending> due = pending;
    const bool pointsDue = pointsPending;
    const QJsonObject pointsData = pendingPointsData;
    pending.clear();
    pointsPending = false;
    pendingPointsData = QJsonObject();
    windowOpen = false;
    if (due.isEmpty() && !pointsDue)
        return;

    // What is asked now counts for the next window.
    openWindow(current);
    for (const Pending &p : due) {
        if (p.withJob && !p.job)
            continue; // the job is gone
        asked.insert(p.job.data());
        emit progressWanted(p.job.data(), p.data);
    }
    if (pointsDue) {
        pointsAsked = true;
        emit renderPointsWanted(pointsData);
    }
}
