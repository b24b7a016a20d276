// The writer of stored entries: Zip64 headers that a reader takes for the sizes they
// stand for, and a file that is shorter or longer than it was said to be, one that
// changes while it is written, or a stop, fail the write. The disk space it reserves
// ahead is the archive's own. Its bytes against libzip's are in tst_zipstream.

#include <QtTest>

#include "transfer/storedzipwriter.h"

#include <zip.h>

#include <sys/stat.h>

class TestStoredZipWriter : public QObject
{
    Q_OBJECT
private slots:
    void largeEntriesReadBack_data();
    void largeEntriesReadBack();
    void shortFileOrStopFails_data();
    void shortFileOrStopFails();
    void dataWhole_data();
    void dataWhole();

private:
    QString path(const QString &name) const { return m_folder.path() + QLatin1Char('/') + name; }
    QTemporaryDir m_folder;
};

void TestStoredZipWriter::largeEntriesReadBack_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("just under 4 GiB, the directory beyond it") << qint64(0xfffffffe);
    QTest::newRow("0xffffffff") << qint64(0xffffffff);
    QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 + 3;
}

// The archive's headers around data that is not there (a sparse file): libzip opens
// it with its consistency check of local against central headers.
void TestStoredZipWriter::largeEntriesReadBack()
{
    QFETCH(qint64, size);
    StoredZipWriter::Entry entry;
    entry.name = "plate.exr";
    entry.size = size;
    entry.modified = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)).toSecsSinceEpoch();
    entry.externalAttributes = 0100644u << 16;
    const quint32 crc = 0x1234abcd;
    const QByteArray header = StoredZipWriter::localHeader(entry, crc);
    const QString archive = path(QStringLiteral("large.zip"));
    {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(header), qint64(header.size()));
        QVERIFY(file.seek(header.size() + size));
        QVERIFY(file.write(StoredZipWriter::centralDirectoryAndEnd(entry, crc, header.size() + size)) > 0);
    }
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    QVERIFY2(zip, qPrintable(QString::number(error)));
    QCOMPARE(zip_get_num_entries(zip, 0), zip_int64_t(1));
    zip_stat_t stat;
    zip_stat_init(&stat);
    QCOMPARE(zip_stat_index(zip, 0, 0, &stat), 0);
    QCOMPARE(QByteArray(stat.name), entry.name);
    QCOMPARE(qint64(stat.size), size);
    QCOMPARE(qint64(stat.comp_size), size);
    QCOMPARE(stat.crc, crc);
    QCOMPARE(int(stat.comp_method), ZIP_CM_STORE);
    QCOMPARE(qint64(stat.mtime), entry.modified);
    zip_discard(zip);
    QFile::remove(archive);
}

void TestStoredZipWriter::shortFileOrStopFails_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("claimed");
    QTest::addColumn<int>("stopAfterBlocks");
    QTest::addColumn<QString>("atFirstBlock");
    QTest::addColumn<QByteArray>("why");
    const qint64 size = 300000;
    QTest::newRow("file shorter than its size") << size << size + 1 << -1 << "" << QByteArray("shorter");
    QTest::newRow("file longer than its size") << size << size - 1 << -1 << "" << QByteArray("changed");
    QTest::newRow("stopped after the first block") << size << size << 1 << "" << QByteArray("stopped");
    QTest::newRow("written to while it is packed") << size << size << -1 << "touch" << QByteArray("changed");
    QTest::newRow("cut short while it is packed") << size << size << -1 << "truncate" << QByteArray("shorter");
}

