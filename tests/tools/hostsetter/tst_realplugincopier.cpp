// The settings plug-in's copier starting the real tool, with the real hardware probe,
// both copied into the application folder as they are shipped.

#include "hostsetterfixture.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "plugincopier.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Installs a Maya plug-in with the real executables and checks the outcome on disk. The tool and
// the probe are copied into the application folder, the settings name one Maya host, and the
// copier is then started through its slot. Its signal brings the result code, after which the
// target folder, the decoded probe line of manager.cfg and the host's userSetup.py are checked.
bool copyExecutable(const QString &from, const QString &to)
{
    // QFile::copy() does not overwrite, so a file already there has to go first.
    QFile::remove(to);
    return QFile::copy(from, to)
           && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

class TestRealPluginCopier : public QObject
{
    Q_OBJECT

private slots:
    void installsIntoMaya();
};

void TestRealPluginCopier::installsIntoMaya()
{
    HostsetterFixture f;
    QVERIFY(copyExecutable(PESK_HOSTSETTER_EXE, f.appPath(Platform::executableName("Hostsetter"))));
    QVERIFY(copyExecutable(PESK_HWPROBE_EXE, f.appPath(Platform::executableName("hwprobe"))));
    const QString maya = f.home("maya/2024/prefs");
    f.setValue("UserData/username", "ann");
    f.setValue("plugins/versionMaya", 7);
    f.setHosts({{"maya", maya}});
    QVERIFY(f.addSourceTree("maya2024", 7));
    QVERIFY(QFile::copy(TestAppFolder::dataPath("hostsetter/quilm_userSetup.py"),
                        f.sourceFolder("maya2024") + "/quilm_userSetup.py"));
    PeskSettings settings;
    settings.firstRunDone = true;
    PluginCopier copier(&settings);
    // Connected before the slot runs, so that the signal is recorded.
    QSignalSpy ready(&copier, &PluginCopier::copyReadySignal);

    copier.updateReadySlot(false);

    // wait() runs the event loop and needs a signal that arrives after this point.
    QVERIFY(ready.wait(60000));
    QCOMPARE(ready.first().at(0).toInt(), 0);
    const QString target = maya + "/scripts/quilm";
    QCOMPARE(HostsetterFixture::readFile(target + "/main_maya2024.py"), QByteArray("# maya2024\n"));
    QCOMPARE(HostsetterFixture::readFile(target + "/icons/small/tiny.png"),
             HostsetterFixture::readFile(f.sourceFolder("maya2024") + "/icons/small/tiny.png"));
    // value() gives an empty text for a missing line, so a short config fails a comparison below
    // instead of reading past the end.
    const QStringList config = HostsetterFixture::lines(HostsetterFixture::readFile(target + "/manager.cfg"));
    QCOMPARE(config.value(0), QStringLiteral("ann"));
    QCOMPARE(config.value(2), f.appPath("QuilmPesk"));
    const QByteArray probe = QByteArray::fromBase64(config.value(4).toLatin1(), QByteArray::Base64UrlEncoding);
    QVERIFY2(probe.startsWith("hwprobe 1\nprocessor="), probe.constData());
    QVERIFY(probe.contains("\nlogicalCores="));
    // userSetup.py lies one level above the target, in the scripts folder that belongs to Maya.
    QVERIFY(HostsetterFixture::readFile(maya + "/scripts/userSetup.py").contains("#quilm_installed"));
}

QTEST_MAIN(TestRealPluginCopier)
#include "tst_realplugincopier.moc"
