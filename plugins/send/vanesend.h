#pragma once

#include "transferfiles.h"
#include "uploadworker.h"
#include "vanesendinterface.h"

#include "base/logfilewriter.h"
#include "base/retrybackoff.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class PeskSettings;
class PeskProject;
class TexCacheHandler;
class TransferCallback;
class FileRemover;
class UploaderObject;
class ArchiveSpares;
class ZipAhead;

// The upload plug-in object. Its scheduler (uploadJobSlot) chooses the job whose files
// go next, prepares each file and hands it through the texture cache to an upload slot;
// the slots report back to uploadFinishedSlot. Everything here runs in the GUI thread.
class VaneSend : public QObject, public VaneSendInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneSendInterface_iid FILE "VaneSend.json")
    Q_INTERFACES(VaneSendInterface)

public:
    // What the object waits for and how it makes its workers. The defaults are the
    // product's; tests shorten the waits and bring their own workers.
    struct Timings
    {
        int removeFinishedDelayMs = 1000; // marked entries leave the list on the next run
        int waitingRetryMs = 10000;       // a job waits for files that another job sends
        int retryBaseMs = 1000;           // a failed file's first wait, doubled per failure
        int retryMaxMs = 300000;          // ... up to this
        UploadWorkerFactory workerFactory; // empty: the worker of each transport
        // Packs the archives made ahead (empty: ZipStream::pack).
        std::function<bool(const QString &filePath, TransferCallback *callback)> zipAheadPacker;
        // Where sent archives wait to be written over (empty: "spare-archives" in the
        // cache folder).
        QString sparesFolder;
    };

    VaneSend();
    explicit VaneSend(const Timings &timings);
    ~VaneSend() override;

    QObject *getObject() override { return this; }
    int getVersion() override;
    void setPeskSettings(PeskSettings *settings) override;

    // One line of logFileUpload.log, when level is below "Settings/logLevel".
    void writeToUploadLog(QString text, int level);

    // Puts one prepared file into an idle slot of its transport, or a new one, and
    // starts it. Called by the texture cache.
    void uploadFiles(UploadFile file);

    // Failed attempts after which a file leaves its job's list.
    static constexpr int giveUpAttempts = 51;

    PeskSettings *settings = nullptr;
    int runningUploads = 0;
    QList<UploaderObject *> uploaders; // slot index = position
    QSet<QString> filesInTransfer;
    TexCacheHandler *texCacheHandler = nullptr;
    // Ends this library's accelerated deliveries at the exit (each plug-in has its own
    // copy of the transfer layer, so the download side's does not reach uploads).
    std::function<void()> acceleratedShutdown;

public slots:
    void uploadJobSlot() override;
    void exitApplicationSlot() override;
    void texDbResultSlot(QString onlinePath, QString checksum, QString result) override;
    void uploadFinishedSlot(UploaderObject *slot, UploadFile file);
    void uploadDetailsSlot();

signals:
    void readyForExitSignal(QString senderName) override;
    void checkFilesSignal(PeskProject *job) override;
    void disconnectAllFtpSignal();
    void startUploadSignal(UploadFile file, int slotIndex);

private:
    // At the application's end (and in the destructor): the upload slots go.
    void stopSlots();
    // One whole pass of the scheduler.
    void runScheduler();
    bool waitingJobHasWork(PeskProject *job) const;
    // Walks the chosen job's list and hands off what may start; true when it did.
    bool walkUploadList(PeskProject *job);
    void startFile(PeskProject *job, int index, UploadFile file);
    // Where an entry's file is read from: below the user folder when it is there.
    QString localPathOf(const UploadFile &entry) const;
    // The transport, the setting and the size call for a zip (the suffix aside).
    bool zipRuleApplies(const UploadFile &file) const;
    // While every slot is busy, the archives of the files the chosen job sends next
    // (one per slot) are packed ahead; those no longer next are dropped.
    void zipAhead(PeskProject *job);
    // Archives made ahead that will not be sent as they are (job stopped, deleted,
    // paused or failed, sync off, the file gone from the list) are dropped.
    void pruneZipAhead();
    void dropAllZipAhead();
    static constexpr int kHashedAhead = 2;
    // Marks entries that some job has finished; true when any was marked.
    bool markFinishedEntries(PeskProject *job);
    void decideCompletion(PeskProject *job);
    bool anotherRunWanted() const;
    // A file has ended: one upload less, the slot idle.
    void releaseSlot(UploaderObject *slot);
    // A failed file: its counter raised, and its next attempt waits (or, when no attempt
    // can mend the failure, it leaves the list and its job shows the upload error).
    void recordFailure(PeskProject *job, const QString &path, const UploaderObject *slot);
    // The file waits after a failure: the scheduler passes it by until then.
    bool backingOff(const QString &path) const;
    bool backingOff(const QString &path, qint64 atMs) const;
    // Entries of the job whose wait after a failure is due after atMs.
    int entriesBackingOff(const PeskProject *job, qint64 atMs) const;
    // The scheduler runs again when the first file that waited in the run is due.
    void armRetryTimer(qint64 runStartedMs);

    // Jobs that are neither deleted on the server nor locally.
    QList<PeskProject *> liveJobs() const;
    bool finishedByAnyJob(const QString &filePath) const;
    int maxRunningUploads() const;
    int transportCode() const;
    static bool neverZipped(const QString &filePath);
    // A flag in a log line: "0" or "1".
    static QString flag(bool value);
    void log(const QString &text, int level) const;
    void sendCheckFiles(PeskProject *job, const QString &logText, int level);
    void processEvents();

    Timings timings;
    LogFileWriter uploadLogFile{QStringLiteral("logFileUpload.log")};
    // A run that starts while another runs (through processed events, a finished file
    // or a nested call) is deferred until the current run ends, so no walk sees its
    // list change under it through the scheduler itself.
    bool m_running = false;
    qint64 m_runStartedMs = 0;
    bool m_runAgain = false;

    // Failed files by path (as filesInTransfer): failures in a row and when the next
    // attempt may start, on m_clock.
    struct RetryWait
    {
        int failures = 0;
        qint64 dueMs = 0;
    };
    QHash<QString, RetryWait> m_retryWaits;
    RetryBackoff m_backoff;
    QElapsedTimer m_clock;
    QTimer *m_retryTimer = nullptr;

    // Archives packed ahead, by the local path the worker will see, with the job and
    // the entry they were made for.
    struct AheadFile
    {
        QPointer<PeskProject> job;
        QString fileName;
    };
    bool aheadStillWanted(const AheadFile &ahead) const;
    std::shared_ptr<ZipAhead> m_zipAhead;
    QHash<QString, AheadFile> m_aheadFiles;
    // Sent archives: the name goes at once, their pages are freed off the GUI thread.
    std::shared_ptr<FileRemover> m_archiveRemover;
    // Sent archives the next packs write over, while uploads go on.
    std::shared_ptr<ArchiveSpares> m_spares;
};
