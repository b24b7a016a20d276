#include "fileworkqueue.h"

#include "appfolder.h"
#include "sametext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

struct FileWorkQueue::Step
{
    enum class Kind { Append, Folder, Other };
    Kind kind = Kind::Other;
    QString path;
    QByteArray bytes;
    qint64 maxBytes = 0;
    std::function<bool()> work;
    std::function<void(Appended)> appendDone;
    std::function<void(bool)> done;
    Appended appended;
    bool ok = false;
};

namespace {

const char kInstanceProperty[] = "_pesk_fileWorkQueue";

FileWorkQueue *&ownInstance()
{
    static FileWorkQueue *instance = nullptr;
    return instance;
}

// Tells the copies of the core apart: each has its own.
char copyToken;

// At the exit, or when this copy's library is unloaded: what is queued reaches the
// disk, and a worker that runs this copy's code ends.
struct CopyGuard
{
    ~CopyGuard()
    {
        if (FileWorkQueue *queue = ownInstance())
            queue->stopWorkerOf(&copyToken);
    }
};

} // namespace

FileWorkQueue &FileWorkQueue::instance()
{
    FileWorkQueue *&mine = ownInstance();
    if (mine)
        return *mine;
    // Every copy of the core in the process (the client's and each plug-in's) finds
    // the one queue through the application object, so no file is written by two
    // queues out of order.
    QCoreApplication *app = QCoreApplication::instance();
    const QVariant shared = app ? app->property(kInstanceProperty) : QVariant();
    if (shared.isValid()) {
        mine = reinterpret_cast<FileWorkQueue *>(shared.value<quintptr>());
    } else {
        // Never freed: a copy of the core may still ask during the teardown.
        mine = new FileWorkQueue;
        if (app)
            app->setProperty(kInstanceProperty, QVariant::fromValue(quintptr(mine)));
    }
    static CopyGuard guard;
    return *mine;
}

FileWorkQueue::FileWorkQueue()
    : m_receiver(new QObject)
{
}

FileWorkQueue::~FileWorkQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    delete m_receiver;
}

FileWorkQueue::Deferral::Deferral()
{
    FileWorkQueue &queue = FileWorkQueue::instance();
    if (queue.m_deferrals++ == 0)
        ++queue.m_pass;
}

FileWorkQueue::Deferral::~Deferral()
{
    FileWorkQueue &queue = FileWorkQueue::instance();
    if (--queue.m_deferrals == 0) {
        queue.m_knownFolders.clear();
        {
            std::lock_guard<std::mutex> lock(queue.m_mutex);
            for (auto it = queue.m_paths.begin(); it != queue.m_paths.end();) {
                if (it->pending <= 0) {
                    queue.m_last.erasing(&*it);
                    it = queue.m_paths.erase(it);
                } else {
                    it->passAppend = 0;
                    ++it;
                }
            }
        }
        queue.m_wake.notify_one();
    }
}

quint64 FileWorkQueue::append(const QString &path, const QByteArray &bytes, qint64 maxBytes,
                              std::function<void(Appended)> done)
{
    auto step = std::make_unique<Step>();
    step->kind = Step::Kind::Append;
    step->path = path;
    step->bytes = bytes;
    step->maxBytes = maxBytes;
    step->appendDone = std::move(done);
    return enqueue(std::move(step));
}

void FileWorkQueue::makeFolder(const QString &path, std::function<void(bool)> done)
{
    auto step = std::make_unique<Step>();
    step->kind = Step::Kind::Folder;
    step->path = path;
    step->done = std::move(done);
    enqueue(std::move(step));
}

void FileWorkQueue::run(const QString &path, std::function<bool()> work, std::function<void(bool)> done)
{
    auto step = std::make_unique<Step>();
    step->path = path;
    step->work = std::move(work);
    step->done = std::move(done);
    enqueue(std::move(step));
}

