#pragma once

#include "downloadworker.h"

#include "transfer/transferclient.h"
#include "transfer/transfererror.h"

#include <QString>

namespace fetch {

// A worker on one of the transfer layer's clients (FTP/FTPS, SFTP): it keeps its
// logged-in connection between files, logs in anew when the next file belongs to the
// other data centre or the connection is gone, resumes on request, and writes the
// layer's error record of a failure into the application folder.
class ClientDownloadWorker : public DownloadWorker
{
    Q_OBJECT
public:
    struct Texts
    {
        const char *connectDebug;    // before a login
        const char *disconnectDebug; // disconnectFtpSlot
        const char *abortDebug;      // a transfer stopped by the abort check
        QString connectRecord;       // error record of a failed login
        QString transferRecord;      // error record of a failed or aborted transfer
        bool recordRefusedLogin;     // a refused password gets a record too
    };

    ClientDownloadWorker(PeskSettings *settings, const Texts &texts, QObject *parent = nullptr);

public slots:
    void disconnectFtpSlot() override;

protected:
    int transfer() override;
    // The client for the next file's server (created or replaced as the transport needs).
    virtual TransferClient *clientFor(const TransferServer &server) = 0;
    // The client in use, none before the first file.
    virtual TransferClient *currentClient() const = 0;

    int connectionDataCentre = 1;

private:
    void saveRecord(const QString &name, const TransferError &error) const;
    // Tells the slot why the file failed.
    void reportError(const TransferError &error);

    Texts m_texts;
};

} // namespace fetch
