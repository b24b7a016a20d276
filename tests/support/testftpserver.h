#pragma once

#include "fixtureprocess.h"

#include "transfer/transferserver.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TestCertificates;

// pyftpdlib on a free loopback port, plain FTP and, with certificates, explicit TLS
// (AUTH TLS) on the same port, for one throwaway user whose login folder is root().
// The server writes every command it receives to a log that commands() reads ("PASS
// ***" for the password); pyftpdlib knows no CCC, so a client's CCC shows there and is
// refused. The server dies with the object.
//
//   TestFtpServer ftp;
//   QVERIFY2(ftp.start(&certificates), qPrintable(ftp.errorString()));
//   client.setServer(ftp.transferServer(true, certificates.caFile()));
class TestFtpServer
{
public:
    TestFtpServer();
    ~TestFtpServer();
    TestFtpServer(const TestFtpServer &) = delete;
    TestFtpServer &operator=(const TestFtpServer &) = delete;

    bool start(const TestCertificates *certificates = nullptr);
    void stop();
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // Another login for the next start (several servers of one client share its login).
    void setLogin(const QString &user, const QString &password)
    {
        m_user = user;
        m_password = password;
    }
    QString root() const;                                // the login folder
    QString filePath(const QString &remotePath) const;   // where a remote path lands

    // Fault: from now on every STOR or APPE keeps only the first bytes of what arrives
    // and still answers 226 (-1: the whole data again).
    void setStoreLimit(qint64 bytes);
    // Fault: the server stops itself (SIGSTOP) once the next STOR or APPE has received
    // that many bytes; isFrozen() sees it, thaw() continues it (SIGCONT by its PID).
    void freezeAfter(qint64 bytes);
    bool isFrozen() const;
    void thaw();

    QStringList commands() const;
    // Commands whose word is the given one ("USER", "CCC", ...), in order.
    QStringList commands(const QString &word) const;
    void clearCommands();

    // A server record for the transfer layer; TLS with the CA file trusted.
    TransferServer transferServer(bool explicitTls, const QString &caFile = QString()) const;
    // The same for any FTP server of the tests.
    static TransferServer transferServer(const QString &host, int port, const QString &user, const QString &password,
                                         bool explicitTls, const QString &caFile);

private:
    QString logFile() const;
    QString storeLimitFile() const;
    QString freezeFile() const;

    QTemporaryDir m_folder;
    std::unique_ptr<FixtureProcess> m_process;
    QString m_user = QStringLiteral("pesk");
    QString m_password;
    int m_port = 0;
    QString m_error;
};
