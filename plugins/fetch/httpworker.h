#pragma once

#include "downloadworker.h"

#include "transfer/transferclient.h"

namespace fetch {

// Downloads over HTTPS from the data centre's file service, on a fresh connection for
// every file. A file that is not resumed replaces the local one; a file whose local size
// afterwards differs from its listed size failed, whatever the server answered.
// An update file comes from the update host's full address with its signature
// "<file>.sig" beside it; it is installed (UpdateInstaller) only when the signature
// matches, and a file that fails the check or the installation failed (1).
class HttpWorker : public DownloadWorker
{
    Q_OBJECT
public:
    explicit HttpWorker(PeskSettings *settings, QObject *parent = nullptr);
    // Tests hand in the clients the worker makes.
    HttpWorker(PeskSettings *settings, TransferClientFactory factory, QObject *parent = nullptr);

public slots:
    void disconnectFtpSlot() override;
    // The installation's outcome becomes the file's result.
    void unpackingFinishedSlot(bool ok);

protected:
    int transfer() override;

private:
    int updateTransfer();
    // One GET into the request's local file; *ok false: the file's result.
    int download(TransferClient *client, const TransferRequest &request, bool *ok);
    // The listed file with its marker (left in place), resumed or replaced, and its size
    // checked against the listing.
    int fetchListedFile(TransferClient *client, const TransferRequest &request);

    TransferClientFactory m_factory;
    bool m_sizeRefused = false; // the last fetch arrived whole in another size than listed
};

} // namespace fetch
