#include "logqueue.h"

#include "appfolder.h"
#include "logfilewriter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaMethod>
#include <QPointer>
#include <QVariant>

#include <cstdlib>

namespace {

const char kQueueProperty[] = "_peskLogQueue";

thread_local bool t_onQueueThread = false;

// Lines come in bursts (a job list logs thousands at once): the thread woken by the
// first gathers the others this long, so the burst costs one wake-up, not one a line.
constexpr std::chrono::milliseconds kGather(2);

// This copy's view of the process's queue, and the queue it made itself.
struct Registry
{
    std::mutex lock;
    QPointer<QObject> queue;
    LogQueue *own = nullptr;
    QMetaMethod appendStamped;
    QMetaMethod flush;
    QMetaMethod rotate;
    ~Registry()
    {
        // At the exit, or when this copy's library is unloaded: the lines still queued
        // are written before the thread ends.
        qRemovePostRoutine(&LogQueue::end);
        delete own;
    }
};

Registry &registry()
{
    static Registry r;
    return r;
}

QMetaMethod methodOf(const QObject *object, const char *signature)
{
    const QMetaObject *meta = object->metaObject();
    return meta->method(meta->indexOfMethod(signature));
}

// The process's queue, made (and published) by this copy when there is none yet.
QObject *processQueue(Registry &r, LogQueue *(*make)())
{
    if (r.queue)
        return r.queue;
    QObject *found = nullptr;
    if (QCoreApplication *app = QCoreApplication::instance())
        found = app->property(kQueueProperty).value<QObject *>();
    if (!found && make) {
        if (!r.own) {
            // Qt's message format is made now, before the exit handler is registered, so
            // that it is torn down only after the handler has ended the thread.
            qFormatLogMessage(QtDebugMsg, QMessageLogContext(), QString());
            r.own = make();
            qAddPostRoutine(&LogQueue::end);
            std::atexit(&LogQueue::end);
        }
        found = r.own;
        if (QCoreApplication *app = QCoreApplication::instance())
            app->setProperty(kQueueProperty, QVariant::fromValue<QObject *>(found));
    }
    if (found && found != r.queue) {
        r.queue = found;
        r.appendStamped = methodOf(found, "appendStampedLine(QString,QString,qint64,QString)");
        r.flush = methodOf(found, "flushLines()");
        r.rotate = methodOf(found, "rotateFile(QString)");
    }
    return found;
}

} // namespace

LogQueue::LogQueue()
{
    m_thread = std::thread([this] { run(); });
}

LogQueue::~LogQueue()
{
    endWrites();
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->property(kQueueProperty).value<QObject *>() == this)
        app->setProperty(kQueueProperty, QVariant());
}

void LogQueue::end()
{
    Registry &r = registry();
    std::unique_lock<std::mutex> guard(r.lock);
    LogQueue *own = r.own;
    guard.unlock();
    if (own)
        own->endWrites();
}

void LogQueue::endWrites()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_ended)
            return;
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    // Lines that came while the thread stopped go first; a caller's line waits for them.
    std::lock_guard<std::mutex> files(m_files);
    std::deque<Pending> rest;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_ended = true;
        rest.swap(m_pending);
    }
    for (const Pending &p : rest)
        write(p);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_writtenCount += rest.size();
    m_written.notify_all();
}

void LogQueue::appendStamped(const QString &name, qint64 msecs, const QString &message)
{
    const QString path = AppFolder::filePath(name);
    Registry &r = registry();
    std::unique_lock<std::mutex> guard(r.lock);
    QObject *queue = processQueue(r, [] { return new LogQueue; });
    if (queue == r.own) {
        guard.unlock();
        r.own->appendStampedLine(name, path, msecs, message);
        return;
    }
    const QMetaMethod method = r.appendStamped;
    guard.unlock();
    method.invoke(queue, Qt::DirectConnection, Q_ARG(QString, name), Q_ARG(QString, path), Q_ARG(qint64, msecs),
                  Q_ARG(QString, message));
}

void LogQueue::flush()
{
    Registry &r = registry();
    std::unique_lock<std::mutex> guard(r.lock);
    QObject *queue = processQueue(r, nullptr);
    if (!queue)
        return;
    if (queue == r.own) {
        guard.unlock();
        r.own->flushLines();
        return;
    }
    const QMetaMethod method = r.flush;
    guard.unlock();
    method.invoke(queue, Qt::DirectConnection);
}

bool LogQueue::rotate(const QString &name)
{
    Registry &r = registry();
    std::unique_lock<std::mutex> guard(r.lock);
    QObject *queue = processQueue(r, nullptr);
    if (!queue)
        return false;
    if (queue == r.own) {
        guard.unlock();
        r.own->rotateFile(name);
        return true;
    }
    const QMetaMethod method = r.rotate;
    guard.unlock();
    method.invoke(queue, Qt::DirectConnection, Q_ARG(QString, name));
    return true;
}

void LogQueue::appendStampedLine(const QString &name, const QString &path, qint64 msecs, const QString &message)
{
    enqueueLine({name, path, message, msecs});
}

void LogQueue::enqueueLine(Pending pending)
{
    bool wake = false;
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (m_ended) {
            guard.unlock();
            std::lock_guard<std::mutex> files(m_files);
            write(pending);
            return;
        }
        m_pending.push_back(std::move(pending));
        ++m_queuedCount;
        wake = m_waiting;
    }
    // A thread already writing takes the line with the ones before it: no wake-up each.
    if (wake)
        m_wake.notify_one();
}

void LogQueue::flushLines()
{
    if (t_onQueueThread)
        return;
    std::unique_lock<std::mutex> guard(m_mutex);
    const quint64 target = m_queuedCount;
    if (m_writtenCount >= target)
        return;
    ++m_flushing; // no gathering while a flush waits
    guard.unlock();
    m_wake.notify_one();
    guard.lock();
    m_written.wait(guard, [&] { return m_writtenCount >= target; });
    --m_flushing;
}

void LogQueue::rotateFile(const QString &name)
{
    if (!t_onQueueThread)
        flushLines();
    std::unique_lock<std::mutex> files(m_files, std::defer_lock);
    if (!t_onQueueThread)
        files.lock(); // on the thread, the line that passed the bound holds it
    LogFileWriter::rotateHere(name);
}

void LogQueue::run()
{
    t_onQueueThread = true;
    std::unique_lock<std::mutex> guard(m_mutex);
    for (;;) {
        while (m_pending.empty() && !m_stop) {
            m_waiting = true;
            m_wake.wait(guard);
            m_waiting = false;
        }
        if (m_pending.empty())
            break; // stopped, and nothing left
        m_wake.wait_for(guard, kGather, [this] { return m_stop || m_flushing > 0; });
        std::deque<Pending> batch;
        batch.swap(m_pending);
        guard.unlock();
        {
            std::lock_guard<std::mutex> files(m_files);
            for (const Pending &p : batch)
                write(p);
        }
        guard.lock();
        m_writtenCount += batch.size();
        m_written.notify_all();
    }
}

void LogQueue::write(const Pending &pending)
{
    write(pending.name, pending.path, LogFileWriter::formatLine(pending.stamp, pending.message));
}

void LogQueue::write(const QString &name, const QString &path, const QString &line)
{
    qDebug().noquote() << line;
    std::unique_ptr<LogFileWriter> &writer = m_writers[name];
    if (!writer) {
        writer.reset(new LogFileWriter(name));
        writer->setQueueOwned();
    }
    writer->writeLineTo(path, line);
}
