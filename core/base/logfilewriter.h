#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

// Appends lines to one log file beside the executable. The file stays open between
// lines and is closed after every 101st, so frequent logging does not reopen it for
// each line and the lines reach the disk regularly. No lock: one thread per writer (the
// GUI thread, or the LogQueue's for the writers it owns).
// Each plug-in links its own core, hence its own writers on the same files: a writer
// whose open file is no longer the one at its path (moved aside by the rotation in
// another plug-in's core) reopens the path before it writes; it looks after every
// rotation in the process and otherwise once a second.
class LogFileWriter
{
public:
    // name: the file name beside the executable, e.g. "logFile.log".
    explicit LogFileWriter(const QString &name);
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter &) = delete;
    LogFileWriter &operator=(const LogFileWriter &) = delete;

    // "yyyy-MM-dd HH:mm:ss:zzz: " + message, local time.
    static QString formatLine(const QString &message);
    // The same for the instant `msecs` since the epoch.
    static QString formatLine(qint64 msecs, const QString &message);

    // Appends line + "\n" (UTF-8), control characters escaped. Returns false (after the
    // debug line "Could not open logFile") when the file cannot be opened; the next call
    // tries again.
    bool writeLine(const QString &line);
    // The same into the file at `path` (the application folder taken by the caller).
    bool writeLineTo(const QString &path, const QString &line);

    // The line with every control character but the tab written as an escape ("\n",
    // "\r", "\x1b", "\u2028" ...), so that text from outside can neither end a log line
    // nor forge one, nor drive a terminal that shows the log.
    static QString escapeControls(const QString &line);

    // Lines written since the file was last closed.
    int flushCounter() const { return m_flushCounter; }
    bool isOpen() const { return m_file.isOpen(); }
    QString name() const { return m_name; }

    void close();

    // "<name>.old.2" removed, "<name>.old" -> "<name>.old.2", "<name>" -> "<name>.old";
    // missing files are skipped, failures ignored. Writers of this library on that file
    // are closed first, so their next line starts the new file. With a LogQueue in the
    // process the rotation happens there, after the lines queued before it.
    static void rotate(const QString &name);
    // The rotation itself, in this library (the LogQueue's part of rotate()).
    static void rotateHere(const QString &name);

    // A file past this size is rotated as at start, by the writer whose line took it
    // there; writers in other libraries follow at their next line. 50 MB by default;
    // tests lower it. Applies to this library's writers.
    static void setRotationBound(qint64 bytes);
    static qint64 rotationBound();

    // Written by the LogQueue's thread: only that thread, and a rotation holding the
    // queue's file lock, touch it.
    void setQueueOwned() { m_queueOwned = true; }

private:
    // Closes this library's writers on the file (those of the LogQueue too, or not).
    static void closeWriters(const QString &name, bool queueOwnedToo);
    // Whether the open file is still the one at the path (same device and inode).
    bool openFileIsAt(const QString &path) const;
    // openFileIsAt, asked after a rotation in any copy of the core and else once a second.
    bool stillAt(const QString &path);

    QString m_name;
    QFile m_file;
    int m_flushCounter = 0;
    int m_rotationSeen = -1;
    QElapsedTimer m_checkedAt;
    bool m_queueOwned = false;
};
