/*
 * Runs the real launcher executable as separate processes and checks how a second start finds the
 * first over a local socket, which commands the first obeys, and how it exits or restarts. Each
 * test builds a rig with its own folder, starts processes in it and reads the outcome from exit
 * codes, the per-process logs of the fake starter and the inode of the socket file. Where a
 * primary is needed, the test waits until its log and its socket both exist before it goes on,
 * since a second process started too early would find nobody to talk to.
 */
#include <QtTest>

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "base/platform.h"
#include "testprocesses.h"

// The launcher as a process: a copy of the executable in a temporary application
// folder, with a fake starter in its plugins/ and a private TMPDIR for the socket.
class LauncherRig
{
public:
    // The two folders have to exist before the copies, because QFile::copy() does not create them.
    // The first step that fails skips the rest and is only recorded here, so each test checks
    // isValid() before it starts a process.
    LauncherRig()
    {
        m_ok = m_dir.isValid() && QDir().mkpath(pluginsDir()) && QDir().mkpath(tmpDir())
            && QFile::copy(QStringLiteral(PESK_LAUNCHER_EXE), executable())
            && QFile::copy(QStringLiteral(PESK_FAKEBOOT),
                           pluginsDir() + "/" + Platform::launcherPluginFileName());
    }

    bool isValid() const { return m_ok; }
    QString appDir() const { return m_dir.path(); }
    QString pluginsDir() const { return m_dir.filePath("plugins"); }
    QString tmpDir() const { return m_dir.filePath("tmp"); }
    QString executable() const { return m_dir.filePath(Platform::launcherExecutableName()); }
    // Qt puts a local server with a plain name into the temporary directory on Unix, which follows
    // TMPDIR.
    QString socketPath() const { return tmpDir() + "/localhost"; }

    // An empty program means the launcher copy in the rig. The pid is kept as a property of the
    // returned process, where log() looks it up; if the start fails, the property stays unset,
    // log() asks for fakeboot.0.log and returns an empty list.
    QProcess *start(const QStringList &arguments, const QString &program = QString(),
                    bool restartOnExit = false)
    {
        QProcessEnvironment env = TestProcesses::clientEnvironment(tmpDir());
        // Set or removed explicitly, so that a value already in the environment cannot turn an
        // ordinary exit into a restart.
        if (restartOnExit)
            env.insert("FAKEBOOT_RESTART", "1");
        else
            env.remove("FAKEBOOT_RESTART");
        QProcess *process = m_processes.create(env, appDir());
        // Their debug output goes to stderr until the starter is in; keep it out of
        // the test log unless asked for.
        if (!qEnvironmentVariableIsSet("PESK_LAUNCHER_VERBOSE"))
            process->setStandardErrorFile(QProcess::nullDevice());
        else
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program.isEmpty() ? executable() : program, arguments);
        // processId() is 0 once the process has ended; the log name needs it later.
        if (process->waitForStarted(15000))
            process->setProperty("pid", process->processId());
        return process;
    }

    // Reads the file afresh on each call, so it can be polled while the process still writes. A
    // missing file gives an empty list, the same as a process that recorded nothing.
    QStringList log(const QProcess *process) const
    {
        QFile file(m_dir.filePath(QStringLiteral("fakeboot.%1.log").arg(process->property("pid").toLongLong())));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // A log exists per process that loaded the fake starter, so the number of files tells how many
    // processes got that far.
    QStringList starterLogs() const
    {
        return QDir(appDir()).entryList({"fakeboot.*.log"}, QDir::Files);
    }

    // Inode of the socket file, 0 when there is none.
    quint64 socketInode() const
    {
        // The inode, not just the existence of the file, is needed to tell a new socket from an
        // earlier one at the same path.
        struct stat info;
        if (::stat(QFile::encodeName(socketPath()).constData(), &info) != 0)
            return 0;
        return info.st_ino;
    }

    // The primary has loaded its starter and its server listens.
    bool waitForPrimary(QProcess *process, quint64 otherInode = 0)
    {
        // value(0) yields an empty string while there is no log yet, so polling early does no
        // harm. Passing the inode of an earlier primary's socket makes the wait last until the
        // file has been replaced; the default 0 adds no further condition.
        const auto ready = [&] {
            return log(process).value(0).startsWith("loaded") && socketInode() != 0
                && socketInode() != otherInode;
        };
        return QTest::qWaitFor(ready, 15000) && process->state() == QProcess::Running;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    TestProcesses m_processes;
};

// A macro and not a function, because QVERIFY and QCOMPARE return from the function they stand in;
// inside a helper a failure would not end the test. The exit status comes first, since the exit
// code means nothing after a crash.
#define WAIT_EXIT_0(process)                                                            \
    do {                                                                                \
        QVERIFY((process)->waitForFinished(15000));                                     \
        QCOMPARE((process)->exitStatus(), QProcess::NormalExit);                        \
        QCOMPARE((process)->exitCode(), 0);                                             \
    } while (false)

class TestLauncher : public QObject
{
    Q_OBJECT
private slots:
    void laterStartHandsShowUpToPrimary_data();
    void laterStartHandsShowUpToPrimary();
    void exitUninstallQuitsPrimaryThroughStarter();
    void exitUninstallWithoutPrimaryStartsNothing();
    void restartRequestStartsDetachedInstance();
    void updaterestartTakesOverSocket();
    void refusedCommandsDoNothing_data();
    void refusedCommandsDoNothing();
};

void TestLauncher::laterStartHandsShowUpToPrimary_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("other argument") << QStringList{"scene.cfg"};
    QTest::newRow("debug") << QStringList{"--debug"};
}

