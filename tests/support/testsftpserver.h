#pragma once

#include "sshdrunner.h"

#include "transfer/transferserver.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// OpenSSH's sshd in the foreground on a free loopback port, with its own configuration
// and ed25519 host key, SFTP only (internal-sftp), password login for a throwaway local
// user that the fixture creates and removes again. Creating a user needs root: without
// it start() fails and canRun() says why, so tests can skip.
//
//   TestSftpServer sftp;
//   QString why;
//   if (!TestSftpServer::canRun(&why)) QSKIP(qPrintable(why));
//   QVERIFY2(sftp.start(), qPrintable(sftp.errorString()));
class TestSftpServer
{
public:
    TestSftpServer();
    ~TestSftpServer();
    TestSftpServer(const TestSftpServer &) = delete;
    TestSftpServer &operator=(const TestSftpServer &) = delete;

    static bool canRun(QString *why);

    bool start();
    void stop();
    // The server dies, its running sessions too (stop() leaves them serving).
    void kill();
    QString errorString() const { return m_sshd.errorString(); }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_sshd.port(); }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString home() const;                               // the login folder
    QString filePath(const QString &remotePath) const;  // where a remote path lands

    // The host key as an SSH blob, and as the known-hosts line a client should record.
    QByteArray hostKeyBlob() const;
    QString knownHostsLine() const;
    // sshd's log so far, and how many password logins it accepted.
    QString log() const;
    int acceptedLogins() const;

    // A server record for the transfer layer, checking against the known-hosts file.
    TransferServer transferServer(const QString &knownHostsFile) const;

    // A fresh key of the type ("ed25519", "ecdsa", "rsa") as an SSH blob, made in folder.
    static QByteArray newKeyBlob(const QString &folder, const QString &type);

private:
    QTemporaryDir m_folder;
    SshdRunner m_sshd; // after the folder: sshd stops and the user goes before the folder
    QString m_user;
    QString m_password;
};
