/*
 * Runs the unpacker on prepared archives and inspects the disk afterwards. A sound archive has to
 * replace and add files in the target; a refused one has to leave the target as it was and nothing
 * beside it. Most tests go through unpack(), which collects the finished signal and lets the
 * pending deletion happen, and then compare filesUnder() with the exact list of names expected.
 * The archives come from a folder named by an environment variable, which has to be set before the
 * run.
 */
#include "transfer/unpacker.h"

#include "testbytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using TestBytes::readFile;
using TestBytes::writeFile;

namespace {

// With PESK_TEST_DATA unset the path becomes "/unpacker/<name>", and the tests fail on the missing
// archive.
QString corpus(const QString &name)
{
    return qEnvironmentVariable("PESK_TEST_DATA") + QStringLiteral("/unpacker/") + name;
}

// Lists folders as well as files, relative to dir. Hidden and system entries are included so that
// a leftover temporary file or a dangling link shows up. Links to folders are listed but not
// entered. The result is sorted because the iterator promises no order.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Copies the archive into the work folder (so the test can see it stays), unpacks it into
// <work>/target and returns the signal's arguments.
QList<QList<QVariant>> unpack(const QString &archive, const QString &target, bool *deleted = nullptr)
{
    // Created with new and not deleted here, because the object is expected to delete itself once
    // it has finished; the QPointer turns null when that happens.
    auto *unpacker = new Unpacker(archive, target);
    QPointer<Unpacker> alive(unpacker);
    QSignalSpy spy(unpacker, &Unpacker::unpackingFinished);
    unpacker->doUnpack();
    QList<QList<QVariant>> calls = spy;
    unpacker->doUnpack(); // a second call neither extracts nor signals again
    calls = spy;
    // No event loop runs in these tests, so a deferred deletion would stay pending. Sending those
    // events by hand carries it out now; the unpacker must not be used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (deleted)
        *deleted = alive.isNull();
    return calls;
}

} // namespace

class TestUnpacker : public QObject
{
    Q_OBJECT
private slots:
    void extractsIntoTarget();
    void refusesHostileArchive_data();
    void refusesHostileArchive();
    void refusedInPlainWords_data();
    void refusedInPlainWords();
    void refusesLinkAlreadyInTarget();
    void replacesOpenFileByNewInode();
};

void TestUnpacker::extractsIntoTarget()
{
    QTemporaryDir work;
    const QString archive = work.filePath("good.zip");
    QVERIFY(QFile::copy(corpus("good.zip"), archive));
    const QString target = work.filePath("plugins");
    // An older library is already in place, so the test covers replacing a file as well as adding
    // new ones.
    QVERIFY(writeFile(target + "/lib/libplugin.dylib", "old"));

    bool deleted = false;
    const auto calls = unpack(archive, target, &deleted);
    // One signal although unpack() calls doUnpack() twice.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toBool(), true);
    QVERIFY(deleted);
    QVERIFY(QFile::exists(archive));

    // The sort goes by character code, which puts the capital H before the small letters. Folders
    // count as entries, so "sub" is expected although no file is listed under it.
    QCOMPARE(filesUnder(target), QStringList({"Hostsetter", "first.txt", "lib", "lib/libplugin.dylib",
                                               "name with blanks #1%.txt", "sub"}));
    QCOMPARE(readFile(target + "/lib/libplugin.dylib"), QByteArray("new library\n").repeated(100));
    QCOMPARE(readFile(target + "/name with blanks #1%.txt"), QByteArray("odd name\n"));
    // One file has to be executable and the other not, so a single mode given to all files would
    // fail here.
    QVERIFY(QFileInfo(target + "/Hostsetter").isExecutable());
    QVERIFY(!QFileInfo(target + "/first.txt").isExecutable());
}

void TestUnpacker::refusesHostileArchive_data()
{
    QTest::addColumn<QString>("archive");
    QTest::newRow("parent folder") << "dotdot.zip";
    QTest::newRow("absolute name") << "absolute.zip";
    QTest::newRow("drive letter") << "drive.zip";
    QTest::newRow("dot-dot inside the name") << "inner-dotdot.zip";
    QTest::newRow("backslash parent folder") << "backslash-dotdot.zip";
    QTest::newRow("symlink then a file through it") << "symlink.zip";
    QTest::newRow("duplicate names") << "duplicate.zip";
    QTest::newRow("file used as a folder") << "file-as-folder.zip";
    QTest::newRow("truncated") << "truncated.zip";
    // The damage sits in the second entry, so a sound first entry must not be installed before the
    // whole archive has been checked.
    QTest::newRow("second entry's CRC wrong") << "badcrc.zip";
    QTest::newRow("not a zip file") << "notzip.zip";
    QTest::newRow("names that differ only in letter case") << "case-collision.zip";
    QTest::newRow("entry larger than it announced") << "lying-size.zip";
}

