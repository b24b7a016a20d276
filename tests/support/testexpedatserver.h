#pragma once

#include "fixtureprocess.h"
#include "testlogin.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class TestCertificates;

// Our accelerated-transport server (expedatserver.py) on a free loopback port: it takes
// deliveries of transfer/expedat.h for one throwaway user into its root and serves the
// files there (filePath()), logs each one and can end them with a chosen end code or go
// silent. Dies with the object.
class TestExpedatServer : public TestLogin
{
public:
    struct Delivery
    {
        QString direction; // "send" or "get"
        QString path;
        QString user;
        qint64 size = 0;
        QString features;
        int end = 0;          // the end code sent, -1: the client went away
        qint64 received = 0;  // the bytes that moved, either way
        bool resumed = false; // the client resumed an earlier TLS session
        bool reused = false;  // an earlier delivery had this connection
    };

    TestExpedatServer();
    ~TestExpedatServer();
    TestExpedatServer(const TestExpedatServer &) = delete;
    TestExpedatServer &operator=(const TestExpedatServer &) = delete;

    bool start(const TestCertificates &certificates);
    void stop();
    QString errorString() const { return m_error; }
    int port() const { return m_port; }
    QString filePath(const QString &remotePath) const;

    QList<Delivery> deliveries() const;
    // {"endCode": 32, "atByte": 1000}, {"endCode": 5}, {"holdMs": 300},
    // {"silentAtByte": 1000}, {"frameDelayMs": 20}, {"announceSize": 10},
    // {"dropIdleMs": 300} (a connection without a login is closed then, direction
    // "idle" in the log), {"noKeep": true} (no connection is kept for another
    // delivery), {"dropKeptLogin": true} (a kept connection is closed at its next login
    // without an answer, direction "dropped"); {} for none.
    void setFaults(const QJsonObject &faults);

private:
    QTemporaryDir m_folder;
    std::unique_ptr<FixtureProcess> m_process;
    int m_port = 0;
    QString m_error;
};
