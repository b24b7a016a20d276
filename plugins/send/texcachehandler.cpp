/*
 * Holds a file back until the farm has said whether its cache knows the content, then passes it to
 * the owner. checkAndUploadFile() queues the file under a ticket, hashed() turns the finished
 * digest into a lookup request, and texDbResultSlot() or the timer takes the entry out again.
 * Digests made ahead and digests for a later move use the same ticket numbers; the map that holds
 * a ticket tells hashed() which it is. setOwner() must come first, as files given before it are
 * dropped.
 */
#include "texcachehandler.h"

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
    // The late check runs every 100 ms, which bounds how long after its deadline a file goes on.
    connect(&timer, &QTimer::timeout, this, &TexCacheHandler::checkTimer);
    timer.start(100);
    connect(&m_hasher, &FileHasher::hashed, this, &TexCacheHandler::hashed);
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

// Reads settings unchecked, so callers test it first. Both size limits take part: 512001 bytes is
// looked up, 512000 is not.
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

// Call it without queueLock: the mutex is not recursive, so coming back into this object through
// uploadFiles() would deadlock.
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
    const QString key = digestKey(file);
    // A digest kept from an earlier upload of this file must not serve the move after this one.
    m_digests.remove(key);
    // A digest made ahead serves while the file is unchanged; one still being made is
    // this file's own.
    const Digest ahead = m_ahead.take(key);
    const quint64 running = m_aheadByKey.take(key);
    // Tickets start at 1, so 0 from take() means that no digest is being made. Removing the ticket
    // from m_aheadKeys makes hashed() treat the running digest as a lookup.
    const quint64 ticket = running ? running : ++m_nextTicket;
    m_aheadKeys.remove(ticket);
    {
        QMutexLocker lock(&queueLock);
        queue.append({file, QString(), FileHasher::Stamp(), ticket});
    }
    // Must be in place before hashed() is called directly below, as an unknown ticket is ignored
    // there.
    m_lookups.insert(ticket, file.fileName);
    if (running)
        return;
    if (!ahead.checksum.isEmpty() && ahead.stamp.isValid() && ahead.stamp == FileHasher::stampOf(file.localPath)) {
        hashed(ticket, ahead.checksum, ahead.stamp);
        return;
    }
    m_hasher.hash(ticket, file.localPath);
}

// Starts nothing when a digest for the same paths is kept or being made. The limit counts finished
// digests: with 16 kept, the next request drops all 16, and those files are hashed again once
// queued.
void TexCacheHandler::hashAhead(const UploadFile &file)
{
    const QString key = digestKey(file);
    if (!owner || !settings || !takesPart(file) || m_ahead.contains(key) || m_aheadByKey.contains(key))
        return;
    // A few files ahead at most: what is not taken soon is dropped.
    if (m_ahead.size() >= kAheadKept)
        m_ahead.clear();
    const quint64 ticket = ++m_nextTicket;
    m_aheadByKey.insert(key, ticket);
    m_aheadKeys.insert(ticket, key);
    m_hasher.hash(ticket, file.localPath);
}

void TexCacheHandler::hashed(quint64 ticket, const QString &checksum, const FileHasher::Stamp &stamp)
{
    if (m_aheadKeys.contains(ticket)) {
        const QString key = m_aheadKeys.take(ticket);
        m_aheadByKey.remove(key);
        // A failed digest is not kept, so the file is hashed again when it is queued.
        if (!checksum.isEmpty() && stamp.isValid())
            m_ahead.insert(key, {checksum, stamp});
        return;
    }
    if (m_moves.contains(ticket)) {
        const Move move = m_moves.take(ticket);
        sendMove(move.onlinePath, checksum, move.jobName);
        return;
    }
    if (!m_lookups.contains(ticket))
        return;
    const QString onlinePath = m_lookups.take(ticket);
    // Stays false if the timer has already handed the file on; doing so again here would upload it
    // twice.
    bool queued = false;
    UploadFile unreadable;
    {
        QMutexLocker lock(&queueLock);
        for (int i = 0; i < queue.size(); ++i) {
            if (queue.at(i).ticket != ticket)
                continue;
            queued = true;
            if (checksum.isEmpty()) {
                unreadable = queue.takeAt(i).file;
            } else {
                queue[i].checksum = checksum;
                queue[i].stamp = stamp;
            }
            break;
        }
    }
    if (checksum.isEmpty()) {
        // Nothing to look up: a digest of no data would name another file.
        qDebug().noquote() << "texdbcache: file not readable, upload without lookup " << onlinePath;
        if (queued)
            handOn(unreadable);
        return;
    }
    // Sent also when the file went on meanwhile: its late answer then finds nothing.
    emit settings->makeRequest(QStringLiteral("textureCacheLookup"),
                               QJsonObject{{QStringLiteral("checksum"), checksum},
                                           {QStringLiteral("onlinePath"), onlinePath}},
                               nullptr, QString());
}

// The kept digest, stored when the farm answered 2, is taken out and so serves one move at most.
void TexCacheHandler::moveToCache(const UploadFile &file, const QString &jobName)
{
    const Digest digest = m_digests.take(digestKey(file));
    if (!digest.checksum.isEmpty() && digest.stamp.isValid() && digest.stamp == FileHasher::stampOf(file.localPath)) {
        sendMove(file.fileName, digest.checksum, jobName);
        return;
    }
    // Changed since its lookup (or never hashed whole): what was sent is hashed again.
    const quint64 ticket = ++m_nextTicket;
    m_moves.insert(ticket, {file.fileName, jobName});
    m_hasher.hash(ticket, file.localPath);
}

void TexCacheHandler::sendMove(const QString &onlinePath, const QString &checksum, const QString &jobName)
{
    // A file that cannot be read is not moved: a digest of no data would name another
    // file in the farm's cache.
    if (checksum.isEmpty()) {
        if (settings)
            settings->writeToLog(jobName + QStringLiteral(": file not readable, not moved to the texture cache: ") + onlinePath, 0);
        return;
    }
    emit settings->makeRequest(QStringLiteral("textureCacheMoveToCache"),
                               QJsonObject{{QStringLiteral("checksum"), checksum},
                                           {QStringLiteral("onlinePath"), onlinePath}},
                               nullptr, QString());
}

void TexCacheHandler::texDbResultSlot(QString onlinePath, QString checksum, QString result)
{
    bool found = false;
    Queued entry;
    {
        QMutexLocker lock(&queueLock);
        for (int i = 0; i < queue.size(); ++i) {
            // An entry without a checksum is still being hashed and cannot match, and an answer
            // for other content under the same name is passed over. queued refers into the list,
            // so it must not be read after takeAt().
            const Queued &queued = queue.at(i);
            if (queued.file.fileName == onlinePath && !queued.checksum.isEmpty()
                && queued.checksum.compare(checksum, Qt::CaseInsensitive) == 0) {
                entry = queue.takeAt(i);
                found = true;
                break;
            }
        }
    }
    UploadFile &file = entry.file;
    if (!found) {
        qDebug().noquote() << "texdbcache: file not found! " << onlinePath << checksum << result;
        return;
    }
    file.texCacheState = result.toInt(); // 0 when it is no number
    // Kept for moveToCache(), which finds it by the same pair of local and online path.
    if (file.texCacheState == 2)
        m_digests.insert(digestKey(file), {entry.checksum, entry.stamp});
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
            // A file stamped 100 is released from 110 on, not at 109. The index moves only when
            // nothing was removed, because takeAt() pulls the next entry into place i.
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
