#include "licensetunnelsettings.h"
#include "pesksettings.h"
#include "preferencessettings.h"
#include "prefstestsupport.h"
#include "testappfolder.h"
#include "testwindows.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QtTest>

using namespace prefstest;

// Pictures of the pages and of the licence dialog for the documentation: with
// PESK_SCREENSHOT_DIR=<folder> they are saved there as prefs_<page>.png. The Paths
// page has no controls yet and is left out.
class TestPrefsScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void pagesAndLicenceDialog();

private:
    void shoot(QWidget *window, const QString &name);
};

void TestPrefsScreenshots::shoot(QWidget *window, const QString &name)
{
    QCoreApplication::processEvents();
    const QPixmap shot = window->grab();
    QVERIFY(!shot.isNull());
    const QString folder = qEnvironmentVariable("PESK_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(shot.save(folder + QStringLiteral("/prefs_") + name + QStringLiteral(".png")));
}

void TestPrefsScreenshots::pagesAndLicenceDialog()
{
    TestAppFolder folder;
    QFile eula(QStringLiteral(PESK_SOURCE_DIR "/resources/EULA_QP.html"));
    QVERIFY(eula.open(QIODevice::ReadOnly));
    QVERIFY(folder.writeFile(QStringLiteral("plugins/EULA_QP.html"), eula.readAll()));

    Prefs prefs;
    PeskSettings *s = prefs.settings();
    s->loggedIn = true;
    s->firstRunDone = true;
    s->username = QStringLiteral("anna");
    s->quilmPeskVersion = QStringLiteral("1.4.");
    s->quilmPeskVersionSub = 17;
    s->bandwidthLimitDownload = true;
    s->bandwidthLimitDownloadValue = 2500;
    s->proxySettingFtp = 2;
    s->proxyFtpAddress = QStringLiteral("proxy.studio.lan");
    s->proxyFtpPort = 2121;
    s->proxyFtpLogin = true;
    s->proxyFtpUsername = QStringLiteral("render");
    s->proxyFtpPassword = QStringLiteral("not-shown");
    s->licenseServerArnold = QStringLiteral("licence.studio.lan");
    s->licensePort1local = 5053;
    s->licensePort2local = 5054;
    s->licensePort3local = 5055;
    s->licenseCountArnold = 4;
    s->licenseLimitArnold = 2;
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    QVERIFY(dialog);
    dialog->resize(720, 640);

    dialog->on_actionSettings_triggered();
    shoot(dialog, QStringLiteral("settings"));
    // Hidden from the user, shown here through its slot.
    dialog->on_actionSystem_triggered();
    shoot(dialog, QStringLiteral("system"));
    dialog->on_actionBandwidth_triggered();
    shoot(dialog, QStringLiteral("bandwidth"));
    dialog->on_actionProxy_triggered();
    shoot(dialog, QStringLiteral("proxy"));
    dialog->on_actionAbout_Licenses_triggered();
    shoot(dialog, QStringLiteral("about"));

    page<PreferencesSettings>(dialog)->on_pushButton_remoteLicenseServer_clicked();
    auto *licence = findWindow<LicenseTunnelSettings>();
    QVERIFY(licence);
    prefs->tunnelConnectedSlot(true);
    shoot(licence, QStringLiteral("license"));
}

QTEST_MAIN(TestPrefsScreenshots)
#include "tst_prefsscreenshots.moc"
