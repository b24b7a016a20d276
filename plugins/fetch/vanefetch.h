#pragma once

#include "downloadworker.h"
#include "transferfiles.h"
#include "vanefetchinterface.h"

#include "base/logfilewriter.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class PeskSettings;
class PeskProject;
class QTimer;

namespace fetch {
class DownloaderObject;
}

// The download plug-in object: chooses the job whose output is fetched next, hands
// its files to download slots, does the bookkeeping when a file ends, tells the server
// connection when a job's download has ended, publishes the slots' transfer states and
// keeps the download log. GUI thread only; the job list and each job's download list
// are the queue.
class VaneFetch : public QObject, public VaneFetchInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneFetchInterface_iid FILE "VaneFetch.json")
    Q_INTERFACES(VaneFetchInterface)

public:
    VaneFetch();
    // Tests put in their own workers.
    explicit VaneFetch(const fetch::DownloadWorkerFactory &factory);
    ~VaneFetch() override;

    QObject *getObject() override { return this; }
    int getVersion() override;
    void setPeskSettings(PeskSettings *settings) override;

    // Every slot ever made, in creation order (the index is the slot index).
    QList<fetch::DownloaderObject *> downloaders() const { return downloaderList; }
    int runningDownloadCount() const { return runningDownloads; }
    // Called at exit, after the workers were told to disconnect: shuts the accelerated
    // transport's client down, also when it never ran (tests put in their own).
    std::function<void()> acceleratedShutdown;

public slots:
    void downloadJob() override;
    void exitApplicationSlot() override;
    void downloadFinishedSlot(fetch::DownloaderObject *slot, int code);
    void downloadDetailsSlot();
    void downloadFiles(DownloadFile file);
    void writeToDownloadLog(QString text, int level);

signals:
    void readyForExitSignal(QString senderName) override;
    void jobDownloadFinishedSignal(PeskProject *jobObject, int error = 0) override;
    void disconnectAllFtpSignal();
    void startDownloadSignal(DownloadFile file, int slotIndex);

private:
    // At the application's end (and in the destructor): the download slots go.
    void stopSlots();
    int maxDownloads() const;
    // Fills the record's paths, transport and resume flag; false when its local path
    // would leave the job's download folder.
    bool prepareFile(PeskProject *job, DownloadFile &file) const;
    // The bookkeeping of a file's end; the slot is already idle.
    void fileFinished(DownloadFile file, int code);
    // A file that did not run to its end: back into the job's list, its count freed.
    void putBack(PeskProject *job, const DownloadFile &file);
    void log(const QString &text, int level);

    PeskSettings *settings = nullptr;
    int runningDownloads = 0;
    QList<fetch::DownloaderObject *> downloaderList;
    QTimer *stateTimer = nullptr;
    LogFileWriter downloadLog;
    fetch::DownloadWorkerFactory workerFactory;
};
