// The log upload for the support: which files go, in which order, what their bodies
// hold (whole or the last lines, read as UTF-8), the settings copy without passwords
// and cipher keys, once per run, and never in the log.

#include <QtTest>

#include "linktestsupport.h"

#include <QTextCodec>

namespace {

// One sendFile message, taken apart; the content still begins with its date line.
struct SentFile
{
    QString name;
    QString content;
};

// Picks the sendFile messages out of everything the link sent and keeps their order, which the
// tests compare. Messages with another action are passed over.
QList<SentFile> sentFiles(const QStringList &texts)
{
    QList<SentFile> files;
    for (const QString &text : texts) {
        const QJsonObject message = parsed(text);
        if (message.value(QStringLiteral("action")).toString() != QLatin1String("sendFile"))
            continue;
        const QJsonObject data = message.value(QStringLiteral("data")).toObject();
        files << SentFile{data.value(QStringLiteral("filename")).toString(), data.value(QStringLiteral("content")).toString()};
    }
    return files;
}

QStringList namesOf(const QList<SentFile> &files)
{
    QStringList names;
    for (const SentFile &file : files)
        names << file.name;
    return names;
}

// The line that precedes the content of each uploaded file. The date is read from the file at the
// time of this call, so the file must still be the one that was uploaded.
QString dateLine(const TestAppFolder &folder, const QString &name)
{
    return QStringLiteral("file date: ") + QFileInfo(folder.filePath(name)).lastModified().toString(Qt::TextDate)
           + QStringLiteral("\r\n");
}

// Returns the content without its date line. The two markers keep "not sent" and "sent without the
// date" apart from an empty body, which is a valid result for a file that cannot be read.
QString bodyOf(const QList<SentFile> &files, const QString &name, const TestAppFolder &folder)
{
    for (const SentFile &file : files) {
        if (file.name == name) {
            const QString date = dateLine(folder, name);
            return file.content.startsWith(date) ? file.content.mid(date.size()) : QStringLiteral("<no date line>");
        }
    }
    return QStringLiteral("<not sent>");
}

// %1 becomes the line number with five digits, so all lines have the same length: lines(2, "n%1",
// "\n") gives "n00000\nn00001\n".
QByteArray lines(int count, const QByteArray &pattern, const QByteArray &end)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUtf8(pattern).arg(i, 5, 10, QLatin1Char('0')).toUtf8() + end;
    return text;
}

// The text expected for the lines from "from" up to but not including "to": 1000 and 6000 give
// 5000 lines, numbered 01000 to 05999.
QString crlfLines(int from, int to, const QString &pattern)
{
    QString text;
    for (int i = from; i < to; ++i)
        text += pattern.arg(i, 5, 10, QLatin1Char('0')) + QStringLiteral("\r\n");
    return text;
}

// The body sent for the one file of that name and content in an application folder.
QString uploadedBody(const QString &name, const QByteArray &content)
{
    LinkSettings f;
    if (!f.folder.writeFile(name, content))
        return QStringLiteral("<not written>");
    CaughtLink<> link(f.settings);
    // Set by hand in place of a login. Otherwise the upload would wait for a login reply and
    // nothing would be sent.
    f.settings.websocketIsLoggedIn = true;
    link.uploadLogFilesSlot();
    return bodyOf(sentFiles(link.texts()), name, f.folder);
}

// Each value that must not be sent contains "secret", so one search finds any that slips through.
// The keys cover the ways an ini file can write them: with the group inside the key, with spaces
// around the equals sign, with a value continued on the next line after a backslash, and with %77
// for the letter w.
const char kSettings[] =
    "[General]\n"
    "UserData\\password=gen-secret-0\n"
    "[Network]\n"
    "proxyHttpUsername=proxyuser\n"
    "proxyHttpPassword=ENC-secret-3\n"
    "proxyFtpPassword = ENC-secret-4\n"
    "serverWss=wss://queue.example\n"
    "[System]\n"
    "cipherKey=00112233445566778899aabbccddeeff-secret-5\n"
    "cipherIv=4455-secret-6\n"
    "CPUType=x86\n"
    "[UserData]\n"
    "username=anna\n"
    "password=ENC-secret-1\n"
    "passwordFiles=ENC-secret-2\\\n"
    "continued-secret-7\n"
    "firstRunDone=true\n"
    "pass%77ord=pct-secret-8\n";

