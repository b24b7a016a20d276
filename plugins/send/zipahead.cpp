/*
 * Packs files into archives on one background thread, so that an upload can find its archive
 * ready. pack queues a path, run takes it from Queued through Packing to Made, and claim hands the
 * archive to the caller or tells it to pack for itself. discard drops a path in any of these
 * states. m_mutex guards the entries, the queue and the quit flag but is not held during a pack;
 * m_changed wakes both the packing thread and waiting claims.
 */
#include "zipahead.h"

#include "transfer/transfercallback.h"
#include "transfer/zipstream.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>

// The pack's abort check: its file discarded, every pack stopped, or this object going.
class ZipAhead::Callback : public TransferCallback
{
public:
    Callback(ZipAhead *owner, QString filePath)
        : m_owner(owner)
        , m_filePath(std::move(filePath))
    {
    }
    bool abortCheck() override { return m_owner->stopWanted(m_filePath); }

private:
    ZipAhead *m_owner;
    QString m_filePath;
};

ZipAhead::ZipAhead(std::function<bool()> stopAll, Packer packer)
    : m_stopAll(std::move(stopAll))
    , m_packer(std::move(packer))
{
    if (!m_packer) {
        m_packer = [](const QString &filePath, TransferCallback *callback) {
            return ZipStream::pack(filePath, callback, 250).succeeded();
        };
    }
    // Started last, because run uses m_packer, which must be set by then.
    m_thread = std::thread([this] { run(); });
}

ZipAhead::~ZipAhead()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep. A pack under way ends when its abort check next asks.
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
    // Nobody claims them now: they would only fill the disk.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // After the join no pack is running, and run has deleted what it finished during the quit.
        // Claimed archives have no entry and are left alone.
        if (it->state == State::Made)
            removeArchive(it.key());
    }
}

bool ZipAhead::pack(const QString &filePath)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Also while a discarded pack of it still runs: a later call queues it again.
        if (m_entries.contains(filePath))
            return false;
        m_entries.insert(filePath, Entry());
        m_queue.push_back(filePath);
    }
    m_changed.notify_all();
    return true;
}

void ZipAhead::discard(const QString &filePath)
{
    bool removeMade = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find(filePath);
        if (it == m_entries.end())
            return;
        // A queued path loses its entry but stays in m_queue; run skips it when its turn comes.
        if (it->state != State::Packing) {
            removeMade = it->state == State::Made;
            m_entries.erase(it);
        } else {
            // The packing thread ends it and deletes what it wrote.
            it->discarded = true;
        }
    }
    if (removeMade) {
        qDebug().noquote() << "archive made ahead not sent, deleted:" << filePath;
        removeArchive(filePath);
    }
    m_changed.notify_all();
}

void ZipAhead::discardAll()
{
    // Works on a copy of the keys, since discard takes the lock itself and erases entries.
    for (const QString &filePath : held())
        discard(filePath);
}

QStringList ZipAhead::held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList files;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!it->discarded)
            files << it.key();
    }
    return files;
}

// True means the archive is there, matches the file and now belongs to the caller. False means the
// caller must pack. Blocks while the file is being packed.
bool ZipAhead::claim(const QString &filePath, const std::function<bool()> &stop)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto it = m_entries.find(filePath);
        if (it == m_entries.end())
            return false;
        if (it->state == State::Made) {
            const FileHasher::Stamp stamp = it->stamp;
            // Erased before the lock is released, so no second claim or discard can get the same
            // archive.
            m_entries.erase(it);
            lock.unlock();
            if (stamp.isValid() && stamp == FileHasher::stampOf(filePath) && QFile::exists(ZipStream::archivePath(filePath))) {
                qDebug().noquote() << "archive made ahead:" << filePath;
                return true;
            }
            qDebug().noquote() << "archive made ahead, the file changed since: packed again:" << filePath;
            removeArchive(filePath);
            return false;
        }
        if (it->state == State::Queued) {
            // Not begun (the thread packs another): the caller's own pack is sooner.
            m_entries.erase(it);
            return false;
        }
        // Called with the mutex held, so stop must not call back into this object. After a stop
        // the loop still waits until run has erased the entry, so the caller does not go on while
        // the pack is writing.
        if (stop && stop() && !it->discarded) {
            it->discarded = true;
            m_changed.notify_all();
        }
        // The stop is asked again each heartbeat.
        m_changed.wait_for(lock, std::chrono::milliseconds(250));
    }
}

bool ZipAhead::stopWanted(const QString &filePath)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_quit)
            return true;
        const auto it = m_entries.constFind(filePath);
        if (it == m_entries.cend() || it->discarded)
            return true;
    }
    // Asked outside the lock, so a slow answer does not hold up other callers.
    return m_stopAll && m_stopAll();
}

void ZipAhead::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        const QString filePath = m_queue.front();
        m_queue.pop_front();
        auto it = m_entries.find(filePath);
        // Covers stale queue places. After pack, discard, pack of one path it stands in the queue
        // twice: the first turn packs it, the second finds it no longer Queued, or gone, and
        // passes on.
        if (it == m_entries.end() || it->state != State::Queued)
            continue;
        it->state = State::Packing;
        // The packer's abort check locks the same mutex in stopWanted; keeping it here would
        // deadlock.
        lock.unlock();

        QElapsedTimer clock;
        clock.start();
        const FileHasher::Stamp before = FileHasher::stampOf(filePath);
        Callback callback(this, filePath);
        const bool packed = m_packer(filePath, &callback);
        const FileHasher::Stamp after = FileHasher::stampOf(filePath);
        qDebug().noquote() << (packed ? "zipped ahead" : "not zipped ahead") << filePath << "in" << clock.elapsed()
                           << "ms";

        lock.lock();
        // Only this thread ends a pack under way: the entry is still there.
        it = m_entries.find(filePath);
        if (it->discarded || m_quit || !packed) {
            if (packed)
                removeArchive(filePath);
            m_entries.erase(it);
        } else {
            it->state = State::Made;
            // A file that changed during its pack gets an empty stamp, which claim refuses, so a
            // mixed archive is not handed out.
            it->stamp = before == after ? before : FileHasher::Stamp();
        }
        // Wakes a claim waiting for this file; it then finds the entry Made or gone.
        m_changed.notify_all();
    }
}

void ZipAhead::removeArchive(const QString &filePath)
{
    QFile::remove(ZipStream::archivePath(filePath));
}
