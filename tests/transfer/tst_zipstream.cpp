// The one-entry ".zipstream" archive: its entry is the file under its own name, data
// that does not compress is stored and the rest deflated, an old archive is replaced,
// and an aborted or failed zip leaves no archive to be sent.

#include <QtTest>

#include "recordingtransfercallback.h"

#include "transfer/archivespares.h"
#include "transfer/zipstream.h"

#include <QRandomGenerator>

#include <zip.h>

#include <sys/stat.h>

#include <memory>

namespace {

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // Truncate matters because rows reuse file names: without it a shorter file would keep the
    // tail of a longer one. A partial write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    // Fills size / 4 whole 32-bit words, so callers that need exact random content ask for a
    // multiple of four.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

// Words repeated at random: deflates to well under half.
QByteArray text(int size)
{
    static const QByteArray words[] = {"diffuse ", "bump ", "normal ", "roughness ", "map\n", "0.5 "};
    QByteArray data;
    // The loop can overshoot by up to nine bytes, as the longest word has ten; truncate then
    // brings the text to the exact size. The bound 6 must match the number of words.
    while (data.size() < size)
        data += words[QRandomGenerator::global()->bounded(6)];
    data.truncate(size);
    return data;
}

// Maps the kind named in a data row to its bytes. An unknown kind gives an empty array, so a
// mistyped row would test an empty file.
QByteArray content(const QString &kind)
{
    const int mib = 1024 * 1024;
    if (kind == QLatin1String("random"))
        return randomBytes(3 * mib);
    if (kind == QLatin1String("text"))
        return text(3 * mib);
    // 4096 zeros before 3 MiB of random bytes: the start deflates very well, the whole hardly at
    // all. A decision based on the first block alone would be wrong.
    if (kind == QLatin1String("header, then compressed"))
        return QByteArray(4096, '\0') + randomBytes(3 * mib);
    // The reverse case: the first third is random, but the 2 MiB of one letter shrink to almost
    // nothing, so the archive comes to roughly a third of the file.
    if (kind == QLatin1String("compressed, then plain"))
        return randomBytes(mib) + QByteArray(2 * mib, 'a');
    if (kind == QLatin1String("small text"))
        return text(150000);
    if (kind == QLatin1String("small random"))
        return randomBytes(150000);
    return {};
}

// The archive libzip writes from its own file source, as the file was packed before
// its data was read and written in large blocks.
QByteArray libzipArchive(const QString &file, const QString &archive)
{
    int error = 0;
    // ZIP_TRUNCATE discards what is there: the rows reuse one reference.zip, and an entry from the
    // row before must not survive.
    zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return {};
    // Start 0 and length -1 mean the whole file. libzip reads it in zip_close, so the file must
    // stay unchanged until then.
    zip_source_t *source = zip_source_file(zip, QFile::encodeName(file).constData(), 0, -1);
    // The entry gets the bare file name in UTF-8, without its folder, which is what ZipStream is
    // expected to write.
    const zip_int64_t index = zip_file_add(zip, QFileInfo(file).fileName().toUtf8().constData(), source,
                                           ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    // The method is taken from ZipStream's own decision, so the compare tests the bytes written
    // and not the choice, which storedUnlessItCompresses covers.
    const bool deflate = ZipStream::compresses(file);
    // Deflate runs at level 1. Another level would give other bytes for the same data, so this has
    // to agree with what ZipStream uses.
    zip_set_file_compression(zip, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, deflate ? 1 : 0);
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the handle allocated; zip_discard frees it without writing
        // anything.
        zip_discard(zip);
        return {};
    }
    QFile written(archive);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

} // namespace

// Packs files of known content with ZipStream::pack and examines the ".zipstream" archive that
// appears beside them: its entry, size, mode and exact bytes, the last against an archive made
// with plain libzip calls. All tests share one temporary folder for the whole run, so they use
// different file names, and tests that take away write permission restore it and remove their
// files. The spare tests add an ArchiveSpares, which offers an already sent archive for pack to
// write over.
class TestZipStream : public QObject
{
    Q_OBJECT
private slots:
    void oneEntryNamedAfterTheFile_data();
    void oneEntryNamedAfterTheFile();
    void storedUnlessItCompresses_data();
    void storedUnlessItCompresses();
    void sameBytesAsLibzipsFileSource_data();
    void sameBytesAsLibzipsFileSource();
    void oldArchiveIsReplaced();
    void archiveHasTheFilesPermissions_data();
    void archiveHasTheFilesPermissions();
    void abortLeavesNoArchive();
    void unusableFiles_data();
    void unusableFiles();
    void entryCopiedInBlocks_data();
    void entryCopiedInBlocks();
    void packsOverASpare_data();
    void packsOverASpare();
    void abortOverASpareLeavesNothing();

private:
    QString path(const QString &name) const { return m_folder.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_folder;
};

void TestZipStream::oneEntryNamedAfterTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "wood.jpg";
    QTest::newRow("spaces") << "shot 010 final.max";
    // One letter from Latin-1 and one character beyond it, so a name passed through an 8-bit local
    // encoding would not come back whole.
    QTest::newRow("utf-8") << QString::fromUtf8("H\xc3\xa4user \xe6\x9c\xa8.tif");
    QTest::newRow("no extension") << "scene";
}

void TestZipStream::oneEntryNamedAfterTheFile()
{
    QFETCH(QString, name);
    // The extra folder gives the path a part that must not show up in the entry name.
    QDir().mkpath(path(QStringLiteral("tex")));
    const QString file = path(QStringLiteral("tex/") + name);
    // 200000 random bytes and 500000 equal ones, so the content read back has both a part that
    // deflates and one that does not.
    const QByteArray data = randomBytes(200000) + QByteArray(500000, 'a');
    QVERIFY(writeFile(file, data));
    RecordingTransferCallback callback;

    const TransferResult result = ZipStream::pack(file, &callback);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    const QString archive = file + QStringLiteral(".zipstream");
    QCOMPARE(ZipStream::archivePath(file), archive);
    QVERIFY(QFileInfo(archive).isFile());
    // The reported size is that of the archive, not of the file that was packed.
    QCOMPARE(result.size, QFileInfo(archive).size());
    QCOMPARE(ZipStream::entryNames(archive), QStringList{name}); // no folder in the name
    QByteArray unpacked;
    QVERIFY(ZipStream::readEntry(archive, name, &unpacked));
    // QVERIFY instead of QCOMPARE: a mismatch in large binary data would give no useful message.
    QVERIFY(unpacked == data);
    QCOMPARE(callback.zipBegins, 1);
    QCOMPARE(callback.zipEnds, 1);
    QVERIFY(!callback.abortCheckTimes.isEmpty());
    QVERIFY(QFile::exists(file)); // the file itself stays
}

void TestZipStream::storedUnlessItCompresses_data()
{
    QTest::addColumn<QString>("kind");
    // The answer expected from ZipStream::compresses, and also the one that decides which size
    // limit the archive is held to.
    QTest::addColumn<bool>("compresses");
    QTest::newRow("random") << "random" << false;
    QTest::newRow("text") << "text" << true;
    QTest::newRow("header, then compressed") << "header, then compressed" << false;
    QTest::newRow("compressed, then plain") << "compressed, then plain" << true;
    QTest::newRow("small text") << "small text" << true;
    QTest::newRow("small random") << "small random" << false;
}

void TestZipStream::storedUnlessItCompresses()
{
    QFETCH(QString, kind);
    QFETCH(bool, compresses);
    // All rows write the same file, so from the second row on pack also has to replace the archive
    // of the row before.
    const QString file = path(QStringLiteral("texture.EXR"));
    const QByteArray data = content(kind);
    QVERIFY(writeFile(file, data));
    QCOMPARE(ZipStream::compresses(file), compresses);

    const TransferResult result = ZipStream::pack(file);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    // The size shows which method was really used. For 3 MiB of text the limit is three quarters,
    // 2359296 bytes; stored data may grow by fewer than 512 bytes, which leaves room for the
    // headers of a single entry.
    const qint64 archived = QFileInfo(ZipStream::archivePath(file)).size();
    if (compresses) {
        QVERIFY2(archived < data.size() * 3 / 4, qPrintable(QString::number(archived)));
    } else {
        // Stored: the data and a few headers, never deflate's growth of random bytes.
        QVERIFY2(archived >= data.size() && archived < data.size() + 512, qPrintable(QString::number(archived)));
    }
    QByteArray unpacked;
    QVERIFY(ZipStream::readEntry(ZipStream::archivePath(file), QStringLiteral("texture.EXR"), &unpacked));
    QVERIFY(unpacked == data);
}

void TestZipStream::sameBytesAsLibzipsFileSource_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("name");
    // A zip entry can carry the mode of its file, so the rows vary the permissions as well as the
    // data.
    const int rw = int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
                       | QFile::ReadOther);
    const QString tif = QStringLiteral("same.tif");
    // Sizes off the block sizes: the last block is short.
    QTest::newRow("stored, several blocks") << randomBytes(3 * 1024 * 1024 + 4100).left(3 * 1024 * 1024 + 4099) << rw
                                            << tif;
    QTest::newRow("deflated") << text(2 * 1024 * 1024 + 77) << rw << tif;
    // The owner has no write permission here, so pack must manage with opening the file for
    // reading.
    QTest::newRow("read-only file") << randomBytes(200000) << int(QFile::ReadOwner | QFile::ReadUser | QFile::ReadOther)
                                    << tif;
    QTest::newRow("executable") << randomBytes(150001) << int(QFile::Permissions(rw) | QFile::ExeOwner | QFile::ExeUser)
                                << tif;
    // No data at all: the archive is then headers only, and still has to match.
    QTest::newRow("empty") << QByteArray() << rw << tif;
    // The UTF-8 flag is set for a name that is not ASCII.
    QTest::newRow("stored, utf-8 name") << randomBytes(300000) << rw << QString::fromUtf8("H\xc3\xa4user \xe6\x9c\xa8.tif");
    QTest::newRow("deflated, utf-8 name") << text(300000) << rw << QString::fromUtf8("H\xc3\xa4user \xe6\x9c\xa8.obj");
}