quint64 FileWorkQueue::enqueue(std::unique_ptr<Step> step)
{
    if (!deferring()) {
        // Done at once, after what waits, as if there were no queue.
        drain();
        std::vector<std::unique_ptr<Step>> steps;
        steps.push_back(std::move(step));
        doSteps(steps.data(), 1);
        report(steps);
        return 0;
    }
    quint64 number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PathState *known = m_last.remembers(step->path) ? m_last.value() : nullptr;
        if (!known) {
            known = &m_paths[step->path];
            m_last.remember(step->path, known);
        }
        PathState &state = *known;
        ++state.pending;
        if (step->kind == Step::Kind::Append) {
            number = ++m_appendSeq;
            state.lastAppend = number;
            state.passAppend = number;
        }
        if (step->kind == Step::Kind::Folder)
            state.folderPending = true;
        m_steps.push_back(std::move(step));
        if (!m_worker.joinable()) {
            m_worker = std::thread([this] { work(); });
            m_workerCopy = &copyToken;
        }
        // The worker is woken when the pass ends or someone waits, not during the pass:
        // beside it, it would hold this lock and the locks of the folders it writes in
        // while the pass looks up names there, and the GUI thread would wait for both.
    }
    return number;
}

void FileWorkQueue::work()
{
    for (;;) {
        // Many steps per lock: each time the worker takes the lock while the GUI thread
        // asks the queue something, one of them waits and the other's unlock costs a
        // system call to wake it.
        std::vector<std::unique_ptr<Step>> steps;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_steps.empty(); });
            if (m_steps.empty())
                return;
            const size_t count = std::min(m_steps.size(), kStepsPerTake);
            steps.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                steps.push_back(std::move(m_steps.front()));
                m_steps.pop_front();
            }
            ++m_running;
        }
        doSteps(steps.data(), steps.size());
        // What only the work needed goes here, not in the GUI thread, and before the
        // lock: the GUI thread may wait for it meanwhile.
        std::vector<QString> paths(steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            paths[i] = std::move(steps[i]->path);
            steps[i]->bytes = QByteArray();
            steps[i]->work = nullptr;
        }
        bool post = false;
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done.reserve(m_done.size() + steps.size());
            auto it = m_paths.end();
            for (size_t i = 0; i < steps.size(); ++i) {
                // Steps in a row on one file (its appended lines) look it up once.
                if (i == 0 || it == m_paths.end() || !sameText(paths[i], paths[i - 1]))
                    it = m_paths.find(paths[i]);
                if (it != m_paths.end() && --it->pending <= 0) {
                    // The deferral's append number outlives the steps until it ends.
                    if (it->passAppend == 0) {
                        m_last.erasing(&*it);
                        m_paths.erase(it);
                        it = m_paths.end();
                    } else {
                        it->pending = 0;
                        it->folderPending = false;
                        it->lastAppend = 0;
                    }
                }
                m_done.push_back(std::move(steps[i]));
            }
            --m_running;
            idle = m_steps.empty() && m_running == 0;
            post = !m_deliveryPosted;
            m_deliveryPosted = true;
        }
        // Whoever waits, waits for the queue to be idle: woken only then.
        if (idle)
            m_idle.notify_all();
        if (post)
            postDelivery();
    }
}

void FileWorkQueue::doSteps(std::unique_ptr<Step> *steps, size_t count)
{
    for (size_t i = 0; i < count;) {
        size_t end = i + 1;
        if (steps[i]->kind == Step::Kind::Append) {
            // The appends that follow to the same file go in the same write.
            while (end < count && steps[end]->kind == Step::Kind::Append && steps[end]->path == steps[i]->path)
                ++end;
            doAppends(steps + i, end - i);
        } else {
            finish(*steps[i]);
        }
        i = end;
    }
}