void TestLauncher::laterStartHandsShowUpToPrimary()
{
    QFETCH(QStringList, arguments);
    LauncherRig rig;
    QVERIFY(rig.isValid());
    // With --debug the launcher's debug output lands in the starter's log, which the checks on
    // "debug:" lines below depend on.
    QProcess *primary = rig.start({"--debug"});
    QVERIFY(rig.waitForPrimary(primary));
    QCOMPARE(rig.log(primary).first(), QStringLiteral("loaded --debug"));

    QProcess *later = rig.start(arguments);
    WAIT_EXIT_0(later);
    // The later process may be gone before the primary has acted on its command, so the primary's
    // log is polled.
    QTRY_VERIFY_WITH_TIMEOUT(rig.log(primary).contains("appRefresh"), 15000);
    const QStringList log = rig.log(primary);
    QVERIFY2(log.contains("debug: command: CMD:showUp"), qPrintable(log.join('\n')));
    QVERIFY(log.contains("debug: ShowUp()"));
    QVERIFY(!log.contains("exitSignal"));
    // The later start never loaded a starter of its own.
    QCOMPARE(rig.starterLogs().size(), 1);
    QCOMPARE(primary->state(), QProcess::Running);
}

void TestLauncher::exitUninstallQuitsPrimaryThroughStarter()
{
    LauncherRig rig;
    QVERIFY(rig.isValid());
    QProcess *primary = rig.start({"--debug"});
    QVERIFY(rig.waitForPrimary(primary));

    // This process only passes the exit command on and ends. The primary then emits exitSignal,
    // the fake starter answers with restart false, and that answer makes the primary quit.
    QProcess *uninstall = rig.start({"exitUninstall"});
    WAIT_EXIT_0(uninstall);
    WAIT_EXIT_0(primary);
    const QStringList log = rig.log(primary);
    QVERIFY2(log.contains("exitSignal"), qPrintable(log.join('\n')));
    QVERIFY(log.contains("debug: command: CMD:exit"));
    QVERIFY(log.contains("debug: exitApplication loader false"));
    QVERIFY(!log.contains("appRefresh"));
    // The server thread was ended cleanly: its socket file is gone.
    QCOMPARE(rig.socketInode(), quint64(0));
}

void TestLauncher::exitUninstallWithoutPrimaryStartsNothing()
{
    LauncherRig rig;
    QVERIFY(rig.isValid());
    QProcess *uninstall = rig.start({"exitUninstall"});
    WAIT_EXIT_0(uninstall);
    QVERIFY(rig.starterLogs().isEmpty());
    QCOMPARE(rig.socketInode(), quint64(0));
}

