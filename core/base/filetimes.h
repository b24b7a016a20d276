#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

// A stat's modification and status-change times in nanoseconds: macOS names the fields
// st_mtimespec and st_ctimespec, other systems st_mtim and st_ctim.
namespace FileTimes {

inline qint64 modifiedNs(const struct stat &info)
{
#ifdef Q_OS_DARWIN
    return qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
#else
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
#endif
}

inline qint64 changedNs(const struct stat &info)
{
#ifdef Q_OS_DARWIN
    return qint64(info.st_ctimespec.tv_sec) * 1000000000 + info.st_ctimespec.tv_nsec;
#else
    return qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#endif
}

} // namespace FileTimes
#endif
