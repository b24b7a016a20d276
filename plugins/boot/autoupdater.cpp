// The object, the frame of one update data and the server configuration ("path3").
#include "autoupdater.h"

#include "base/queueaddress.h"
#include "base/secretfilter.h"
#include "base/transferlimit.h"
#include "pesksettings.h"
#include "updatedatavalue.h"

#include <QDateTime>
#include <QDebug>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString onOff(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A "path3" member that has a "Debug/" key: whether it applies, and the value to apply,
// which is the one in settings.ini when the key is there.
struct Pick
{
    bool applies = false;
    // Callers use this to choose the log line; for the two FTP hosts it also means that the value
    // is not applied again.
    bool fromDebugKey = false;
    QString text;
    bool flag = false;
};

// Presence is decided by the server's data alone: without the member in config the result does not
// apply, even when settings.ini has the "Debug/" key. With both there, the key wins. If config has
// serverSftp "a" and the file has Debug/serverSftp "b", the result has applies and fromDebugKey
// true and text "b".
Pick pick(const QJsonObject &config, const QSettings &ini, const QString &name)
{
    Pick p;
    const QJsonValue value = config.value(name);
    if (!UpdateDataValue::isPresent(value))
        return p;
    p.applies = true;
    const QString key = QStringLiteral("Debug/") + name;
    if (ini.contains(key)) {
        const QVariant stored = ini.value(key);
        p.fromDebugKey = true;
        p.text = UpdateDataValue::iniText(stored);
        p.flag = UpdateDataValue::iniFlag(stored);
    } else {
        // Both forms are filled in whatever the member's type; the caller reads the one that fits
        // its setting.
        p.text = UpdateDataValue::text(value);
        p.flag = UpdateDataValue::flag(value);
    }
    return p;
}

} // namespace

void AutoUpdater::debugLine(const QString &text)
{
    qDebug().noquote() << text;
}

AutoUpdater::AutoUpdater(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , currentMsecs(&QDateTime::currentMSecsSinceEpoch)
    , applicationDataFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                            + QStringLiteral("/QuilmPesk"))
    , downloadPageHost(QStringLiteral("www.quilmpesk.com"))
{
    // One start gives one call of downloadPlugins; without this the timer would go on asking at
    // every interval.
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &AutoUpdater::downloadPlugins);
}

// The order counts. The configuration goes first because finishUpdate, reached through
// installUpdate, compares the installer version it brings with the running one. The list must be
// complete before installUpdate, which takes an empty list to mean that nothing is left to fetch.
// A missing or wrongly typed part becomes an empty object, so no step needs a check of its own.
void AutoUpdater::updateDataSlot(QJsonObject data)
{
    // A handle of its own: the "Debug/" keys and the stored sub-domain as the file holds
    // them now.
    const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
    const QJsonObject channel =
        data.value(QStringLiteral("path1")).toObject().value(settings->updateKeyMac).toObject();
    const QJsonObject hostPlugins = data.value(QStringLiteral("path2")).toObject();
    const QJsonObject config = data.value(QStringLiteral("path3")).toObject();

    applyServerConfiguration(config, *ini);
    settings->saveToIni();

    writePriceLists(data.value(QStringLiteral("ghz_prices")).toObject());

    // Built anew from each arrival, so that files still waiting from earlier data are not asked
    // for on the strength of an old announcement.
    updateFilesToDownload.clear();
    appendPeskFilesToDownloadList(channel, &updateFilesToDownload);
    appendTessolizerFilesToDownloadList(hostPlugins, &updateFilesToDownload);

    // This can open a modal dialog and then returns only when the user has closed it; the two
    // steps below wait for that.
    installUpdate(channel, hostPlugins);

    // On every path: the check that brought this data is over, and uploads may go on.
    settings->updateDownloadStarted = false;
    emit UploadJobSignal();
}

