#include "storedzipwriter.h"

#include "base/filetimes.h"

#include <QFile>

#include <libdeflate.h>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const quint64 max32 = 0xffffffffu;
const quint16 zip64Tag = 0x0001;
const quint16 utf8NameFlag = 0x0800;
const quint16 madeByUnix = (3 << 8) | 63;

void put16(QByteArray *out, quint16 value)
{
    out->append(char(value & 0xff));
    out->append(char(value >> 8));
}

void put32(QByteArray *out, quint32 value)
{
    put16(out, quint16(value & 0xffff));
    put16(out, quint16(value >> 16));
}

void put64(QByteArray *out, quint64 value)
{
    put32(out, quint32(value & max32));
    put32(out, quint32(value >> 32));
}

quint32 clip32(quint64 value)
{
    return value >= max32 ? quint32(max32) : quint32(value);
}

struct DosStamp
{
    quint16 time = 0;
    quint16 date = (1 << 5) + 1;
};

// libzip's conversion to MS-DOS time: local time, years before 1980 taken as 1980.
// Once per entry: each local-time conversion looks at the zone file again.
DosStamp dosStamp(qint64 seconds)
{
    const time_t t = time_t(seconds);
    struct tm local{};
    DosStamp stamp;
    if (!localtime_r(&t, &local))
        return stamp;
    if (local.tm_year < 80)
        local.tm_year = 80;
    stamp.date = quint16(((local.tm_year + 1900 - 1980) << 9) + ((local.tm_mon + 1) << 5) + local.tm_mday);
    stamp.time = quint16((local.tm_hour << 11) + (local.tm_min << 5) + (local.tm_sec >> 1));
    return stamp;
}

bool isAscii(const QByteArray &name)
{
    for (const char c : name)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// Zip64 as libzip decides it for a stored entry at offset 0: both headers get the
// field with both sizes when the size is at least 0xffffffff (for exactly 0xffffffff
// libzip writes an empty field, which unpackers warn about; ours holds the sizes).
bool needsZip64(const StoredZipWriter::Entry &entry)
{
    return quint64(entry.size) >= max32;
}

// The fields local and central headers share, from "version needed" to the sizes.
void putCommon(QByteArray *out, const StoredZipWriter::Entry &entry, quint32 crc, DosStamp stamp)
{
    put16(out, needsZip64(entry) ? 45 : 10);
    put16(out, isAscii(entry.name) ? 0 : utf8NameFlag);
    put16(out, 0); // stored
    put16(out, stamp.time);
    put16(out, stamp.date);
    put32(out, crc);
    const quint64 size = quint64(entry.size);
    // 0xffffffff where the Zip64 field holds the size.
    put32(out, clip32(size));
    put32(out, clip32(size));
}

QByteArray zip64Field(const QList<quint64> &values)
{
    QByteArray field;
    put16(&field, zip64Tag);
    put16(&field, quint16(values.size() * 8));
    for (const quint64 value : values)
        put64(&field, value);
    return field;
}

QByteArray localHeaderOf(const StoredZipWriter::Entry &entry, quint32 crc, DosStamp stamp)
{
    const QByteArray extra = needsZip64(entry) ? zip64Field({quint64(entry.size), quint64(entry.size)}) : QByteArray();
    QByteArray out;
    out.append("PK\x03\x04", 4);
    putCommon(&out, entry, crc, stamp);
    put16(&out, quint16(entry.name.size()));
    put16(&out, quint16(extra.size()));
    out.append(entry.name);
    out.append(extra);
    return out;
}

QByteArray centralDirectoryAndEndOf(const StoredZipWriter::Entry &entry, quint32 crc, qint64 directoryOffset,
                                    DosStamp stamp)
{
    const bool zip64 = needsZip64(entry);
    const QByteArray extra = zip64 ? zip64Field({quint64(entry.size), quint64(entry.size)}) : QByteArray();
    QByteArray out;
    out.append("PK\x01\x02", 4);
    put16(&out, madeByUnix);
    putCommon(&out, entry, crc, stamp);
    put16(&out, quint16(entry.name.size()));
    put16(&out, quint16(extra.size()));
    put16(&out, 0); // comment
    put16(&out, 0); // disk
    put16(&out, 0); // internal attributes
    put32(&out, entry.externalAttributes);
    put32(&out, 0); // the entry's offset
    out.append(entry.name);
    out.append(extra);

    const quint64 offset = quint64(directoryOffset);
    const quint64 size = quint64(out.size());
    if (zip64 || offset > max32) {
        out.append("PK\x06\x06", 4);
        put64(&out, 44);
        put16(&out, 45);
        put16(&out, 45);
        put32(&out, 0);
        put32(&out, 0);
        put64(&out, 1);
        put64(&out, 1);
        put64(&out, size);
        put64(&out, offset);
        out.append("PK\x06\x07", 4);
        put32(&out, 0);
        put64(&out, offset + size);
        put32(&out, 1);
    }
    out.append("PK\x05\x06", 4);
    put32(&out, 0);
    put16(&out, 1);
    put16(&out, 1);
    put32(&out, clip32(size));
    put32(&out, clip32(offset));
    put16(&out, 0); // comment
    return out;
}

// The local header's size: it does not depend on the CRC or the time.
qint64 localHeaderSize(const StoredZipWriter::Entry &entry)
{
    return 30 + entry.name.size() + (needsZip64(entry) ? 20 : 0);
}

} // namespace

