/*
 * Blocks go round in a circle: take() hands out a free one, the caller fills it, put() queues it,
 * and run() writes it at its own offset and frees it again. One mutex guards the queue, the free
 * list and the failure state, and one condition variable serves all waiters, hence notify_all. The
 * write itself runs unlocked, so take() and put() go on meanwhile.
 */
#include "blockfilewriter.h"

#include "spareblocks.h"

#include <cerrno>

#include <unistd.h>

BlockFileWriter::BlockFileWriter(int descriptor, size_t blockSize, int blocks)
    : m_descriptor(descriptor)
    , m_blockSize(blockSize)
{
    for (int i = 0; i < blocks; ++i) {
        m_blocks.push_back(SpareBlocks::take(blockSize));
        m_free.push_back(m_blocks.back().get());
    }
    // Started last: the free list above is filled without the lock.
    m_thread = std::thread(&BlockFileWriter::run, this);
}

BlockFileWriter::~BlockFileWriter()
{
    finish();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
    for (std::unique_ptr<char[]> &block : m_blocks)
        SpareBlocks::give(std::move(block), m_blockSize);
}

char *BlockFileWriter::take()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_failed || !m_free.empty(); });
    if (m_failed)
        return nullptr;
    char *block = m_free.back();
    m_free.pop_back();
    return block;
}

void BlockFileWriter::put(char *block, size_t size, off_t offset)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_jobs.push_back({block, size, offset});
    }
    m_changed.notify_all();
}

bool BlockFileWriter::finish()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_jobs.empty() && m_writing == 0; });
    return !m_failed;
}

int BlockFileWriter::error()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_error;
}

bool BlockFileWriter::writeAll(int descriptor, const char *data, size_t size, off_t offset)
{
    // pwrite may write less than asked: if 4 of 10 bytes went out, the next call sends 6 from data
    // + 4 at offset + 4.
    for (size_t done = 0; done < size;) {
        const ssize_t put = ::pwrite(descriptor, data + done, size - done, offset + off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO; // nothing written, and no reason given
            return false;
        }
        done += size_t(put);
    }
    return true;
}

void BlockFileWriter::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        const Job job = m_jobs.front();
        m_jobs.erase(m_jobs.begin());
        // Counted under the same lock that empties the queue, or finish() could return while this
        // block is still being written.
        ++m_writing;
        const bool skip = m_failed;
        lock.unlock();
        const bool written = skip || writeAll(m_descriptor, job.block, job.size, job.offset);
        // Saved before locking again, which may change errno.
        const int error = written ? 0 : errno;
        lock.lock();
        --m_writing;
        if (!written) {
            m_failed = true;
            m_error = error;
        }
        // Freed after a failure too, so the queue still drains and finish() returns.
        m_free.push_back(job.block);
        m_changed.notify_all();
    }
}
