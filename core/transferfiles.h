#pragma once

#include "base/peskint64.h"

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>

#include <list>

class PeskProject;

// Value records that travel between the plug-ins and into the transfer threads.
// Every member has a default so that a record never carries an indeterminate size,
// flag or pointer. `job` is not owned: the server connection may delete the job
// while a record still points to it, so it is a guarded pointer that turns null then.
// Only the GUI thread may dereference it.

// One file to download.
struct DownloadFile
{
    QString serverFile;
    QString remotePath;
    QString localDir;
    QString localPath;
    qint64 fileSize = 0;
    bool resume = false;
    qint64 resumeOffset = 0;
    QPointer<PeskProject> job;
    qint32 transportType = 0; // 0 FTP/FTPS, 1 HTTPS, 2 SFTP, 3 ExpeDat
    bool isUpdate = false;
    qint32 errorCounter = 0;
};

// One file to upload. Other texts about these records name some members differently:
// filepath = fileName, resumeSize = resumeOffset, jobObject = job,
// uploaderType = transportType, alreadyOnServer = alreadyFinished,
// uploadingByOtherJob = alreadyUploading, texCacheQueuedAt = texCacheRequestTime.
struct UploadFile
{
    QString fileName;
    QString localPath;
    qint64 fileSize = -1;     // -1 until known
    bool resume = false;
    qint64 resumeOffset = -1; // -1 until known
    QPointer<PeskProject> job;
    qint32 transportType = 0;
    bool zip = false;
    bool alreadyUploading = false;
    bool alreadyFinished = false;
    bool removeFromList = false; // the server holds the whole file: leaves the list unsent
    qint32 errorCounter = 0;
    qint32 texCacheState = 0; // 0 undecided, 1 copied from the cache, 2 move into the cache
    qint32 texCacheRequestTime = 0; // seconds since the epoch, UTC
    // Upload side: "<file>.zipstream" exists from an earlier try; ask the server for the
    // size of a partial copy first; the job's upload data centre, copied in the GUI
    // thread so that the transfer threads never read the job.
    bool zipped = false;
    bool checkRemoteSize = false;
    qint32 serverNumberUpload = 1;
};

// A snapshot of one transfer slot; the defaults are those of an idle slot.
struct TransferState
{
    bool active = false;
    QString fileName;
    qint64 bytesDone = 0;
    qint64 bytesPerSecond = 0;
    qint64 fileSize = 0;
};

// Progress record embedded in every job.
struct PeskProgress
{
    QString title;
    QString text;
    qint32 counter = 0;
};

bool operator==(const DownloadFile &a, const DownloadFile &b);
bool operator==(const UploadFile &a, const UploadFile &b);
bool operator==(const TransferState &a, const TransferState &b);
bool operator==(const PeskProgress &a, const PeskProgress &b);
inline bool operator!=(const DownloadFile &a, const DownloadFile &b) { return !(a == b); }
inline bool operator!=(const UploadFile &a, const UploadFile &b) { return !(a == b); }
inline bool operator!=(const TransferState &a, const TransferState &b) { return !(a == b); }
inline bool operator!=(const PeskProgress &a, const PeskProgress &b) { return !(a == b); }

Q_DECLARE_METATYPE(DownloadFile)
Q_DECLARE_METATYPE(UploadFile)
Q_DECLARE_METATYPE(TransferState)
Q_DECLARE_METATYPE(PeskProgress)

// Registers the records, their lists and the name "__int64" with the meta-type system,
// so that string-based queued connections can carry them. Safe to call any number of
// times from any thread; every plug-in calls it before it connects such signals.
void registerTransferTypes();
