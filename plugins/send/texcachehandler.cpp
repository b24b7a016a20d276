#include "texcachehandler.h"

#include "filechecksum.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "vanesend.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QMutexLocker>

TexCacheHandler::TexCacheHandler(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    connect(&timer, &QTimer::timeout, this, &TexCacheHandler::checkTimer);
    timer.start(100);
}

void TexCacheHandler::setOwner(VaneSend *sendObject, PeskSettings *settingsStore)
{
    owner = sendObject;
    settings = settingsStore;
}

void TexCacheHandler::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

int TexCacheHandler::queuedCount() const
{
    QMutexLocker lock(&queueLock);
    return queue.size();
}

bool TexCacheHandler::takesPart(const UploadFile &file) const
{
    if (!settings->textureCacheEnabled)
        return false;
    if (file.fileSize < kSmallestLookedUp || file.fileSize > kLargestLookedUp)
        return false;
    // The transfer optimizer's test jobs measure the transfer itself.
    const PeskProject *job = file.job.data();
    return !(job && (job->isUploadTest || job->isDownloadTest));
}

void TexCacheHandler::handOn(const UploadFile &file)
{
    if (owner)
        owner->uploadFiles(file);
}

void TexCacheHandler::checkAndUploadFile(UploadFile file)
{
    if (!owner || !settings)
        return;
    if (!takesPart(file)) {
        handOn(file);
        return;
    }
    file.texCacheRequestTime = qint32(m_clock());
    const quint64 ticket = ++m_nextTicket;
    {
        QMutexLocker lock(&queueLock);
        queue.append({file, QString(), ticket});
    }

    // Events run between the blocks: answers for other files, the timer, the scheduler.
    const QString checksum = FileChecksum::md5(file.localPath);

    bool queued = false;
    UploadFile unreadable;
    {
        QMutexLocker lock(&queueLock);
        for (int i = 0; i < queue.size(); ++i) {
            if (queue.at(i).ticket != ticket)
                continue;
            queued = true;
            if (checksum.isEmpty())
                unreadable = queue.takeAt(i).file;
            else
                queue[i].checksum = checksum;
            break;
        }
    }
    if (checksum.isEmpty()) {
        // Nothing to look up: a digest of no data would name another file.
        qDebug().noquote() << "texdbcache: file not readable, upload without lookup " << file.fileName;
        if (queued)
            handOn(unreadable);
        return;
    }
    // Sent also when the file went on meanwhile: its late answer then finds nothing.
    emit settings->makeRequest(QStringLiteral("textureCacheLookup"),
                               QJsonObject{{QStringLiteral("checksum"), checksum},
                                           {QStringLiteral("onlinePath"), file.fileName}},
                               nullptr, QString());
}

void TexCacheHandler::texDbResultSlot(QString onlinePath, QString checksum, QString result)
{
    bool found = false;
    UploadFile file;
    {
        QMutexLocker lock(&queueLock);
        for (int i = 0; i < queue.size(); ++i) {
            const Queued &entry = queue.at(i);
            if (entry.file.fileName == onlinePath && !entry.checksum.isEmpty()
                && entry.checksum.compare(checksum, Qt::CaseInsensitive) == 0) {
                file = queue.takeAt(i).file;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        qDebug().noquote() << "texdbcache: file not found! " << onlinePath << checksum << result;
        return;
    }
    file.texCacheState = result.toInt(); // 0 when it is no number
    qDebug().noquote() << "texdbcache: file uploading " << onlinePath << checksum << result;
    handOn(file);
}

void TexCacheHandler::checkTimer()
{
    QList<UploadFile> late;
    {
        QMutexLocker lock(&queueLock);
        if (queue.isEmpty())
            return;
        const qint64 now = m_clock();
        for (int i = 0; i < queue.size();) {
            if (now - kAnswerWaitSeconds >= queue.at(i).file.texCacheRequestTime) {
                qDebug().noquote() << "Tex cache did answer in time, upload anyway " + queue.at(i).file.fileName;
                late.append(queue.takeAt(i).file);
            } else {
                ++i;
            }
        }
    }
    for (const UploadFile &file : qAsConst(late))
        handOn(file);
}
