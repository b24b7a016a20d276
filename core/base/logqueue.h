#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class LogFileWriter;

// Writes log lines to their files from a thread of its own, so that the thread that
// logs pays no file write per line. One per process: the first copy of the core that
// logs makes it and puts it on the application object, and every copy (each plug-in
// links its own) appends through it, so the lines keep the order they were logged in.
// The thread writes as soon as lines come; flush() waits for it. The queue is drained
// before a rotation of its files and when it goes, at the exit.
class LogQueue : public QObject
{
    Q_OBJECT
public:
    ~LogQueue() override;

    // Queues the message logged at `msecs` since the epoch for the file `name` beside
    // the executable (the folder as it is now). The queue's thread makes its line
    // (LogFileWriter::formatLine), so the thread that logs pays for the queueing alone;
    // the debug output gets its copy from the thread, before the file.
    static void appendStamped(const QString &name, qint64 msecs, const QString &message);
    // Returns once every line queued so far is written (at once on the queue's thread).
    static void flush();
    // Rotates the file as LogFileWriter::rotateHere does, after the lines queued before
    // it and before those that follow. False when there is no queue.
    static bool rotate(const QString &name);

    // Writes what is queued and ends the thread; later lines are written at once by the
    // thread that logs them. Done when the application object goes, at exit() and when
    // the copy that made the queue is unloaded: the thread's copy on the debug output
    // must not outlive what Qt's message output needs.
    static void end();

    // Called through the meta-object by the other copies of the core.
    Q_INVOKABLE void appendStampedLine(const QString &name, const QString &path, qint64 msecs, const QString &message);
    Q_INVOKABLE void flushLines();
    Q_INVOKABLE void rotateFile(const QString &name);

private:
    LogQueue();
    void run();
    void endWrites();
    void write(const QString &name, const QString &path, const QString &line);
    struct Pending;
    void write(const Pending &pending);
    void enqueueLine(Pending pending);

    struct Pending
    {
        QString name;
        QString path;
        QString message;
        qint64 stamp = 0; // the message's instant
    };
    std::mutex m_mutex; // the pending lines and the counts
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<Pending> m_pending;
    quint64 m_queuedCount = 0;
    quint64 m_writtenCount = 0;
    int m_flushing = 0;
    bool m_waiting = false;
    bool m_stop = false;
    bool m_ended = false; // the thread is gone: lines are written by their callers
    std::mutex m_files; // held while a line is written, and by a rotation
    std::map<QString, std::unique_ptr<LogFileWriter>> m_writers;
    std::thread m_thread;
};
