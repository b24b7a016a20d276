#include <QtTest>

#include "base/fileworkqueue.h"
#include "base/foldernames.h"
#include "base/textfilecache.h"
#include "../support/fileworkgate.h"

#include <QTemporaryDir>

namespace {

void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Asks about a name that is nowhere until the folder is listed.
void askUntilListed(const QString &folder)
{
    for (int i = 0; i < FolderNames::kAsksBeforeListing; ++i)
        FolderNames::surelyMissing(folder + QStringLiteral("/warm-up"));
}

} // namespace

class TestFolderNames : public QObject
{
    Q_OBJECT
private slots:
    void init() { TextFileCache::clear(); }
    void cleanup() { FileWorkQueue::instance().drain(); }
    void answersAsALookWould_data();
    void answersAsALookWould();
    void listingThatCannotTell_data();
    void listingThatCannotTell();
    void cfgsMadeDuringThePassSeen();
    void namesTheQueueStillMakesLookedAt();
    void foldersAskedInTurn();
};

void TestFolderNames::answersAsALookWould_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("missing");
    QTest::newRow("nothing has it") << "farm_7.max.cfg" << true;
    QTest::newRow("a file") << "job.max.cfg" << false;
    QTest::newRow("a folder") << "render" << false;
    QTest::newRow("a dangling link") << "gone" << false;
    QTest::newRow("the other case, told apart here") << "JOB.max.cfg" << true;
    // A normalising file system would find it: not surely missing.
    QTest::newRow("a compatibility twin") << QString::fromUtf8("K.cfg") << false;
    QTest::newRow("made by the client in the pass") << "made.cfg" << false;
    QTest::newRow("removed by the client in the pass") << "removed.cfg" << false;
}

void TestFolderNames::answersAsALookWould()
{
    QFETCH(QString, name);
    QFETCH(bool, missing);
    QTemporaryDir dir;
    writeFile(dir.filePath("job.max.cfg"));
    writeFile(dir.filePath("removed.cfg"));
    writeFile(dir.filePath(QString::fromUtf8("\xE2\x84\xAA.cfg"))); // KELVIN SIGN
    QDir().mkpath(dir.filePath("render"));
    QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("gone")));
    const QString path = dir.filePath(name);

    QVERIFY(!FolderNames::surelyMissing(path)); // no pass
    TextFileCache::Pass pass;
    askUntilListed(dir.path());
    writeFile(dir.filePath("made.cfg"));
    FolderNames::changed(dir.filePath("made.cfg"));
    QVERIFY(QFile::remove(dir.filePath("removed.cfg")));
    FolderNames::changed(dir.filePath("removed.cfg"));
    QCOMPARE(FolderNames::surelyMissing(path), missing);
    QVERIFY(FolderNames::surelyMissing(dir.filePath("warm-up")));
}

void TestFolderNames::listingThatCannotTell_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("missing");
    QTest::newRow("empty folder: every name free") << QStringList{} << "a.cfg" << true;
    // The probe's name in the other case is listed too: the case rule is not known.
    QTest::newRow("no probe possible") << QStringList{"a", "A"} << "b.cfg" << false;
    QTest::newRow("no letter to probe with") << QStringList{"1", "2_3"} << "b.cfg" << false;
    QTest::newRow("folder not there") << QStringList{"<none>"} << "a.cfg" << false;
}

void TestFolderNames::listingThatCannotTell()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, asked);
    QFETCH(bool, missing);
    QTemporaryDir dir;
    QString folder = dir.filePath("f");
    if (entries == QStringList{"<none>"})
        folder = dir.filePath("none");
    else
        QDir().mkpath(folder);
    for (const QString &entry : qAsConst(entries)) {
        if (entry != "<none>")
            writeFile(folder + "/" + entry);
    }
    TextFileCache::Pass pass;
    askUntilListed(folder);
    QCOMPARE(FolderNames::surelyMissing(folder + "/" + asked), missing);
}