// Takes over member by member: what the server leaves out keeps its present value, so partial data
// is allowed. Members read through pick yield to a "Debug/" key, the others take the server's
// value directly. Nothing is written to the file here except by applySubdomain; updateDataSlot
// saves once all members are in.
void AutoUpdater::applyServerConfiguration(const QJsonObject &config, QSettings &ini)
{
    // The FTP hosts: a "Debug/" key was taken in when the settings were loaded.
    if (const Pick p = pick(config, ini, QStringLiteral("serverFtp")); p.applies && !p.fromDebugKey)
        settings->serverFtp = p.text;
    if (const Pick p = pick(config, ini, QStringLiteral("serverFtp2")); p.applies && !p.fromDebugKey)
        settings->serverFtp2 = p.text;

    // The setter runs before the debug line, because the line for a debug key prints the member
    // and not the picked text.
    if (const Pick p = pick(config, ini, QStringLiteral("serverHttpsHost")); p.applies) {
        settings->setServerHttpsHost(p.text);
        debugLine(p.fromDebugKey ? QStringLiteral("805 serverHttpsHost: ") + settings->serverHttpsHost
                                 : QStringLiteral("800 setting serverHttpsHost to: ") + p.text);
    }
    if (const Pick p = pick(config, ini, QStringLiteral("serverHttpsHost2")); p.applies) {
        settings->setServerHttpsHost2(p.text);
        debugLine(p.fromDebugKey ? QStringLiteral("805 serverHttpsHost2: ") + settings->serverHttpsHost2
                                 : QStringLiteral("800 setting serverHttpsHost2 to: ") + p.text);
    }
    const QString separator = QStringLiteral(";");
    if (const Pick p = pick(config, ini, QStringLiteral("uploadToDc2Programs")); p.applies) {
        settings->setUploadToDc2Programs(p.text);
        debugLine(p.fromDebugKey
                      ? QStringLiteral("805 setUploadToDc2Programs: ") + settings->uploadToDc2Programs.join(separator)
                      : QStringLiteral("800 setting setUploadToDc2Programs to: ") + p.text);
    }
    if (const Pick p = pick(config, ini, QStringLiteral("uploadToDc2Renderers")); p.applies) {
        settings->setUploadToDc2Renderers(p.text);
        debugLine(p.fromDebugKey
                      ? QStringLiteral("805 uploadToDc2Renderers: ") + settings->uploadToDc2Renderers.join(separator)
                      : QStringLiteral("800 setting uploadToDc2Renderers to: ") + p.text);
    }
    if (const Pick p = pick(config, ini, QStringLiteral("uploadAllToDc2")); p.applies) {
        settings->uploadAllToDc2 = p.flag;
        debugLine((p.fromDebugKey ? QStringLiteral("502 uploadAllToDc2: ")
                                  : QStringLiteral("497 setting uploadAllToDc2 to: "))
                  + onOff(settings->uploadAllToDc2));
    }

    const QJsonValue textureCache = config.value(QStringLiteral("textureCacheEnabled"));
    // Only a real JSON boolean counts here; the text "true" or the number 1 leaves the setting as
    // it is.
    if (textureCache.isBool()) {
        settings->textureCacheEnabled = textureCache.toBool();
        debugLine(QStringLiteral("508 textureCacheEnabled: ") + onOff(settings->textureCacheEnabled));
    }
    // The same rule as for the limits of the login reply: a fraction is cut off.
    const QJsonValue maxDownloads = config.value(QStringLiteral("maxRunningDownloads"));
    // Text such as "4" is no JSON number and is ignored. The debug line prints what the settings
    // hold after the setter, which shows the limit in force and not merely the one received.
    if (maxDownloads.isDouble()) {
        settings->setMaxDownloads(TransferLimit::fromJson(maxDownloads));
        debugLine(QStringLiteral("508 maxRunningDownloads value: ") + QString::number(settings->maxRunningDownloads));
    }
    const QJsonValue maxUploads = config.value(QStringLiteral("maxRunningUploads"));
    if (maxUploads.isDouble()) {
        settings->setMaxUploads(TransferLimit::fromJson(maxUploads));
        debugLine(QStringLiteral("513 maxRunningUploads value: ") + QString::number(settings->maxRunningUploads));
    }

    applySubdomain(config.value(QStringLiteral("subdomainWss")), ini);

    if (const Pick p = pick(config, ini, QStringLiteral("serverAutoupdateHost")); p.applies) {
        settings->serverAutoupdateHost = p.text;
        debugLine(p.fromDebugKey ? QStringLiteral("818 serverAutoupdateHost: ") + settings->serverAutoupdateHost
                                 : QStringLiteral("813 setting serverAutoupdateHost to: ") + p.text);
    }
    if (const Pick p = pick(config, ini, QStringLiteral("serverSftp")); p.applies) {
        settings->serverSftp = p.text;
        debugLine((p.fromDebugKey ? QStringLiteral("676 serverSftp: ") : QStringLiteral("672 setting serverSftp to: "))
                  + settings->serverSftp);
    }
    if (const Pick p = pick(config, ini, QStringLiteral("serverSftp2")); p.applies) {
        settings->serverSftp2 = p.text;
        debugLine((p.fromDebugKey ? QStringLiteral("676 serverSftp2: ") : QStringLiteral("672 setting serverSftp2 to: "))
                  + settings->serverSftp2);
    }

    // From here on the members have no "Debug/" key, so the server's value applies whenever it is
    // present.
    const QJsonValue sftpPort = config.value(QStringLiteral("serverSftpPort"));
    if (UpdateDataValue::isPresent(sftpPort))
        settings->serverSftpPort = UpdateDataValue::wholeNumber(sftpPort);
    const QJsonValue zipDown = config.value(QStringLiteral("zipDownEnabled"));
    if (UpdateDataValue::isPresent(zipDown))
        settings->zipDownEnabled = UpdateDataValue::flag(zipDown);
    const QJsonValue zipUp = config.value(QStringLiteral("zipUpEnabled"));
    if (UpdateDataValue::isPresent(zipUp))
        settings->zipUpEnabled = UpdateDataValue::flag(zipUp);
    // The keys follow the plug-in generation: "...Mac15beta" or "...Mac1".
    const QJsonValue installerVersion = config.value(settings->updateKeyVersionInstallerMac);
    if (UpdateDataValue::isPresent(installerVersion))
        settings->versionInstallerUpdate = UpdateDataValue::wholeNumber(installerVersion);
    // Must end up in milliseconds since the epoch: showInstallerPrompt compares it with
    // currentMsecs and disables "Later" once that time has passed.
    const QJsonValue installerUntil = config.value(settings->updateKeyInstallerUntilMac);
    if (UpdateDataValue::isPresent(installerUntil))
        settings->installerUpdateUntil = UpdateDataValue::deadlineMs(installerUntil);
}