void TestLauncher::restartRequestStartsDetachedInstance()
{
    LauncherRig rig;
    QVERIFY(rig.isValid());
    // The last argument sets FAKEBOOT_RESTART=1 for this process alone, so its starter answers the
    // exit request with restart true.
    QProcess *primary = rig.start({}, QString(), true);
    QVERIFY(rig.waitForPrimary(primary));

    // The running primary restarts "QuilmPesk" from its folder; a script in its place
    // records how it is started, and whether the old socket is already gone.
    const QString real = rig.executable() + ".real";
    // A rename leaves the running primary untouched, and the real executable is still needed below
    // to send the exit request.
    QVERIFY(QFile::rename(rig.executable(), real));
    const QString script = rig.executable() + ".new";
    {
        // The block closes the file before it is moved into place, so the launcher's path never
        // names a half-written script.
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes the argument count, the arguments and the state of the socket file, separated by
        // bars. A restart with the single argument updaterestart after the socket is gone gives
        // 1|updaterestart|absent.
        file.write("#!/bin/sh\n"
                   "if [ -e \"$TMPDIR/localhost\" ]; then s=present; else s=absent; fi\n"
                   "printf '%s|%s|%s\\n' \"$#\" \"$*\" \"$s\" > \"$(dirname \"$0\")/restarted.txt\"\n");
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
    QVERIFY(QFile::rename(script, rig.executable()));

    QProcess *uninstall = rig.start({"exitUninstall"}, real);
    WAIT_EXIT_0(uninstall);
    WAIT_EXIT_0(primary);
    QVERIFY(rig.log(primary).contains("exitSignal"));

    QFile restarted(rig.appDir() + "/restarted.txt");
    // The restarted process is detached, so there is no QProcess to wait for; the size stays 0
    // until the script has written its line.
    QTRY_VERIFY_WITH_TIMEOUT(restarted.size() > 0, 15000);
    QVERIFY(restarted.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(restarted.readAll()).trimmed(), QStringLiteral("1|updaterestart|absent"));
}

void TestLauncher::updaterestartTakesOverSocket()
{
    LauncherRig rig;
    QVERIFY(rig.isValid());
    QProcess *old = rig.start({});
    QVERIFY(rig.waitForPrimary(old));
    // Taken before the second start, because both sockets use the same path and only the inode
    // tells them apart.
    const quint64 oldSocket = rig.socketInode();

    // Started while the old one still listens: no probe, primary at once.
    QProcess *fresh = rig.start({"updaterestart"});
    QVERIFY(rig.waitForPrimary(fresh, oldSocket));
    QCOMPARE(rig.log(fresh).first(), QStringLiteral("loaded updaterestart"));
    QCOMPARE(old->state(), QProcess::Running);

    // An ordinary start reaches whichever process owns the socket file now, so the refresh has to
    // show up in the log of fresh and not in that of old.
    QProcess *later = rig.start({});
    WAIT_EXIT_0(later);
    QTRY_VERIFY_WITH_TIMEOUT(rig.log(fresh).contains("appRefresh"), 15000);
    QVERIFY(!rig.log(old).contains("appRefresh"));

    QProcess *uninstall = rig.start({"exitUninstall"});
    WAIT_EXIT_0(uninstall);
    WAIT_EXIT_0(fresh);
    QCOMPARE(old->state(), QProcess::Running); // unreachable now; the rig kills it
}

void TestLauncher::refusedCommandsDoNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("lower-case marker") << QByteArray("cmd:showUp") << true;
    QTest::newRow("blank in front") << QByteArray(" CMD:showUp") << false;
    QTest::newRow("two commands in one write") << QByteArray("CMD:showUpCMD:exit") << false;
    QTest::newRow("name in capitals") << QByteArray("CMD:EXIT") << false;
}

void TestLauncher::refusedCommandsDoNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    LauncherRig rig;
    QVERIFY(rig.isValid());
    QProcess *primary = rig.start({"--debug"});
    QVERIFY(rig.waitForPrimary(primary));

    const auto send = [&rig](const QByteArray &data) {
        QLocalSocket client;
        // The full path is needed, since this test process does not have the rig's TMPDIR.
        client.connectToServer(rig.socketPath());
        if (!client.waitForConnected(5000))
            return false;
        client.write(data);
        const bool written = client.waitForBytesWritten(5000);
        QTest::qWait(100);
        client.close();
        return written;
    };
    QVERIFY(send(bytes));
    // Every text with the marker is logged as a command, whether it is obeyed or not.
    const QString seen = "debug: command: " + QString::fromLatin1(bytes);
    QTRY_VERIFY_WITH_TIMEOUT(rig.log(primary).contains(seen), 15000);
    if (!accepted) {
        // A good command after it: once that is obeyed, the refused one is long done.
        QVERIFY(send("CMD:showUp"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.log(primary).contains("debug: command: CMD:showUp"), 15000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.log(primary).contains("appRefresh"), 15000);
    const QStringList log = rig.log(primary);
    // One refresh in either case: from the bytes under test when they are accepted, from the
    // follow-up command when they are refused. Two would mean that refused bytes were obeyed as
    // well.
    QCOMPARE(log.count("appRefresh"), 1);
    QVERIFY(!log.contains("exitSignal"));
    QCOMPARE(primary->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestLauncher)
#include "tst_launcher.moc"