quint32 StoredZipWriter::crc32(quint32 crc, const char *data, qint64 size)
{
    return libdeflate_crc32(crc, data, size_t(size));
}

QByteArray StoredZipWriter::localHeader(const Entry &entry, quint32 crc)
{
    return localHeaderOf(entry, crc, dosStamp(entry.modified));
}

QByteArray StoredZipWriter::centralDirectoryAndEnd(const Entry &entry, quint32 crc, qint64 directoryOffset)
{
    return centralDirectoryAndEndOf(entry, crc, directoryOffset, dosStamp(entry.modified));
}

namespace {

bool putAll(int fd, const char *data, qint64 size, qint64 at)
{
    while (size > 0) {
        const ssize_t put = ::pwrite(fd, data, size_t(size), off_t(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= put;
        at += put;
    }
    return true;
}

// The archive's blocks reserved in one call: ext4 then skips the bookkeeping of its
// delayed allocation on every write, a tenth of a large file's pack. Exactly the
// archive's size, so nothing stays reserved past its end; where the file system cannot,
// the writes allocate as before.
void reserveBlocks(int fd, qint64 size)
{
#ifdef __linux__
    if (size > 0)
        (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
#else
    Q_UNUSED(fd)
    Q_UNUSED(size)
#endif
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && FileTimes::modifiedNs(a) == FileTimes::modifiedNs(b);
}

} // namespace

bool StoredZipWriter::write(QFile *input, QFile *output, const Entry &entry, std::vector<char> *buffer,
                            const Progress &progress, QByteArray *error)
{
    if (buffer->empty())
        buffer->resize(64 * 1024);
    // Both files by their descriptors from here on, at explicit offsets.
    if (!input->flush() || !output->flush()) {
        *error = "cannot write the archive";
        return false;
    }
    const int in = input->handle();
    const int out = output->handle();
    struct stat before{};
    if (in < 0 || out < 0 || ::fstat(in, &before) != 0) {
        *error = "cannot read the file";
        return false;
    }
    // A regular file that is not the size it was said to be has changed since.
    const bool regular = S_ISREG(before.st_mode);
    if (regular && before.st_size != entry.size) {
        *error = before.st_size < entry.size ? "the file became shorter while it was packed"
                                             : "the file changed while it was packed";
        return false;
    }
    // The header, whose size does not depend on the CRC, goes in once the data is: a
    // write of its few bytes first would start the archive's pages with a small folio.
    const qint64 dataStart = localHeaderSize(entry);
    const qint64 from = input->pos();
    const DosStamp stamp = dosStamp(entry.modified);
    // The directory's size does not depend on the CRC either.
    reserveBlocks(out, dataStart + entry.size
                           + centralDirectoryAndEndOf(entry, 0, dataStart + entry.size, stamp).size());
    // Each block read once, its CRC taken and written while it is still in the CPU's
    // cache. Measured against an in-kernel copy (copy_file_range) with the CRC from a
    // mapping of the pages: that costs more, the mapping alone about what the copy
    // does. The first block is short by the header, so that every later write starts at
    // a multiple of the block in the archive: the page cache then takes each write in
    // one large folio instead of a run of small ones (cheaper to fill, and to free when
    // the sent archive is deleted).
    const qint64 block = qint64(buffer->size());
    quint32 crc = 0;
    qint64 done = 0;
    while (done < entry.size) {
        const qint64 room = block - (dataStart + done) % block;
        const qint64 want = qMin(room, entry.size - done);
        const ssize_t got = ::pread(in, buffer->data(), size_t(want), off_t(from + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = "cannot read the file";
            return false;
        }
        if (got == 0) {
            *error = "the file became shorter while it was packed";
            return false;
        }
        crc = crc32(crc, buffer->data(), got);
        if (!putAll(out, buffer->data(), got, dataStart + done)) {
            *error = "cannot write the archive";
            return false;
        }
        done += got;
        if (progress && !progress(done)) {
            *error = "stopped";
            return false;
        }
    }
    struct stat after{};
    if (regular && (::fstat(in, &after) != 0 || !sameFile(before, after))) {
        *error = "the file changed while it was packed";
        return false;
    }
    const QByteArray header = localHeaderOf(entry, crc, stamp);
    const QByteArray directory = centralDirectoryAndEndOf(entry, crc, header.size() + entry.size, stamp);
    if (!putAll(out, header.constData(), header.size(), 0)
        || !putAll(out, directory.constData(), directory.size(), header.size() + entry.size)) {
        *error = "cannot write the archive";
        return false;
    }
    // QFile's own position follows the descriptor's: at the archive's end.
    if (!output->seek(header.size() + entry.size + directory.size())) {
        *error = "cannot write the archive";
        return false;
    }
    return true;
}
