#pragma once

#include "fixtureprocess.h"

#include "transfer/transferserver.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TestCertificates;

// proftpd with mod_tls in the foreground on a free loopback port, with its own
// configuration, one virtual user (a password file of its own, the caller's uid) whose
// login folder is root(). Production defaults that matter are kept: a TLS data
// connection is taken only when it resumes the control connection's TLS session. Under
// root() the folder "readonly" refuses STOR and APPE with 550. Every reply goes to a
// command log that commands() reads as "<code> <command> <argument>" ("PASS (hidden)").
// The server dies with the object; canRun() says why it cannot run here.
class TestProftpdServer
{
public:
    TestProftpdServer();
    ~TestProftpdServer();
    TestProftpdServer(const TestProftpdServer &) = delete;
    TestProftpdServer &operator=(const TestProftpdServer &) = delete;

    static bool canRun(QString *why);
    bool start(const TestCertificates *certificates);
    void stop();
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString root() const;
    QString filePath(const QString &remotePath) const;

    QStringList commands() const;
    // Replies with this code ("425", "USER" lines are "331 USER ...").
    QStringList replies(const QString &code) const;
    // Lines of the given command ("USER", "STOR").
    QStringList commands(const QString &word) const;
    // mod_tls's log, where a refused data connection says why.
    QString tlsLog() const;

    TransferServer transferServer(bool explicitTls, const QString &caFile = QString()) const;

private:
    QString path(const QString &name) const;
    bool writeConfiguration(const TestCertificates *certificates);

    QTemporaryDir m_folder;
    std::unique_ptr<FixtureProcess> m_process;
    QString m_user = QStringLiteral("pesk");
    QString m_password;
    int m_port = 0;
    QString m_error;
};
