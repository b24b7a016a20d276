#pragma once

#include "farmjob.h"
#include "testqueueserver.h"

#include <QJsonArray>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>

class FarmAccount;
class FarmRenderer;
class FarmState;

// The farm's queue side for one account: answers the client's requests as the farm
// does, from the state's file root (listings, checks, output), keeps the jobs and
// pushes their state changes, and records progress, finished downloads and log files.
class FarmQueue : public QObject
{
    Q_OBJECT
public:
    FarmQueue(FarmState &state, const FarmAccount &account, const QString &user, FarmRenderer &renderer,
              bool textureCache, QObject *parent = nullptr);

    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.port(); }
    // Ends every client connection without a closing handshake; how many.
    int dropConnections();
    // Runs before every file check (the unpacking of zipped uploads).
    void setBeforeCheck(const std::function<void()> &beforeCheck) { m_beforeCheck = beforeCheck; }

private:
    QStringList answer(const TestQueueServer::Frame &frame);
    QJsonObject loginData(const TestQueueServer::Frame &frame);
    QJsonObject projectStates() const;
    QJsonArray projectFolder() const;
    QJsonObject createDirs(const QJsonObject &data);
    QJsonObject texFolder() const;
    QJsonObject checkFiles(const QString &scene) const;
    QJsonObject addJob(const QString &scene);
    QJsonObject progressInfos(const QString &scene, const QString &id) const;
    QJsonObject outputDir(const QString &scene) const;
    QJsonObject textureCacheLookup(const QJsonObject &data);
    void textureCacheMoveToCache(const QJsonObject &data);
    void record(const TestQueueServer::Frame &frame);
    void narrate(const QString &action, const QString &scene, const QJsonObject &data);
    void push(const QString &action, const QJsonObject &data);
    FarmJob *job(const QString &scene, const QString &id = QString()) const;
    bool makeFolders(const QString &relative);

    FarmState &m_state;
    const FarmAccount &m_account;
    QString m_user;
    FarmRenderer &m_renderer;
    bool m_textureCache;
    TestQueueServer m_server;
    QMap<QString, std::shared_ptr<FarmJob>> m_jobs; // by name
    QMap<int, bool> m_loggedIn;                     // per connection
    int m_nextId = 4700;
    std::function<void()> m_beforeCheck;
    QMap<QString, QString> m_told; // the last progress told per kind and job
};
