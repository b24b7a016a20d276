// Status files are replaced whole: a reader at any moment sees the old or the new
// content, never an empty or half file; a failed write leaves the old file alone and
// no folder is created.

#include <QtTest>

#include "base/statusfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Permission bits of the file at the path, with links followed as stat does. If stat fails the
// result is mode_t(-1), which no mode masked with 0777 can equal.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777 : mode_t(-1);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker, not empty bytes, so a missing file and an empty
    // one look different in a failed comparison. In the reader test the marker counts as a bad
    // read, so a moment without the file is caught too.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

Q_DECLARE_METATYPE(StatusFile::Sync)

// Each case both ways: synced to the disk before the rename, and not.
void syncRows()
{
    QTest::addColumn<StatusFile::Sync>("sync");
    QTest::newRow("synced") << StatusFile::Sync::ToDisk;
    QTest::newRow("not synced") << StatusFile::Sync::Skipped;
}

// Qt Test runs a slot's _data partner first and then the slot once per row, so each inline call of
// syncRows gives its test two runs.
class TestStatusFile : public QObject
{
    Q_OBJECT
private slots:
    void replacesTheWholeFile_data() { syncRows(); }
    void replacesTheWholeFile();
    void readersNeverSeeAHalfFile_data() { syncRows(); }
    void readersNeverSeeAHalfFile();
    void missingFolderIsNotCreated_data() { syncRows(); }
    void missingFolderIsNotCreated();
    void folderInTheWayIsLeftAlone_data() { syncRows(); }
    void folderInTheWayIsLeftAlone();
    void unwritableFolderKeepsTheOldFile_data() { syncRows(); }
    void unwritableFolderKeepsTheOldFile();
    // The host plug-ins read the file: it is made as any file of the user, and a
    // replaced file keeps its mode.
    void modeOfTheWrittenFile_data();
    void modeOfTheWrittenFile();
    void linkIsFollowed_data() { syncRows(); }
    void linkIsFollowed();
};

