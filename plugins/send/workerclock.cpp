/*
 * Reads the local system time and sleeps by blocking the calling thread.
 */
#include "workerclock.h"

#include <QThread>

WorkerClock::~WorkerClock() = default;

QDateTime WorkerClock::now() const
{
    return QDateTime::currentDateTime();
}

void WorkerClock::sleep(int ms)
{
    QThread::msleep(ulong(ms));
}
