/*
 * Checks the single-instance protocol within one process, from raw bytes to text, from text to a
 * command kind, and from there to the signals of LocalServer. The first tests call the decoder and
 * the parser directly, the dispatch test uses a server object whose thread is not running, and the
 * last three start the thread and talk to it through a real socket. They share one temporary
 * directory, which initTestCase() has to put in place before a server starts. The socket path is
 * therefore the same in each test, and a server must be gone before the next one listens.
 */
#include <QtTest>

#include <QLocalSocket>
#include <QTemporaryDir>

#include "launchercommand.h"
#include "localserver.h"

// Lets the enum travel in a QVariant, which the data tables use for their columns.
Q_DECLARE_METATYPE(LauncherCommand::Kind)

// The command rule of the single-instance socket, and the server thread that applies
// it to what later starts write.
class TestLauncherCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void parse_data();
    void parse();
    void received_data();
    void received();

    void dispatch_data();
    void dispatch();

    void serverDeliversCommands_data();
    void serverDeliversCommands();
    void serverReplacesStaleSocketFile();
    void serverStopsAndLetsGo();

private:
    QString socketPath() const { return m_tmp.filePath(LocalServer::serverName()); }
    QTemporaryDir m_tmp;
};

void TestLauncherCommand::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The socket file lives under TMPDIR; a private one keeps parallel runs apart.
    qputenv("TMPDIR", m_tmp.path().toUtf8());
    // If Qt did not follow the variable, socketPath() would name a file that no server creates,
    // and the waits below would run into their timeouts.
    QCOMPARE(QDir::cleanPath(QDir::tempPath()), QDir::cleanPath(m_tmp.path()));
}

void TestLauncherCommand::parse_data()
{
    // The marker is matched in either case, the name after it exactly. Text that holds the marker
    // without being an exact command is UnknownCommand, while text without the marker is
    // NoCommand, which dispatch() treats differently.
    QTest::addColumn<QString>("text");
    QTest::addColumn<LauncherCommand::Kind>("kind");
    QTest::newRow("showUp") << "CMD:showUp" << LauncherCommand::ShowUp;
    QTest::newRow("exit") << "CMD:exit" << LauncherCommand::Exit;
    QTest::newRow("lower-case marker") << "cmd:showUp" << LauncherCommand::ShowUp;
    QTest::newRow("mixed-case marker") << "Cmd:exit" << LauncherCommand::Exit;
    QTest::newRow("name in other case") << "CMD:showup" << LauncherCommand::UnknownCommand;
    QTest::newRow("name in capitals") << "CMD:EXIT" << LauncherCommand::UnknownCommand;
    QTest::newRow("blank before marker") << " CMD:showUp" << LauncherCommand::UnknownCommand;
    QTest::newRow("blank after marker") << "CMD: exit" << LauncherCommand::UnknownCommand;
    QTest::newRow("trailing blank") << "CMD:showUp " << LauncherCommand::UnknownCommand;
    QTest::newRow("trailing line break") << "CMD:exit\n" << LauncherCommand::UnknownCommand;
    QTest::newRow("two commands in one read") << "CMD:showUpCMD:exit" << LauncherCommand::UnknownCommand;
    QTest::newRow("marker alone") << "CMD:" << LauncherCommand::UnknownCommand;
    QTest::newRow("other name") << "CMD:quit" << LauncherCommand::UnknownCommand;
    // The marker counts wherever it stands, but a command is only recognised when the text begins
    // with it.
    QTest::newRow("marker later in text") << "junkCMD:exit" << LauncherCommand::UnknownCommand;
    QTest::newRow("name alone") << "showUp" << LauncherCommand::NoCommand;
    // Shows that the name is not simply taken from the fifth character on without a look at the
    // marker.
    QTest::newRow("name after four chars, no marker") << "XXXXexit" << LauncherCommand::NoCommand;
    QTest::newRow("other separator") << "CMD;exit" << LauncherCommand::NoCommand;
    QTest::newRow("empty") << "" << LauncherCommand::NoCommand;
}

void TestLauncherCommand::parse()
{
    QFETCH(QString, text);
    QFETCH(LauncherCommand::Kind, kind);
    QCOMPARE(LauncherCommand::parse(text), kind);
}

void TestLauncherCommand::received_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<LauncherCommand::Kind>("kind");
    QTest::newRow("plain") << QByteArray("CMD:exit") << "CMD:exit" << LauncherCommand::Exit;
    // The length is given because a plain literal would end at the first NUL. The 20 bytes are
    // CMD:exit (8), the NUL, CMD:showUp (10) and the literal's closing NUL; only the first 8
    // become text.
    QTest::newRow("cut at NUL") << QByteArray("CMD:exit\0CMD:showUp", 20) << "CMD:exit" << LauncherCommand::Exit;
    QTest::newRow("NUL first") << QByteArray("\0CMD:exit", 9) << "" << LauncherCommand::NoCommand;
    // The byte E9 has to come out as the one character U+00E9, written here as its UTF-8 pair C3
    // A9. Reading the bytes as UTF-8 would give a replacement character instead.
    QTest::newRow("latin-1") << QByteArray("CMD:\xe9xit") << QString::fromUtf8("CMD:\xc3\xa9xit")
                             << LauncherCommand::UnknownCommand;
    QTest::newRow("nothing") << QByteArray() << "" << LauncherCommand::NoCommand;
}