void TestStatusFile::replacesTheWholeFile()
{
    QFETCH(StatusFile::Sync, sync);
    QTemporaryDir dir;
    const QString path = dir.filePath("status.txt");
    // The first content is far longer than the second, so its tail would show if the file were
    // overwritten in place without being cut.
    QVERIFY(StatusFile::write(path, QByteArray(4000, 'x'), sync));
    QVERIFY(StatusFile::write(path, "rp:0\r\n", sync));
    QCOMPARE(readAll(path), QByteArray("rp:0\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"status.txt"}); // no leftovers
}

void TestStatusFile::readersNeverSeeAHalfFile()
{
    QFETCH(StatusFile::Sync, sync);
    QTemporaryDir dir;
    const QString path = dir.filePath("status.txt");
    // The two contents differ in first line, letter and length, so an empty file, a cut one or a
    // mix of both equals neither. The file holds a before the reader starts, so there is no time
    // at which it may rightly be missing.
    const QByteArray a = QByteArray("rp:250\r\n") + QByteArray(20000, 'a');
    const QByteArray b = QByteArray("rp:12.5\r\n") + QByteArray(30000, 'b');
    QVERIFY(StatusFile::write(path, a, sync));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> bad{0};
    // The thread only counts, and the main thread judges after the join: a QVERIFY in here would
    // return from the lambda alone.
    std::thread reader([&] {
        while (!done) {
            const QByteArray seen = readAll(path);
            if (seen != a && seen != b)
                ++bad;
            ++reads;
        }
    });
    // The file starts as a and round 0 writes b, so each write changes the content under the
    // reader.
    for (int i = 0; i < 300; ++i)
        QVERIFY(StatusFile::write(path, i % 2 ? a : b, sync));
    done = true;
    reader.join();
    // With no reads at all, a bad count of zero would prove nothing.
    QVERIFY(reads > 0);
    QCOMPARE(bad.load(), 0);
}

void TestStatusFile::missingFolderIsNotCreated()
{
    QFETCH(StatusFile::Sync, sync);
    QTemporaryDir dir;
    const QString path = dir.filePath("anna/status.txt");
    QVERIFY(!StatusFile::write(path, "rp:0\r\n", sync));
    QVERIFY(!QFileInfo::exists(dir.filePath("anna")));
}

void TestStatusFile::folderInTheWayIsLeftAlone()
{
    QFETCH(StatusFile::Sync, sync);
    QTemporaryDir dir;
    // The inner folder makes the one in the way non-empty and gives the test something to find
    // again afterwards.
    QVERIFY(QDir().mkpath(dir.filePath("status.txt/inner")));
    QVERIFY(!StatusFile::write(dir.filePath("status.txt"), "rp:0\r\n", sync));
    QVERIFY(QFileInfo(dir.filePath("status.txt/inner")).isDir());
    // Hidden entries are listed as well, so a temporary file left by the failed write would show
    // even with a leading dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"status.txt"});
}

void TestStatusFile::unwritableFolderKeepsTheOldFile()
{
    QFETCH(StatusFile::Sync, sync);
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QTemporaryDir dir;
    const QString folder = dir.filePath("anna");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/status.txt";
    QVERIFY(StatusFile::write(path, "rp:1\r\n", sync));
    // Without the write bit no file can be created or renamed in the folder, though those inside
    // can still be opened. The old file's own mode is not touched, so a write that fell back to
    // changing it in place would be caught by the checks below.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const bool written = StatusFile::write(path, "rp:2\r\n", sync);
    // Given back before the checks, since a failed check returns at once and QTemporaryDir could
    // not remove the file from a read-only folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!written);
    QCOMPARE(readAll(path), QByteArray("rp:1\r\n"));
}

void TestStatusFile::modeOfTheWrittenFile_data()
{
    QTest::addColumn<StatusFile::Sync>("sync");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("existing"); // -1: no file yet
    QTest::addColumn<int>("expected");
    const struct
    {
        const char *name;
        StatusFile::Sync sync;
    } ways[] = {{"synced", StatusFile::Sync::ToDisk}, {"not synced", StatusFile::Sync::Skipped}};
    for (const auto &way : ways) {
        const QByteArray name(way.name);
        // A new file gets 0666 less the umask: 0666 without the bits of 022 is 0644.
        QTest::newRow(name + ", new, umask 022") << way.sync << 022 << -1 << 0644;
        QTest::newRow(name + ", new, umask 077") << way.sync << 077 << -1 << 0600;
        QTest::newRow(name + ", new, umask 002") << way.sync << 002 << -1 << 0664;
        QTest::newRow(name + ", replaced 0640, umask 022") << way.sync << 022 << 0640 << 0640;
        // The umask must not cut the mode of a replaced file: 0666 under 077 stays 0666, where a
        // new file would get 0600.
        QTest::newRow(name + ", replaced 0666, umask 077") << way.sync << 077 << 0666 << 0666;
    }
}

void TestStatusFile::modeOfTheWrittenFile()
{
    QFETCH(StatusFile::Sync, sync);
    QFETCH(int, mask);
    QFETCH(int, existing);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath("status.txt");
    if (existing >= 0) {
        QVERIFY(StatusFile::write(path, "rp:1\r\n", sync));
        // chmod does not apply the umask, so the old file has exactly the row's mode, whatever
        // umask the test was started with.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    }
    // The umask belongs to the whole process. It is changed just around the write under test and
    // put back before a check can return.
    const mode_t before = ::umask(mode_t(mask));
    const bool written = StatusFile::write(path, "rp:2\r\n", sync);
    ::umask(before);
    QVERIFY(written);
    QCOMPARE(readAll(path), QByteArray("rp:2\r\n"));
    QCOMPARE(int(modeOf(path)), expected);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"status.txt"});
}

// A status file that is a link (a host application's file kept elsewhere): the file
// it names gets the content, the link stays.
void TestStatusFile::linkIsFollowed()
{
    QFETCH(StatusFile::Sync, sync);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("real")));
    const QString real = dir.filePath("real/env.txt");
    const QString link = dir.filePath("env.txt");
    QVERIFY(StatusFile::write(real, "old\n", sync));
    QVERIFY(QFile::link(real, link));
    QVERIFY(StatusFile::write(link, "new\n", sync));
    // A rename onto the link itself would leave a plain file in its place, and the real file would
    // keep its old text.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(real), QByteArray("new\n"));
    // The temporary file may be made beside the real one, so that folder is checked for leftovers.
    QCOMPARE(QDir(dir.filePath("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"env.txt"});
}

QTEST_GUILESS_MAIN(TestStatusFile)
#include "tst_statusfile.moc"
