/*
 * Supplies one SFTP client and the SFTP texts and record names to the shared client download code.
 * The client exists from construction to destruction, so both accessors return the same pointer.
 */
#include "sftpworker.h"

#include "base/downloadrecords.h"

namespace fetch {

namespace {

ClientDownloadWorker::Texts sftpTexts()
{
    return {"connect SFTP", "sftp disconnectFtp Slot", "292 sftp transfer aborted by application = download paused",
            QString::fromLatin1(DownloadRecords::sftpConnectError), QString::fromLatin1(DownloadRecords::sftpTransferError), false};
}

} // namespace

SftpWorker::SftpWorker(PeskSettings *settings, QObject *parent)
    : SftpWorker(settings, nullptr, parent)
{
}

// A null client selects the default from createTransferClient(); the shorter constructor relies on
// this.
SftpWorker::SftpWorker(PeskSettings *settings, std::unique_ptr<TransferClient> client, QObject *parent)
    : ClientDownloadWorker(settings, sftpTexts(), parent)
    , m_sftp(client ? std::move(client) : createTransferClient())
{
}

SftpWorker::~SftpWorker() = default;

TransferClient *SftpWorker::clientFor(const TransferServer &server)
{
    // No server setting leads to a new client here, unlike over FTP.
    Q_UNUSED(server)
    return m_sftp.get();
}

TransferClient *SftpWorker::currentClient() const
{
    return m_sftp.get();
}

} // namespace fetch
