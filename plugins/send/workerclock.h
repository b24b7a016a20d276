#pragma once

#include <QDateTime>

// The time and the sleeps of the upload workers (connect pacing, waiting for the server
// to unpack an archive). Tests put in a clock that only records the sleeps.
class WorkerClock
{
public:
    virtual ~WorkerClock();
    virtual QDateTime now() const;
    virtual void sleep(int ms);
};
