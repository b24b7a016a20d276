#pragma once

#include "ftptestpeer.h"

#include <QString>
#include <QStringList>

class TestCertificates;

// proftpd with mod_tls in the foreground on a free loopback port, with its own
// configuration, one virtual user (a password file of its own, the caller's uid) whose
// login folder is root(). Production defaults that matter are kept: a TLS data
// connection is taken only when it resumes the control connection's TLS session. Under
// root() the folder "readonly" refuses STOR and APPE with 550. Every reply goes to a
// command log that commands() reads as "<code> <command> <argument>" ("PASS (hidden)").
// The server dies with the object; canRun() says why it cannot run here.
class TestProftpdServer : public FtpTestPeer
{
public:
    TestProftpdServer();

    static bool canRun(QString *why);
    bool start(const TestCertificates *certificates);
    void stop();

    using FtpTestPeer::commands;
    // Replies with this code ("425", "USER" lines are "331 USER ...").
    QStringList replies(const QString &code) const;
    // Lines of the given command ("USER", "STOR").
    QStringList commands(const QString &word) const;
    // mod_tls's log, where a refused data connection says why.
    QString tlsLog() const;

private:
    bool writeConfiguration(const TestCertificates *certificates);
};
