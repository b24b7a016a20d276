/*
 * Brings windows of the plug-in into a presentable state with made-up data, mostly by calling
 * their slots directly, and hands each to shoot(). Without the environment variable the tests
 * still build and grab the windows and check that each picture exists, but write nothing. A modal
 * box blocks the code that opens it, so shootNextBox() has to be called beforehand. The optimizer
 * window is driven by a scripted other side that finishes its tests on demand.
 */
#include "fakehostsetter.h"
#include "fakehosts.h"
#include "optimizertestsupport.h"
#include "licensetunnelsettings.h"
#include "pesksettings.h"
#include "selectappdialog.h"
#include "transfertest.h"
#include "updatingpluginsprogress.h"
#include "preferencessettings.h"
#include "prefstestsupport.h"
#include "testappfolder.h"
#include "temporaryhome.h"
#include "testwindows.h"

#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace prefstest;

// Pictures of the pages and of the licence dialog for the documentation: with
// PESK_SCREENSHOT_DIR=<folder> they are saved there as prefs_<page>.png.
class TestPrefsScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void pagesAndLicenceDialog();

    void pathsPageAndInstallerError();
    void manualChoiceAndProgress();
    void optimizerRunAndEnd();

private:
    void shoot(QWidget *window, const QString &name);
    // Grabs the next modal box under that name, then closes it with the button.
    void shootNextBox(const QString &name, const QString &button);
};

// Checks and saves one picture. A failed QVERIFY leaves only this function: the test is marked as
// failed, but the caller goes on to its next picture.
void TestPrefsScreenshots::shoot(QWidget *window, const QString &name)
{
    // Lets pending layout and paint events run, so that the grab shows the state just set.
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
    // Copied into the test's folder before the plug-in is set up, so that the text is there when
    // the about page is shown.
    QVERIFY(folder.writeFile(QStringLiteral("plugins/EULA_QP.html"), eula.readAll()));

    Prefs prefs;
    PeskSettings *s = prefs.settings();
    // The values are set before the dialog opens, so that its pages show them from the start.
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

    // Connected because it is enabled: the picture shows both.
    s->connectLicenseServer = true;
    // The licence window opens through the page's slot, as its button is hidden; after that it is
    // found among the open windows.
    page<PreferencesSettings>(dialog)->on_pushButton_remoteLicenseServer_clicked();
    auto *licence = findWindow<LicenseTunnelSettings>();
    QVERIFY(licence);
    prefs->tunnelConnectedSlot(true);
    shoot(licence, QStringLiteral("license"));
}

// Must be called before the box opens. The timer keeps firing inside the box's own event loop,
// which is what lets this code reach a box that blocks its caller.
void TestPrefsScreenshots::shootNextBox(const QString &name, const QString &button)
{
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll, name, button] {
        // The cast gives null for no modal window or one of another kind, and the poll then waits
        // for the next tick.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->deleteLater();
        shoot(box, name);
        // The texts are compared without the ampersand that marks a shortcut key. If no button has
        // the text, nothing is pressed and the box stays open.
        for (QAbstractButton *b : box->buttons()) {
            if (b->text().remove('&') == button)
                b->click();
        }
    });
    poll->start(20);
}

