#pragma once

#include "sshdrunner.h"

#include <QString>
#include <QTemporaryDir>

// The farm's licence tunnel server as OpenSSH's sshd on a free loopback port: password
// login for a throwaway user, remote forwards and terminals allowed, and a ForceCommand
// script in place of the farm's shell: it prints "Last login:", answers each "pingpong"
// line with "pingpong" and ends on "exit" (or when its input closes). Needs root, like
// the SFTP fixture.
//
//   TunnelSshd tunnel;
//   QString why;
//   if (!TunnelSshd::canRun(&why)) QSKIP(qPrintable(why));
//   QVERIFY2(tunnel.start(), qPrintable(tunnel.errorString()));
//   ... sshbridge -hostkey tunnel.hostKeyMd5() ... -P tunnel.port() -ssh tunnel.user()@127.0.0.1
class TunnelSshd
{
public:
    TunnelSshd();
    ~TunnelSshd();
    TunnelSshd(const TunnelSshd &) = delete;
    TunnelSshd &operator=(const TunnelSshd &) = delete;

    static bool canRun(QString *why) { return SshdRunner::canRun(why); }

    bool start();
    void stop();
    QString errorString() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_sshd.port(); }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The host key's MD5 fingerprint as the client is given it ("aa:bb:…", lower case).
    QString hostKeyMd5() const;
    QString log() const { return m_sshd.log(); }
    int acceptedLogins() const { return m_sshd.acceptedLogins(); }

private:
    QTemporaryDir m_folder;
    SshdRunner m_sshd;
    QString m_user;
    QString m_password;
    QString m_error;
};
