#pragma once

#include "fixtureprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// An HTTP CONNECT proxy on a free loopback port (a small Python script), with or without
// Basic authentication; it tunnels to loopback addresses only and logs each request as
// "CONNECT <host:port>" or "DENIED <host:port>". It dies with the object.
class TestConnectProxy
{
public:
    TestConnectProxy();
    ~TestConnectProxy();
    TestConnectProxy(const TestConnectProxy &) = delete;
    TestConnectProxy &operator=(const TestConnectProxy &) = delete;

    // With a user name the proxy asks for that user and password().
    bool start(const QString &user = QString());
    QString errorString() const { return m_error; }
    int port() const { return m_port; }
    QString password() const { return m_password; }
    QStringList requests() const;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<FixtureProcess> m_process;
    QString m_password;
    int m_port = 0;
    QString m_error;
};
