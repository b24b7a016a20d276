// The link to a job's output folder: made once, never over anything that is there.

#include <QtTest>

#include "linkcreator.h"
#include "testappfolder.h"

// Checks that LinkCreator makes a link to an output folder where nothing stands yet, and refuses
// without changing anything where something does. Each test works in a TestAppFolder of its own,
// creates the target folder first, calls createLink and then looks at the disk as well as at the
// return value. neverOverwrites runs once for each row of its data function, whose word picks what
// is put in the link's place beforehand.
class TestLinkCreator : public QObject
{
    Q_OBJECT
private slots:
    void createsLink();
    void neverOverwrites_data();
    void neverOverwrites();
};

void TestLinkCreator::createsLink()
{
    TestAppFolder app;
    const QString target = app.filePath("output/shot_010");
    QDir().mkpath(target);
    const QString link = app.filePath("QuilmPesk/Download/shot_010.lnk"); // folder missing yet
    LinkCreator creator;
    QVERIFY(creator.createLink(link, target, app.filePath("plugins/quilmfoldericon_finished.ico")));
    const QFileInfo info(link);
    QVERIFY(info.isSymLink());
    QCOMPARE(info.symLinkTarget(), target);
    QVERIFY(!creator.createLink(link, app.filePath("other"), QString())); // a second call changes nothing
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
}

void TestLinkCreator::neverOverwrites_data()
{
    QTest::addColumn<QString>("existing");
    QTest::newRow("regular file") << "file";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link elsewhere") << "link";
    QTest::newRow("dangling link") << "dangling";
}

void TestLinkCreator::neverOverwrites()
{
    QFETCH(QString, existing);
    TestAppFolder app;
    const QString target = app.filePath("output/shot_010");
    QDir().mkpath(target);
    const QString link = app.filePath("shot_010.lnk");
    const QString elsewhere = app.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    if (existing == "file")
        QVERIFY(app.writeFile("shot_010.lnk", "keep me"));
    else if (existing == "folder")
        QVERIFY(QDir().mkpath(link));
    else if (existing == "link")
        QVERIFY(QFile::link(elsewhere, link));
    else
        QVERIFY(QFile::link(app.filePath("gone"), link));

    LinkCreator creator;
    QVERIFY(!creator.createLink(link, target, QString()));

    const QFileInfo info(link);
    if (existing == "file") {
        QVERIFY(!info.isSymLink());
        QCOMPARE(app.readFile("shot_010.lnk"), QByteArray("keep me"));
    } else if (existing == "folder") {
        QVERIFY(info.isDir() && !info.isSymLink());
        // A link made at the path of an existing folder could also land inside it under the
        // target's own name, so shot_010.lnk/shot_010 must be absent too.
        QVERIFY(!QFileInfo::exists(link + "/shot_010"));
    } else if (existing == "link") {
        QCOMPARE(info.symLinkTarget(), elsewhere);
    } else {
        // QFileInfo::exists follows links and reports false for one whose target is missing.
        // createLink must still treat the path as taken.
        QCOMPARE(info.symLinkTarget(), app.filePath("gone"));
    }
}

QTEST_GUILESS_MAIN(TestLinkCreator)
#include "tst_linkcreator.moc"
