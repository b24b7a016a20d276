// The SSH client's command line: exactly the supervisor's thirteen arguments, ports that
// are ports, and a fingerprint in the pinned MD5 form.

#include <QtTest>

#include "bridgeoptions.h"
#include "hostfingerprint.h"

#include <string>
#include <vector>

namespace {

// Feeds whole argument lists to BridgeOptions::parse and checks either the fields it fills or the
// reason it gives for refusing. goodLine() is the accepted list and with() replaces one element of
// it, so a row built that way can be refused only for that value. The spellings of a single
// forward skip the list and go straight to parseForward. This one key serves as argument, as the
// expected normal form and as the text expected for a raw digest.
const char kKey[] = "0f:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0";

std::vector<std::string> arguments(const QStringList &list)
{
    std::vector<std::string> result;
    for (const QString &argument : list)
        result.push_back(argument.toStdString());
    return result;
}

// The tests address this list by position: 1 is the fingerprint, 3, 5 and 7 are the forwards, 8
// and 9 the two flags, 10 the server port and 12 the login. Adding or moving an element shifts the
// index in every with() call behind it.
QStringList goodLine()
{
    return {QStringLiteral("-hostkey"), QString::fromLatin1(kKey),
            QStringLiteral("-R"), QStringLiteral("7001:lic.lan:5053"),
            QStringLiteral("-R"), QStringLiteral("7002:lic.lan:2080"),
            QStringLiteral("-R"), QStringLiteral("7003:lic.lan:2081"),
            QStringLiteral("-C"), QStringLiteral("-P"), QStringLiteral("54222"),
            QStringLiteral("-ssh"), QStringLiteral("anna@tunnel.example")};
}

// The index has to lie within goodLine(), 0 to 12, as operator[] does not grow the list.
QStringList with(int index, const QString &value)
{
    QStringList line = goodLine();
    line[index] = value;
    return line;
}

} // namespace

class TestBridgeOptions : public QObject
{
    Q_OBJECT
private slots:
    void theSupervisorsLine();
    void refusedLines_data();
    void refusedLines();
    void forwards_data();
    void forwards();
    void fingerprintText();
};

void TestBridgeOptions::theSupervisorsLine()
{
    BridgeOptions options;
    std::string error;
    QVERIFY(BridgeOptions::parse(arguments(goodLine()), &options, &error));
    QCOMPARE(QString::fromStdString(options.hostKey), QString::fromLatin1(kKey));
    // The forwards keep the order of the command line, so index 0 is the 7001 one and index 2 the
    // 7003 one.
    QCOMPARE(int(options.forwards.size()), 3);
    QCOMPARE(options.forwards[0].remotePort, 7001);
    QCOMPARE(QString::fromStdString(options.forwards[0].host), QStringLiteral("lic.lan"));
    QCOMPARE(options.forwards[0].localPort, 5053);
    QCOMPARE(options.forwards[2].remotePort, 7003);
    QCOMPARE(options.forwards[2].localPort, 2081);
    QVERIFY(options.compression);
    QCOMPARE(options.port, 54222);
    QCOMPARE(QString::fromStdString(options.user), QStringLiteral("anna"));
    QCOMPARE(QString::fromStdString(options.host), QStringLiteral("tunnel.example"));

    // The fingerprint may come in upper case; it is compared in the pinned form.
    QVERIFY(BridgeOptions::parse(arguments(with(1, QString::fromLatin1(kKey).toUpper())), &options, &error));
    QCOMPARE(QString::fromStdString(options.hostKey), QString::fromLatin1(kKey));
}