void TestZipStream::sameBytesAsLibzipsFileSource()
{
    QFETCH(QByteArray, data);
    QFETCH(int, permissions);
    QFETCH(QString, name);
    const QString file = path(name);
    // A row that failed early may have left its file read-only, which would stop writeFile. If
    // there is no file yet the call fails, and that does not matter.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(writeFile(file, data));
    QVERIFY(QFile::setPermissions(file, QFile::Permissions(permissions)));
    // Made after the content and the mode are set and before pack, so both archives describe the
    // same file with the same time and permissions. Touching the file in between would make them
    // differ.
    const QByteArray reference = libzipArchive(file, path(QStringLiteral("reference.zip")));
    QVERIFY(!reference.isEmpty());

    const TransferResult result = ZipStream::pack(file);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    QFile archive(ZipStream::archivePath(file));
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QByteArray packed = archive.readAll();
    // The sizes are compared first because their mismatch prints two readable numbers; the check
    // on the bytes can say no more than that they differ.
    QCOMPARE(packed.size(), reference.size());
    QVERIFY(packed == reference);
    // The rows share names, so the archive and the file are removed, and the file is made writable
    // again first.
    QFile::remove(ZipStream::archivePath(file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(file);
}

void TestZipStream::oldArchiveIsReplaced()
{
    const QString file = path(QStringLiteral("again.bin"));
    QVERIFY(writeFile(file, QByteArray(100000, 'z')));
    // Not a zip, so opening the old archive to update it would fail; pack has to replace it
    // without reading it.
    QVERIFY(writeFile(ZipStream::archivePath(file), QByteArray("not a zip at all")));
    QVERIFY(ZipStream::pack(file).succeeded());
    QCOMPARE(ZipStream::entryNames(ZipStream::archivePath(file)), QStringList{QStringLiteral("again.bin")});
}

void TestZipStream::archiveHasTheFilesPermissions_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("permissions");
    // Differs from permissions only in rows where the file lacks the owner's write bit.
    QTest::addColumn<int>("expected"); // the owner may always write it
    // Each right is given both as Owner and as User, the two flags Qt has for the owner of a file
    // and for the user running the program.
    const int r = int(QFile::ReadOwner | QFile::ReadUser);
    const int w = int(QFile::WriteOwner | QFile::WriteUser);
    const int x = int(QFile::ExeOwner | QFile::ExeUser);
    const int others = int(QFile::ReadGroup | QFile::ReadOther);
    // Both methods are covered because stored and deflated entries are not written in the same
    // way; each has to set the mode by itself.
    for (const bool stored : {true, false}) {
        const QByteArray data = stored ? randomBytes(300000) : text(300000);
        const char *kind = stored ? "stored" : "deflated";
        QTest::addRow("%s, rw-r--r--", kind) << data << (r | w | others) << (r | w | others);
        // 0444 becomes 0644: the archive gains the owner's write bit and nothing else. In the last
        // row 0550 without rights for others, 0540 plus group execute left out, shows the same
        // rule with an execute bit.
        QTest::addRow("%s, r--r--r--", kind) << data << (r | others) << (r | w | others);
        QTest::addRow("%s, rwx------", kind) << data << (r | w | x) << (r | w | x);
        QTest::addRow("%s, r-xr-----", kind) << data << (r | x | int(QFile::ReadGroup)) << (r | w | x | int(QFile::ReadGroup));
    }
}

void TestZipStream::archiveHasTheFilesPermissions()
{
    QFETCH(QByteArray, data);
    QFETCH(int, permissions);
    QFETCH(int, expected);
    const QString file = path(QStringLiteral("modes.tif"));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(writeFile(file, data));
    QVERIFY(writeFile(ZipStream::archivePath(file), QByteArray("an old archive")));
    // The old archive can't be opened for writing, so packing succeeds only if it is replaced
    // rather than written into.
    QVERIFY(QFile::setPermissions(ZipStream::archivePath(file), QFile::ReadOwner));
    // Set last, because writeFile needs the file writable.
    QVERIFY(QFile::setPermissions(file, QFile::Permissions(permissions)));
    QVERIFY(ZipStream::pack(file).succeeded());
    // The User flags are left out: Qt works them out for whoever runs the test, so they would vary
    // with the account while the mode bits do not.
    const QFile::Permissions mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(int(QFileInfo(ZipStream::archivePath(file)).permissions() & mask), expected & int(mask));
    QCOMPARE(ZipStream::entryNames(ZipStream::archivePath(file)), QStringList{QStringLiteral("modes.tif")});
    // Nothing left beside it from the write.
    QCOMPARE(QDir(m_folder.path()).entryList({QStringLiteral("modes.tif.zipstream*")}, QDir::Files),
             QStringList{QStringLiteral("modes.tif.zipstream")});
    QFile::remove(ZipStream::archivePath(file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(file);
}

void TestZipStream::abortLeavesNoArchive()
{
    const QString file = path(QStringLiteral("big.bin"));
    // 48 MiB of random bytes are stored and take long enough for the abort to come while the
    // archive is being written.
    QVERIFY(writeFile(file, randomBytes(48 * 1024 * 1024)));
    // An older archive is in place, so the checks below also show that an aborted pack does not
    // leave the outdated one to be sent.
    QVERIFY(writeFile(ZipStream::archivePath(file), QByteArray("an old archive")));
    RecordingTransferCallback callback;
    // The checks before the zip and at its first block pass; the zip is under way then,
    // and the abort is seen by the last check before the archive would be kept.
    callback.abortAfterChecks(2);
    const TransferResult result = ZipStream::pack(file, &callback, 10);
    QCOMPARE(result.outcome, TransferOutcome::Aborted);
    QCOMPARE(result.error.code, TransferError::Code::Aborted);
    // The end is reported after an abort too, so a callback that shows progress on begin can count
    // on being told to stop.
    QCOMPARE(callback.zipBegins, 1);
    QCOMPARE(callback.zipEnds, 1);
    QVERIFY(!QFile::exists(ZipStream::archivePath(file)));
    // libzip's temporary file is gone too.
    QCOMPARE(QDir(m_folder.path()).entryList({QStringLiteral("big.bin.zipstream*")}, QDir::Files),
             QStringList());
}

void TestZipStream::unusableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // what is at the path
    QTest::addColumn<int>("code");
    // A backslash or a line break is legal in a Unix file name, and the file can be read. The
    // refusal is about the entry name, hence ZipFailed and not LocalFileError.
    QTest::newRow("backslash, a folder to unpackers") << "a\\b.jpg" << "file" << int(TransferError::Code::ZipFailed);
    QTest::newRow("line break") << "a\nb.jpg" << "file" << int(TransferError::Code::ZipFailed);
    QTest::newRow("missing file") << "missing.jpg" << "nothing" << int(TransferError::Code::LocalFileError);
    QTest::newRow("a folder") << "folder.jpg" << "folder" << int(TransferError::Code::LocalFileError);
    // Refused at once: an open that waited for a writer would hang the pack.
    QTest::newRow("a FIFO") << "fifo.jpg" << "fifo" << int(TransferError::Code::LocalFileError);
}

void TestZipStream::unusableFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, code);
    const QString file = path(name);
    // "nothing" matches no branch and leaves the path empty. The FIFO is made with mode 0600, so
    // its type and not a lack of permission is the reason for the refusal.
    if (kind == QLatin1String("file"))
        QVERIFY(writeFile(file, QByteArray(1000, 'q')));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(file));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    const TransferResult result = ZipStream::pack(file);
    QCOMPARE(result.outcome, TransferOutcome::Failed);
    QCOMPARE(int(result.error.code), code);
    // No archive may appear for a refused file, not even an empty one.
    QVERIFY(!QFile::exists(ZipStream::archivePath(file)));
}

