#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

// A stat's modification and status-change times in nanoseconds: macOS names the fields
// st_mtimespec and st_ctimespec, other systems st_mtim and st_ctim.
namespace FileTimes {

inline qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

inline qint64 modifiedNs(const struct stat &info)
{
#ifdef Q_OS_DARWIN
    return nanoseconds(info.st_mtimespec);
#else
    return nanoseconds(info.st_mtim);
#endif
}

inline qint64 changedNs(const struct stat &info)
{
#ifdef Q_OS_DARWIN
    return nanoseconds(info.st_ctimespec);
#else
    return nanoseconds(info.st_ctim);
#endif
}

} // namespace FileTimes
#endif
