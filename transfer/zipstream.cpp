#include "zipstream.h"

#include "archivespares.h"
#include "storedzipwriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <libdeflate.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct PackState
{
    TransferCallback *callback = nullptr;
    QElapsedTimer clock;
    qint64 lastBeat = -1;
    int heartbeatMs = 250;
    int lastPercent = -1;
    bool aborted = false;

    // Asked for every block: the caller once per heartbeat, from the first block on.
    bool stop()
    {
        if (aborted || !callback)
            return aborted;
        const qint64 now = clock.elapsed();
        if (lastBeat >= 0 && now - lastBeat < heartbeatMs)
            return false;
        lastBeat = now;
        aborted = callback->abortCheck();
        return aborted;
    }

    bool stopAt(int percent)
    {
        if (callback && !aborted && percent != lastPercent) {
            lastPercent = percent;
            aborted = callback->percentDone(percent);
        }
        return aborted;
    }
};

int cancelCheck(zip_t *, void *data)
{
    return static_cast<PackState *>(data)->stop() ? 1 : 0;
}

void percentDone(zip_t *, double fraction, void *data)
{
    static_cast<PackState *>(data)->stopAt(int(fraction * 100));
}

// The probe of compresses(): blocks this large, this many, spread over the file. Small:
// the fast level needs some 40 us per KiB that does not compress, and the probe is paid
// by every file of a job of many textures.
const qint64 probeBlockBytes = 8 * 1024;
const int probeBlocks = 4;
// Deflate that saves less than this share of the probe is not worth its CPU: the entry
// is stored (deflating a GiB costs half a minute, storing it a copy).
const int storeAbovePercent = 97;
const int fastLevel = 1;

// libzip moves entry data 8 KiB at a time; from its own file source and file output
// each piece is a system call on either side, which made packing three times slower
// than a copy. These two sources read and write in large blocks instead.
const qint64 ioBlockBytes = 1024 * 1024;
// A stored entry's block: small enough to stay in the CPU's cache from its read
// through its CRC to its write (measured: 1 MiB blocks cost a sixth more CPU).
const qint64 storedBlockBytes = 256 * 1024;

// The blocks a pack moves data through and the probe's deflate state, kept by the
// thread that packs: allocated afresh for each of many small files they cost more than
// the copying (a deflate state is some 300 KiB to allocate and clear).
struct PackBuffers
{
    std::vector<char> read;
    std::vector<char> stored;
    std::vector<char> filling;
    std::vector<char> writing;
    std::vector<char> probe;
    std::vector<char> probeOut;
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> deflater{nullptr,
                                                                                      &libdeflate_free_compressor};
};

PackBuffers &threadBuffers()
{
    thread_local PackBuffers buffers;
    return buffers;
}

// A libzip function source: its error, and the commands every such source answers the
// same way; the rest go to handle().
class CallbackSource
{
public:
    CallbackSource() { zip_error_init(&m_error); }
    virtual ~CallbackSource() { zip_error_fini(&m_error); }

    static zip_int64_t call(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto *source = static_cast<CallbackSource *>(state);
        switch (command) {
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&source->m_error, data, length);
        case ZIP_SOURCE_FREE:
            delete source;
            return 0;
        default:
            return source->handle(data, length, command);
        }
    }

protected:
    virtual zip_int64_t handle(void *data, zip_uint64_t length, zip_source_cmd_t command) = 0;

    zip_int64_t fail(int zipCode, int systemCode = 0)
    {
        zip_error_set(&m_error, zipCode, systemCode);
        return -1;
    }

    zip_error_t m_error;
};

// What libzip's file source writes as an entry's external attributes: the Unix mode,
// and the DOS read-only bit for a file its owner cannot write.
quint32 externalAttributes(mode_t mode)
{
    const quint32 unixMode = 0100000 | quint32(mode & 0777); // a regular file
    return (unixMode << 16) | ((unixMode & 0200) ? 0 : 1);
}

