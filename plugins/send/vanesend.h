#pragma once

#include "transferfiles.h"
#include "uploadworker.h"
#include "vanesendinterface.h"

#include "base/logfilewriter.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class PeskSettings;
class PeskProject;
class TexCacheHandler;
class UploaderObject;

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
        UploadWorkerFactory workerFactory; // empty: the worker of each transport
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

    PeskSettings *settings = nullptr;
    int runningUploads = 0;
    QList<UploaderObject *> uploaders; // slot index = position
    QSet<QString> filesInTransfer;
    TexCacheHandler *texCacheHandler = nullptr;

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
    static constexpr int kHashedAhead = 2;
    // Marks entries that some job has finished; true when any was marked.
    bool markFinishedEntries(PeskProject *job);
    void decideCompletion(PeskProject *job);
    bool anotherRunWanted() const;
    // A file has ended: one upload less, the slot idle.
    void releaseSlot(UploaderObject *slot);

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
    bool m_runAgain = false;
};
