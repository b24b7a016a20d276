#pragma once

#include "fixtureprocess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// What the sshd fixtures share: a throwaway local user with a password, an ed25519 host
// key, and OpenSSH's sshd in the foreground on a free loopback port, password login for
// that one user, plus the lines of the fixture's own configuration. Creating a user needs
// root: canRun() says why a fixture cannot run. The user is removed and sshd stopped when
// the object goes.
class SshdRunner
{
public:
    // folder: the fixture's folder (opened to the user and to sshd); the configuration
    // goes to folder/etc, the logs beside it.
    explicit SshdRunner(const QString &folder);
    ~SshdRunner();
    SshdRunner(const SshdRunner &) = delete;
    SshdRunner &operator=(const SshdRunner &) = delete;

    static bool canRun(QString *why);

    // "<prefix><pid>x<n>": unique per process and fixture, short enough for useradd.
    static QString throwawayUserName(const QString &prefix);
    static QString throwawayPassword();
    // A local user of that form with this password, home folder and login shell. Users
    // of the same prefix left by test processes that died are removed first.
    bool createUser(const QString &user, const QString &password, const QString &home, const QString &shell);
    void removeUser();

    // Makes the host key when missing and starts sshd on a free port with password login
    // for the user and the fixture's lines; tries a few ports.
    bool start(const QString &fixtureConfig);
    void stop();
    // The server dies: the listener and every session process it forked (by PID).
    void kill();

    int port() const { return m_port; }
    QString errorString() const { return m_error; }
    QString configFolder() const;
    // The host key as an SSH blob.
    QByteArray hostKeyBlob() const;
    // sshd's log so far, and how many password logins of the user it accepted.
    QString log() const;
    int acceptedLogins() const;

    static int freePort();
    // The lines every sshd of the tests starts with: the port and 127.0.0.1 only, the
    // host key, password login for that one user and nothing else.
    static QString baseConfiguration(int port, const QString &hostKeyFile, const QString &user);
    // Runs a program to its end; false with errorString() set when it fails.
    bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {});
    static QByteArray blobOfPublicKeyFile(const QString &fileName);

private:
    QString hostKeyFile() const;
    void removeStaleUsers(const QString &prefix);

    QString m_folder;
    std::unique_ptr<FixtureProcess> m_process;
    QString m_user;
    bool m_userCreated = false;
    int m_port = 0;
    QString m_error;
};
