#pragma once

#include "fixtureprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// ftpgateway.py on a free loopback port: an FTP gateway that a client logs in to with
// "USER user@host[:port]" and that relays to that server; with an account it asks for
// one (332) after the password and takes only "ACCT <account>". The login lines it
// received ("PASS ***", "ACCT ***") are in loginLines(). It dies with the object.
class TestFtpGateway
{
public:
    TestFtpGateway() = default;
    ~TestFtpGateway();
    TestFtpGateway(const TestFtpGateway &) = delete;
    TestFtpGateway &operator=(const TestFtpGateway &) = delete;

    // account empty: no account asked for.
    bool start(const QString &account = QString());
    void stop();
    QString errorString() const { return m_error; }
    int port() const { return m_port; }
    QStringList loginLines() const;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<FixtureProcess> m_process;
    int m_port = 0;
    QString m_error;
};