// Passwords keep their key and lose their value, including the continued line. The cipher entries
// disappear as whole lines. Everything else stays as it was, even the space before the equals sign
// in proxyFtpPassword.
const char kSettingsSent[] =
    "[General]\n"
    "UserData\\password=\n"
    "[Network]\n"
    "proxyHttpUsername=proxyuser\n"
    "proxyHttpPassword=\n"
    "proxyFtpPassword =\n"
    "serverWss=wss://queue.example\n"
    "[System]\n"
    "CPUType=x86\n"
    "[UserData]\n"
    "username=anna\n"
    "password=\n"
    "passwordFiles=\n"
    "firstRunDone=true\n"
    "pass%77ord=\n";

} // namespace

class TestLogUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filesInOrderOnce();
    void bodies_data();
    void bodies();
    void settingsCopy_data();
    void settingsCopy();
    void noFiles();
    void askedWhileLoggedOutAllSentAfterLogin();
    void framesStayOutOfTheLog();
};

// The codec is set for the whole process, so it applies to all tests of this class.
void TestLogUpload::initTestCase()
{
    // As under a C locale: a reader that trusts the locale's codec mangles our UTF-8 logs.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
}

// The files are written in another order than they are expected in, so the order has to come from
// the upload itself and not from the folder or the file dates.
void TestLogUpload::filesInOrderOnce()
{
    LinkSettings f;
    const TestAppFolder &folder = f.folder;
    QVERIFY(folder.writeFile(QStringLiteral("version.txt"), "23\n"));
    QVERIFY(folder.writeFile(QStringLiteral("settings.ini"), kSettings));
    QVERIFY(folder.writeFile(QStringLiteral("FtpLogUpError.xml"), "<error/>"));
    QVERIFY(folder.writeFile(QStringLiteral("logFileDownload.log.old"), "older\n"));
    QVERIFY(folder.writeFile(QStringLiteral("plugin.log"), QString::fromUtf8("Größe ü\n").toUtf8()));
    QVERIFY(folder.writeFile(QStringLiteral("logFile.log"), "main log\n"));
    QVERIFY(folder.writeFile(QStringLiteral("unlisted.log"), "not ours to send\n"));
    // Exists but cannot be opened: announced with its date line only.
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("httperror.xml"))));

    CaughtLink<> link(f.settings);
    f.settings.websocketIsLoggedIn = true;
    link.uploadLogFilesSlot();
    const QList<SentFile> files = sentFiles(link.texts());
    // Seven names: unlisted.log is in the folder but not among them, while the unreadable
    // httperror.xml is.
    QCOMPARE(namesOf(files), (QStringList{"logFile.log", "plugin.log", "logFileDownload.log.old", "FtpLogUpError.xml",
                                          "httperror.xml", "settings.ini", "version.txt"}));
    QVERIFY(f.settings.logFilesUploaded);
    QCOMPARE(bodyOf(files, QStringLiteral("plugin.log"), folder), QString::fromUtf8("Größe ü\n"));
    QCOMPARE(bodyOf(files, QStringLiteral("FtpLogUpError.xml"), folder), QStringLiteral("<error/>"));
    // Empty, not "<not sent>": the message went out with the date line alone.
    QCOMPARE(bodyOf(files, QStringLiteral("httperror.xml"), folder), QString());
    QCOMPARE(bodyOf(files, QStringLiteral("settings.ini"), folder), QString::fromLatin1(kSettingsSent));
    // Only the beginning is compared, because the link adds its own lines to this log.
    QVERIFY(bodyOf(files, QStringLiteral("logFile.log"), folder).startsWith(QStringLiteral("main log\n")));
    const QString log = QString::fromUtf8(folder.readFile(PeskSettings::mainLogName()));
    QVERIFY(log.contains(QStringLiteral("upload: ") + folder.filePath(QStringLiteral("version.txt"))));

    // Once per run, whoever asks again.
    link.uploadLogFilesSlot();
    // texts() keeps growing, so an unchanged number means that the second call sent nothing.
    QCOMPARE(sentFiles(link.texts()).size(), files.size());
}