// A pass over many farm-only jobs: their missing .cfg files are known from the listing,
// and a .cfg that the queue makes during the pass, for this copy of the core or another,
// is read as it will be.
void TestFolderNames::cfgsMadeDuringThePassSeen()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("local.cfg"), "program=max\r\n");
    const QString own = dir.filePath("own.cfg");
    const QString other = dir.filePath("other.cfg");
    QStringList lines;
    {
        FileWorkQueue::Deferral files;
        TextFileCache::Pass pass;
        for (int i = 0; i < FolderNames::kAsksBeforeListing + 8; ++i)
            QCOMPARE(TextFileCache::read(dir.filePath(QStringLiteral("farm_%1.cfg").arg(i)), 1024, &lines),
                     TextFileCache::Read::Missing);
        QCOMPARE(TextFileCache::read(dir.filePath("local.cfg"), 1024, &lines), TextFileCache::Read::Read);
        QCOMPARE(lines, (QStringList{"program=max", ""}));

        TextFileCache::appendQueued(own, "\r\ndownloaded=false\r\n", 1024, nullptr);
        QCOMPARE(TextFileCache::read(own, 1024, &lines), TextFileCache::Read::Read);
        QCOMPARE(lines, (QStringList{"", "downloaded=false", ""}));
        FileWorkQueue::instance().append(other, "a=1", 1024, nullptr);
        FileWorkQueue::instance().drain();
        QCOMPARE(TextFileCache::read(other, 1024, &lines), TextFileCache::Read::Read);
        QCOMPARE(lines, QStringList{"a=1"});
        writeFile(dir.filePath("farm_3.cfg"), "host=1"); // a host plug-in, during the pass
    }
    FileWorkQueue::Deferral files;
    TextFileCache::Pass pass;
    QCOMPARE(TextFileCache::read(dir.filePath("farm_3.cfg"), 1024, &lines), TextFileCache::Read::Read);
    QCOMPARE(lines, QStringList{"host=1"});
}

// Work still queued from an earlier pass lands after the listing: its names, and the
// missing parents of a folder it makes, are not taken as free.
void TestFolderNames::namesTheQueueStillMakesLookedAt()
{
    QTemporaryDir dir;
    FileWorkGate gate;
    {
        FileWorkQueue::Deferral earlier;
        gate.hold(dir.filePath("gate"));
        FileWorkQueue::instance().makeFolder(dir.filePath("sub/new"), nullptr);
        FileWorkQueue::instance().append(dir.filePath("queued.cfg"), "a=1", 1024, nullptr);
    }
    FileWorkQueue::Deferral files;
    TextFileCache::Pass pass;
    askUntilListed(dir.path());
    QVERIFY(!FolderNames::surelyMissing(dir.filePath("sub")));
    QVERIFY(!FolderNames::surelyMissing(dir.filePath("queued.cfg")));
    QVERIFY(FolderNames::surelyMissing(dir.filePath("other.cfg")));
    gate.release();
    FileWorkQueue::instance().drain();
    QStringList lines;
    QCOMPARE(TextFileCache::read(dir.filePath("queued.cfg"), 1024, &lines), TextFileCache::Read::Read);
    QCOMPARE(lines, QStringList{"a=1"});
}

// A pass asks in turn about a job's .cfg and its download folder, and sometimes a
// third folder: each folder keeps its own names, and a name told as changed stays
// known when the text of the path it came in changes.
void TestFolderNames::foldersAskedInTurn()
{
    QTemporaryDir dir;
    const QStringList folders{dir.filePath("user"), dir.filePath("output"), dir.filePath("other")};
    for (const QString &folder : folders) {
        QDir().mkpath(folder);
        writeFile(folder + "/taken.cfg");
    }
    TextFileCache::Pass pass;
    for (int i = 0; i < FolderNames::kAsksBeforeListing; ++i) {
        for (const QString &folder : folders)
            FolderNames::surelyMissing(folder + QStringLiteral("/warm-up"));
    }
    QString made = folders.at(1) + QStringLiteral("/made.cfg");
    FolderNames::changed(made);
    made.fill(QLatin1Char('z')); // its characters overwritten in place
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < folders.size(); ++i) {
            const QString &folder = folders.at((i + round) % folders.size());
            QVERIFY2(!FolderNames::surelyMissing(folder + "/taken.cfg"), qPrintable(folder));
            QVERIFY2(FolderNames::surelyMissing(folder + "/free.cfg"), qPrintable(folder));
            QCOMPARE(FolderNames::surelyMissing(folder + "/made.cfg"), folder != folders.at(1));
            QVERIFY(FolderNames::surelyMissing(folder + "/zzzzzzzz"));
        }
    }
}

QTEST_GUILESS_MAIN(TestFolderNames)
#include "tst_foldernames.moc"
