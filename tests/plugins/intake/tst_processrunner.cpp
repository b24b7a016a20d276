// The import plug-in's process runner with a fake program: the argument list arrives
// exactly, the input is closed at once, the output streams stay apart, and a program
// that overstays the time limit, crashes or is cancelled ends with that outcome.
#include <QtTest>

#include "fakeprogram.h"
#include "processrunner.h"
#include "testappfolder.h"

#include <csignal>
#include <sys/types.h>

// Runs small fake programs through ProcessRunner::runInEventLoop and checks the Result that comes
// back: the outcome, the exit code and the two output streams. A test sets up a FakeProgram under
// the shared folder and installs it before the run; where the arguments matter, it reads them back
// from the program's own record of calls. Where a program has to be ended early, the bound on the
// elapsed time lies between the runner's limit and the program's own sleep, so a natural end
// cannot pass for a kill.
class TestProcessRunner : public QObject
{
    Q_OBJECT
private slots:
    void argumentsArriveAsTheyAre_data();
    void argumentsArriveAsTheyAre();
    void outputAndExitCode();
    void inputIsClosed();
    void missingProgram();
    void timeLimitKills();
    void startLimit();
    void crash();
    void eventLoopRun();
    void cancel();
    void outputBound_data();
    void outputBound();
    void killEndsTheWholeGroup_data();
    void killEndsTheWholeGroup();

private:
    TestAppFolder folder;
};

void TestProcessRunner::argumentsArriveAsTheyAre_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("blank and double quote") << QStringList{"word", "-mxs", "/scenes/my \"best\" scene.mxs"};
    // A shell that expanded the first word would create a file named x, which the test looks for
    // after the run.
    QTest::newRow("shell words") << QStringList{"$(touch x)", "`id`", "a;b", "'", "*"};
    // The empty string has to arrive as a word of its own, so three words go in and three come
    // back.
    QTest::newRow("line break and empty") << QStringList{"a\nb", "", "--pack"};
    QTest::newRow("non-ASCII") << QStringList{"/Szenen/Grüße é.mxs"};
}

void TestProcessRunner::argumentsArriveAsTheyAre()
{
    QFETCH(QStringList, arguments);
    FakeProgram program(folder.filePath("bin/tool"));
    QVERIFY(program.install());
    const ProcessRunner::Result result = ProcessRunner().runInEventLoop(program.path(), arguments);
    QCOMPARE(result.outcome, ProcessRunner::Finished);
    // The rows install the program at the same path, so a count of 1 also shows that no call of an
    // earlier row is mixed in.
    QCOMPARE(program.calls().size(), 1);
    QCOMPARE(program.lastArguments(), arguments);
    // The two places where an expanded "touch x" could leave its file: beside the program and in
    // the test's working directory.
    QVERIFY(!QFile::exists(folder.filePath("bin/x")) && !QFile::exists("x"));
}

void TestProcessRunner::outputAndExitCode()
{
    FakeProgram program(folder.filePath("bin/tool"));
    // The length 9 keeps the NUL byte: 3 for "err", 1 for the NUL, 5 for "line" and its line
    // break. Without it the array would end after "err".
    program.setStdout("out line\n").setStderr(QByteArray("err\0line\n", 9)).setExitCode(3);
    QVERIFY(program.install());
    const ProcessRunner::Result result = ProcessRunner().runInEventLoop(program.path(), {});
    QCOMPARE(result.outcome, ProcessRunner::Finished);
    QVERIFY(result.finished());
    // Finished says that the program ended by itself, not that it succeeded; a code of 3 is left
    // to the caller to judge.
    QCOMPARE(result.exitCode, 3);
    QCOMPARE(result.standardOutput, QByteArray("out line\n"));
    QCOMPARE(result.standardError, QByteArray("err\0line\n", 9));
}

void TestProcessRunner::inputIsClosed()
{
    // A program that reads its input to the end gets the end at once.
    FakeProgram program(folder.filePath("bin/reader"));
    // cat returns at the end of its input, so the echo after it proves that the input was closed.
    program.setExtraShell("cat > /dev/null\necho read-to-end\n");
    QVERIFY(program.install());
    QElapsedTimer clock;
    clock.start();
    // With an input left open, cat would wait until this limit and the outcome would be TimedOut.
    const ProcessRunner::Result result = ProcessRunner(20000).runInEventLoop(program.path(), {});
    QCOMPARE(result.outcome, ProcessRunner::Finished);
    QCOMPARE(result.standardOutput, QByteArray("read-to-end\n"));
    QVERIFY(clock.elapsed() < 15000);
}