void TestLogUpload::bodies_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("body");

    // 1000 LF lines and 1000 CRLF lines of 10 bytes: exactly 20000 bytes, sent as read.
    const QByteArray exact = lines(1000, "lf%1uu", "\n").replace("uu", "ü") + lines(1000, "cr%1x", "\r\n");
    QCOMPARE(exact.size(), 20000);
    QTest::newRow("20000 bytes: whole, as read") << exact << QString::fromUtf8(exact);
    // A crash's zero-filled tail: the NUL and what follows it are sent too.
    QByteArray zeros = exact;
    // The LF lines fill the first 10000 bytes, so the four NUL bytes overwrite "cr00" at the start
    // of the first CRLF line.
    zeros.replace(10000, 4, QByteArray(4, '\0'));
    // The size is passed because fromUtf8() would otherwise stop at the first NUL.
    QTest::newRow("20000 bytes with NUL bytes: whole")
        << zeros << QString::fromUtf8(zeros.constData(), zeros.size());
    // One byte more: line by line, every line ending in CRLF.
    QString lineByLine;
    // Splitting at LF leaves a CR at the end of the CRLF lines. It is cut off before CRLF is
    // added, or these lines would end in CR CR LF. The final "x" has no line end in the file but
    // gets one here.
    for (const QString &line : QString::fromUtf8(exact + "x").split(QLatin1Char('\n')))
        lineByLine += (line.endsWith(QLatin1Char('\r')) ? line.left(line.size() - 1) : line) + QStringLiteral("\r\n");
    QTest::newRow("20001 bytes: its lines in CRLF") << QByteArray(exact + "x") << lineByLine;
    // 4000 lines of 8 bytes: large, but fewer than 5000 lines, so all of them.
    QTest::newRow("4000 lines, 32000 bytes: all lines")
        << lines(4000, "n%1", "\n") << crlfLines(0, 4000, QStringLiteral("n%1"));
    QTest::newRow("6000 lines: the last 5000")
        << lines(6000, "größe %1", "\n") << crlfLines(1000, 6000, QString::fromUtf8("größe %1"));
}

void TestLogUpload::bodies()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, body);
    QCOMPARE(uploadedBody(QStringLiteral("logFileUpload.log"), file), body);
}

void TestLogUpload::settingsCopy_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("sent");
    QTest::newRow("LF") << QByteArray(kSettings) << QString::fromLatin1(kSettingsSent);
    QTest::newRow("CRLF") << QByteArray(kSettings).replace("\n", "\r\n")
                          << QString::fromLatin1(kSettingsSent).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // The missing line end is not added.
    QTest::newRow("last line without line end") << QByteArray("[UserData]\nusername=anna\npassword=ENC-secret-1")
                                                << "[UserData]\nusername=anna\npassword=";
    // Large: the tail is taken after the cleaning, so the password keeps its group.
    QByteArray large = "[UserData]\n" + lines(5999, "key%1=value", "\n") + "password=ENC-secret-9\n";
    // Piece 0 is the header, so piece 1001 is key01000 and piece 6000, the last one taken, is the
    // password line. The empty piece after the final LF is left out.
    QStringList tail = QString::fromUtf8(large).split(QLatin1Char('\n')).mid(1001, 5000);
    tail.last() = QStringLiteral("password=");
    QTest::newRow("larger than 20000 bytes, header long gone") << large << tail.join(QStringLiteral("\r\n")) + "\r\n";
    // The whole key and its group decide: a longer key in [UserData] and the same key in another
    // group both keep their values.
    QTest::newRow("keys that only look alike") << QByteArray("[UserData]\npasswordHint=kept\n[Other]\npassword=kept\n")
                                               << "[UserData]\npasswordHint=kept\n[Other]\npassword=kept\n";
}

void TestLogUpload::settingsCopy()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, sent);
    const QString body = uploadedBody(QStringLiteral("settings.ini"), ini);
    QCOMPARE(body, sent);
    // Holds independently of the expected text, so a mistake in a row's own expectation cannot
    // hide a password.
    QVERIFY(!body.contains(QStringLiteral("secret")));
}

// An upload with nothing to send still counts as done for this run.
void TestLogUpload::noFiles()
{
    LinkSettings f;
    CaughtLink<> link(f.settings);
    f.settings.websocketIsLoggedIn = true;
    link.uploadLogFilesSlot();
    QVERIFY(sentFiles(link.texts()).isEmpty());
    QVERIFY(f.settings.logFilesUploaded);
}

