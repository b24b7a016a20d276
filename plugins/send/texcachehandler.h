#pragma once

#include "filehasher.h"
#include "transferfiles.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class PeskSettings;
class VaneSend;

// The farm's texture cache. A medium-sized file is looked up by its MD5 before it is
// sent ("textureCacheLookup"); the farm answers whether it copied the file from its
// cache (1), wants it moved there after the upload (2), or neither. Each file waits in
// the queue for its answer, at most 10 seconds, and goes on to the owner's uploadFiles
// exactly once. Lives in the GUI thread; the digests are computed in a thread of their
// own (a file is queued first, so its wait starts before its hash, and is looked up
// once hashed). The queue's lock is never held while a file is handed on, since that
// may run this object again.
class TexCacheHandler : public QObject
{
    Q_OBJECT
public:
    explicit TexCacheHandler(QObject *parent = nullptr);

    void setOwner(VaneSend *owner, PeskSettings *settings);
    // Whole seconds since the epoch (the system clock by default); tests put in their own.
    void setClock(std::function<qint64()> clock);

    // Every file comes back to the owner's uploadFiles exactly once.
    void checkAndUploadFile(UploadFile file);
    // A file that will come soon: its digest is made now, in the hashing thread, and
    // serves its lookup if the file is unchanged by then (its size and modification time).
    void hashAhead(const UploadFile &file);
    // After the upload of a file the farm asked for: "textureCacheMoveToCache" with the
    // digest of its lookup while the file's size and modification time are unchanged,
    // otherwise with one computed again.
    void moveToCache(const UploadFile &file, const QString &jobName);
    int queuedCount() const;
    // The file is looked up before it is sent (cache on, its size, not a test job's).
    bool takesPart(const UploadFile &file) const;
    FileHasher &hasher() { return m_hasher; }

    // The sizes that are looked up, both ends included.
    static constexpr qint64 kSmallestLookedUp = 512001;
    static constexpr qint64 kLargestLookedUp = 52428799;
    static constexpr int kAnswerWaitSeconds = 10;
    static constexpr int kAheadKept = 16;

public slots:
    void texDbResultSlot(QString onlinePath, QString checksum, QString result);
    void checkTimer();

private:
    struct Queued
    {
        UploadFile file;
        QString checksum; // empty while it is computed
        FileHasher::Stamp stamp;
        quint64 ticket = 0;
    };
    struct Digest
    {
        QString checksum;
        FileHasher::Stamp stamp;
    };
    struct Move
    {
        QString onlinePath;
        QString jobName;
    };
    void handOn(const UploadFile &file);
    void hashed(quint64 ticket, const QString &checksum, const FileHasher::Stamp &stamp);
    void sendMove(const QString &onlinePath, const QString &checksum, const QString &jobName);
    static QString digestKey(const UploadFile &file) { return file.localPath + QLatin1Char('\n') + file.fileName; }

    VaneSend *owner = nullptr;
    PeskSettings *settings = nullptr;
    QList<Queued> queue;
    mutable QMutex queueLock;
    QTimer timer;
    std::function<qint64()> m_clock;
    quint64 m_nextTicket = 0;
    FileHasher m_hasher;
    QHash<quint64, QString> m_lookups;  // hashing for a lookup: the file's online path
    QHash<quint64, Move> m_moves;       // hashing again for a move
    QHash<QString, Digest> m_digests;   // files answered 2, until their move
    QHash<QString, Digest> m_ahead;     // made ahead, until the file is queued
    QHash<QString, quint64> m_aheadByKey; // being made ahead
    QHash<quint64, QString> m_aheadKeys;
};
