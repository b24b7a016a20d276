#include <QtTest>

#include "debugcapture.h"
#include "base/logfilewriter.h"
#include "pesksettings.h"
#include "testappfolder.h"

namespace {

QStringList logLines(const TestAppFolder &folder, const QString &name = "logFile.log")
{
    const QString text = QString::fromUtf8(folder.readFile(name));
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestLogFileWriter : public QObject
{
    Q_OBJECT
private slots:
    void lineFormat();
    void levelThreshold_data();
    void levelThreshold();
    void nothingOnceExiting();
    void reopenedAfterEvery101Lines();
    void unopenableFileRetried();
    void followsApplicationFolder();
    void rotation_data();
    void rotation();
    void rotationStartsNewMainLog();
};

void TestLogFileWriter::lineFormat()
{
    TestAppFolder folder;
    PeskSettings s;
    const QDateTime before = QDateTime::currentDateTime();
    s.writeToLog(QString::fromUtf8("1702 login: J\xC3\xBCrgen"), 0);
    const QDateTime after = QDateTime::currentDateTime();

    const QByteArray raw = folder.readFile("logFile.log");
    QVERIFY(raw.endsWith('\n'));
    QVERIFY(!raw.contains('\r'));
    QVERIFY(raw.contains("J\xC3\xBCrgen")); // UTF-8 on disk
    const QStringList lines = logLines(folder);
    QCOMPARE(lines.size(), 1);
    const QRegularExpression format("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}): (.*)$");
    const QRegularExpressionMatch m = format.match(lines.first());
    QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(m.captured(2), QString::fromUtf8("1702 login: J\xC3\xBCrgen"));
    const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss:zzz");
    QVERIFY(stamp.isValid());
    QVERIFY(stamp >= before.addMSecs(-1) && stamp <= after.addMSecs(1));
}

void TestLogFileWriter::levelThreshold_data()
{
    QTest::addColumn<int>("logLevel");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    QTest::newRow("2: level 0") << 2 << 0 << true;
    QTest::newRow("2: level 1") << 2 << 1 << true;
    QTest::newRow("2: level 2") << 2 << 2 << false;
    QTest::newRow("2: level 3") << 2 << 3 << false;
    QTest::newRow("0: level 0") << 0 << 0 << false;
    QTest::newRow("4: level 3") << 4 << 3 << true;
}

void TestLogFileWriter::levelThreshold()
{
    QFETCH(int, logLevel);
    QFETCH(int, level);
    QFETCH(bool, written);
    TestAppFolder folder;
    PeskSettings s;
    s.logLevel = logLevel;
    QStringList debug;
    {
        DebugCapture capture;
        s.writeToLog("the message", level);
        debug = capture.lines();
    }
    QCOMPARE(folder.readFile("logFile.log").contains("the message"), written);
    QCOMPARE(debug.join('\n').contains("the message"), written); // the debug copy follows the file
}

void TestLogFileWriter::nothingOnceExiting()
{
    TestAppFolder folder;
    PeskSettings s;
    s.exitingApplication = true;
    QStringList debug;
    {
        DebugCapture capture;
        s.writeToLog("late line", 0);
        debug = capture.lines();
    }
    QVERIFY(debug.isEmpty());
    QVERIFY(!QFile::exists(folder.filePath("logFile.log")));
}

// The 101st line closes the file; the 102nd opens it again by name. Moving the file
// aside shows which lines went through the old handle and which through a new one.
void TestLogFileWriter::reopenedAfterEvery101Lines()
{
    TestAppFolder folder;
    PeskSettings s;
    for (int i = 1; i <= 100; ++i)
        s.writeToLog(QStringLiteral("line %1").arg(i), 0);
    QVERIFY(QFile::rename(folder.filePath("logFile.log"), folder.filePath("moved.log")));

    s.writeToLog("line 101", 0); // still through the open handle
    QVERIFY(!QFile::exists(folder.filePath("logFile.log")));
    s.writeToLog("line 102", 0); // the file was closed after 101: opened anew

    const QStringList moved = logLines(folder, "moved.log");
    QCOMPARE(moved.size(), 101);
    QVERIFY(moved.last().endsWith(": line 101"));
    const QStringList fresh = logLines(folder);
    QCOMPARE(fresh.size(), 1);
    QVERIFY(fresh.first().endsWith(": line 102"));

    // And again 101 lines later.
    for (int i = 103; i <= 202; ++i)
        s.writeToLog(QStringLiteral("line %1").arg(i), 0);
    QVERIFY(QFile::rename(folder.filePath("logFile.log"), folder.filePath("moved2.log")));
    s.writeToLog("line 203", 0);
    QCOMPARE(logLines(folder, "moved2.log").size(), 101);
    QCOMPARE(logLines(folder).size(), 1);

    // The writer class counts the same way.
    LogFileWriter writer("other.log");
    for (int i = 0; i < 100; ++i)
        QVERIFY(writer.writeLine("x"));
    QCOMPARE(writer.flushCounter(), 100);
    QVERIFY(writer.isOpen());
    QVERIFY(writer.writeLine("x"));
    QCOMPARE(writer.flushCounter(), 0);
    QVERIFY(!writer.isOpen());
}

void TestLogFileWriter::unopenableFileRetried()
{
    TestAppFolder folder;
    // A folder in place of the log cannot be opened, not even by root.
    QVERIFY(QDir().mkpath(folder.filePath("logFile.log")));
    PeskSettings s;
    QStringList debug;
    {
        DebugCapture capture;
        s.writeToLog("lost line", 0);
        debug = capture.lines();
    }
    QVERIFY2(debug.join('\n').contains("lost line"), qPrintable(debug.join('\n')));
    QVERIFY(debug.contains("Could not open logFile"));

    QVERIFY(QDir(folder.filePath("logFile.log")).removeRecursively());
    s.writeToLog("kept line", 0);
    const QStringList lines = logLines(folder);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(": kept line"));
}

void TestLogFileWriter::followsApplicationFolder()
{
    TestAppFolder first;
    PeskSettings s;
    s.writeToLog("into first", 0);
    {
        TestAppFolder second;
        s.writeToLog("into second", 0);
        QCOMPARE(logLines(second).size(), 1);
    }
    s.writeToLog("first again", 0);
    const QStringList lines = logLines(first);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(": into first"));
    QVERIFY(lines.at(1).endsWith(": first again"));
}