void TestUnpacker::refusesHostileArchive()
{
    QFETCH(QString, archive);
    QTemporaryDir work;
    const QString copy = work.filePath(archive);
    QVERIFY(QFile::copy(corpus(archive), copy));
    // The target lies two levels down in the work folder. An entry that climbs one level would
    // land in "deep", one that climbs two in the work folder itself, and the listing below would
    // show either.
    const QString target = work.filePath("deep/plugins");
    // Files from before the attempt show that a refusal neither overwrites nor removes what was
    // installed.
    QVERIFY(writeFile(target + "/first.txt", "old first"));
    QVERIFY(writeFile(target + "/second.txt", "old second"));
    // Clears a leftover from an earlier run, so that the check for this path below speaks of this
    // run only.
    QFile::remove("/tmp/unpacker-abs");

    bool deleted = false;
    const auto calls = unpack(copy, target, &deleted);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toBool(), false);
    QVERIFY(deleted);

    // Nothing installed, nothing left behind, nothing outside.
    QCOMPARE(filesUnder(target), QStringList({"first.txt", "second.txt"}));
    QCOMPARE(readFile(target + "/first.txt"), QByteArray("old first"));
    QCOMPARE(readFile(target + "/second.txt"), QByteArray("old second"));
    QStringList expected{archive, "deep", "deep/plugins", "deep/plugins/first.txt", "deep/plugins/second.txt"};
    // The archive's name differs from row to row and so does its place in the order, hence the
    // sort before comparing.
    expected.sort();
    QCOMPARE(filesUnder(work.path()), expected);
    QVERIFY(!QFile::exists("/tmp/unpacker-abs"));
    // Where the backslash is an ordinary character in file names, a drive-letter entry could end
    // up as a file of this name in the current folder.
    QVERIFY(!QFile::exists(QDir::currentPath() + "/C:\\x"));
}

void TestUnpacker::refusedInPlainWords_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<qint64>("freeBytes"); // -1: the real disk
    QTest::addColumn<QString>("words");
    // 256 MB announced on a disk with 64 MB free: refused before a byte is written.
    QTest::newRow("bomb on a small disk") << "bomb.zip" << qint64(64 << 20) << "no space left on the disk";
    QTest::newRow("case collision") << "case-collision.zip" << qint64(-1) << "Readme.txt and README.txt";
    QTest::newRow("lying size") << "lying-size.zip" << qint64(-1) << "entry larger than it announced";
}

void TestUnpacker::refusedInPlainWords()
{
    QFETCH(QString, archive);
    QFETCH(qint64, freeBytes);
    QFETCH(QString, words);
    QTemporaryDir work;
    const QString target = work.filePath("plugins");
    QVERIFY(QDir().mkpath(target));
    auto *unpacker = new Unpacker(corpus(archive), target);
    // Replaces the measured free space by a fixed figure, here 64 << 20 = 67108864 bytes, so the
    // small disk needs no real one. With -1 the unpacker measures for itself.
    if (freeBytes >= 0)
        unpacker->setFreeSpace([freeBytes](const QString &) { return freeBytes; });
    QSignalSpy spy(unpacker, &Unpacker::unpackingFinished);
    unpacker->doUnpack();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), false);
    // The error text is read before the deferred deletion is sent, since the unpacker may be gone
    // after it.
    QVERIFY2(unpacker->errorString().contains(words), qPrintable(unpacker->errorString()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing written, no temporary file left; the liar never got past its 1000 bytes.
    QCOMPARE(filesUnder(target), QStringList());
    // The free space has to be found even for a folder that does not exist yet, here three levels
    // below one that does.
    QVERIFY(Unpacker::freeSpaceOf(target + "/not/yet/made") > 0);
}

void TestUnpacker::refusesLinkAlreadyInTarget()
{
    QTemporaryDir work;
    const QString target = work.filePath("plugins");
    const QString outside = work.filePath("outside");
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(QDir().mkpath(target));
    // The archive carries lib/libplugin.dylib; following this link would write the library into
    // "outside", beyond the target.
    QVERIFY(QFile::link(outside, target + "/lib"));

    const auto calls = unpack(corpus("good.zip"), target);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toBool(), false);
    QVERIFY(filesUnder(outside).isEmpty());
    // The refusal covers the whole archive: first.txt and the other harmless entries are not
    // installed either, and the link itself stays.
    QCOMPARE(filesUnder(target), QStringList({"lib"}));
}

void TestUnpacker::replacesOpenFileByNewInode()
{
    QTemporaryDir work;
    const QString target = work.filePath("plugins");
    const QString library = target + "/lib/libplugin.dylib";
    QVERIFY(writeFile(library, "old library"));
    // Stands for a program that is using the library during the update. The open handle also keeps
    // the old inode in use, so its number cannot be given to the new file and the comparison below
    // is reliable.
    QFile open(library);
    QVERIFY(open.open(QIODevice::ReadOnly));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(library).constData(), &before), 0);

    const auto calls = unpack(corpus("good.zip"), target);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toBool(), true);

    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(library).constData(), &after), 0);
    // A new inode means the file was put in place under the name, not rewritten. Writing into the
    // old one would change the contents under whoever has it open.
    QVERIFY(before.st_ino != after.st_ino);
    // Nothing was read through this handle before unpacking, so the old text comes from the old
    // file and not from a buffer.
    QCOMPARE(open.readAll(), QByteArray("old library"));
    QCOMPARE(readFile(library), QByteArray("new library\n").repeated(100));
}

QTEST_GUILESS_MAIN(TestUnpacker)
#include "tst_unpacker.moc"
