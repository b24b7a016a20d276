#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

// Writes a download's blocks to its descriptor in a thread of its own, so that receiving
// the next block overlaps writing the last one. A few blocks circulate: take() waits for
// a free one. After a failed write every later block is dropped and take() and finish()
// report it; error() tells why.
class BlockFileWriter
{
public:
    BlockFileWriter(int descriptor, size_t blockSize, int blocks = 4);
    ~BlockFileWriter();
    BlockFileWriter(const BlockFileWriter &) = delete;
    BlockFileWriter &operator=(const BlockFileWriter &) = delete;

    // All of `data` at `offset`, in this thread.
    static bool writeAll(int descriptor, const char *data, size_t size, off_t offset);

    // A free block, or null once a write has failed.
    char *take();
    // Writes `size` bytes of a block from take() at `offset`; the block returns to the free ones.
    void put(char *block, size_t size, off_t offset);
    // Waits for every write put; false if any failed.
    bool finish();
    // The errno of the failed write (0 while none failed).
    int error();

private:
    struct Job
    {
        char *block;
        size_t size;
        off_t offset;
    };
    void run();

    const int m_descriptor;
    const size_t m_blockSize;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<char *> m_free;
    std::vector<Job> m_jobs; // in order
    bool m_failed = false;
    int m_error = 0;
    bool m_ending = false;
    size_t m_writing = 0; // jobs taken by the thread, not yet done
    std::thread m_thread;
};
