/*
 * Starts a Python test peer and talks to it through two files in one folder: faults.json carries
 * instructions to the peer, requests.log carries its records back. Nothing is cached here, so each
 * call works on the files as they are at that moment, and callers must pass the same folder
 * throughout.
 */
#include "scriptedpeer.h"

#include "fixtureprocess.h"
#include "testcertificates.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

int ScriptedPeer::start(FixtureProcess &process, const QString &script, const QString &folder, const QString &root,
                        const TestCertificates &certificates, const QString &user, const QString &passwordVariable,
                        const QString &password, const QStringList &moreArguments, QString *error)
{
    // Writes "{}" before the launch, so the peer finds a faults file and none left from an earlier
    // run.
    setFaults(folder, {});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(passwordVariable, password);
    const QStringList arguments = QStringList{QStringLiteral("--root"), root,
                                              QStringLiteral("--log"), folder + QStringLiteral("/requests.log"),
                                              QStringLiteral("--faults"), folder + QStringLiteral("/faults.json"),
                                              QStringLiteral("--cert"), certificates.certificateFile(),
                                              QStringLiteral("--key"), certificates.keyFile(),
                                              QStringLiteral("--user"), user}
                                  + moreArguments;
    return process.startPythonServer(script, arguments, environment, error);
}

QList<QJsonObject> ScriptedPeer::log(const QString &folder)
{
    // A log that can't be opened gives an empty list, the same as a peer without requests.
    QList<QJsonObject> lines;
    QFile file(folder + QStringLiteral("/requests.log"));
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The empty piece after the last line break, or a half-written line, parses to an empty
        // object and is dropped.
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        if (!json.isEmpty())
            lines << json;
    }
    return lines;
}

void ScriptedPeer::setFaults(const QString &folder, const QJsonObject &faults)
{
    QFile file(folder + QStringLiteral("/faults.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(faults).toJson(QJsonDocument::Compact));
}

void ScriptedPeer::clearLog(const QString &folder)
{
    // Opening with Truncate is the whole job; it also creates a missing log.
    QFile file(folder + QStringLiteral("/requests.log"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}