// The transport keeps one message while not logged in: five files asked for then must
// not shrink to the last one, nor count as sent before they are.
void TestLogUpload::askedWhileLoggedOutAllSentAfterLogin()
{
    {
        // In a block of its own, so that this link and its settings are gone before the second
        // part begins.
        LinkSettings f;
        for (const char *name : {"logFile.log", "plugin.log", "logFileUpload.log", "settings.ini", "version.txt"})
            QVERIFY(f.folder.writeFile(QString::fromLatin1(name), "line\n"));
        CaughtLink<> link(f.settings);
        link.uploadLogFilesSlot();
        // Asking twice before the login must still give one upload, as the five names below show.
        link.uploadLogFilesSlot();
        QVERIFY(sentFiles(link.texts()).isEmpty());
        // The flag may only be set when the files go out. Set now, it would stop the upload after
        // the login.
        QVERIFY(!f.settings.logFilesUploaded);

        // The accepted login itself starts the upload; nobody asks again.
        link.parseJsonMessageSlot(compact(TestQueueServer::loginReply()));
        QVERIFY(f.settings.websocketIsLoggedIn);
        QCOMPARE(namesOf(sentFiles(link.texts())),
                 (QStringList{"logFile.log", "plugin.log", "logFileUpload.log", "settings.ini", "version.txt"}));
        QVERIFY(f.settings.logFilesUploaded);
        link.parseJsonMessageSlot(compact(TestQueueServer::loginReply()));
        // Still five after another login reply: the waiting request was used up by the first.
        QCOMPARE(sentFiles(link.texts()).size(), 5);
    }

    // Asked for in one account's session, not sent in another's.
    LinkSettings g;
    QVERIFY(g.folder.writeFile(QStringLiteral("logFile.log"), "line\n"));
    CaughtLink<> other(g.settings);
    other.uploadLogFilesSlot();
    // A new login drops the upload that was waiting. The flag stays false, so the new session has
    // not used up its upload.
    other.loginSlot(QStringLiteral("bob"), QStringLiteral("pw"));
    other.parseJsonMessageSlot(compact(TestQueueServer::loginReply()));
    QVERIFY(sentFiles(other.texts()).isEmpty());
    QVERIFY(!g.settings.logFilesUploaded);
}

// Uses a real link and server, so that the requests take the full way through the link, including
// what it writes to its log.
void TestLogUpload::framesStayOutOfTheLog()
{
    TestCertificates certificates;
    QVERIFY2(certificates.make(), qPrintable(certificates.errorString()));
    TestQueueServer server;
    QVERIFY2(server.listen(certificates), qPrintable(server.errorString()));
    server.reply(QStringLiteral("login"), TestQueueServer::loginReply());
    LinkSettings f;
    useQueueServer(f.settings, server, certificates);
    // The markers stand only in the file contents, so finding one in the main log would mean that
    // a body was logged.
    QVERIFY(f.folder.writeFile(QStringLiteral("logFileDownload.log"), "download BODY-MARKER-1\n"));
    QVERIFY(f.folder.writeFile(QStringLiteral("settings.ini"), "[Network]\nserverWss=BODY-MARKER-2\n"));

    VaneLink link(serverTimings());
    link.setPeskSettings(&f.settings);
    link.loginSlot(QStringLiteral("anna"), QStringLiteral("pw-Secret-1"));
    QVERIFY(server.waitForFrame(QStringLiteral("login")));
    // The server has seen the login before the link has handled the reply, so wait for the flag as
    // well.
    QTRY_VERIFY(f.settings.websocketIsLoggedIn);

    link.uploadLogFilesSlot();
    // The main log, the download log and the settings copy.
    QVERIFY(server.waitForFrame(QStringLiteral("sendFile"), 3));
    QStringList contents;
    for (const TestQueueServer::Frame &frame : server.frames(QStringLiteral("sendFile")))
        contents << frame.data().value(QStringLiteral("content")).toString();
    // First make sure that both contents really were sent; otherwise their absence from the log
    // would prove nothing.
    QVERIFY(contents.join(QString()).contains(QStringLiteral("BODY-MARKER-1")));
    QVERIFY(contents.join(QString()).contains(QStringLiteral("BODY-MARKER-2")));
    const QByteArray log = f.folder.readFile(PeskSettings::mainLogName());
    // The request is logged by its name, so the log was in use while the files went out.
    QVERIFY(log.contains("makeRequest: sendFile"));
    QVERIFY(!log.contains("BODY-MARKER"));
}

QTEST_MAIN(TestLogUpload)
#include "tst_logupload.moc"