void FileWorkQueue::doAppends(std::unique_ptr<Step> *steps, size_t count)
{
    const QString &path = steps[0]->path;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    struct stat info = {};
    const qint64 size = ::fstat(fd, &info) == 0 ? qint64(info.st_size) : 0;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const qint64 size = file.size();
#endif
    // Each append is refused when the file already holds more than its limit, as it
    // would be on its own.
    QByteArray out;
    std::vector<qint64> ends(count, -1);
    for (size_t i = 0; i < count; ++i) {
        Step &step = *steps[i];
        if (size + out.size() > step.maxBytes) {
            step.appended.tooLarge = true;
            continue;
        }
        step.appended.opened = true;
        out += step.bytes;
        ends[i] = out.size();
    }
    qint64 written = 0;
#ifdef Q_OS_UNIX
    while (written < out.size()) {
        const ssize_t n = ::write(fd, out.constData() + written, size_t(out.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
#else
    written = out.isEmpty() ? 0 : file.write(out);
    file.close();
#endif
    for (size_t i = 0; i < count; ++i)
        steps[i]->appended.written = ends[i] >= 0 && written >= ends[i];
}

void FileWorkQueue::finish(Step &step)
{
    if (step.kind == Step::Kind::Folder) {
        QDir().mkpath(step.path);
        step.ok = QFileInfo(step.path).isDir();
    } else if (step.work) {
        step.ok = step.work();
    }
}

void FileWorkQueue::postDelivery()
{
    QMetaObject::invokeMethod(m_receiver, [this] { deliver(); }, Qt::QueuedConnection);
}

void FileWorkQueue::deliver()
{
    std::vector<std::unique_ptr<Step>> done;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        done.swap(m_done);
        m_deliveryPosted = false;
    }
    // Most results log a line: the log's folder looked up once for them all.
    const AppFolder::Pass folder;
    report(done);
}

void FileWorkQueue::report(std::vector<std::unique_ptr<Step>> &steps)
{
    for (auto &step : steps) {
        if (step->appendDone)
            step->appendDone(step->appended);
        else if (step->done)
            step->done(step->ok);
    }
}

void FileWorkQueue::drain()
{
    waitForWorker();
    deliver();
}

void FileWorkQueue::waitForWorker()
{
    m_wake.notify_one();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_steps.empty() && m_running == 0; });
}

void FileWorkQueue::stopWorkerOf(const void *copy)
{
    std::thread worker;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_workerCopy != copy || !m_worker.joinable())
            return;
        m_wake.notify_one();
        m_idle.wait(lock, [this] { return m_steps.empty() && m_running == 0; });
        m_stop = true;
        worker = std::move(m_worker);
    }
    m_wake.notify_all();
    worker.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = false;
    m_workerCopy = nullptr;
    // Their code may be gone with its library: neither run nor destroyed.
    for (auto &step : m_done)
        step.release();
    m_done.clear();
    m_deliveryPosted = false;
}

QStringList FileWorkQueue::pendingPaths() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList paths;
    for (auto it = m_paths.constBegin(); it != m_paths.constEnd(); ++it) {
        if (it->pending > 0)
            paths << it.key();
    }
    return paths;
}

void FileWorkQueue::settle(const QString &path)
{
    if (pending(path))
        drain();
}

FileWorkQueue::PathLook FileWorkQueue::look(const QString &path) const
{
    PathLook seen;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const PathState *state = stateOf(path)) {
        seen.pending = state->pending > 0;
        seen.lastAppend = state->lastAppend;
        seen.lastAppendInPass = state->passAppend;
    }
    return seen;
}

bool FileWorkQueue::pending(const QString &path) const
{
    return look(path).pending;
}

quint64 FileWorkQueue::lastAppend(const QString &path) const
{
    return look(path).lastAppend;
}

quint64 FileWorkQueue::lastAppendInPass(const QString &path) const
{
    return look(path).lastAppendInPass;
}

bool FileWorkQueue::folderPending(const QString &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const PathState *state = stateOf(path);
    return state && state->folderPending;
}

FileWorkQueue::PathState *FileWorkQueue::stateOf(const QString &path) const
{
    return m_last.find(m_paths, path);
}

bool FileWorkQueue::isFolderOrPending(const QString &path) const
{
    return folderPending(path) || QFileInfo(path).isDir();
}

bool FileWorkQueue::knownFolder(const QString &path)
{
    if (m_knownFolders.contains(path))
        return true;
    const QFileInfo info(path);
    if (!info.isDir() || !info.isWritable())
        return false;
    if (deferring())
        m_knownFolders.insert(path);
    return true;
}