// The archive's permissions: the file's, and the owner (who packed it, so could read
// the file) may always read and write it.
QFile::Permissions archivePermissions(mode_t mode)
{
    const std::pair<mode_t, QFile::Permissions> bits[] = {
        {0400, QFile::ReadOwner | QFile::ReadUser}, {0200, QFile::WriteOwner | QFile::WriteUser},
        {0100, QFile::ExeOwner | QFile::ExeUser},   {040, QFile::ReadGroup},
        {020, QFile::WriteGroup},                   {010, QFile::ExeGroup},
        {04, QFile::ReadOther},                     {02, QFile::WriteOther},
        {01, QFile::ExeOther}};
    QFile::Permissions permissions;
    for (const auto &bit : bits)
        if ((mode | 0600) & bit.first)
            permissions |= bit.second;
    return permissions;
}

// A whole archive written to temporary: it replaces the archive (an old one stays
// until then, and is swapped for the new one in one rename), with the given
// permissions. False when it cannot; the temporary file is gone then.
bool replaceArchive(std::unique_ptr<QFile> *written, const QString &archive, QFile::Permissions permissions)
{
    if (auto *temporary = qobject_cast<QTemporaryFile *>(written->get()))
        temporary->setAutoRemove(false);
    // Through the descriptor, before the file has its name.
    const bool permitted = (*written)->setPermissions(permissions);
    const QString name = (*written)->fileName();
    (*written)->close();
    written->reset();
    if (::rename(QFile::encodeName(name).constData(), QFile::encodeName(archive).constData()) != 0) {
        QFile::remove(name);
        return false;
    }
    if (!permitted)
        QFile::setPermissions(archive, permissions);
    return true;
}

// The file to pack, read ioBlockBytes at a time; its size, time and Unix mode as
// libzip's own file source gives them (from the stat of the opened file), so the
// archive is the same byte for byte.
class FileReader : public CallbackSource
{
public:
    FileReader(const QString &path, const struct stat &status, std::vector<char> *buffer)
        : m_file(path)
        , m_status(status)
        , m_buffer(*buffer)
    {
    }

private:
    zip_int64_t handle(void *data, zip_uint64_t length, zip_source_cmd_t command) override
    {
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        case ZIP_SOURCE_OPEN:
            if (!m_file.open(QIODevice::ReadOnly))
                return fail(ZIP_ER_OPEN, EACCES);
            m_left = qint64(m_status.st_size);
            m_filled = 0;
            m_taken = 0;
            return 0;
        case ZIP_SOURCE_READ:
            return read(static_cast<char *>(data), length);
        case ZIP_SOURCE_CLOSE:
            m_file.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &m_error);
            if (!stat)
                return -1;
            zip_stat_init(stat);
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            stat->size = zip_uint64_t(m_status.st_size);
            stat->mtime = m_status.st_mtime;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
            auto *attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &m_error);
            if (!attributes)
                return -1;
            attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
            attributes->host_system = ZIP_OPSYS_UNIX;
            attributes->external_file_attributes = externalAttributes(m_status.st_mode);
            return 0;
        }
        default:
            return fail(ZIP_ER_OPNOTSUPP);
        }
    }

    zip_int64_t read(char *data, zip_uint64_t length)
    {
        if (m_taken == m_filled) {
            if (m_left <= 0)
                return 0;
            if (qint64(m_buffer.size()) < ioBlockBytes)
                m_buffer.resize(size_t(ioBlockBytes));
            const qint64 got = m_file.read(m_buffer.data(), qMin(ioBlockBytes, m_left));
            if (got <= 0)
                return got == 0 ? 0 : fail(ZIP_ER_READ, EIO);
            m_filled = got;
            m_left -= got;
            m_taken = 0;
        }
        const qint64 n = qMin(qint64(length), m_filled - m_taken);
        std::memcpy(data, m_buffer.data() + m_taken, size_t(n));
        m_taken += n;
        return n;
    }

    QFile m_file;
    const struct stat m_status;
    std::vector<char> &m_buffer;
    qint64 m_filled = 0;
    qint64 m_taken = 0;
    qint64 m_left = 0;
};

