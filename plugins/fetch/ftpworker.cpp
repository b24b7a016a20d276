/*
 * Supplies the FTP client and the FTP texts and record names to the shared client download code.
 * The client is made on first request and kept between files, so clientFor() may return a
 * different pointer after the TLS setting changes, while currentClient() never makes one and may
 * return null.
 */
#include "ftpworker.h"

#include "base/downloadrecords.h"

#include "transfer/ftp2object.h"

namespace fetch {

namespace {

ClientDownloadWorker::Texts ftpTexts()
{
    return {"reconnect ftp", "disconnectFtp Slot", "292 ftp transfer aborted in event callback = download paused",
            QString::fromLatin1(DownloadRecords::ftpConnectError), QString::fromLatin1(DownloadRecords::ftpTransferError), true};
}

} // namespace

FtpWorker::FtpWorker(PeskSettings *settings, QObject *parent)
    : FtpWorker(settings, TransferClientFactory(), parent)
{
}

FtpWorker::FtpWorker(PeskSettings *settings, TransferClientFactory factory, QObject *parent)
    : ClientDownloadWorker(settings, ftpTexts(), parent)
    , m_factory(std::move(factory))
{
}

TransferClient *FtpWorker::clientFor(const TransferServer &server)
{
    // Without a client the TLS flag does not matter: its initial false says nothing about an
    // existing connection.
    if (!m_ftp || server.explicitTls != m_clientForTls) {
        if (m_ftp) {
            m_ftp->disconnect();
            m_ftp->deleteLater();
        }
        m_ftp = m_factory ? new Ftp2Object(m_factory(), this) : new Ftp2Object(this);
        m_clientForTls = server.explicitTls;
    }
    return m_ftp;
}

TransferClient *FtpWorker::currentClient() const
{
    return m_ftp;
}

} // namespace fetch
