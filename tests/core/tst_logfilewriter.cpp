#include <QtTest>

#include <QLibrary>

#include "debugcapture.h"
#include "base/logfilewriter.h"
#include "base/logqueue.h"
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

// Handles of this process open on the file (Linux: the links in /proc/self/fd), once
// the lines logged so far are written.
int openHandlesOn(const QString &path)
{
    LogQueue::flush();
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QFileInfoList links =
        QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links) {
        if (!target.isEmpty() && link.symLinkTarget() == target)
            ++count;
    }
    return count;
}

// The core linked into PeskSecondCore: another plug-in's copy in this process.
class SecondCore
{
public:
    SecondCore()
        : m_library(QStringLiteral(PESK_SECOND_CORE))
    {
        m_save = reinterpret_cast<Save>(m_library.resolve("peskSecondCoreSave"));
        m_log = reinterpret_cast<Log>(m_library.resolve("peskSecondCoreLog"));
        m_setLogBound = reinterpret_cast<SetLogBound>(m_library.resolve("peskSecondCoreSetLogBound"));
    }
    bool isLoaded() const { return m_save && m_log && m_setLogBound; }
    void setLogBound(qint64 bytes) const { m_setLogBound(bytes); }
    QString errorString() const { return m_library.errorString(); }
    void save(PeskSettings &settings) const { m_save(&settings); }
    void log(PeskSettings &settings, const char *message) const { m_log(&settings, message, 0); }

private:
    using Save = void (*)(PeskSettings *);
    using Log = void (*)(PeskSettings *, const char *, int);
    using SetLogBound = void (*)(qint64);
    QLibrary m_library;
    Save m_save = nullptr;
    Log m_log = nullptr;
    SetLogBound m_setLogBound = nullptr;
};

} // namespace

