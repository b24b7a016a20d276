#include "filehasher.h"

#include "filechecksum.h"

#include <QDateTime>
#include <QFileInfo>

FileHasher::Stamp FileHasher::stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return Stamp();
    return Stamp{info.size(), info.lastModified().toMSecsSinceEpoch()};
}

FileHasher::FileHasher(QObject *parent)
    : QObject(parent)
    , m_worker(new QObject)
    , m_checksum(&FileChecksum::md5)
{
    m_thread.setObjectName(QStringLiteral("texture hashing"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

FileHasher::~FileHasher()
{
    // A request under way ends with its file (at most 50 MiB); those still waiting go.
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void FileHasher::setChecksum(Checksum checksum)
{
    m_checksum = std::move(checksum);
}

void FileHasher::hash(quint64 ticket, const QString &path)
{
    ++m_pending;
    const Checksum checksum = m_checksum;
    QMetaObject::invokeMethod(
        m_worker,
        [this, ticket, path, checksum] {
            Stamp stamp = stampOf(path);
            const QString digest = checksum(path);
            if (stampOf(path) != stamp)
                stamp = Stamp();
            // Queued to this object: the destructor joins the thread before it goes.
            QMetaObject::invokeMethod(
                this,
                [this, ticket, digest, stamp] {
                    --m_pending;
                    emit hashed(ticket, digest, stamp);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
