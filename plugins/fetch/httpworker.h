#pragma once

#include "downloadworker.h"

#include "transfer/transferclient.h"

namespace fetch {

// Downloads over HTTPS from the data centre's file service, on a fresh connection for
// every file. A file that is not resumed replaces the local one; a file whose local size
// afterwards differs from its listed size failed, whatever the server answered.
class HttpWorker : public DownloadWorker
{
    Q_OBJECT
public:
    explicit HttpWorker(PeskSettings *settings, QObject *parent = nullptr);
    // Tests hand in the clients the worker makes.
    HttpWorker(PeskSettings *settings, TransferClientFactory factory, QObject *parent = nullptr);

public slots:
    void disconnectFtpSlot() override;

protected:
    int transfer() override;

private:
    TransferClientFactory m_factory;
};

} // namespace fetch