// Decides which queue server is used from now on. With enableV40 set, or a value that is no
// string, nothing changes. Otherwise a debug key holds the stored name, an equal name changes
// nothing, an unusable one is logged and dropped, and only a new valid label is taken over.
void AutoUpdater::applySubdomain(const QJsonValue &value, QSettings &ini)
{
    if (settings->enableV40 || !value.isString())
        return;
    const QString received = value.toString();
    debugLine(QStringLiteral("497 subdomainWss: ") + received);
    debugLine(QStringLiteral("497 peskSettings->enableV40: ") + onOff(settings->enableV40));
    debugLine(QStringLiteral("523 peskSettings->subdomainWss: ") + settings->subdomainWss);

    // Only the presence of this key matters; the name itself is read from Network/subdomainWss.
    // The received value is not looked at any further.
    if (ini.contains(QStringLiteral("Debug/subdomainWss"))) {
        // A developer's fixed queue server: the stored sub-domain holds, whatever is sent.
        settings->subdomainWss = UpdateDataValue::iniText(ini.value(QStringLiteral("Network/subdomainWss")));
        settings->resetServerWss();
        debugLine(QStringLiteral("502 subdomainWss: ") + settings->subdomainWss);
        return;
    }

    debugLine(QStringLiteral("497 newSubdomainWss: ") + received);
    debugLine(QStringLiteral("497 peskSettings->subdomainWss: ") + settings->subdomainWss);
    if (received == settings->subdomainWss)
        return;
    // The next connection takes the login to this host: one plain DNS label only.
    const QString address = QueueAddress::serverAddress(received, settings->serviceDomain);
    // An empty address is the sign of refusal. Both members keep their old values, so the client
    // stays with the server it knows. The log gets at most the first 80 characters, filtered,
    // because the text comes from outside.
    if (address.isEmpty()) {
        settings->writeToLog(QStringLiteral("497 subdomainWss ignored, not a host label: ")
                                 + SecretFilter::filter(received.left(80)),
                             0);
        return;
    }
    // Name and address change together; setting just one would leave the equality test above
    // comparing against a name that the address does not belong to.
    settings->subdomainWss = received;
    settings->serverWss = address;
    debugLine(QStringLiteral("497 setting subdomainWss to: ") + received);
    settings->saveToIni();
}