// Writes blocks to a file in its own thread, one block at a time, while the caller
// fills the next: libzip's CRC and the kernel's copy into the page cache overlap.
class BlockWriter
{
public:
    BlockWriter(QFile *file, std::vector<char> *block)
        : m_file(file)
        , m_block(*block)
        , m_thread([this] { run(); })
    {
    }
    ~BlockWriter()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Takes the bytes of block (which comes back empty, its capacity kept) once the
    // block before is written; false when a write has failed.
    bool hand(std::vector<char> *block)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
        if (m_failed)
            return false;
        m_block.swap(*block);
        block->clear();
        m_busy = true;
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    // Waits until all handed blocks are written; false when one failed.
    bool drain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_busy; });
        return !m_failed;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_busy || m_stop; });
            if (!m_busy)
                return;
            lock.unlock();
            const qint64 size = qint64(m_block.size());
            const bool ok = m_file->write(m_block.data(), size) == size;
            lock.lock();
            m_failed = m_failed || !ok;
            m_busy = false;
            m_changed.notify_all();
        }
    }

    QFile *m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<char> &m_block;
    bool m_busy = false;
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread; // last: it starts once the rest is set up
};

// The archive being written: to a temporary file beside it, in blocks of
// ioBlockBytes, renamed over the archive once whole (an old archive stays until then).
// A new archive only: it is never read.
class ArchiveWriter : public CallbackSource
{
public:
    ArchiveWriter(const QString &archive, QFile::Permissions permissions, PackBuffers *buffers)
        : m_archive(archive)
        , m_permissions(permissions)
        , m_buffer(buffers->filling)
        , m_spare(buffers->writing)
    {
    }

private:
    zip_int64_t handle(void *data, zip_uint64_t length, zip_source_cmd_t command) override
    {
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT:
            // No archive to read: zip_open makes a new one.
            return fail(ZIP_ER_READ, ENOENT);
        case ZIP_SOURCE_BEGIN_WRITE: {
            auto *temporary = new QTemporaryFile(m_archive + QStringLiteral(".XXXXXX"));
            m_temporary.reset(temporary);
            if (!temporary->open())
                return fail(ZIP_ER_TMPOPEN, EACCES);
            m_buffer.clear();
            m_spare.clear();
            m_writer.reset(new BlockWriter(m_temporary.get(), &m_spare));
            m_buffer.reserve(size_t(ioBlockBytes));
            m_position = 0;
            m_end = 0;
            return 0;
        }
        case ZIP_SOURCE_WRITE:
            return write(static_cast<const char *>(data), length);
        case ZIP_SOURCE_SEEK_WRITE: {
            if (!drain())
                return -1;
            auto *args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &m_error);
            if (!args)
                return -1;
            qint64 target = args->offset;
            if (args->whence == SEEK_CUR)
                target += m_position;
            else if (args->whence == SEEK_END)
                target += m_end;
            if (target < 0 || !m_temporary->seek(target))
                return fail(ZIP_ER_SEEK, EINVAL);
            m_position = target;
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return m_position + qint64(m_buffer.size());
        case ZIP_SOURCE_COMMIT_WRITE: {
            if (!drain())
                return -1;
            m_writer.reset();
            if (!replaceArchive(&m_temporary, m_archive, m_permissions))
                return fail(ZIP_ER_RENAME, EACCES);
            return 0;
        }
        case ZIP_SOURCE_ROLLBACK_WRITE:
            m_writer.reset();
            m_temporary.reset(); // removes the temporary file
            m_buffer.clear();
            return 0;
        case ZIP_SOURCE_REMOVE:
            if (QFile::exists(m_archive) && !QFile::remove(m_archive))
                return fail(ZIP_ER_REMOVE, EACCES);
            return 0;
        default:
            return fail(ZIP_ER_OPNOTSUPP);
        }
    }

    zip_int64_t write(const char *data, zip_uint64_t length)
    {
        if (!m_writer)
            return fail(ZIP_ER_INTERNAL);
        m_buffer.insert(m_buffer.end(), data, data + length);
        if (qint64(m_buffer.size()) >= ioBlockBytes && !handOn())
            return -1;
        return zip_int64_t(length);
    }

    bool handOn()
    {
        const qint64 size = qint64(m_buffer.size());
        if (!m_writer->hand(&m_buffer)) {
            fail(ZIP_ER_WRITE, EIO);
            return false;
        }
        m_position += size;
        m_end = qMax(m_end, m_position);
        return true;
    }

    // Everything written: the file's position is ours again.
    bool drain()
    {
        if (!m_writer)
            return fail(ZIP_ER_INTERNAL) == 0;
        if ((!m_buffer.empty() && !handOn()) || !m_writer->drain()) {
            fail(ZIP_ER_WRITE, EIO);
            return false;
        }
        return true;
    }

    const QString m_archive;
    const QFile::Permissions m_permissions;
    std::unique_ptr<QFile> m_temporary;
    std::unique_ptr<BlockWriter> m_writer;
    std::vector<char> &m_buffer;
    std::vector<char> &m_spare; // the block the writer thread has
    qint64 m_position = 0; // where the buffer starts in the file
    qint64 m_end = 0;
};