void TestLauncherCommand::received()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(LauncherCommand::Kind, kind);
    const QString decoded = LauncherCommand::textFromBytes(bytes);
    QCOMPARE(decoded, text);
    QCOMPARE(LauncherCommand::parse(decoded), kind);
}

void TestLauncherCommand::dispatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("showUps");
    QTest::addColumn<int>("exits");
    QTest::addColumn<int>("data");
    QTest::newRow("showUp") << "CMD:showUp" << 1 << 0 << 0;
    QTest::newRow("exit") << "cmd:exit" << 0 << 1 << 0;
    // The trailing blank makes this an unknown command, which is dropped without a signal; only
    // text without the marker is handed on as data.
    QTest::newRow("unknown command") << "CMD:exit " << 0 << 0 << 0;
    QTest::newRow("no command") << "hello" << 0 << 0 << 1;
}

void TestLauncherCommand::dispatch()
{
    QFETCH(QString, text);
    QFETCH(int, showUps);
    QFETCH(int, exits);
    QFETCH(int, data);
    LocalServer server; // not started: only the GUI-thread side runs
    QSignalSpy showUpSpy(&server, &LocalServer::showUp);
    QSignalSpy exitSpy(&server, &LocalServer::exitApplication);
    QSignalSpy dataSpy(&server, &LocalServer::dataReceived);
    // Stands in for the server thread, which would emit this signal after a read. Running the
    // event loop next gives a queued delivery its chance before the counts are read.
    emit server.privateDataReceived(text);
    QCoreApplication::processEvents();
    QCOMPARE(showUpSpy.count(), showUps);
    QCOMPARE(exitSpy.count(), exits);
    QCOMPARE(dataSpy.count(), data);
    if (data)
        QCOMPARE(dataSpy.first().first().toString(), text);
}

void TestLauncherCommand::serverDeliversCommands_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("showUp");
    QTest::addColumn<bool>("exit");
    QTest::newRow("showUp") << QByteArray("CMD:showUp") << true << false;
    QTest::newRow("exit") << QByteArray("CMD:exit") << false << true;
    // CMD:showUp is 10 bytes, the NUL 1 and the rest 8, which makes the 19.
    QTest::newRow("junk after NUL") << QByteArray("CMD:showUp\0trailing", 19) << true << false;
}

void TestLauncherCommand::serverDeliversCommands()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, showUp);
    QFETCH(bool, exit);
    LocalServer server;
    QSignalSpy showUpSpy(&server, &LocalServer::showUp);
    QSignalSpy exitSpy(&server, &LocalServer::exitApplication);
    server.start();
    // start() returns before the thread listens, so a connection attempt has to wait for the
    // socket file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 10000);

    // The way a later start talks: write, flush, hold 100 ms, close.
    QLocalSocket client;
    client.connectToServer(LocalServer::serverName());
    QVERIFY(client.waitForConnected(2000));
    client.write(bytes);
    QVERIFY(client.waitForBytesWritten(2000));
    QTest::qWait(100);
    client.close();

    // The signals come from work done in another thread, so the wait keeps the event loop running.
    // The sum ends it on either signal, and the next two lines tell which one it was.
    QTRY_COMPARE_WITH_TIMEOUT(showUpSpy.count() + exitSpy.count(), 1, 10000);
    QCOMPARE(showUpSpy.count(), showUp ? 1 : 0);
    QCOMPARE(exitSpy.count(), exit ? 1 : 0);
    server.stop();
}

void TestLauncherCommand::serverReplacesStaleSocketFile()
{
    // A crashed instance leaves its socket file behind.
    {
        // A plain file is enough, because binding a socket fails on an existing path whatever kind
        // of file is there.
        QFile stale(socketPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
    }
    LocalServer server;
    QSignalSpy exitSpy(&server, &LocalServer::exitApplication);
    server.start();
    QLocalSocket client;
    // The file's existence proves nothing here, as the stale one has the same path, so the
    // connection itself is tried. The macro may evaluate this once more after it has succeeded;
    // abort() makes a repeat possible and leaves a freshly connected client.
    const auto reached = [&client] {
        client.abort();
        client.connectToServer(LocalServer::serverName());
        return client.waitForConnected(100);
    };
    QTRY_VERIFY_WITH_TIMEOUT(reached(), 10000);
    client.write(LauncherCommand::exitBytes());
    QVERIFY(client.waitForBytesWritten(2000));
    QTRY_COMPARE_WITH_TIMEOUT(exitSpy.count(), 1, 10000);

    // Only the same user may reach it.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Only the bits of group and others are compared, and none may be set; the owner's bits are
    // left open.
    QCOMPARE(QFileInfo(socketPath()).permissions() & others, QFile::Permissions());
    server.stop();
}

void TestLauncherCommand::serverStopsAndLetsGo()
{
    // Created with new so that the test picks the moment of destruction, without a call to stop()
    // before it.
    auto *server = new LocalServer;
    server->start();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketPath()), 10000);
    // Destroying the running thread object must join it, not abort the process.
    delete server;
    // Checked without waiting, so the destructor must have ended the thread and removed the file
    // by the time it returns.
    QVERIFY(!QFileInfo::exists(socketPath()));
    QLocalSocket client;
    client.connectToServer(LocalServer::serverName());
    QVERIFY(!client.waitForConnected(200));
}

QTEST_GUILESS_MAIN(TestLauncherCommand)
#include "tst_launchercommand.moc"
