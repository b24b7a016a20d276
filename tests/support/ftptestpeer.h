#pragma once

#include "fixtureprocess.h"
#include "testlogin.h"

#include "transfer/transferserver.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What the two FTP test servers share: a throwaway login whose login folder is root(),
// a folder of their own for configuration and logs, the server process, and the server
// record for the transfer layer. The server dies with the object.
class FtpTestPeer : public TestLogin
{
public:
    FtpTestPeer();
    virtual ~FtpTestPeer();
    FtpTestPeer(const FtpTestPeer &) = delete;
    FtpTestPeer &operator=(const FtpTestPeer &) = delete;

    QString errorString() const { return m_error; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString root() const;                              // the login folder
    QString filePath(const QString &remotePath) const; // where a remote path lands

    // The server's command log, a line an entry.
    QStringList commands() const;

    // A server record for the transfer layer; TLS with the CA file trusted.
    TransferServer transferServer(bool explicitTls, const QString &caFile = QString()) const;

protected:
    // A file in the server's own folder.
    QString path(const QString &name) const;
    // False, with the error said, when the server's folder could not be made.
    bool haveFolder();
    void stopProcess();

    std::unique_ptr<FixtureProcess> m_process;
    int m_port = 0;
    QString m_error;

private:
    QTemporaryDir m_folder;
};
