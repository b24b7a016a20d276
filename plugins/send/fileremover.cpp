/*
 * Unlinks files in the caller's thread and queues their open descriptors for run(), which closes
 * them one at a time. One mutex guards the queue and both flags, and one condition variable serves
 * the worker as well as drain(), hence notify_all().
 */
#include "fileremover.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileRemover::~FileRemover()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    for (const int descriptor : m_held)
        ::close(descriptor);
}

bool FileRemover::remove(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Held open across the unlink, the file's pages stay until the descriptor closes:
    // that close, not the unlink, frees them. Only a regular file is worth it.
    int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat status {};
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (::unlink(name.constData()) != 0) {
        // Read before close(), which may change errno.
        const bool gone = errno == ENOENT;
        if (descriptor >= 0)
            ::close(descriptor);
        return gone;
    }
    if (descriptor < 0)
        return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.push_back(descriptor);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
    return true;
}

void FileRemover::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_held.empty() && !m_busy; });
}

void FileRemover::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Quitting does not skip the queue: the thread returns only once it is empty.
        m_changed.wait(lock, [this] { return m_quit || !m_held.empty(); });
        if (m_held.empty())
            return;
        const int descriptor = m_held.front();
        m_held.pop_front();
        // The queue may be empty while a close still runs; this flag keeps drain() waiting.
        m_busy = true;
        lock.unlock();
        ::close(descriptor);
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}
