// The stand-in for external programs records argument lists exactly and answers as
// set, so the tests built on it see what the real program would.

#include <QtTest>

#include "fakeprogram.h"

#include <QProcess>
#include <QTemporaryDir>

class TestFakeProgram : public QObject
{
    Q_OBJECT
private slots:
    void recordsArgumentsExactly_data();
    void recordsArgumentsExactly();
    void answersAsSet();
};

// Each row is a list that a shell script could easily damage: no arguments, an empty one, quotes,
// expansions, and a line break that a line-based record would split in two.
void TestFakeProgram::recordsArgumentsExactly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("plain") << QStringList{"reinstall", "-v"};
    QTest::newRow("empty argument") << QStringList{"", "x"};
    QTest::newRow("spaces and quotes") << QStringList{"a b", "it's", "\"q\""};
    QTest::newRow("shell words stay words") << QStringList{"$(touch pwned)", "; rm -rf x", "`id`"};
    QTest::newRow("line break and non-ASCII") << QStringList{"two\nlines", "Jürgen"};
}

void TestFakeProgram::recordsArgumentsExactly()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir(QDir::tempPath() + "/fake prog's-XXXXXX");
    FakeProgram program(dir.filePath("bin/Hostsetter"));
    QVERIFY(program.install());
    QCOMPARE(QProcess::execute(program.path(), arguments), 0);
    QCOMPARE(QProcess::execute(program.path(), {"second"}), 0);
    // Two runs must give two records, even in the row without arguments, where the first record is
    // an empty list.
    QCOMPARE(program.calls().size(), 2);
    QCOMPARE(program.calls().first(), arguments);
    QCOMPARE(program.lastArguments(), QStringList{"second"});
    // Looks beside the program and in the working directory, since a stray touch could land in
    // either.
    QVERIFY(!QFile::exists(dir.filePath("bin/pwned")));
    QVERIFY(!QFile::exists("pwned"));

    // Installing again starts a new record.
    QVERIFY(program.install());
    QVERIFY(program.calls().isEmpty());
}

void TestFakeProgram::answersAsSet()
{
    QTemporaryDir dir;
    FakeProgram program(dir.filePath("probe"));
    // The extra shell text finds its folder through $0, so the marker lands beside the program
    // whatever the working directory is.
    program.setStdout("key|value\n").setStderr("warning\n").setExitCode(7).setExtraShell(
        "echo done > \"$(dirname \"$0\")/marker.txt\"");
    QVERIFY(program.install());
    QProcess process;
    process.start(program.path(), {"scene.mxs"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 7);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("key|value\n"));
    QCOMPARE(process.readAllStandardError(), QByteArray("warning\n"));
    QVERIFY(QFile::exists(dir.filePath("marker.txt")));
}

QTEST_GUILESS_MAIN(TestFakeProgram)
#include "tst_fakeprogram.moc"