void TestBridgeOptions::refusedLines_data()
{
    QTest::addColumn<QStringList>("line");
    // Part of the expected error text, not the whole of it.
    QTest::addColumn<QString>("reason");

    QStringList twelve = goodLine();
    twelve.removeLast();
    QStringList fourteen = goodLine();
    fourteen << QStringLiteral("-v");
    QStringList swapped = goodLine();
    // Puts -P before -C: still thirteen arguments, so the order alone gets the line refused.
    swapped.swapItemsAt(8, 9);

    QTest::newRow("twelve arguments") << twelve << "usage";
    QTest::newRow("fourteen arguments") << fourteen << "usage";
    QTest::newRow("flags out of order") << swapped << "usage";
    QTest::newRow("-L in place of -R") << with(2, QStringLiteral("-L")) << "usage";
    // The empty string still counts as an argument, so the line passes the count and is refused
    // for its fingerprint instead of with the usage text.
    QTest::newRow("no fingerprint") << with(1, QString()) << "no host key";
    QTest::newRow("SHA256 fingerprint") << with(1, QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"))
                                        << "not an MD5";
    // The same 32 hex digits as the good key; only the separators are gone.
    QTest::newRow("fingerprint without colons") << with(1, QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0")) << "not an MD5";
    QTest::newRow("fingerprint with a non-hex digit")
        << with(1, QStringLiteral("0g:1e:2d:3c:4b:5a:69:78:87:96:a5:b4:c3:d2:e1:f0")) << "not an MD5";
    QTest::newRow("unfilled ports") << with(3, QStringLiteral("-1:localhost:-1")) << "no valid port";
    // Together with the accepted 1 and 65535 in forwards_data(), the rows with -1, 0 and 70000 fix
    // the valid range at 1 to 65535.
    QTest::newRow("ports from JSON numbers") << with(5, QStringLiteral("0:lic.lan:2080")) << "no valid port";
    QTest::newRow("port above 65535") << with(7, QStringLiteral("70000:lic.lan:2081")) << "no valid port";
    // Three fields with an empty one in the middle, which gets another message than the two fields
    // of the next row.
    QTest::newRow("forward without host") << with(3, QStringLiteral("7001::5053")) << "names no host";
    QTest::newRow("forward of two fields") << with(3, QStringLiteral("7001:5053")) << "is not <port>";
    QTest::newRow("server port text") << with(10, QStringLiteral("ssh")) << "not a port";
    QTest::newRow("login without user") << with(12, QStringLiteral("@tunnel.example")) << "is not <user>@<host>";
    QTest::newRow("login without host") << with(12, QStringLiteral("anna@")) << "is not <user>@<host>";
    QTest::newRow("login without @") << with(12, QStringLiteral("tunnel.example")) << "is not <user>@<host>";
}

void TestBridgeOptions::refusedLines()
{
    QFETCH(QStringList, line);
    QFETCH(QString, reason);
    BridgeOptions options;
    std::string error;
    QVERIFY(!BridgeOptions::parse(arguments(line), &options, &error));
    // On a mismatch the test prints the error that parse really gave.
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
}

void TestBridgeOptions::forwards_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("remote");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("local");

    QTest::newRow("host name") << "7001:lic.lan:5053" << 7001 << "lic.lan" << 5053;
    QTest::newRow("address") << "1:10.0.0.5:65535" << 1 << "10.0.0.5" << 65535;
    QTest::newRow("IPv6 in brackets") << "7001:[fd00::5]:5053" << 7001 << "fd00::5" << 5053;
    // Without brackets the host is what lies between the first and the last colon: 7001, then
    // fd00::5, then 5053.
    QTest::newRow("IPv6 bare") << "7001:fd00::5:5053" << 7001 << "fd00::5" << 5053;
}

void TestBridgeOptions::forwards()
{
    QFETCH(QString, text);
    QFETCH(int, remote);
    QFETCH(QString, host);
    QFETCH(int, local);
    RemoteForward forward;
    std::string error;
    QVERIFY2(BridgeOptions::parseForward(text.toStdString(), &forward, &error), error.c_str());
    QCOMPARE(forward.remotePort, remote);
    QCOMPARE(QString::fromStdString(forward.host), host);
    QCOMPARE(forward.localPort, local);
}

void TestBridgeOptions::fingerprintText()
{
    const unsigned char digest[16] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                      0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
    // Sixteen bytes become two lower-case hex digits each, joined by colons and in the order of
    // the digest: 32 digits and 15 colons.
    QCOMPARE(QString::fromStdString(HostFingerprint::fromDigest(digest, 16)), QString::fromLatin1(kKey));
}

QTEST_GUILESS_MAIN(TestBridgeOptions)
#include "tst_bridgeoptions.moc"
