#pragma once

#include "appfolder.h"
#include "fileworkqueue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>

// The contents of the small text files the client reads again and again (the jobs'
// .cfg files, read on every scan and before every appended line), kept while the file
// stays the same: same size, modification and change times, device and inode. Any
// change, by the client or by a host plug-in, makes the next read go to the disk.
// GUI thread only; each copy of the core keeps its own.
class TextFileCache
{
public:
    enum class Read { Read, Missing, TooLarge };

    // A pass over many jobs inside a FileWorkQueue deferral: a file read, or found
    // missing, once during it is not looked at on disk again until it ends. Its kept
    // contents with the appends this copy queued answer; an append that anyone else
    // queues for the file, or forget(), makes the next read look again. A change by a
    // host plug-in shows from the next pass on. Nested passes share the outer one. A
    // FolderNames pass and an AppFolder pass (the log's folder) run with it.
    class Pass
    {
    public:
        Pass();
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

    private:
        AppFolder::Pass folder;
    };

    // The file's lines (see splitLines) and its bytes, either may be null. A file of
    // more than maxBytes is refused unread beyond maxBytes + 1.
    static Read read(const QString &path, qint64 maxBytes, QStringList *lines, QByteArray *bytes = nullptr);

    // The client appended `bytes` to the file: the kept contents follow when nothing
    // else changed the file meanwhile, else they are dropped.
    static void appended(const QString &path, const QByteArray &bytes);

    // The client replaced or removed the file by other means: the next read looks.
    static void forget(const QString &path);

    // The client has FileWorkQueue append `bytes` to the file: the kept contents show
    // them from now on (read first when not kept), while the write waits in the queue.
    // `done` as FileWorkQueue::append.
    static void appendQueued(const QString &path, const QByteArray &bytes, qint64 maxBytes,
                             std::function<void(FileWorkQueue::Appended)> done);

    // Split at "\n", a "\r" before it dropped, so both line ends work and a lone "\r"
    // stays in the line. A NUL byte is a character of its line.
    static QStringList splitLines(const QByteArray &content);
    // No byte of the text is above 0x7F.
    static bool isAscii(const char *text, qsizetype size);
    // take(line, length) for each line of ASCII text as splitLines cuts it, the last
    // one (empty after a final "\n") included.
    template <typename Take>
    static void forEachAsciiLine(const char *start, int size, Take take)
    {
        for (int from = 0;;) {
            const void *found = std::memchr(start + from, '\n', size_t(size - from));
            const int end = found ? int(static_cast<const char *>(found) - start) : size;
            int length = end - from;
            if (length > 0 && start[end - 1] == '\r')
                --length;
            take(start + from, length);
            if (!found)
                return;
            from = end + 1;
        }
    }

    static void clear();
};