void TestPrefsScreenshots::pathsPageAndInstallerError()
{
    TestAppFolder folder;
    // The host list as a user's machine has it (macOS, the reference platform), not the
    // fixture's temporary home.
    const QString home = QStringLiteral("/Users/anna");
    const QString maya = home + QStringLiteral("/Library/Preferences/Autodesk/maya/2020");
    // Each entry is the application and its path, joined by a bar and split again below.
    const QStringList hosts{
        QStringLiteral("blender28|") + home + QStringLiteral("/Library/Application Support/Blender/2.93"),
        QStringLiteral("c4d|") + home + QStringLiteral("/Library/Preferences/Maxon/Maxon Cinema 4D 2023_BCDB4759"),
        QStringLiteral("maya|") + maya,
        QStringLiteral("vray|V-Ray"),
    };
    // Writes the list in the form QSettings uses for arrays: numbered from 1, with the number of
    // entries under size. The first host becomes 1\application=blender28 and 1\path= with its
    // folder; size is 4.
    QByteArray array = "[pluginpaths]\n";
    for (int i = 0; i < hosts.size(); ++i) {
        const QStringList parts = hosts.at(i).split(QLatin1Char('|'));
        array += QByteArray::number(i + 1) + "\\application=" + parts.at(0).toUtf8() + "\n"
                 + QByteArray::number(i + 1) + "\\path=" + parts.at(1).toUtf8() + "\n";
    }
    // Written before Prefs is made, since nothing further down asks for the file to be loaded.
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"), array + "size=" + QByteArray::number(hosts.size()) + "\n"));
    Prefs prefs;
    PeskSettings *s = prefs.settings();
    s->loggedIn = true;
    s->firstRunDone = true;
    s->username = QStringLiteral("anna");
    s->localProjectsFolder = home + QStringLiteral("/QuilmPesk/Projects");
    prefs->openSettingsDialog();
    PreferencesDialog *dialog = findDialog();
    QVERIFY(dialog);
    dialog->resize(720, 640);
    dialog->on_actionPaths_triggered();
    shoot(dialog, QStringLiteral("paths"));

    FakeHostsetter hostsetter(folder.path());
    // A run that ends with an error. Its output comes in pairs, a message and then the path it is
    // about, and the paths lie in the Maya folder listed above.
    HostsetterRun failing;
    failing.exitCode = 2;
    failing.errorLines = QStringList{QStringLiteral("Could not copy file to: "),
                                     maya + QStringLiteral("/scripts/quilm"),
                                     QStringLiteral("Could not write config file in: "),
                                     maya + QStringLiteral("/scripts/quilm/manager.cfg")};
    hostsetter.setRun(failing);
    QVERIFY(hostsetter.install());
    // The fixture's own answerer stays out of the way until the picture is taken.
    prefs.boxes.stop();
    // Set up before updateReadySlot() starts the copying that leads to the error box.
    shootNextBox(QStringLiteral("installer_error"), QStringLiteral("Retry with admin privileges"));
    QSignalSpy ready(prefs.copier(), &PluginCopier::copyReadySignal);
    prefs.copier()->updateReadySlot();
    // wait() runs the event loop for up to ten seconds, which gives the poll, the fake installer
    // and the copier time to do their work.
    QVERIFY(ready.wait(10000));
}

void TestPrefsScreenshots::manualChoiceAndProgress()
{
    // Set up before the dialog, which takes start folders from the home folder.
    TemporaryHome home;
    SelectAppDialog choice;
    auto *combo = choice.findChild<QComboBox *>(QStringLiteral("comboBox"));
    combo->setCurrentIndex(combo->findText(QStringLiteral("Cinema 4D 14")));
    choice.show();
    shoot(&choice, QStringLiteral("select_application"));

    PeskSettings settings;
    UpdatingPluginsProgress progress(&settings);
    progress.show();
    progress.downloadProgressSlot(42.9f);
    shoot(&progress, QStringLiteral("updating_download"));
    // The same window goes on from the download to the installation, so the two pictures have to
    // be taken in this order.
    progress.updateReadySlot();
    shoot(&progress, QStringLiteral("updating_install"));
}

// Takes the window twice, once in the middle of a test and once after the last one.
void TestPrefsScreenshots::optimizerRunAndEnd()
{
    // The real download size, so the running test's bar shows its bytes.
    OptimizerLimits limits = optimizertest::Optimizer::smallLimits();
    // The other limits stay small, so that only the size shown is the real one.
    limits.downloadSize = OptimizerLimits().downloadSize;
    optimizertest::Optimizer o(limits);
    // Each test type has the rates that are reported for it. TORVA_UP gets 0, the case behind the
    // retries below.
    o.side->script = {{"TORVA_UP", {0}}, {"TORVA_DOWN", {3400000}}, {"SFTP_UP", {1850000}},
                      {"SFTP_DOWN", {5200000}}, {"HTTPS_UP", {1400000}}, {"HTTPS_DOWN", {4100000}},
                      {"FTPS_UP", {2300000}}, {"FTPS_DOWN", {3900000}}};
    TransferOptimizerDialog *window = o.dialog.get();
    window->show();
    // The loop after this finishes whichever test is first in line, with its scripted rate, and
    // stops with SFTP_DOWN still open. It takes the first entry without asking, so a new test has
    // to be pending after each finish.
    window->startTests();
    // Through the TORVA retries to the SFTP download, half way.
    while (o.side->pending.first()->testType != QLatin1String("SFTP_DOWN"))
        o.side->finish(o.side->pending.first(), o.side->rateFor(o.side->pending.first()->testType));
    PeskProject *running = o.side->pending.first();
    // The rate is the one scripted for SFTP_DOWN, 5200000, so that the picture of the running test
    // agrees with the result.
    running->downloadRateSlot(0, 5200000, 60000000);
    running->downloadRateSlot(0, 5200000, 60000000);
    shoot(window, QStringLiteral("optimizer_running"));

    // Finishes the test left open above and the ones after it; only then is there a result to
    // show.
    QVERIFY(o.side->runAll());
    shoot(window, QStringLiteral("optimizer_done"));
}

QTEST_MAIN(TestPrefsScreenshots)
#include "tst_prefsscreenshots.moc"
