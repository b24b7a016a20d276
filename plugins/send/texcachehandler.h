#pragma once

#include "transferfiles.h"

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
// exactly once. Lives in the GUI thread; the queue's lock is never held while events
// are processed or a file is handed on, since both may run this object again.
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
    int queuedCount() const;

    // The sizes that are looked up, both ends included.
    static constexpr qint64 kSmallestLookedUp = 512001;
    static constexpr qint64 kLargestLookedUp = 52428799;
    static constexpr int kAnswerWaitSeconds = 10;

public slots:
    void texDbResultSlot(QString onlinePath, QString checksum, QString result);
    void checkTimer();

private:
    struct Queued
    {
        UploadFile file;
        QString checksum; // empty while it is computed
        quint64 ticket = 0;
    };
    bool takesPart(const UploadFile &file) const;
    void handOn(const UploadFile &file);

    VaneSend *owner = nullptr;
    PeskSettings *settings = nullptr;
    QList<Queued> queue;
    mutable QMutex queueLock;
    QTimer timer;
    std::function<qint64()> m_clock;
    quint64 m_nextTicket = 0;
};
