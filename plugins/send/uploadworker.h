#pragma once

#include "transferfiles.h"
#include "uploadertype.h"

#include "transfer/transfererror.h"
#include "transfer/transferrequest.h"
#include "transfer/transferresult.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class FtpProgressObject;
class PeskSettings;
class WorkerClock;
class ArchiveSpares;
class ZipAhead;

// What the four upload workers share: one file at a time, the zip step before the
// transfer, the connect pacing, the simulated-failure switch and the one report per
// file. A worker lives in its slot's thread and is reached through queued signals only.
class UploadWorker : public QObject
{
    Q_OBJECT
public:
    UploadWorker(PeskSettings *settings, QObject *parent = nullptr);
    ~UploadWorker() override;

    // The connect pacing and the waits use this clock (the system's by default).
    void setClock(std::shared_ptr<WorkerClock> clock);
    // Where archives packed ahead of their file's turn are claimed (none: each file is
    // packed when it comes). Set while the worker is idle.
    void setZipAhead(std::shared_ptr<ZipAhead> zipAhead);
    void setArchiveSpares(std::shared_ptr<ArchiveSpares> spares);

public slots:
    // Starts one file: the zip step, then the transport's transfer.
    void setUploadSlot(UploadFile file, FtpProgressObject *progress);
    // The transfer itself, after the zip step.
    void zippingFinishedSlot(bool ok);
    // Closes the worker's connection, if it keeps one open.
    virtual void disconnectFtpSlot();

public:
    // Called from the GUI thread once a stop was asked for (the job paused): a worker
    // blocked in a wait of its own wakes to look at the abort check. Thread-safe.
    virtual void wakeForStop() {}

signals:
    // Exactly once per setUploadSlot, with the worker's copy of the file.
    void uploadWorkerFinishedSignal(int result, UploadFile file);
    // Right before a failed file's report: what went wrong in plain words, with the
    // transfer layer's own text (no password in it), and whether no later attempt can
    // mend it (the local file gone, the login refused ...).
    void uploadWorkerErrorSignal(QString text, bool retryCannotMend);

protected:
    // Called when a file arrives, before the zip step.
    virtual void fileTaken() {}
    // The transport's transfer of `file` (names with ".zipstream" when zipped); ends
    // with finish().
    virtual void transfer() = 0;

    // Gives the unzipped names back and reports the result, once per file.
    void finish(int code);
    // Cuts ".zipstream" from both names again (zipped stays set).
    void restoreNames();
    // At each connect attempt: one more than 2 s after the previous attempt waits 2 s.
    void paceConnect();
    // "Debug/errorTest" with "<user folder>/<filepath>.err": saves the last error to the
    // transport's error file (none: empty name) and ends the file with the simulated
    // failure.
    bool simulatedFailure(const QString &errorFileName);
    // The upload of the current file to remotePath: resume as the file says, the upload
    // limit of the settings, the 250 ms heartbeat of the abort check.
    TransferRequest uploadRequest(const QString &remotePath) const;
    // Reports a finished transfer: sent, stopped by the abort check (abortLine written),
    // no connection, or failed; all but the first save the layer's error to errorFile.
    void finishTransfer(const TransferResult &sent, const QString &errorFile, const char *abortLine);
    // The transfer layer's last error into one of the error files (bare names, in the
    // working directory); it carries no password.
    void saveLastError(const QString &fileName) const;
    // "<localProjectsFolder>/<username>"
    QString userFolder() const;
    WorkerClock &clock() const { return *m_clock; }

    PeskSettings *settings;
    UploadFile file;
    FtpProgressObject *progress = nullptr;
    int result = 0;
    QDateTime lastConnectAt;
    TransferError lastError;

private:
    std::shared_ptr<WorkerClock> m_clock;
    std::shared_ptr<ZipAhead> m_zipAhead;
    std::shared_ptr<ArchiveSpares> m_spares;
    bool m_suffixed = false; // ".zipstream" is on the names
    bool m_reported = true;
};

// The worker of a transport: FTP/FTPS for 0 and unknown codes, HTTPS, SFTP, ExpeDat.
using UploadWorkerFactory = std::function<UploadWorker *(PeskSettings *, UploaderType)>;
UploadWorker *createUploadWorker(PeskSettings *settings, UploaderType type);