TransferResult zipFailure(TransferOutcome outcome, TransferError::Code code, const QString &text,
                          const QString &filePath)
{
    TransferError error(code, text);
    error.path = filePath;
    return TransferResult::failure(outcome, error);
}

} // namespace

QString ZipStream::suffix()
{
    return QStringLiteral(".zipstream");
}

QString ZipStream::archivePath(const QString &filePath)
{
    return filePath + suffix();
}

QString ZipStream::entryName(const QString &filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('\\')))
        return {};
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    return name;
}

namespace {

// The probe on an open file of the given size, read at explicit offsets.
bool compressesAt(int descriptor, qint64 size)
{
    PackBuffers &buffers = threadBuffers();
    if (!buffers.deflater)
        buffers.deflater.reset(libdeflate_alloc_compressor(fastLevel));
    if (!buffers.deflater)
        return true;
    const int blocks = size <= probeBlockBytes * probeBlocks ? 1 : probeBlocks;
    const qint64 blockBytes = blocks == 1 ? probeBlockBytes * probeBlocks : probeBlockBytes;
    buffers.probe.resize(size_t(blockBytes));
    buffers.probeOut.resize(size_t(blockBytes));
    qint64 raw = 0;
    qint64 deflated = 0;
    for (int i = 0; i < blocks; ++i) {
        // At even steps inside the file: a small header or trailer of another kind does
        // not speak for the whole.
        const qint64 offset = blocks == 1 ? 0 : (size - probeBlockBytes) * (i + 1) / (blocks + 1);
        ssize_t got = -1;
        do
            got = ::pread(descriptor, buffers.probe.data(), size_t(blockBytes), off_t(offset));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return true; // the archive's own read reports the problem
        if (got == 0)
            break;
        raw += got;
        // 0: it does not shrink at all.
        const size_t out = libdeflate_deflate_compress(buffers.deflater.get(), buffers.probe.data(), size_t(got),
                                                       buffers.probeOut.data(), buffers.probeOut.size());
        deflated += out > 0 ? qint64(out) : qint64(got);
    }
    return raw > 0 && deflated * 100 < raw * storeAbovePercent;
}

} // namespace

bool ZipStream::compresses(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true; // the archive's own read reports the problem
    return compressesAt(file.handle(), file.size());
}