void TestZipStream::entryCopiedInBlocks_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("refuseBlock"); // the sink says no to this block; -1 never
    QTest::addColumn<bool>("cut");        // the archive loses its last half
    QTest::addColumn<bool>("copied");
    // Seven bytes past 3 MiB, so the last block is a short one.
    const qint64 whole = 3 * 1024 * 1024 + 7;
    QTest::newRow("whole, several blocks") << "big.exr" << whole << -1 << false << true;
    // The limit is inclusive: the first row passes with maxBytes equal to the entry's size, and
    // one byte less is refused.
    QTest::newRow("larger than allowed") << "big.exr" << whole - 1 << -1 << false << false;
    // Blocks count from 0, so the second one is refused, after the sink has already taken data.
    QTest::newRow("sink refuses a block") << "big.exr" << whole << 1 << false << false;
    QTest::newRow("no such entry") << "other.exr" << whole << -1 << false << false;
    QTest::newRow("truncated archive") << "big.exr" << whole << -1 << true << false;
}

void TestZipStream::entryCopiedInBlocks()
{
    QFETCH(QString, entry);
    QFETCH(qint64, maxBytes);
    QFETCH(int, refuseBlock);
    QFETCH(bool, cut);
    QFETCH(bool, copied);
    const QString file = path(QStringLiteral("big.exr"));
    // Random data is stored, so the archive is about as large as the file and cutting it in half
    // removes a large piece.
    const QByteArray data = randomBytes(3 * 1024 * 1024 + 7);
    QVERIFY(writeFile(file, data));
    QVERIFY(ZipStream::pack(file).succeeded());
    const QString archive = ZipStream::archivePath(file);
    // A zip keeps its directory at the end, so half the archive has lost it and the entry can't be
    // looked up.
    if (cut)
        QVERIFY(QFile::resize(archive, QFileInfo(archive).size() / 2));

    QByteArray out;
    int blocks = 0;
    const bool ok = ZipStream::copyEntry(archive, entry, [&](const char *bytes, qint64 size) {
        // The counter is compared before it goes up: with refuseBlock 1 the first call compares 0
        // and appends, the second compares 1 and returns false. -1 is never reached.
        if (blocks++ == refuseBlock)
            return false;
        out.append(bytes, int(size));
        return true;
    }, maxBytes);
    QCOMPARE(ok, copied);
    // After a failure out may hold the blocks that came before it, so its content is compared only
    // for a full copy.
    if (copied) {
        QVERIFY(out == data);
        // The entry must arrive in several calls; one call with everything would mean the whole
        // entry was held in memory.
        QVERIFY(blocks > 1);
    }
}

