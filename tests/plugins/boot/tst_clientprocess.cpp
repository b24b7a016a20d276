// The built client as a process: a copy of the application folder (executable,
// plugins/, settings.ini) started offscreen loads all seven plug-ins, answers later
// starts, ends through the exit handshake, also when a plug-in never answers, and
// logs in by itself with a stored password.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include "base/endecrypter.h"
#include "base/platform.h"
#include "pesksettings.h"
#include "testappfolder.h"
#include "testcertificates.h"
#include "testprocesses.h"
#include "testqueueserver.h"

namespace {

// A throwaway copy of the application in a temporary directory, together with the processes
// started from it. Members are destroyed in reverse order of declaration, so m_processes goes
// before m_dir and the folder is deleted last. A failed set-up step does not throw; it only makes
// isValid() false, so a test has to check that before it calls start().
class ClientRig
{
public:
    // Each pair holds a plug-in file name, as Platform::pluginFileName() gives it, and the path of
    // the file to copy in its place. The copy keeps the replaced name, so the client loads it as
    // if it were the normal plug-in.
    explicit ClientRig(const QList<QPair<QString, QString>> &replacements = {})
    {
        const QString bin = qEnvironmentVariable("PESK_BIN_DIR");
        const QString built = qEnvironmentVariable("PESK_PLUGIN_DIR");
        // The order matters: QFile::copy() creates no folders, so the chain makes them first and
        // stops at the first step that fails.
        m_ok = m_dir.isValid() && QDir().mkpath(plugins()) && QDir().mkpath(tmp())
            && QDir().mkpath(home()) && QDir().mkpath(projects())
            && QFile::copy(bin + "/" + Platform::launcherExecutableName(), executable());
        for (const char *name : {"VaneBoot", "VanePrefs", "VaneLink", "VaneStatus", "VaneSend",
                                 "VaneFetch", "VaneIntake"}) {
            const QString file = Platform::pluginFileName(name);
            QString source = built + "/" + file;
            for (const auto &replacement : replacements) {
                if (replacement.first == file)
                    source = replacement.second;
            }
            m_ok = m_ok && QFile::copy(source, plugins() + "/" + file);
        }
        // sync() writes the file now, because another process reads it; status() can report a
        // write error only after that.
        const auto ini = PeskSettings::openSettingsFile(m_dir.filePath("settings.ini"));
        ini->setValue("PathOptions/localProjectsFolder", projects());
        ini->sync();
        m_ok = m_ok && ini->status() == QSettings::NoError;
    }

    bool isValid() const { return m_ok; }
    QString appDir() const { return m_dir.path(); }
    QString plugins() const { return m_dir.filePath("plugins"); }
    QString tmp() const { return m_dir.filePath("tmp"); }
    QString home() const { return m_dir.filePath("home"); }
    QString projects() const { return m_dir.filePath("projects"); }
    QString executable() const { return m_dir.filePath(Platform::launcherExecutableName()); }

    // Starts the copied executable and waits up to 15 seconds. A failed start is not reported
    // here; it shows up later, when waitForRunning() or finishedWith0() looks at the process.
    QProcess *start(const QStringList &arguments)
    {
        QProcessEnvironment env = TestProcesses::clientEnvironment(tmp());
        // Without this variable the configuration folder falls back to .config below HOME, which
        // is where the login item is looked up later.
        env.remove("XDG_CONFIG_HOME");
        env.insert("HOME", home()); // the login item and per-user files stay here
        QProcess *process = m_processes.create(env, appDir());
        process->start(executable(), arguments);
        process->waitForStarted(15000);
        return process;
    }

