// The licence-server information: the "sshInfo" request and license_arnold.txt.

#include <QtTest>

#include "linktestsupport.h"

namespace {

// A file that cannot be opened gives the text "<missing>", so a failed comparison shows the cause
// instead of an empty value.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestLicenseInfo : public QObject
{
    Q_OBJECT
private slots:
    void sendSshInfo_data();
    void sendSshInfo();
    void missingProjectsFolder();
};

void TestLicenseInfo::sendSshInfo_data()
{
    // Names and types here must match the QFETCH lines in sendSshInfo(), and each row streams its
    // values in this column order.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("limitAfter");

    // With count 4 and limit -1, the 4 replaces the limit in the request, in the file's second
    // line and in the settings.
    QTest::newRow("limit -1 takes the count")
        << 4 << -1
        << R"({"action":"sshInfo","data":{"licenseCount":4,"licenseLimit":4,"localPort1":5053,"localPort2":-1,"localPort3":-1,"serverHost":"lic.lan"}})"
        << QByteArray("4\r\n4\r\n") << 4;
    // Zero counts as a real limit, so the count of 4 does not replace it.
    QTest::newRow("limit 0 stays 0")
        << 4 << 0
        << R"({"action":"sshInfo","data":{"licenseCount":4,"licenseLimit":0,"localPort1":5053,"localPort2":-1,"localPort3":-1,"serverHost":"lic.lan"}})"
        << QByteArray("4\r\n0\r\n") << 0;
    QTest::newRow("negative count") << -2 << 3
        << R"({"action":"sshInfo","data":{"licenseCount":-2,"licenseLimit":3,"localPort1":5053,"localPort2":-1,"localPort3":-1,"serverHost":"lic.lan"}})"
        << QByteArray("-2\r\n3\r\n") << 3;
}

void TestLicenseInfo::sendSshInfo()
{
    QFETCH(int, count);
    QFETCH(int, limit);
    QFETCH(QString, request);
    QFETCH(QByteArray, file);
    QFETCH(int, limitAfter);

    LinkSettings fixture;
    PeskSettings &s = fixture.settings;
    s.licenseServerArnold = QStringLiteral("lic.lan");
    s.licensePort1local = 5053;
    s.licenseCountArnold = count;
    s.licenseLimitArnold = limit;
    const QString path = s.localProjectsFolder + QStringLiteral("/license_arnold.txt");
    // These 19 bytes exceed every expected result (6 or 7 bytes), so a write that failed to
    // truncate the file would leave a tail and fail the comparison.
    QVERIFY(fixture.folder.writeFile(QStringLiteral("projects/license_arnold.txt"), "longer old content\n"));
    VaneLink link;
    link.setPeskSettings(&s);
    detachTransport(link);
    QSignalSpy sent(&link, SIGNAL(webSocketMessageSignal(QString)));

    // invokeMethod returns false when no invokable method has this name. Link and test share a
    // thread, so the slot has finished when the checks below run.
    QVERIFY(QMetaObject::invokeMethod(&link, "sendSshInfo"));
    QCOMPARE(sentTexts(sent), QStringList{request});
    QCOMPARE(readAll(path), file);
    QCOMPARE(s.licenseLimitArnold, limitAfter);
}

void TestLicenseInfo::missingProjectsFolder()
{
    LinkSettings fixture;
    PeskSettings &s = fixture.settings;
    // Nothing creates this folder, so the file cannot be written; the request must still go out,
    // and the folder must still be absent afterwards.
    s.localProjectsFolder = fixture.folder.filePath(QStringLiteral("no-such-folder"));
    s.licenseCountArnold = 2;
    s.licenseLimitArnold = 1;
    VaneLink link;
    link.setPeskSettings(&s);
    detachTransport(link);
    QSignalSpy sent(&link, SIGNAL(webSocketMessageSignal(QString)));

    QVERIFY(QMetaObject::invokeMethod(&link, "sendSshInfo"));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(parsed(sent.at(0).at(0).toString()).value(QStringLiteral("action")).toString(), QStringLiteral("sshInfo"));
    QVERIFY(!QFileInfo::exists(s.localProjectsFolder));
    const QString log = QString::fromUtf8(fixture.folder.readFile(QStringLiteral("logFile.log")));
    QVERIFY(log.contains(QLatin1String("1389 Could not open file...")));
}

QTEST_MAIN(TestLicenseInfo)
#include "tst_licenseinfo.moc"
