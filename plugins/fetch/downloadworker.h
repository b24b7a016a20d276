#pragma once

#include "downloadoptions.h"
#include "transferfiles.h"

#include "transfer/transferrequest.h"

#include <QObject>

#include <functional>

class PeskSettings;

namespace fetch {

class FtpProgressObject;

// What every download worker shares: one file at a time in its slot's thread, the
// simulated-failure switch, the ".dlstarted" marker beside the file while it is not
// complete, and exactly one report per file.
class DownloadWorker : public QObject
{
    Q_OBJECT
public:
    explicit DownloadWorker(PeskSettings *settings, QObject *parent = nullptr);

    static QString markerPath(const QString &localPath);

public slots:
    // The settings of the next file, sent by the slot right before it.
    void setOptionsSlot(fetch::DownloadOptions options);
    void setDownloadSlot(DownloadFile file, fetch::FtpProgressObject *progress);
    virtual void disconnectFtpSlot() = 0;

signals:
    // Exactly once per setDownloadSlot.
    void downloadWorkerFinishedSignal(int result);
    // Right before a failed file's report: why, in plain words and the layer's own text.
    void downloadWorkerErrorSignal(QString text);

protected:
    // The transport's transfer of `file`; returns the result (DownloadResult).
    virtual int transfer() = 0;

    // Makes the local folder and the empty marker (an old one is emptied).
    bool createMarker();
    void removeMarker();
    // The request for `file`: resumed as the list says, at the options' rate limit.
    TransferRequest downloadRequest() const;

    PeskSettings *settings;
    DownloadOptions options;
    DownloadFile file;
    FtpProgressObject *progress = nullptr;
    int result = 0;
};

// The worker of a transport: FTP/FTPS (0), HTTPS (1), SFTP (2) and ExpeDat (3); null for others.
using DownloadWorkerFactory = std::function<DownloadWorker *(int transportType, PeskSettings *settings)>;
DownloadWorker *createDownloadWorker(int transportType, PeskSettings *settings);

} // namespace fetch
