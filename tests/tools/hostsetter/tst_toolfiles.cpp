// plugin.log, pluginError.txt and a target's version.txt.

#include "hostsetterfixture.h"
#include "toolfiles.h"

#include <QtTest>

// Runs the free functions for the version number, the log and the error list against real files
// and reads back what they leave on disk. The version test is driven by a table in which -1 stands
// for content that gives no number. The log test takes the two run files through their steps in
// order: remove, write, compare.
class TestToolFiles : public QObject
{
    Q_OBJECT

private slots:
    void readVersionTxt_data();
    void readVersionTxt();
    void logAndErrorLines();
};

void TestToolFiles::readVersionTxt_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<int>("version");
    QTest::newRow("number") << QByteArray("7") << 7;
    QTest::newRow("with a line end") << QByteArray("12\r\n") << 12;
    QTest::newRow("first line only") << QByteArray("3\n4\n") << 3;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("not a number") << QByteArray("2.3.10") << -1;
    // An array made from "" is empty but not null, so this row writes an empty file; the null one
    // below leaves the file out.
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("no file") << QByteArray() << -1;
}

void TestToolFiles::readVersionTxt()
{
    QFETCH(QByteArray, content);
    QFETCH(int, version);
    HostsetterFixture f;
    const QString folder = f.home("target");
    QVERIFY(QDir().mkpath(folder));
    if (!content.isNull())
        QVERIFY(HostsetterFixture::writeFile(folder + "/version.txt", content));

    // The leading :: picks the free function, which the test method of the same name hides here.
    QCOMPARE(::readVersionTxt(folder), version);
}

void TestToolFiles::logAndErrorLines()
{
    HostsetterFixture f;
    QVERIFY(HostsetterFixture::writeFile(f.appPath("plugin.log"), "an earlier run\n"));
    QVERIFY(HostsetterFixture::writeFile(f.appPath("pluginError.txt"), "an earlier run\n"));
    removeRunFiles();
    QVERIFY(!QFileInfo::exists(f.appPath("plugin.log")));
    QVERIFY(!QFileInfo::exists(f.appPath("pluginError.txt")));

    const QMessageLogContext context;
    myMessageOutput(QtDebugMsg, context, "settings loaded");
    myMessageOutput(QtWarningMsg, context, "w\u00e4rning");
    myMessageOutput(QtCriticalMsg, context, "critical");
    writeErrorFile("Could not copy file to: \n/h/target");
    writeErrorFile("second");

    QCOMPARE(f.log(), (QStringList{"Debug: settings loaded", "Warning: w\u00e4rning", "Critical: critical"}));
    // Both calls append and add one line end, while the line break inside the first message stays
    // as it is.
    QCOMPARE(f.errors(), QByteArray("Could not copy file to: \n/h/target\nsecond\n"));
}

QTEST_GUILESS_MAIN(TestToolFiles)
#include "tst_toolfiles.moc"
