#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class FixtureProcess;
class TestCertificates;

// What our Python test peers with TLS share (httpsstub.py, expedatserver.py): the
// start with root, log, faults, certificate and user (the password in the
// environment), their log of one JSON object a line, and the faults file they read
// for every request.
class ScriptedPeer
{
public:
    // The files live in `folder`: requests.log and faults.json. The port, or 0.
    static int start(FixtureProcess &process, const QString &script, const QString &folder, const QString &root,
                     const TestCertificates &certificates, const QString &user, const QString &passwordVariable,
                     const QString &password, const QStringList &moreArguments, QString *error);
    static QList<QJsonObject> log(const QString &folder);
    static void setFaults(const QString &folder, const QJsonObject &faults);
    static void clearLog(const QString &folder);
};
