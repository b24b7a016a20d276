#pragma once

#include "lastfound.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

// File work that the GUI thread asks for and does not wait on: lines appended to the
// jobs' .cfg files, download folders and their links. While a Deferral lives (a pass
// over many jobs) it is done in one worker thread, strictly in the order asked, and
// what each step found comes back to the GUI thread; outside one it is done at once,
// after whatever still waits. One queue per process, shared by every copy of the core.
// Whatever reads those paths from disk, deletes them or ends the client settles or
// drains the queue first. GUI thread only, apart from the worker itself.
class FileWorkQueue
{
public:
    static FileWorkQueue &instance();

    // While one exists, the work below is queued.
    class Deferral
    {
    public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral &) = delete;
        Deferral &operator=(const Deferral &) = delete;
    };
    bool deferring() const { return m_deferrals > 0; }
    // The number of the deferral in force (the outermost), 0 outside one; never given twice.
    quint64 passNumber() const { return m_deferrals > 0 ? m_pass : 0; }
    // The number of the last append asked for the path during that deferral, done or
    // not, by any copy of the core; 0 when none was.
    quint64 lastAppendInPass(const QString &path) const;

    struct Appended
    {
        bool opened = false;   // the file opened and was not refused as too large
        bool written = false;  // every byte went in
        bool tooLarge = false; // it already held more than the limit
    };
    // Appends the bytes to the file (made when missing) unless it holds more than
    // maxBytes. Consecutive appends to one file go in one write. The append's number
    // (see lastAppend), 0 when done at once.
    quint64 append(const QString &path, const QByteArray &bytes, qint64 maxBytes, std::function<void(Appended)> done);
    // The folder and its missing parents; done(true) when it is a folder afterwards.
    void makeFolder(const QString &path, std::function<void(bool)> done);
    // Any other step on one path (a link); `work` runs in the worker.
    void run(const QString &path, std::function<bool()> work, std::function<void(bool)> done);

    // Steps asked for the path and not done yet.
    bool pending(const QString &path) const;
    // pending(), lastAppend() and lastAppendInPass() of one path, read at one instant.
    struct PathLook
    {
        bool pending = false;
        quint64 lastAppend = 0;
        quint64 lastAppendInPass = 0;
    };
    PathLook look(const QString &path) const;
    // The number of the last append that waits for the path, 0 when none does; numbers
    // are never given twice, so a reader's copy of the contents that noted it shows
    // every waiting append.
    quint64 lastAppend(const QString &path) const;
    // A queued step makes the folder.
    bool folderPending(const QString &path) const;
    // A folder, or one that a queued step makes.
    bool isFolderOrPending(const QString &path) const;
    // The folder was seen to be a writable folder during this deferral.
    bool knownFolder(const QString &path);

    // Waits until every step asked so far is done, then hands their results over.
    void drain();
    // Waits until every step asked so far is done; their results come as posted.
    void waitForWorker();
    // drain() when a step on the path waits.
    void settle(const QString &path);
    // The paths of the steps not done yet.
    QStringList pendingPaths() const;
    // Hands over the results of the steps done so far.
    void deliver();
    // Waits for what is queued and ends the worker when it runs the code of the copy
    // of the core that `copy` stands for (that copy goes); results not handed over yet
    // are dropped. A later step starts a worker again.
    void stopWorkerOf(const void *copy);

    ~FileWorkQueue();

private:
    FileWorkQueue();
    struct Step;
    quint64 enqueue(std::unique_ptr<Step> step);
    void work();
    // In order; consecutive appends to one file in one write.
    static void doSteps(std::unique_ptr<Step> *steps, size_t count);
    static void doAppends(std::unique_ptr<Step> *steps, size_t count);
    static void finish(Step &step);
    void postDelivery();
    static void report(std::vector<std::unique_ptr<Step>> &steps);

    // What the queue knows of one path: a single look-up per question or step, as every
    // appended line asks several of them.
    struct PathState
    {
        int pending = 0;             // steps not done
        bool folderPending = false;  // one of them makes the folder
        quint64 lastAppend = 0;      // the last append among them
        quint64 passAppend = 0;      // the last append asked during the current deferral
    };

    // At most this many steps taken per look at the queue: their results come back
    // together, so a few wait for the rest.
    static constexpr size_t kStepsPerTake = 32;

    int m_deferrals = 0;
    quint64 m_pass = 0;
    QSet<QString> m_knownFolders; // for the current deferral

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::unique_ptr<Step>> m_steps;
    std::vector<std::unique_ptr<Step>> m_done;
    // Paths with steps not done, or with an append during the current deferral.
    QHash<QString, PathState> m_paths;
    // The state of the path last asked about, or none, for the next question about the
    // same path (an appended line asks several in a row): a node stays in place until it
    // is erased, and only enqueue() adds one. Under m_mutex.
    PathState *stateOf(const QString &path) const;
    mutable LastFound<PathState> m_last;
    quint64 m_appendSeq = 0;
    int m_running = 0;
    bool m_deliveryPosted = false;
    bool m_stop = false;
    std::thread m_worker;
    const void *m_workerCopy = nullptr;
    QObject *m_receiver = nullptr;
};
