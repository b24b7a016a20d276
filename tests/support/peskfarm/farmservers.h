#pragma once

#include "farmchild.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class FarmAccount;
class FarmState;

// The farm's file servers on 127.0.0.1, all sharing the state's file root and running
// as the farm's account where there is one:
//   "ftp"    pyftpdlib, plain FTP and explicit TLS on one port
//   "sftp"   OpenSSH's sshd, internal-sftp only, the account only (needs root)
//   "https"  Apache with mod_ssl and mod_dav, "/filetransfers/" on port 443, which the
//            client takes for every HTTPS file server (needs root)
//   "torva"  the accelerated layer's loopback server
// Each keeps its port across stop and start, and across runs when it is still free.
class FarmServers
{
public:
    FarmServers(FarmState &state, FarmAccount &account, const QString &user);
    ~FarmServers();

    static QStringList allNames() { return {QStringLiteral("ftp"), QStringLiteral("sftp"), QStringLiteral("https"),
                                            QStringLiteral("torva")}; }
    // Why a server cannot run here (empty: it can).
    QString unavailableReason(const QString &name) const;
    // Children of a farm on this state that crashed, by the PIDs it recorded, and the
    // Apache of any farm that crashed.
    void killLeftovers();

    bool start(const QString &name, QString *error);
    void stop(const QString &name);
    bool freeze(const QString &name);
    bool thaw(const QString &name);
    void stopAll();

    bool isRunning(const QString &name) const;
    int port(const QString &name) const { return m_ports.value(name); }
    QStringList started() const { return m_children.keys(); }
    QString logFile(const QString &name) const;

private:
    bool startFtp(QString *error);
    bool startSftp(QString *error);
    bool startHttps(QString *error);
    bool startTorva(QString *error);
    FarmChild *newChild(const QString &name, bool asAccount);
    int portFor(const QString &name, int fallback) const;
    void recordPids() const;
    QString apacheConfig() const;
    // This farm's record of its Apache in the machine's folder of them.
    QString apacheRecord() const;
    // Apaches left by farms that crashed (on this state, or on any state by the records
    // of farms whose process is gone), each by its recorded PID.
    void stopLeftoverApaches() const;
    bool waitForPort(FarmChild *child, int port, int timeoutMs) const;
    bool apacheBound(FarmChild *child, const QString &pidFile, int timeoutMs) const;

    FarmState &m_state;
    FarmAccount &m_account;
    QString m_user;
    QMap<QString, std::shared_ptr<FarmChild>> m_children;
    QMap<QString, int> m_ports;
};
