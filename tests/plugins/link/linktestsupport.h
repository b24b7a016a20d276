#pragma once

// Shared by the VaneLink tests (header only: it needs the plug-in's library, which the
// common test support does not link).

#include "debugcapture.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "settingsfixture.h"
#include "testappfolder.h"
#include "testcertificates.h"
#include "testqueueserver.h"
#include "vanelink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QtGlobal>

// The common settings fixture for user "anna", logging everything, with a queue
// address that reaches nothing.
struct LinkSettings : SettingsFixture
{
    LinkSettings()
        : SettingsFixture(QStringLiteral("anna"))
    {
        settings.peskId = QStringLiteral("pesk-0001");
        settings.serviceDomain = QStringLiteral("localhost:9");
        settings.resetServerWss();
        settings.syncActive = true;
        settings.logLevel = 10;
    }
    ~LinkSettings()
    {
        // Jobs that the code under test created and listed go with the fixture too.
        qDeleteAll(settings.jobList);
        settings.jobList.clear();
    }
};

// Requests leave VaneLink as texts on webSocketMessageSignal; the tests take them
// there instead of letting the transport open a socket.
inline void detachTransport(VaneLink &link)
{
    QObject::disconnect(&link, SIGNAL(webSocketMessageSignal(QString)), nullptr, nullptr);
}

inline QStringList sentTexts(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

// The "action" of each request text, in order.
inline QStringList requestActions(const QStringList &texts)
{
    QStringList actions;
    for (const QString &text : texts)
        actions << QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("action")).toString();
    return actions;
}

// A file below the user folder, its folders made; false when it cannot be written.
inline bool writeUserFile(const SettingsFixture &fixture, const QString &name, const QByteArray &content = "data")
{
    const QString path = fixture.userFilePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

inline QJsonObject parsed(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A VaneLink on a settings store whose requests are caught on `sent` instead of
// reaching a socket. `Link` may be a subclass that records its handlers.
template <typename Link = VaneLink>
class CaughtLink : public Link
{
public:
    explicit CaughtLink(PeskSettings &settings, const VaneLink::Timings &timings = VaneLink::Timings())
        : Link(timings)
        , sent(wire(this, settings), SIGNAL(webSocketMessageSignal(QString)))
    {
    }
    QStringList texts() const { return sentTexts(sent); }

    QSignalSpy sent;

private:
    // The spy must connect after the transport is detached, or it is detached too.
    static QObject *wire(CaughtLink *link, PeskSettings &settings)
    {
        link->setPeskSettings(&settings);
        detachTransport(*link);
        return link;
    }
};

// Connection time-out for tests against a queue server: short, but long enough for a
// loaded machine to finish the TLS handshake.
inline VaneLink::Timings serverTimings()
{
    VaneLink::Timings timings;
    timings.connectTimeoutMs = 5000;
    return timings;
}

// Points the settings at the queue server ("queue.localhost"), trusting its CA through
// the CA-file setting, with the login values the tests compare.
inline void useQueueServer(PeskSettings &settings, const TestQueueServer &server,
                           const TestCertificates &certificates)
{
    settings.serviceDomain = server.serviceDomain();
    settings.subdomainWss = QStringLiteral("queue");
    settings.resetServerWss();
    settings.caCertificatesFile = certificates.caFile();
    settings.password = QStringLiteral("pw-Secret-1");
    settings.hostName = QStringLiteral("test-host");
    settings.quilmPeskVersionSub = 17;
}