void TestStoredZipWriter::shortFileOrStopFails()
{
    QFETCH(qint64, size);
    QFETCH(qint64, claimed);
    QFETCH(int, stopAfterBlocks);
    QFETCH(QString, atFirstBlock);
    QFETCH(QByteArray, why);
    QFile input(path(QStringLiteral("input.bin")));
    QVERIFY(input.open(QIODevice::ReadWrite | QIODevice::Truncate));
    QVERIFY(input.write(QByteArray(int(size), 'x')) == size);
    QVERIFY(input.seek(0));
    QFile output(path(QStringLiteral("output.zip")));
    QVERIFY(output.open(QIODevice::ReadWrite | QIODevice::Truncate));
    StoredZipWriter::Entry entry;
    entry.name = "input.bin";
    entry.size = claimed;
    std::vector<char> buffer(64 * 1024);
    int blocks = 0;
    QByteArray error;
    const bool written = StoredZipWriter::write(
        &input, &output, entry, &buffer,
        [&](qint64 done) {
            if (++blocks == 1 && !atFirstBlock.isEmpty()) {
                QFile again(input.fileName());
                if (!again.open(QIODevice::ReadWrite))
                    return false;
                if (atFirstBlock == QLatin1String("truncate")) {
                    // Past what was written so far.
                    if (!again.resize(qMin(size - 1, done + 1000)))
                        return false;
                } else if (again.write("y") != 1 || !again.flush()
                           || !again.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                                 QFileDevice::FileModificationTime)) {
                    // Rewritten in place, the size the same: only the time tells.
                    return false;
                }
            }
            return blocks != stopAfterBlocks;
        },
        &error);
    QVERIFY(!written);
    QVERIFY2(error.contains(why), error.constData());
    if (stopAfterBlocks > 0)
        QCOMPARE(blocks, stopAfterBlocks);
}

void TestStoredZipWriter::dataWhole_data()
{
    // The first block is short by the header: sizes about the block boundaries, with
    // blocks smaller and larger than the header.
    QTest::addColumn<int>("blockBytes");
    QTest::addColumn<int>("size");
    const int header = 30 + 9; // "plate.exr"
    QTest::newRow("empty") << 4096 << 0;
    QTest::newRow("one byte") << 4096 << 1;
    QTest::newRow("ends at the first block's end") << 4096 << 4096 - header;
    QTest::newRow("one byte into the second block") << 4096 << 4096 - header + 1;
    QTest::newRow("several blocks, the last short") << 4096 << 5 * 4096 + 7;
    QTest::newRow("block smaller than the header") << 16 << 1000;
    QTest::newRow("block of one byte") << 1 << 300;
}

// Whatever the block, the archive is the header, every byte of the file once, in
// order, and the directory.
void TestStoredZipWriter::dataWhole()
{
    QFETCH(int, blockBytes);
    QFETCH(int, size);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 251) & 0xff);
    QFile input(path(QStringLiteral("plate.exr")));
    QVERIFY(input.open(QIODevice::ReadWrite | QIODevice::Truncate));
    QCOMPARE(input.write(data), qint64(size));
    QVERIFY(input.seek(0));
    QFile output(path(QStringLiteral("plate.zip")));
    QVERIFY(output.open(QIODevice::ReadWrite | QIODevice::Truncate));
    StoredZipWriter::Entry entry;
    entry.name = "plate.exr";
    entry.size = size;
    entry.modified = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)).toSecsSinceEpoch();
    std::vector<char> buffer(static_cast<size_t>(blockBytes));
    QByteArray error;
    QVERIFY2(StoredZipWriter::write(&input, &output, entry, &buffer, {}, &error), error.constData());
    const quint32 crc = StoredZipWriter::crc32(0, data.constData(), size);
    const QByteArray header = StoredZipWriter::localHeader(entry, crc);
    const QByteArray expected =
        header + data + StoredZipWriter::centralDirectoryAndEnd(entry, crc, header.size() + size);
    QCOMPARE(output.pos(), qint64(expected.size()));
    QVERIFY(output.seek(0));
    const QByteArray written = output.readAll();
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
    // The blocks reserved ahead are the archive's: none left past its end.
    QVERIFY(output.flush());
    struct stat status{};
    QCOMPARE(::fstat(output.handle(), &status), 0);
    const qint64 fsBlock = 4096;
    QVERIFY2(qint64(status.st_blocks) * 512 <= (expected.size() + fsBlock - 1) / fsBlock * fsBlock,
             qPrintable(QStringLiteral("%1 bytes held for %2").arg(qint64(status.st_blocks) * 512).arg(expected.size())));
}

QTEST_GUILESS_MAIN(TestStoredZipWriter)
#include "tst_storedzipwriter.moc"