void TestLogFileWriter::rotation_data()
{
    QTest::addColumn<QStringList>("before"); // files present, each holding its own name
    QTest::addColumn<QStringList>("after");  // "<file>=<content>" afterwards; no other log file exists

    QTest::newRow("only the log") << QStringList{"logFile.log"} << QStringList{"logFile.log.old=logFile.log"};
    QTest::newRow("all generations of all three")
        << QStringList{"logFile.log", "logFile.log.old", "logFile.log.old.2",
                       "logFileDownload.log", "logFileDownload.log.old", "logFileDownload.log.old.2",
                       "logFileUpload.log", "logFileUpload.log.old", "logFileUpload.log.old.2"}
        << QStringList{"logFile.log.old=logFile.log", "logFile.log.old.2=logFile.log.old",
                       "logFileDownload.log.old=logFileDownload.log",
                       "logFileDownload.log.old.2=logFileDownload.log.old",
                       "logFileUpload.log.old=logFileUpload.log", "logFileUpload.log.old.2=logFileUpload.log.old"};
    QTest::newRow("only an old generation")
        << QStringList{"logFileUpload.log.old"} << QStringList{"logFileUpload.log.old.2=logFileUpload.log.old"};
    QTest::newRow("gap in the middle")
        << QStringList{"logFileDownload.log", "logFileDownload.log.old.2"}
        << QStringList{"logFileDownload.log.old=logFileDownload.log"};
    QTest::newRow("nothing") << QStringList{} << QStringList{};
}

void TestLogFileWriter::rotation()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    TestAppFolder folder;
    for (const QString &name : before)
        QVERIFY(folder.writeFile(name, name.toUtf8()));
    QVERIFY(folder.writeFile("plugin.log", "untouched"));

    PeskSettings::rotateLogFile();

    QStringList expectedNames;
    for (const QString &entry : after) {
        const QString name = entry.section('=', 0, 0);
        expectedNames << name;
        QCOMPARE(QString::fromUtf8(folder.readFile(name)), entry.section('=', 1));
    }
    QStringList present = QDir(folder.path()).entryList({"logFile*"}, QDir::Files);
    present.sort();
    expectedNames.sort();
    QCOMPARE(present, expectedNames);
    QCOMPARE(folder.readFile("plugin.log"), QByteArray("untouched"));
}

// The loader rotates after the settings store has logged already; the open log of this
// library must not keep writing into the file that became ".old".
void TestLogFileWriter::rotationStartsNewMainLog()
{
    TestAppFolder folder;
    PeskSettings s;
    s.writeToLog("before rotation", 0);
    PeskSettings::rotateLogFile();
    s.writeToLog("after rotation", 0);

    const QStringList old = logLines(folder, "logFile.log.old");
    QCOMPARE(old.size(), 1);
    QVERIFY(old.first().endsWith(": before rotation"));
    const QStringList current = logLines(folder);
    QCOMPARE(current.size(), 1);
    QVERIFY(current.first().endsWith(": after rotation"));
}

QTEST_GUILESS_MAIN(TestLogFileWriter)
#include "tst_logfilewriter.moc"