// Needs just the class declaration, so the tests defined below still belong to it. The moc include
// has to stay in this file for the Q_OBJECT class.
QTEST_GUILESS_MAIN(TestZipStream)
namespace {

quint64 inodeOf(const QString &path)
{
    struct stat status {};
    // 0 stands for a path that can't be examined. Equal numbers before and after a pack show that
    // the spare's own file became the archive.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

} // namespace

// A sent archive written over is, byte for byte and mode for mode, the archive a fresh
// file gets: longer spares lose their tail, shorter ones grow.
void TestZipStream::packsOverASpare_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("spareBytes");
    QTest::addColumn<bool>("reused"); // a deflated entry is written by libzip, not over a spare
    // randomBytes works in words of four bytes, so a multiple of four is asked for and one byte is
    // cut off to get an odd size.
    const QByteArray stored = randomBytes(3 * 1024 * 1024 + 4100).left(3 * 1024 * 1024 + 4099);
    QTest::newRow("spare longer") << stored << 5 * 1024 * 1024 << true;
    QTest::newRow("spare shorter") << stored << 70000 << true;
    QTest::newRow("spare empty") << stored << 0 << true;
    // The archive is the data plus its headers, so a spare 200 bytes above the data's size comes
    // close to the final length.
    QTest::newRow("spare of the same size") << stored << stored.size() + 200 << true;
    QTest::newRow("empty file") << QByteArray() << 300000 << true;
    // The spare must be left alone here, which the test sees in the inode and in the number of
    // spares.
    QTest::newRow("deflated") << text(2 * 1024 * 1024) << 300000 << false;
}

