// Addresses handed to libcurl: no credentials in them, names encoded so that they stay
// names, and paths that would end an FTP command refused.

#include <QtTest>

#include "transfer/remoteurl.h"

// Compares the addresses that RemoteUrl builds from a TransferServer and a path with the exact
// bytes expected, without opening a connection. Each data method fills a table, and Qt Test runs
// the test of the matching name once per row. In the table for file() an empty url stands for a
// refusal, so one test body covers both the addresses that are built and the inputs that are
// turned down.
class TestRemoteUrl : public QObject
{
    Q_OBJECT
private slots:
    void file_data();
    void file();
    void root_data();
    void root();
};

void TestRemoteUrl::file_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("url");
    // The protocol travels as an int, a type Qt's meta-type system knows already; the tests cast
    // it back.
    const int ftp = int(TransferProtocol::Ftp);
    const int sftp = int(TransferProtocol::Sftp);
    const int https = int(TransferProtocol::Https);
    // Port 0 means the protocol's usual one: 21 here, 22 for SFTP and 443 for HTTPS further down.
    QTest::newRow("ftp relative") << ftp << "files.example" << 0 << "user/job/a.max"
                                  << QByteArray("ftp://files.example:21/user/job/a.max");
    // In an FTP address the first slash only separates host and path, so an absolute path has to
    // carry its own slash as %2F.
    QTest::newRow("ftp absolute") << ftp << "files.example" << 2121 << "/srv/a.max"
                                  << QByteArray("ftp://files.example:2121/%2Fsrv/a.max");
    // libcurl reads /~/ as the login's home folder; without it "job/a.max" would be looked up from
    // the root.
    QTest::newRow("sftp relative: below home") << sftp << "files.example" << 0 << "job/a.max"
                                               << QByteArray("sftp://files.example:22/~/job/a.max");
    QTest::newRow("sftp absolute") << sftp << "files.example" << 2222 << "/data/a.max"
                                   << QByteArray("sftp://files.example:2222/data/a.max");
    // Left as they are, "#" would begin a fragment and "?" a query, and the name would be cut
    // there.
    QTest::newRow("names that look like address parts") << ftp << "h" << 21 << "a #1/b?c=d/100%.tif"
        << QByteArray("ftp://h:21/a%20%231/b%3Fc%3Dd/100%25.tif");
    // A relative path is put below basePath, while the absolute one in the next row leaves
    // basePath out.
    QTest::newRow("https: below the server's folder, every segment encoded, \"/\" kept")
        << https << "h" << 0 << "output/shot 1/#2 take/50% grey/a b.exr"
        << QByteArray("https://h:443/filetransfers/output/shot%201/%232%20take/50%25%20grey/a%20b.exr");
    QTest::newRow("https absolute") << https << "h" << 8443 << "/quilmpeskupdate/maya.zip"
                                    << QByteArray("https://h:8443/quilmpeskupdate/maya.zip");
    QTest::newRow("utf-8 name") << ftp << "h" << 21 << QString::fromUtf8("tex/h\xc3\xa4user.jpg")
                                << QByteArray("ftp://h:21/tex/h%C3%A4user.jpg");
    QTest::newRow("at sign stays in the path") << ftp << "h" << 21 << "me@home/x"
                                               << QByteArray("ftp://h:21/me%40home/x");
    QTest::newRow("ipv6") << sftp << "::1" << 2222 << "x" << QByteArray("sftp://[::1]:2222/~/x");
    QTest::newRow("ipv6 in brackets") << ftp << "[::1]" << 21 << "x" << QByteArray("ftp://[::1]:21/x");
    // A line break ends an FTP command, so this name would bring a second one, "DELE b", along
    // with it.
    QTest::newRow("line break") << ftp << "h" << 21 << "a\r\nDELE b" << QByteArray();
    QTest::newRow("nul") << ftp << "h" << 21 << QString("a") + QChar(0) + "b" << QByteArray();
    QTest::newRow("tab") << ftp << "h" << 21 << "a\tb" << QByteArray();
    QTest::newRow("empty path") << ftp << "h" << 21 << "" << QByteArray();
    QTest::newRow("folder, not a file") << ftp << "h" << 21 << "a/" << QByteArray();
    QTest::newRow("no host") << ftp << "" << 21 << "a" << QByteArray();
    QTest::newRow("credentials in the host") << ftp << "user:pw@h" << 21 << "a" << QByteArray();
    QTest::newRow("path in the host") << ftp << "h/x" << 21 << "a" << QByteArray();
    // Colons in a host are accepted only as part of an IPv6 address; a port belongs in its own
    // field.
    QTest::newRow("colon without ipv6") << ftp << "h:2121" << 21 << "a" << QByteArray();
    QTest::newRow("space in the host") << ftp << "h x" << 21 << "a" << QByteArray();
}

void TestRemoteUrl::file()
{
    QFETCH(int, protocol);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, path);
    QFETCH(QByteArray, url);
    TransferServer server;
    server.protocol = TransferProtocol(protocol);
    server.host = host;
    server.port = port;
    server.user = QStringLiteral("arnold");
    server.password = QStringLiteral("s3cret");
    server.basePath = QStringLiteral("/filetransfers/"); // HTTPS only
    QString error;
    const QByteArray built = RemoteUrl::file(server, path, &error);
    QCOMPARE(built, url);
    // Holds in both directions: a refusal gives a reason, and a built address leaves the error
    // empty.
    QCOMPARE(error.isEmpty(), !url.isEmpty());
    QVERIFY(!built.contains("arnold"));
    QVERIFY(!built.contains("s3cret"));
}

void TestRemoteUrl::root_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("ftp") << int(TransferProtocol::Ftp) << QByteArray("ftp://h:21/");
    QTest::newRow("sftp") << int(TransferProtocol::Sftp) << QByteArray("sftp://h:22/~/");
}

void TestRemoteUrl::root()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, url);
    TransferServer server;
    server.protocol = TransferProtocol(protocol);
    server.host = QStringLiteral("h");
    // The port keeps its initial value, so the rows expect 21 and 22. No error text is asked for
    // here.
    QCOMPARE(RemoteUrl::root(server, nullptr), url);
}

QTEST_GUILESS_MAIN(TestRemoteUrl)
#include "tst_remoteurl.moc"