class TestLogFileWriter : public QObject
{
    Q_OBJECT
private slots:
    void lineFormat();
    void stampOfAnInstant();
    void levelThreshold_data();
    void levelThreshold();
    void nothingOnceExiting();
    void reopenedAfterEvery101Lines();
    void unopenableFileRetried();
    void followsApplicationFolder();
    void rotation_data();
    void rotation();
    void rotationStartsNewMainLog();
    void rotationFollowedByEveryCopyOfTheCore();
    void rotatesOncePastItsBoundWhileRunning();
    void controlCharactersEscaped_data();
    void controlCharactersEscaped();
    void linesWrittenOffTheLoggingThread();
    void queuedLinesWrittenAtTheExit_data();
    void queuedLinesWrittenAtTheExit();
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

// A line made later (on the log's thread) carries the instant it was logged at, also for
// instants that go back and forth across seconds.
void TestLogFileWriter::stampOfAnInstant()
{
    const qint64 base = QDateTime(QDate(2026, 12, 28), QTime(5, 59, 59)).toMSecsSinceEpoch();
    for (const qint64 offset : {qint64(0), qint64(999), qint64(1000), qint64(0), qint64(1), qint64(61001), qint64(-1),
                                qint64(86400000), qint64(999)}) {
        const qint64 instant = base + offset;
        const QString expected = QDateTime::fromMSecsSinceEpoch(instant).toString("yyyy-MM-dd HH:mm:ss:zzz")
            + QStringLiteral(": message");
        QCOMPARE(LogFileWriter::formatLine(instant, QStringLiteral("message")), expected);
    }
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

// The 101st line closes the file; the 102nd opens it again by name. The process's
// handles on the log show when the file is held open.
void TestLogFileWriter::reopenedAfterEvery101Lines()
{
#ifndef Q_OS_LINUX
    QSKIP("open handles are read from /proc/self/fd");
#endif
    TestAppFolder folder;
    const QString log = folder.filePath("logFile.log");
    PeskSettings s;
    for (int i = 1; i <= 100; ++i)
        s.writeToLog(QStringLiteral("line %1").arg(i), 0);
    QCOMPARE(openHandlesOn(log), 1);
    s.writeToLog("line 101", 0); // closes the file after writing
    QCOMPARE(openHandlesOn(log), 0);
    s.writeToLog("line 102", 0); // opened anew
    QCOMPARE(openHandlesOn(log), 1);

    // And again 101 lines later.
    for (int i = 103; i <= 201; ++i)
        s.writeToLog(QStringLiteral("line %1").arg(i), 0);
    QCOMPARE(openHandlesOn(log), 1);
    s.writeToLog("line 202", 0);
    QCOMPARE(openHandlesOn(log), 0);
    s.writeToLog("line 203", 0);
    QCOMPARE(openHandlesOn(log), 1);

    const QStringList lines = logLines(folder);
    QCOMPARE(lines.size(), 203);
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).endsWith(QStringLiteral(": line %1").arg(i + 1)), qPrintable(lines.at(i)));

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

// The loader rotates with its own core; a plug-in whose core had its log open already
// must follow, or its lines go on into "logFile.log.old" (and ".old.2" after the next
// start). Here the second core writes at save time: the failed save's log line.
void TestLogFileWriter::rotationFollowedByEveryCopyOfTheCore()
{
    SecondCore second;
    QVERIFY2(second.isLoaded(), qPrintable(second.errorString()));
    TestAppFolder folder;
    QVERIFY(QDir().mkpath(folder.filePath("settings.ini"))); // every save fails and says so
    const QString saveFailed = QStringLiteral(": 301 could not write ") + PeskSettings::settingsFilePath();
    PeskSettings s;

    second.save(s);
    s.writeToLog("first core before", 0);
    PeskSettings::rotateLogFile(); // closes the first core's writer only
    second.save(s);
    s.writeToLog("first core after", 0);
    second.log(s, "second core after");

    QStringList old = logLines(folder, "logFile.log.old");
    QCOMPARE(old.size(), 2);
    QVERIFY2(old.at(0).endsWith(saveFailed), qPrintable(old.at(0)));
    QVERIFY(old.at(1).endsWith(": first core before"));
    QStringList current = logLines(folder);
    QCOMPARE(current.size(), 3);
    QVERIFY2(current.at(0).endsWith(saveFailed), qPrintable(current.at(0)));
    QVERIFY(current.at(1).endsWith(": first core after"));
    QVERIFY(current.at(2).endsWith(": second core after"));

    // The next start: each generation moves on whole.
    PeskSettings::rotateLogFile();
    second.log(s, "second core, next start");
    QCOMPARE(logLines(folder, "logFile.log.old.2"), old);
    QCOMPARE(logLines(folder, "logFile.log.old"), current);
    current = logLines(folder);
    QCOMPARE(current.size(), 1);
    QVERIFY(current.first().endsWith(": second core, next start"));
}

// A client that runs for weeks: each log moves aside as at start once past its bound,
// whichever copy of the core wrote the line that passed it, and the other copy follows.
void TestLogFileWriter::rotatesOncePastItsBoundWhileRunning()
{
    SecondCore second;
    QVERIFY2(second.isLoaded(), qPrintable(second.errorString()));
    TestAppFolder folder;
    const qint64 bound = 4000;
    const qint64 before = LogFileWriter::rotationBound();
    LogFileWriter::setRotationBound(bound);
    second.setLogBound(bound);
    auto restore = qScopeGuard([&] {
        LogFileWriter::setRotationBound(before);
        second.setLogBound(before);
    });
    PeskSettings s;
    LogFileWriter upload("logFileUpload.log");

    // About 70 bytes a line: the first bound passes after some 57 lines.
    const QString filler(40, QLatin1Char('x'));
    int firstRotationAt = -1;
    for (int i = 0; i < 400; ++i) {
        if (i % 2 == 0)
            s.writeToLog(QStringLiteral("first %1 ").arg(i, 3, 10, QLatin1Char('0')) + filler, 0);
        else
            second.log(s, qPrintable(QStringLiteral("second %1 ").arg(i, 3, 10, QLatin1Char('0')) + filler));
        QVERIFY(upload.writeLine(QStringLiteral("upload %1 ").arg(i) + filler));
        LogQueue::flush();
        if (firstRotationAt < 0 && QFileInfo::exists(folder.filePath("logFile.log.old")))
            firstRotationAt = i;
        for (const QString &name : {QStringLiteral("logFile.log"), QStringLiteral("logFileUpload.log")})
            QVERIFY2(QFileInfo(folder.filePath(name)).size() <= bound, qPrintable(name));
    }
    QVERIFY2(firstRotationAt > 40 && firstRotationAt < 70, qPrintable(QString::number(firstRotationAt)));

    // Three generations at most, nothing lost inside them: the newest file and its
    // predecessor hold consecutive lines of both cores.
    QVERIFY(!QFileInfo::exists(folder.filePath("logFile.log.old.3")));
    const QStringList old = logLines(folder, "logFile.log.old");
    const QStringList current = logLines(folder);
    QVERIFY(!old.isEmpty());
    QVERIFY(!current.isEmpty());
    const QStringList both = old + current;
    for (int i = 1; i < both.size(); ++i) {
        const int previous = both.at(i - 1).section(' ', 3, 3).toInt();
        QCOMPARE(both.at(i).section(' ', 3, 3).toInt(), previous + 1);
    }
    QVERIFY(current.last().contains(QStringLiteral("second 399 ")));
    QVERIFY(logLines(folder, "logFileUpload.log").last().startsWith(QStringLiteral("upload 399 ")));
    QVERIFY(QFileInfo::exists(folder.filePath("logFileUpload.log.old.2")));
}

void TestLogFileWriter::controlCharactersEscaped_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written"); // the message as it stands in the file
    QTest::newRow("forged line") << QStringLiteral("state A\n2021-05-03 09:05:03:042: 0 login ok")
                                 << QStringLiteral("state A\\n2021-05-03 09:05:03:042: 0 login ok");
    QTest::newRow("carriage return") << QStringLiteral("a\rb\r\n") << QStringLiteral("a\\rb\\r\\n");
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << QStringLiteral("a\\x00b");
    QTest::newRow("terminal escape") << QStringLiteral("\x1b[2J\x1b]0;title\x07")
                                     << QStringLiteral("\\x1b[2J\\x1b]0;title\\x07");
    QTest::newRow("DEL and C1 controls") << QStringLiteral("a\x7f b\u0085 c\u009b")
                                         << QStringLiteral("a\\x7f b\\x85 c\\x9b");
    QTest::newRow("Unicode line separators") << QStringLiteral("a\u2028b\u2029c")
                                             << QStringLiteral("a\\u2028b\\u2029c");
    QTest::newRow("tab stays") << QStringLiteral("a\tb") << QStringLiteral("a\tb");
    QTest::newRow("text and backslashes unchanged")
        << QStringLiteral("C:\\jobs\\n1 J\u00fcrgen \u20ac") << QStringLiteral("C:\\jobs\\n1 J\u00fcrgen \u20ac");
}

