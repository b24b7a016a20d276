// Removal of sent archives: the name is gone when remove() returns, what the file held
// is released later by the remover's thread, and no descriptor outlives the remover.

#include "fileremover.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// A failed check in here returns from this helper alone: the test is marked as failed, but its
// function runs on with the next statement.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// -1 where the system does not list a process's descriptors.
int openDescriptors()
{
    // Each entry is a link named after an open descriptor. QDir::System is needed to list links
    // whose target is no ordinary file, such as a pipe or a socket. The listing may count a
    // descriptor of its own, so only the difference between two counts means anything.
    const QDir listing(QStringLiteral("/proc/self/fd"));
    return listing.exists() ? int(listing.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()) : -1;
}

} // namespace

class TestFileRemover : public QObject
{
    Q_OBJECT

private slots:
    void removesNames_data();
    void removesNames();
    void releasesEveryDescriptor();
    void destructorReleasesWhatIsQueued();
};

void TestFileRemover::removesNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");
    QTest::newRow("regular file") << "file" << true;
    QTest::newRow("empty file") << "empty" << true;
    // Removing a name that is not there counts as success; no branch of the test creates anything
    // for this row.
    QTest::newRow("missing") << "missing" << true;
    QTest::newRow("symbolic link: the link goes, its target stays") << "link" << true;
    QTest::newRow("hard link: the other name keeps the data") << "hardlink" << true;
    QTest::newRow("folder: refused, stays") << "folder" << false;
}

void TestFileRemover::removesNames()
{
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.tif.zipstream"));
    const QString other = dir.filePath(QStringLiteral("other"));
    const QByteArray data(300000, 'x');
    if (kind == QLatin1String("file")) {
        writeFile(path, data);
    } else if (kind == QLatin1String("empty")) {
        writeFile(path, QByteArray());
    } else if (kind == QLatin1String("link")) {
        writeFile(other, data);
        QVERIFY(QFile::link(other, path));
    } else if (kind == QLatin1String("hardlink")) {
        writeFile(path, data);
        // Both names now share one file, so a release that cut the data short would show in the
        // other name as well.
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }

    FileRemover remover;
    // A folder is the one kind refused. The check that follows also asks isSymLink(), because
    // exists() follows a link and reports a dangling one as missing.
    QCOMPARE(remover.remove(path), removed);
    // At once, not after the release.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
    // After the background work is through, the name must still be gone, and the refused folder
    // must still stand.
    remover.drain();
    QCOMPARE(QFileInfo::exists(path), !removed);
    if (kind == QLatin1String("link") || kind == QLatin1String("hardlink")) {
        QFile kept(other);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), data);
    }
}

void TestFileRemover::releasesEveryDescriptor()
{
    const int before = openDescriptors();
    if (before < 0)
        QSKIP("no listing of the process's descriptors here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FileRemover remover;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i) {
            const QString path = dir.filePath(QStringLiteral("f%1-%2.zipstream").arg(round).arg(i));
            writeFile(path, QByteArray(4096, char('a' + i % 26)));
            QVERIFY(remover.remove(path));
            QVERIFY(!QFileInfo::exists(path));
        }
        remover.drain();
        // Counted while the remover is still alive: once drained it may hold nothing, and a single
        // descriptor left over from the 40 files of a round fails that round.
        QCOMPARE(openDescriptors(), before);
    }
    QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestFileRemover::destructorReleasesWhatIsQueued()
{
    const int before = openDescriptors();
    if (before < 0)
        QSKIP("no listing of the process's descriptors here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    auto remover = std::make_unique<FileRemover>();
    for (int i = 0; i < 50; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.zipstream").arg(i));
        writeFile(path, QByteArray(100000, 'z'));
        QVERIFY(remover->remove(path));
    }
    // No drain() comes first, so the count matches only if the destructor itself waits until all
    // 50 files are released. The unique_ptr is there to end the remover's life before the count.
    remover.reset();
    QCOMPARE(openDescriptors(), before);
}

QTEST_GUILESS_MAIN(TestFileRemover)
#include "tst_fileremover.moc"
