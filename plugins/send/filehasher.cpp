#include "filehasher.h"

#include "filechecksum.h"

#include "base/filetimes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThread>

FileHasher::Stamp FileHasher::stampOf(const QString &path)
{
#ifdef Q_OS_UNIX
    // One stat, the time taken as it stands: through QDateTime each stamp converted to
    // local time, which looks at the zone file again every time.
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return Stamp();
    return Stamp{qint64(info.st_size), FileTimes::modifiedNs(info) / 1000000};
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return Stamp();
    return Stamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
#endif
}

int FileHasher::defaultThreads()
{
    return qBound(1, QThread::idealThreadCount() / 2, 4);
}

FileHasher::FileHasher(QObject *parent, int threads)
    : QObject(parent)
    , m_checksum(&FileChecksum::md5)
{
    m_pool.setObjectName(QStringLiteral("texture hashing"));
    m_pool.setMaxThreadCount(qMax(1, threads));
    // Idle threads go after a while; a job's textures come in bursts.
    m_pool.setExpiryTimeout(30000);
}

FileHasher::~FileHasher()
{
    // Requests under way end with their files (at most 50 MiB each); those still
    // waiting go.
    m_pool.clear();
    m_pool.waitForDone();
}

void FileHasher::setChecksum(Checksum checksum)
{
    m_checksum = std::move(checksum);
}

void FileHasher::hash(quint64 ticket, const QString &path)
{
    ++m_pending;
    const quint64 sequence = m_nextSequence++;
    const Checksum checksum = m_checksum;
    m_pool.start(QRunnable::create([this, sequence, ticket, path, checksum] {
        Answer answer{ticket, QString(), stampOf(path)};
        answer.checksum = checksum(path);
        if (stampOf(path) != answer.stamp)
            answer.stamp = Stamp();
        // Queued to this object: the destructor waits for the pool before it goes.
        QMetaObject::invokeMethod(
            this, [this, sequence, answer] { done(sequence, answer); }, Qt::QueuedConnection);
    }));
}

void FileHasher::done(quint64 sequence, const Answer &answer)
{
    m_early.emplace(sequence, answer);
    // Answers leave in the order of their requests: a receiver may run this object again.
    while (!m_early.empty() && m_early.begin()->first == m_nextAnswer) {
        const Answer next = m_early.begin()->second;
        m_early.erase(m_early.begin());
        ++m_nextAnswer;
        --m_pending;
        emit hashed(next.ticket, next.checksum, next.stamp);
    }
}