void TestLogFileWriter::controlCharactersEscaped()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    TestAppFolder folder;
    PeskSettings s;
    s.writeToLog(message, 0);
    LogFileWriter other("logFileUpload.log"); // every log file, not only the main one
    QVERIFY(other.writeLine(LogFileWriter::formatLine(message)));
    other.close();

    for (const QString &name : {QStringLiteral("logFile.log"), QStringLiteral("logFileUpload.log")}) {
        const QByteArray raw = folder.readFile(name);
        QVERIFY(raw.endsWith('\n'));
        const QStringList lines = logLines(folder, name);
        QCOMPARE(lines.size(), 1);
        const QRegularExpression format("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}: (.*)$");
        const QRegularExpressionMatch m = format.match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(m.captured(1), written);
    }
}

namespace {
QMutex g_threadsLock;
QList<QThread *> g_lineThreads;
void recordThread(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (text.contains(QLatin1String("burst ")) || text.contains(QLatin1String("Could not open logFile"))) {
        QMutexLocker guard(&g_threadsLock);
        g_lineThreads << QThread::currentThread();
    }
}
} // namespace

// The thread that logs neither writes the file nor the debug copy: both come from the
// log's own thread, in order, each line once, a failure to open the file included.
void TestLogFileWriter::linesWrittenOffTheLoggingThread()
{
    TestAppFolder folder;
    PeskSettings s;
    g_lineThreads.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordThread);
    for (int i = 0; i < 1000; ++i)
        s.writeToLog(QStringLiteral("burst %1").arg(i), 0);
    LogQueue::flush();
    {
        TestAppFolder blocked; // its log cannot be opened: a folder stands there
        QVERIFY(QDir().mkpath(blocked.filePath("logFile.log")));
        s.writeToLog("burst lost", 0);
        LogQueue::flush();
    }
    qInstallMessageHandler(previous);

    QCOMPARE(g_lineThreads.size(), 1002);
    for (QThread *thread : qAsConst(g_lineThreads)) {
        QVERIFY(thread != QThread::currentThread());
        QCOMPARE(thread, g_lineThreads.first());
    }
    const QStringList lines = logLines(folder);
    QCOMPARE(lines.size(), 1000);
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).endsWith(QStringLiteral(": burst %1").arg(i)), qPrintable(lines.at(i)));
}

// A process that logs a burst and ends at once finds every line in its log.
void TestLogFileWriter::queuedLinesWrittenAtTheExit_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("count");
    QTest::newRow("returns from main") << "return" << 3000;
    QTest::newRow("exit()") << "exit" << 3000;
    // The thread is still writing, with its copy on the debug output, while the
    // application object and Qt's statics go.
    QTest::newRow("returns from main mid-burst") << "return" << 30000;
    QTest::newRow("exit() mid-burst") << "exit" << 30000;
}

void TestLogFileWriter::queuedLinesWrittenAtTheExit()
{
    QFETCH(QString, how);
    QFETCH(int, count);
    TestAppFolder folder;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(PESK_LOG_EXIT), {QString::number(count), how});
    QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines = logLines(folder);
    QCOMPARE(lines.size(), count);
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).endsWith(QStringLiteral(": exit line %1").arg(i)), qPrintable(lines.at(i)));
}

QTEST_GUILESS_MAIN(TestLogFileWriter)
#include "tst_logfilewriter.moc"
