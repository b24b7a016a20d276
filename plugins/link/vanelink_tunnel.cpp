// The licence-server information and tunnel.
#include "vanelink.h"

#include "accountfiles.h"
#include "pesksettings.h"

void VaneLink::sendSshInfo()
{
    if (!settings)
        return;
    if (settings->licenseLimitArnold == -1)
        settings->licenseLimitArnold = settings->licenseCountArnold;
    const QJsonObject data{
        {QStringLiteral("localPort1"), settings->licensePort1local},
        {QStringLiteral("localPort2"), settings->licensePort2local},
        {QStringLiteral("localPort3"), settings->licensePort3local},
        {QStringLiteral("serverHost"), settings->licenseServerArnold},
        {QStringLiteral("licenseCount"), settings->licenseCountArnold},
        {QStringLiteral("licenseLimit"), settings->licenseLimitArnold},
    };
    makeRequest(QStringLiteral("sshInfo"), data);
    writeLicenseInfoToFile(QStringLiteral("license_arnold"), settings->licenseCountArnold,
                           settings->licenseLimitArnold);
}

void VaneLink::writeLicenseInfoToFile(QString name, int count, int limit)
{
    if (!settings)
        return;
    const QString path = settings->localProjectsFolder + QLatin1Char('/') + name + QStringLiteral(".txt");
    if (!AccountFiles::writeLicenseInfo(path, count, limit))
        emit writeToLog(tr("1389 Could not open file..."), 0);
}

void VaneLink::connectLicenseTunnel() {}

void VaneLink::licenseRetrySlot(QAbstractButton *button) { Q_UNUSED(button) }

void VaneLink::parseSshInfo(QJsonObject message) { Q_UNUSED(message) }