namespace {

// A stored entry: written by our own writer, the data read once, into a spare when
// there is one. *size: the archive's.
bool packStored(QFile *input, const QString &filePath, const QString &archive, const struct stat &status,
                PackBuffers *buffers, PackState *state, ArchiveSpares *spares, QString *text, qint64 *size)
{
    std::unique_ptr<QFile> output;
    const QString reused = spares ? spares->takeFor(archive) : QString();
    if (!reused.isEmpty()) {
        output.reset(new QFile(reused));
        if (!output->open(QIODevice::ReadWrite)) {
            output->remove();
            output.reset();
        }
    }
    if (!output) {
        auto *temporary = new QTemporaryFile(archive + QStringLiteral(".XXXXXX"));
        output.reset(temporary);
        if (!temporary->open()) {
            *text = QStringLiteral("cannot create a temporary file");
            return false;
        }
    }
    StoredZipWriter::Entry entry;
    entry.name = ZipStream::entryName(filePath).toUtf8();
    entry.size = qint64(status.st_size);
    // The stat's seconds, as libzip's file source takes them.
    entry.modified = qint64(status.st_mtime);
    entry.externalAttributes = externalAttributes(status.st_mode);
    buffers->stored.resize(size_t(storedBlockBytes));
    const auto progress = [state, &entry](qint64 done) {
        return !state->stop() && !state->stopAt(int(done * 100 / entry.size));
    };
    QByteArray error;
    bool written = StoredZipWriter::write(input, output.get(), entry, &buffers->stored, progress, &error);
    // The writer leaves the position at the archive's end; a spare's longer tail goes.
    *size = output->pos();
    if (written && output->size() != *size && !output->resize(*size)) {
        written = false;
        error = "cannot write the archive";
    }
    if (!written) {
        *text = QString::fromUtf8(error);
        output->remove(); // a temporary file or a spare: neither may stay
        return false;
    }
    if (!replaceArchive(&output, archive, archivePermissions(status.st_mode))) {
        *text = QStringLiteral("cannot rename the temporary file");
        return false;
    }
    return true;
}

// A deflated entry: libzip's deflate, fed and written in large blocks.
bool packDeflated(const QString &filePath, const struct stat &status, const QString &archive, PackBuffers *buffers,
                  PackState *state, QString *text)
{
    zip_error_t openError;
    zip_error_init(&openError);
    auto *writer = new ArchiveWriter(archive, archivePermissions(status.st_mode), buffers);
    zip_source_t *output =
        zip_source_function_create(&CallbackSource::call, static_cast<CallbackSource *>(writer), &openError);
    zip_t *zip = output ? zip_open_from_source(output, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr;
    if (!zip) {
        if (output)
            zip_source_free(output); // frees the writer too
        else
            delete writer;
        *text = QString::fromUtf8(zip_error_strerror(&openError));
        zip_error_fini(&openError);
        return false;
    }
    zip_error_fini(&openError);
    // Streamed from the file while the archive is written: never all in memory.
    auto *reader = new FileReader(filePath, status, &buffers->read);
    zip_source_t *source =
        zip_source_function(zip, &CallbackSource::call, static_cast<CallbackSource *>(reader));
    if (!source)
        delete reader;
    const zip_int64_t index = source ? zip_file_add(zip, ZipStream::entryName(filePath).toUtf8().constData(), source,
                                                    ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                     : -1;
    if (index < 0 || zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, fastLevel) < 0) {
        *text = QString::fromUtf8(zip_strerror(zip));
        if (source && index < 0)
            zip_source_free(source); // once added, the archive owns it
        zip_discard(zip);
        return false;
    }
    zip_register_cancel_callback_with_state(zip, &cancelCheck, nullptr, state);
    zip_register_progress_callback_with_state(zip, 0.01, &percentDone, nullptr, state);
    if (zip_close(zip) != 0) {
        *text = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        return false;
    }
    return true;
}

} // namespace

TransferResult ZipStream::pack(const QString &filePath, TransferCallback *callback, int heartbeatMs,
                              ArchiveSpares *spares)
{
    const QString archive = archivePath(filePath);
    const QString name = entryName(filePath);
    if (name.isEmpty())
        return zipFailure(TransferOutcome::Failed, TransferError::Code::ZipFailed,
                          QStringLiteral("no usable entry name for ") + filePath, filePath);
    // One descriptor for the checks, the probe and a stored entry's data, and one stat
    // for the entry's size, time and mode. Not blocking: a FIFO is refused, not waited on.
    const int descriptor =
        ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status{};
    QFile input;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || !input.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0)
            ::close(descriptor);
        return zipFailure(TransferOutcome::Failed, TransferError::Code::LocalFileError,
                          QStringLiteral("cannot read ") + filePath, filePath);
    }

    PackState state;
    state.callback = callback;
    state.heartbeatMs = qBound(10, heartbeatMs, 250);
    state.clock.start();
    if (callback && callback->abortCheck())
        return zipFailure(TransferOutcome::Aborted, TransferError::Code::Aborted,
                          QStringLiteral("stopped by the abort check"), filePath);

    PackBuffers &buffers = threadBuffers();
    if (callback)
        callback->zipBegin();
    QString text;
    qint64 archiveSize = -1;
    bool written = false;
    if (compressesAt(input.handle(), qint64(status.st_size)))
        written = packDeflated(filePath, status, archive, &buffers, &state, &text);
    else
        written = packStored(&input, filePath, archive, status, &buffers, &state, spares, &text, &archiveSize);
    input.close();
    // An abort asked for since the last heartbeat counts too.
    if (written && callback && !state.aborted)
        state.aborted = callback->abortCheck();
    if (callback)
        callback->zipEnd();
    if (written && !state.aborted) {
        TransferResult result;
        result.size = archiveSize >= 0 ? archiveSize : QFileInfo(archive).size();
        result.bytesTransferred = qint64(status.st_size);
        return result;
    }
    QFile::remove(archive); // an old archive must not be sent in place of this one
    if (state.aborted)
        return zipFailure(TransferOutcome::Aborted, TransferError::Code::Aborted,
                          QStringLiteral("stopped by the abort check"), filePath);
    return zipFailure(TransferOutcome::Failed, TransferError::Code::ZipFailed,
                      QStringLiteral("cannot write %1: %2").arg(archive, text), filePath);
}

