/*
 * Compares the transfer value types field by field and registers them with Qt's meta-type system,
 * which queued signals between threads need to copy their arguments. Registration hangs on a
 * start-up hook and may also be called directly; it takes effect once.
 */
#include "transferfiles.h"

#include "peskproject.h"

#include <mutex>

bool operator==(const DownloadFile &a, const DownloadFile &b)
{
    return a.serverFile == b.serverFile && a.remotePath == b.remotePath && a.localDir == b.localDir
        && a.localPath == b.localPath && a.fileSize == b.fileSize && a.resume == b.resume
        && a.resumeOffset == b.resumeOffset && a.job == b.job && a.transportType == b.transportType
        && a.isUpdate == b.isUpdate && a.errorCounter == b.errorCounter;
}

// Changing state counts as well: a copy taken before errorCounter or alreadyUploading changed no
// longer equals the entry, so a search by value with that copy misses it. A field left out here
// would make entries that differ only in it equal.
bool operator==(const UploadFile &a, const UploadFile &b)
{
    return a.fileName == b.fileName && a.localPath == b.localPath && a.fileSize == b.fileSize
        && a.resume == b.resume && a.resumeOffset == b.resumeOffset && a.job == b.job
        && a.transportType == b.transportType && a.zip == b.zip
        && a.alreadyUploading == b.alreadyUploading && a.alreadyFinished == b.alreadyFinished
        && a.removeFromList == b.removeFromList
        && a.errorCounter == b.errorCounter && a.texCacheState == b.texCacheState
        && a.texCacheRequestTime == b.texCacheRequestTime && a.zipped == b.zipped
        && a.checkRemoteSize == b.checkRemoteSize && a.serverNumberUpload == b.serverNumberUpload;
}

bool operator==(const TransferState &a, const TransferState &b)
{
    return a.active == b.active && a.fileName == b.fileName && a.bytesDone == b.bytesDone
        && a.bytesPerSecond == b.bytesPerSecond && a.fileSize == b.fileSize;
}

bool operator==(const PeskProgress &a, const PeskProgress &b)
{
    return a.title == b.title && a.text == b.text && a.counter == b.counter;
}

void registerTransferTypes()
{
    static std::once_flag once;
    // Later calls return at once, and a thread that calls during the first run waits until the
    // types are registered.
    std::call_once(once, [] {
        // Queued connections look up argument types by the name written in the signal, so these
        // strings must match that spelling.
        qRegisterMetaType<DownloadFile>("DownloadFile");
        qRegisterMetaType<UploadFile>("UploadFile");
        qRegisterMetaType<TransferState>("TransferState");
        qRegisterMetaType<PeskProgress>("PeskProgress");
        qRegisterMetaType<QList<DownloadFile>>("QList<DownloadFile>");
        qRegisterMetaType<QList<UploadFile>>("QList<UploadFile>");
        qRegisterMetaType<QList<TransferState>>("QList<TransferState>");
        qRegisterMetaType<std::list<DownloadFile>>("std::list<DownloadFile>");
        // A second name for qint64, so signatures that spell the type "__int64" resolve too.
        qRegisterMetaType<qint64>("__int64");
    });
}

// Code that only links this file gets the registration before main() as well.
Q_CONSTRUCTOR_FUNCTION(registerTransferTypes)