void TestZipStream::packsOverASpare()
{
    QFETCH(QByteArray, data);
    QFETCH(int, spareBytes);
    QFETCH(bool, reused);
    const QString file = path(QStringLiteral("over.tif"));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(writeFile(file, data));
    // Read-only: the archive gets it and the owner's write, not the spare's mode.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser | QFile::ReadOther));
    const QByteArray reference = libzipArchive(file, path(QStringLiteral("reference.zip")));
    QVERIFY(!reference.isEmpty() || data.isEmpty());

    ArchiveSpares spares(path(QStringLiteral("spares")));
    const QString sent = path(QStringLiteral("sent.tif.zipstream"));
    // Filled with one letter, so a tail or gap that was not overwritten would show in the byte
    // compare.
    QVERIFY(writeFile(sent, QByteArray(spareBytes, 'S')));
    // The spare is executable for its owner and the file is not, so a mode carried over from the
    // spare would be noticed.
    QVERIFY(QFile::setPermissions(sent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Read while the file is still at this path, before it is handed to the spares.
    const quint64 spareInode = inodeOf(sent);
    QVERIFY(spares.keep(sent));

    const TransferResult result = ZipStream::pack(file, nullptr, 250, &spares);
    QVERIFY2(result.succeeded(), qPrintable(result.error.toText()));
    const QString archivePath = ZipStream::archivePath(file);
    QFile archive(archivePath);
    QVERIFY(archive.open(QIODevice::ReadOnly));
    const QByteArray packed = archive.readAll();
    QCOMPARE(packed.size(), reference.size());
    QVERIFY(packed == reference);
    QCOMPARE(result.size, qint64(reference.size()));
    // For a stored entry the archive is the spare's inode; for the deflated one it is a different
    // file.
    QCOMPARE(inodeOf(archivePath) == spareInode, reused);
    // A spare that was written over is used up. One that was not needed stays available for the
    // next pack.
    QCOMPARE(spares.count(), reused ? 0 : 1);
    const QFile::Permissions mask = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The file is 0404, so the archive has to be 0604: the file's mode plus the owner's write bit,
    // without the 0700 of the spare.
    QCOMPARE(QFileInfo(archivePath).permissions() & mask, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // Nothing left beside it from the write.
    QCOMPARE(QDir(m_folder.path()).entryList({QStringLiteral("over.tif.zipstream*")}, QDir::Files),
             QStringList{QStringLiteral("over.tif.zipstream")});
    QFile::remove(archivePath);
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(file);
}

void TestZipStream::abortOverASpareLeavesNothing()
{
    const QString file = path(QStringLiteral("cut.bin"));
    QVERIFY(writeFile(file, randomBytes(48 * 1024 * 1024)));
    auto spares = std::make_unique<ArchiveSpares>(path(QStringLiteral("spares")));
    const QString sent = path(QStringLiteral("sent.bin.zipstream"));
    // The spare is 1 MiB against 48 MiB of data, so it has to grow, and the abort comes while it
    // is partly overwritten.
    QVERIFY(writeFile(sent, QByteArray(1024 * 1024, 'S')));
    QVERIFY(spares->keep(sent));
    RecordingTransferCallback callback;
    // The same point of abort as in abortLeavesNoArchive, now with the spare already taken.
    callback.abortAfterChecks(2);
    const TransferResult result = ZipStream::pack(file, &callback, 10, spares.get());
    QCOMPARE(result.outcome, TransferOutcome::Aborted);
    // The spare is not given back after the abort: its content is half old and half new, and it
    // counts as spent.
    QCOMPARE(spares->count(), 0);
    QVERIFY(!QFile::exists(ZipStream::archivePath(file)));
    QCOMPARE(QDir(m_folder.path()).entryList({QStringLiteral("cut.bin.zipstream*")}, QDir::Files), QStringList());
    // The spares folder is checked with hidden files too, so the spent spare must be deleted and
    // not merely forgotten by the count.
    QCOMPARE(QDir(path(QStringLiteral("spares"))).entryList(QDir::Files | QDir::Hidden), QStringList());
    QFile::remove(file);
}

#include "tst_zipstream.moc"
