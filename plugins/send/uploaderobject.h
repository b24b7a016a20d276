#pragma once

#include "transferfiles.h"
#include "uploadertype.h"
#include "uploadworker.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class FtpProgressObject;
class PeskProject;
class PeskSettings;
class QThread;

// One upload lane: a thread of its own with one worker of its transport and one progress
// object, fed one file at a time. Lives in the GUI thread; everything that crosses to
// the lane's thread goes through queued connections.
class UploaderObject : public QObject
{
    Q_OBJECT
public:
    // `workerFactory` empty: the worker of the type (createUploadWorker).
    UploaderObject(PeskSettings *settings, int slotIndex, UploaderType type, QObject *parent = nullptr,
                   const UploadWorkerFactory &workerFactory = UploadWorkerFactory());
    ~UploaderObject() override;

    TransferState getUploadState() const;

    PeskSettings *settings;
    int slotIndex;
    UploaderType type;
    bool active = false;
    int result = 0;
    UploadFile file;
    QPointer<PeskProject> job;
    bool connectedToJob = false;
    QString errorText; // why the last file failed, when its worker said so
    bool retryCannotMend = false; // ... and no later attempt mends it
    FtpProgressObject *progress = nullptr;
    QThread *thread = nullptr;
    UploadWorker *worker = nullptr;

public slots:
    void setUpload(UploadFile file, int slotIndex);
    void disconnectFtp();
    void uploadRateSlot(int slotIndex, unsigned long bytesPerSec, long long bytes, QString fileName);
    void uploadWorkerFinishedSlot(int result, UploadFile file);
    void uploadWorkerErrorSlot(QString text, bool cannotMend);
    void writeZipStartRelaySlot();
    void writeZipEndRelaySlot();
    // The current file's job paused its upload (the menu, a deletion, the optimizer):
    // the running transfer stops; the file stays in the job's list for its next run.
    void jobUploadPausedSlot();

signals:
    void uploadFinishedSignal(UploaderObject *slot, UploadFile file);
    void setUploadSignal(UploadFile file, FtpProgressObject *progress);
    void disconnectWorkerSignal();
    void uploadRateSignal(int slotIndex, unsigned long bytesPerSec, long long bytes);
    void startNewFileSignal();
    void writeZipStartSignal();
    void writeZipEndSignal();

private:
    void disconnectFromJob();

    QMetaObject::Connection m_rateToJob;
    QMetaObject::Connection m_zipEndToJob;
    QMetaObject::Connection m_zipStartToJob;
    QMetaObject::Connection m_pauseFromJob;
};
