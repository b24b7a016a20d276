#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include "fixtureprocess.h"
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The program pesk-farm started by a test, with its state in a temporary folder, and
// what it reports: one event a line, read as the test waits. Its children die with it;
// the farm itself is stopped by "quit" and then by its PID.
//
//   RoadFarm farm;
//   QVERIFY2(farm.start({"--frames", "4"}), qPrintable(farm.errorString()));
//   farm.command("stop ftp");
//   QVERIFY(farm.waitFor("server", [](const QJsonObject &e) { return e["state"] == "stopped"; }));
class RoadFarm
{
public:
    struct Event
    {
        QString name;
        QJsonObject fields;
        qint64 atMs = 0; // when the farm reported it (ms since the epoch)
    };

    RoadFarm();
    ~RoadFarm();
    RoadFarm(const RoadFarm &) = delete;
    RoadFarm &operator=(const RoadFarm &) = delete;

    static QString program();  // build/bin/pesk-farm
    bool start(const QStringList &options = {});
    void stop();
    QString errorString() const { return m_error; }
    QProcess *process() const { return m_process.get(); }

    QString user() const { return m_user; }
    QString state() const { return m_state.path(); }
    QString root() const { return m_state.path() + QStringLiteral("/root"); }
    QString filePath(const QString &remote) const { return root() + QLatin1Char('/') + remote; }
    QString logFile(const QString &server) const;
    QStringList logLines(const QString &server) const;
    // Why a server did not start ("" when it runs).
    QString missing(const QString &server) const { return m_missing.value(server).toString(); }
    int port(const QString &server) const { return m_ports.value(server).toInt(); }

    void command(const QString &line);
    // Reads what the farm said so far (the test's event loop runs meanwhile).
    void poll();
    QList<Event> events() const { return m_events; }
    QList<Event> events(const QString &name) const;
    // The "request" events' actions, in order.
    QStringList actions() const;
    // Waits until an event with the name arrives (after `from`, an index into events())
    // for which the test holds; its index, or -1 on time-out.
    int waitFor(const QString &name, const std::function<bool(const QJsonObject &)> &test = {},
                int timeoutMs = 60000, int from = 0);
    QString output() const { return m_output; }

    // pesk-farm's helper commands.
    bool writeClientSettings(const QString &appFolder, const QString &projects, const QString &transport);
    bool dropJob(const QString &projects, const QStringList &options = {});

private:
    bool runCommand(const QStringList &arguments);

    QTemporaryDir m_state;
    std::unique_ptr<FixtureProcess> m_process;
    QString m_user;
    QString m_error;
    QString m_output;
    QByteArray m_pending;
    QList<Event> m_events;
    QJsonObject m_ports;
    QJsonObject m_missing;
};