void TestProcessRunner::missingProgram()
{
    // One runner serves both attempts, so a failed start must leave it usable.
    ProcessRunner runner;
    QCOMPARE(runner.runInEventLoop(folder.filePath("bin/none"), {}).outcome, ProcessRunner::NotStarted);
    // Present but not executable.
    QVERIFY(folder.writeFile("bin/plain", "#!/bin/sh\necho hi\n"));
    QCOMPARE(runner.runInEventLoop(folder.filePath("bin/plain"), {}).outcome, ProcessRunner::NotStarted);
}

void TestProcessRunner::timeLimitKills()
{
    FakeProgram program(folder.filePath("bin/hang"));
    // exec turns the shell itself into the sleep, so the process that the runner started is the
    // one that hangs. The echo comes first to put output in the pipe before the kill.
    program.setExtraShell("echo half\nexec sleep 60\n");
    QVERIFY(program.install());
    ProcessRunner runner(300);
    QCOMPARE(runner.timeLimitMs(), 300);
    QElapsedTimer clock;
    clock.start();
    const ProcessRunner::Result result = runner.runInEventLoop(program.path(), {});
    QCOMPARE(result.outcome, ProcessRunner::TimedOut);
    QVERIFY(!result.finished());
    // What the program wrote before the kill stays in the result.
    QCOMPARE(result.standardOutput, QByteArray("half\n"));
    QVERIFY(clock.elapsed() < 30000);
    // The default is ten minutes.
    QCOMPARE(ProcessRunner().timeLimitMs(), 10 * 60 * 1000);
    QCOMPARE(ProcessRunner(ProcessRunner::kNoTimeLimit).timeLimitMs(), -1);
}

void TestProcessRunner::startLimit()
{
    // A start limit bounds only the start: a program that starts runs to its end.
    FakeProgram program(folder.filePath("bin/slow"));
    // One second is twice the start limit of 500 ms passed below, so a start limit applied to the
    // whole run would end the program early.
    program.setExtraShell("sleep 1\n").setStdout("done\n");
    QVERIFY(program.install());
    const ProcessRunner::Result result = ProcessRunner(20000).runInEventLoop(program.path(), {}, 500);
    QCOMPARE(result.outcome, ProcessRunner::Finished);
    QCOMPARE(result.standardOutput, QByteArray("done\n"));
}

void TestProcessRunner::crash()
{
    FakeProgram program(folder.filePath("bin/crash"));
    // $$ is the shell's own process id: the program dies by a signal instead of returning an exit
    // code, which is what sets Crashed apart from Finished.
    program.setExtraShell("echo partial\nkill -SEGV $$\n");
    QVERIFY(program.install());
    const ProcessRunner::Result result = ProcessRunner().runInEventLoop(program.path(), {});
    QCOMPARE(result.outcome, ProcessRunner::Crashed);
    QVERIFY(!result.finished());
    QCOMPARE(result.standardOutput, QByteArray("partial\n"));
}

void TestProcessRunner::eventLoopRun()
{
    // Events keep coming while the program runs.
    FakeProgram program(folder.filePath("bin/slow"));
    program.setExtraShell("sleep 1\n").setStdout("packed\n");
    QVERIFY(program.install());
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(50);
    ProcessRunner runner(ProcessRunner::kNoTimeLimit);
    const ProcessRunner::Result result = runner.runInEventLoop(program.path(), {"--pack", "a b.igs"});
    QCOMPARE(result.outcome, ProcessRunner::Finished);
    QCOMPARE(result.standardOutput, QByteArray("packed\n"));
    // A run of one second with a tick each 50 ms gives about 20 ticks; asking for 5 leaves room
    // for a busy machine, while a blocking wait would give 0.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QCOMPARE(program.lastArguments(), (QStringList{"--pack", "a b.igs"}));
}

void TestProcessRunner::cancel()
{
    FakeProgram program(folder.filePath("bin/hang"));
    program.setExtraShell("exec sleep 60\n");
    QVERIFY(program.install());
    ProcessRunner runner(ProcessRunner::kNoTimeLimit);
    // Set before the run because runInEventLoop returns only after the program has ended; the
    // timer fires inside its event loop.
    QTimer::singleShot(200, &runner, &ProcessRunner::cancel);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runner.runInEventLoop(program.path(), {}).outcome, ProcessRunner::Cancelled);
    QVERIFY(clock.elapsed() < 30000);
}

