#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Deletes files in two steps: the name at once, in the caller's thread, and the pages
// the file held in a thread of its own. Freeing the page cache of an archive just
// written costs some 80 ms per GiB, which the GUI thread would otherwise spend before
// it tells the farm that a job's files are there.
class FileRemover
{
public:
    FileRemover() = default;
    // Releases whatever is still queued, then ends its thread.
    ~FileRemover();
    FileRemover(const FileRemover &) = delete;
    FileRemover &operator=(const FileRemover &) = delete;

    // The file's name is gone when this returns true; false: it could not be removed
    // (it stays). A missing file is not an error.
    bool remove(const QString &path);
    // Waits until every file handed over is released.
    void drain();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<int> m_held; // descriptors of removed files, the last reference to them
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread; // started with the first file handed over
};
