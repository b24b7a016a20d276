// The licence-server information and tunnel.
#include "vanelink.h"

#include "accountfiles.h"
#include "pesksettings.h"
#include "reversetunnelprocess.h"
#include "vanelinkhelpers.h"

#include <QAbstractButton>
#include <QDebug>
#include <QMessageBox>

using namespace linkjson;

// Asks the server for licence tunnel details and opens a reverse tunnel from the answer.
// sendSshInfo sends the local ports, licence host and licence numbers, and parseSshInfo handles an
// sshInfo message. A good message stores its ports in the shared settings and goes on to
// connectLicenseTunnel, while an error raises sshErrorCounter and leads to a timed retry or, past
// the limit, a dialog. Without settings, the sending, parsing, file and connecting steps do
// nothing.
void VaneLink::sendSshInfo()
{
    if (!settings)
        return;
    // A limit of -1 means none was set, so the count stands in: count 5 with limit -1 sends 5 for
    // both.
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
    const QString path = linkjson::fileInFolder(settings->localProjectsFolder, name + QStringLiteral(".txt"));
    if (!AccountFiles::writeLicenseInfo(path, count, limit))
        emit writeToLog(tr("1389 Could not open file..."), 0);
}

void VaneLink::connectLicenseTunnel()
{
    if (!settings)
        return;
    // The object and its connections are made once and reused, since connecting again on a later
    // call would deliver each signal twice.
    if (!reverseTunnel) {
        qDebug("75 start reverse tunnel");
        reverseTunnel = new ReverseTunnelProcess(settings, timings.tunnel);
        connect(this, &VaneLink::disconnectLicenseTunnelSignal, reverseTunnel,
                &ReverseTunnelProcess::disconnectLicenseTunnelSlot);
        connect(reverseTunnel, &ReverseTunnelProcess::tunnelConnectedSignal, this, &VaneLink::tunnelConnectedSignal);
        qDebug("78 start reverse tunnel");
    }
    // A tunnel that is already up is left alone, so repeated calls are harmless to it.
    if (!reverseTunnel->isConnected())
        reverseTunnel->connectTunnel();
}

void VaneLink::licenseRetrySlot(QAbstractButton *button)
{
    qDebug() << "3393 licenseRetrySlot" << button;
    if (!button || !licenseRetryBox)
        return;
    qDebug().noquote() << "3393 licenseRetrySlot button->text()" << button->text();
    // By the button's role: its text is translated and may carry a mnemonic.
    if (licenseRetryBox->standardButton(button) != QMessageBox::Retry)
        return;
    // Starting from zero gives the user's retry a full new run of timed attempts before the dialog
    // returns.
    sshErrorCounter = 0;
    sendSshInfo();
}

void VaneLink::parseSshInfo(QJsonObject message)
{
    if (!settings)
        return;
    qDebug().noquote() << "2878 sshInfo message: " << compactJson(message);
    const QJsonObject data = message.value(QStringLiteral("data")).toObject();
    if (data.value(QStringLiteral("Error")).toBool(false)) {
        ++sshErrorCounter;
        qDebug() << "2888 sshErrorCounter" << sshErrorCounter;
        // Errors 1 to 10 start the timer and the 11th shows the dialog. Cancel leaves the counter
        // as it is, so a further error shows the dialog again at once.
        if (sshErrorCounter > 10) {
            qDebug("2896 retry limit reached, show error dialog with retry button");
            if (!licenseRetryBox) {
                licenseRetryBox = new QMessageBox(QMessageBox::Warning, QString(), tr("Could not connect license server."),
                                                  QMessageBox::Retry | QMessageBox::Cancel);
                licenseRetryBox->setObjectName(QStringLiteral("licenseRetryBox"));
                connect(licenseRetryBox, &QMessageBox::buttonClicked, this, &VaneLink::licenseRetrySlot);
            }
            licenseRetryBox->show();
            licenseRetryBox->raise();
        } else {
            // The wait grows with each error: the third one waits three units.
            sshInfoRetry.start(sshErrorCounter * timings.sshInfoRetryUnitMs);
        }
        return;
    }
    // Ports come as decimal texts; anything else reads as 0.
    const auto port = [&](const char *key) { return textOf(data.value(QLatin1String(key))).toInt(nullptr, 10); };
    // The ports go into settings before connecting because the tunnel object holds that same
    // settings pointer.
    settings->licensePort1 = port("port1");
    settings->licensePort2 = port("port2");
    settings->licensePort3 = port("port3");
    settings->saveToIni();
    connectLicenseTunnel();
}