QStringList ZipStream::entryNames(const QString &archivePath, QString *error)
{
    int openError = 0;
    zip_t *zip = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &openError);
    if (!zip) {
        if (error)
            *error = QStringLiteral("cannot open ") + archivePath;
        return {};
    }
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        names << QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
    zip_discard(zip);
    return names;
}

namespace {

// Opens one entry of at most maxBytes and hands it with its size to `read`.
template <typename Read>
bool withEntry(const QString &archivePath, const QString &entry, qint64 maxBytes, Read read)
{
    int openError = 0;
    zip_t *zip = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &openError);
    if (!zip)
        return false;
    bool ok = false;
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_stat(zip, entry.toUtf8().constData(), 0, &status) == 0
        && (status.valid & ZIP_STAT_SIZE) && qint64(status.size) <= maxBytes) {
        if (zip_file_t *file = zip_fopen(zip, entry.toUtf8().constData(), 0)) {
            ok = read(file, qint64(status.size));
            zip_fclose(file);
        }
    }
    zip_discard(zip);
    return ok;
}

} // namespace

bool ZipStream::readEntry(const QString &archivePath, const QString &entry, QByteArray *data,
                          qint64 maxBytes)
{
    return withEntry(archivePath, entry, maxBytes, [data](zip_file_t *file, qint64 size) {
        data->resize(int(size));
        return zip_fread(file, data->data(), zip_uint64_t(size)) == size;
    });
}

bool ZipStream::copyEntry(const QString &archivePath, const QString &entry,
                          const std::function<bool(const char *, qint64)> &sink, qint64 maxBytes)
{
    return withEntry(archivePath, entry, maxBytes, [&sink](zip_file_t *file, qint64 size) {
        std::vector<char> block(size_t(qMin<qint64>(size, 1 << 20)) + 1);
        qint64 done = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(file, block.data(), block.size());
            if (got < 0)
                return false;
            if (got == 0)
                return done == size;
            done += got;
            if (done > size || !sink(block.data(), qint64(got)))
                return false;
        }
    });
}