    // Reads the whole file again on each call, so a polling caller sees it grow. A log that does
    // not exist yet gives an empty string, which matches no search text.
    QString log() const
    {
        QFile file(m_dir.filePath("logFile.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // All seven plug-ins are in and the single-instance server listens.
    bool waitForRunning(QProcess *process) const
    {
        // The wait also ends when the process stops, so a client that dies early fails at once
        // instead of after 30 seconds. The state check behind it tells the two endings apart.
        return QTest::qWaitFor([&] {
                   return process->state() != QProcess::Running
                       || (log().contains(": version: ") && QFile::exists(tmp() + "/localhost"));
               }, 30000)
            && process->state() == QProcess::Running;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    TestProcesses m_processes;
};

// Call this only while the QProcess still counts as running: waitForFinished() returns false for
// one already seen as finished. The exit status is tested before the code, because the code means
// nothing after a crash.
bool finishedWith0(QProcess *process, int timeoutMs)
{
    return process->waitForFinished(timeoutMs) && process->exitStatus() == QProcess::NormalExit
        && process->exitCode() == 0;
}

} // namespace

// Each test builds its own ClientRig, so no settings, log or process carries over from one test to
// the next.
class TestClientProcess : public QObject
{
    Q_OBJECT
private slots:
    void runsAnswersLaterStartsAndExits();
    void silentPluginCannotHoldTheExit();
    void logsInWithTheStoredPassword();
};

void TestClientProcess::runsAnswersLaterStartsAndExits()
{
    ClientRig rig;
    QVERIFY(rig.isValid());
    QProcess *client = rig.start({"--debug"});
    QVERIFY2(rig.waitForRunning(client), qPrintable(client->readAllStandardError()));

    // The start lines, in order.
    const QString log = rig.log();
    // indexOf() gives -1 for a missing text, and -1 is not greater than the starting -1, so the
    // one comparison catches both a missing line and one that comes too early.
    int at = -1;
    for (const QString &text : {QString("application start"), Platform::osLogName(),
                                "localProjectsFolder: " + rig.projects(), QString("version: 1.4.17")}) {
        // The leading ": " and the closing line break pin the whole message: "version: 1.4.17"
        // would not match a line ending in 1.4.170.
        const int found = log.indexOf(": " + text + "\n", at + 1);
        QVERIFY2(found > at, qPrintable("missing or out of order: " + text + "\n" + log));
        at = found;
    }
    // The login item names this copy of the client.
    if (Platform::os() == Platform::Os::Linux) {
        QFile item(rig.home() + "/.config/autostart/" + Platform::loginItemFileName());
        // The login item is written at the end of the start-up, after the version line.
        QTRY_VERIFY_WITH_TIMEOUT(item.exists(), 30000);
        QVERIFY(item.open(QIODevice::ReadOnly));
        QVERIFY(item.readAll().contains(rig.executable().toUtf8()));
    }

    // A start without arguments hands over to the running client and ends with 0 by itself; the
    // running client reports the command on its error output, which --debug was passed for.
    QProcess *second = rig.start({});
    QVERIFY(finishedWith0(second, 10000));
    // readAllStandardError() empties the buffer, so the pieces are collected here; a command text
    // split over two reads is still found.
    QString debug;
    QVERIFY2(QTest::qWaitFor([&] {
                 debug += QString::fromLocal8Bit(client->readAllStandardError());
                 return debug.contains("CMD:showUp");
             }, 10000),
             qPrintable(debug));
    QCOMPARE(client->state(), QProcess::Running);

    QProcess *uninstall = rig.start({"exitUninstall"});
    QVERIFY(finishedWith0(uninstall, 10000));
    QVERIFY(finishedWith0(client, 15000));
    // Output that arrived before the end can still be read after the process has finished.
    debug += QString::fromLocal8Bit(client->readAllStandardError());
    QVERIFY2(debug.contains("CMD:exit"), qPrintable(debug));
    QVERIFY2(debug.contains("all plugins ready for exit"), qPrintable(debug));
    // This is the line the exit guard writes for a silent plug-in, so its absence shows that the
    // handshake itself ended the client.
    QVERIFY(!rig.log().contains("no answer from"));
}

void TestClientProcess::silentPluginCannotHoldTheExit()
{
    const QString send = Platform::pluginFileName("VaneSend");
    // The fixture is copied under the name of VaneSend, so the client loads it in that place and
    // waits for its answer at exit.
    ClientRig rig({{send, QStringLiteral(PESK_BOOT_FIXTURES "/") + Platform::pluginFileName("SilentSend")}});
    QVERIFY(rig.isValid());
    QProcess *client = rig.start({});
    QVERIFY(rig.waitForRunning(client));

    QElapsedTimer clock;
    // Started before the exit command, so the measured time covers the whole wait of the guard.
    clock.start();
    QVERIFY(finishedWith0(rig.start({"exitUninstall"}), 10000));
    // The guard gives up after ten seconds.
    QVERIFY(finishedWith0(client, 30000));
    // The lower bound shows that the client really waited for the plug-in; one second is left for
    // timer tolerance.
    QVERIFY(clock.elapsed() >= 9000);
    QVERIFY2(rig.log().contains("no answer from VaneSend"), qPrintable(rig.log()));
}

void TestClientProcess::logsInWithTheStoredPassword()
{
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    // Both replies are set before the client starts, since it logs in without any further step of
    // the test.
    server.reply("login", TestQueueServer::loginReply());
    server.reply("getProjectStates", QJsonObject{{"action", "getProjectStates"}, {"data", QJsonObject{{"projects", QJsonArray()}}}});

    ClientRig rig;
    QVERIFY(rig.isValid());
    QString cipherText;
    {
        TestAppFolder ownFolder; // the built-in cipher key, as in the client's folder
        cipherText = EnDeCrypter().encryptStringAES("pw-Secret-1");
    }
    QVERIFY(!cipherText.isEmpty());
    {
        // Opens the file the rig has already written and adds to it. The block closes it before
        // the client starts.
        const auto ini = PeskSettings::openSettingsFile(rig.appDir() + "/settings.ini");
        ini->setValue("UserData/username", "anna");
        ini->setValue("UserData/password", cipherText);
        ini->setValue("UserData/firstRunDone", true);
        // These three values lead the client to the test server and make it accept that server's
        // certificate.
        ini->setValue("Network/serviceDomain", server.serviceDomain());
        ini->setValue("Network/subdomainWss", "queue");
        ini->setValue("Network/caCertificatesFile", certificates.caFile());
        ini->sync();
        QCOMPARE(ini->status(), QSettings::NoError);
    }

    QProcess *client = rig.start({});
    QVERIFY2(server.waitForFrame("login", 1, 30000), qPrintable(rig.log()));
    const QJsonObject login = server.lastFrame("login").data();
    QCOMPARE(login.value("user").toString(), QStringLiteral("anna"));
    // The stored value was cipher text, so the plain password in the frame shows that the client
    // decrypted it with the same key.
    QCOMPARE(login.value("pass").toString(), QStringLiteral("pw-Secret-1"));
    // Logged in, synchronisation is on: the job states are asked for.
    QVERIFY2(server.waitForFrame("getProjectStates", 1, 30000), qPrintable(rig.log()));
    QCOMPARE(client->state(), QProcess::Running);

    QVERIFY(finishedWith0(rig.start({"exitUninstall"}), 10000));
    QVERIFY(finishedWith0(client, 15000));
    // Checked after the client has ended, so lines written during the exit are covered too.
    QVERIFY(!rig.log().contains("pw-Secret-1"));
}

// No GUI application is needed here: the windows belong to the started client processes.
QTEST_GUILESS_MAIN(TestClientProcess)
#include "tst_clientprocess.moc"