void TestProcessRunner::outputBound_data()
{
    QTest::addColumn<QByteArray>("shell");
    // 200 MB against the bound of 64 MB.
    QTest::newRow("standard output") << QByteArray("head -c 209715200 /dev/zero\n");
    QTest::newRow("standard error") << QByteArray("head -c 209715200 /dev/zero >&2\n");
    // 100 MB on each stream at the same time; wait keeps the shell alive until the background head
    // is done.
    QTest::newRow("both at once") << QByteArray("head -c 104857600 /dev/zero >&2 &\nhead -c 104857600 /dev/zero\nwait\n");
}

void TestProcessRunner::outputBound()
{
    QFETCH(QByteArray, shell);
    FakeProgram program(folder.filePath("bin/flood"));
    program.setExtraShell(shell);
    QVERIFY(program.install());
    ProcessRunner runner;
    QCOMPARE(runner.outputLimit(), qint64(64 << 20));
    const ProcessRunner::Result result = runner.runInEventLoop(program.path(), {});
    QCOMPARE(result.outcome, ProcessRunner::TooLarge);
    QVERIFY(!result.finished());
    const qint64 held = result.standardOutput.size() + result.standardError.size();
    // The bound covers both streams together: at most 67108864 bytes, yet more than half of that,
    // so the part already read is kept after the kill.
    QVERIFY2(held <= runner.outputLimit() && held > runner.outputLimit() / 2, qPrintable(QString::number(held)));
    QCOMPARE(ProcessRunner::killReason(result.outcome, program.path()),
             QString("The answer of flood was too large; it was ended."));

    // An answer that stays inside the bound is whole.
    runner.setOutputLimit(1000);
    FakeProgram small(folder.filePath("bin/small"));
    small.setStdout(QByteArray(600, 'o')).setStderr(QByteArray(400, 'e'));
    QVERIFY(small.install());
    const ProcessRunner::Result whole = runner.runInEventLoop(small.path(), {});
    QCOMPARE(whole.outcome, ProcessRunner::Finished);
    QCOMPARE(whole.standardOutput.size() + whole.standardError.size(), 1000);
}

void TestProcessRunner::killEndsTheWholeGroup_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("time limit") << "limit";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("output bound") << "bound";
}

void TestProcessRunner::killEndsTheWholeGroup()
{
    QFETCH(QString, how);
    const QString pidFile = folder.filePath("child.pid");
    // The rows share the folder, and a number left by the row before would be taken for this row's
    // child.
    QFile::remove(pidFile);
    FakeProgram program(folder.filePath("bin/parent"));
    // $! is the id of the background sleep. Ending just the started process would leave that child
    // running for 600 seconds. The 2000 bytes of the "bound" row come after the id is written, so
    // the kill cannot forestall it.
    program.setExtraShell("sleep 600 &\necho $! > '" + pidFile.toUtf8() + "'\n"
                          + (how == "bound" ? "head -c 2000 /dev/zero\n" : "")
                          + "exec sleep 600\n");
    QVERIFY(program.install());
    ProcessRunner runner(how == "limit" ? 500 : ProcessRunner::kNoTimeLimit);
    runner.setOutputLimit(1000);
    if (how == "cancel")
        QTimer::singleShot(500, &runner, &ProcessRunner::cancel);
    const ProcessRunner::Result result = runner.runInEventLoop(program.path(), {});
    QCOMPARE(result.outcome, how == "limit" ? ProcessRunner::TimedOut
                             : how == "cancel" ? ProcessRunner::Cancelled : ProcessRunner::TooLarge);
    QTRY_VERIFY(QFileInfo(pidFile).size() > 0);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    // toLongLong gives 0 for an unreadable number, and kill with process id 0 would address the
    // test's own process group.
    QVERIFY(child > 0);
    // Gone, or a zombie waiting for its new parent to reap it.
    auto gone = [child] {
        // In this file the state letter follows the program name in parentheses, hence the search
        // for ") Z ".
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        // Signal 0 sends nothing and just asks whether the process exists. A zombie still exists,
        // so its state has to be read as well.
        return ::kill(pid_t(child), 0) != 0 || (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "));
    };
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 20000);
}

// The class with Q_OBJECT stands in a .cpp file, so its generated moc code has to be included at
// the end.
QTEST_MAIN(TestProcessRunner)
#include "tst_processrunner.moc"
