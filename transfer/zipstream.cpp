#include "zipstream.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace {

struct PackState
{
    TransferCallback *callback = nullptr;
    QElapsedTimer clock;
    qint64 lastBeat = 0;
    int heartbeatMs = 250;
    bool aborted = false;
};

// libzip asks this for every block it writes; the caller is asked once per heartbeat.
int cancelCheck(zip_t *, void *data)
{
    auto *state = static_cast<PackState *>(data);
    if (state->aborted)
        return 1;
    if (!state->callback)
        return 0;
    const qint64 now = state->clock.elapsed();
    if (now - state->lastBeat < state->heartbeatMs)
        return 0;
    state->lastBeat = now;
    state->aborted = state->callback->abortCheck();
    return state->aborted ? 1 : 0;
}

void percentDone(zip_t *, double fraction, void *data)
{
    auto *state = static_cast<PackState *>(data);
    if (state->callback && !state->aborted && state->callback->percentDone(int(fraction * 100)))
        state->aborted = true;
}

// The probe of compresses(): blocks this large, this many, spread over the file.
const qint64 probeBlockBytes = 32 * 1024;
const int probeBlocks = 4;
// Deflate that saves less than this share of the probe is not worth its CPU: the entry
// is stored (deflating a GiB costs half a minute, storing it a copy).
const int storeAbovePercent = 97;
const int fastLevel = 1;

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

bool ZipStream::compresses(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the archive's own read reports the problem
    const qint64 size = file.size();
    qint64 raw = 0;
    qint64 deflated = 0;
    const int blocks = size <= probeBlockBytes * probeBlocks ? 1 : probeBlocks;
    for (int i = 0; i < blocks; ++i) {
        // At even steps inside the file: a small header or trailer of another kind does
        // not speak for the whole.
        const qint64 offset = blocks == 1 ? 0 : (size - probeBlockBytes) * (i + 1) / (blocks + 1);
        if (!file.seek(offset))
            return true;
        const QByteArray block = file.read(blocks == 1 ? probeBlockBytes * probeBlocks : probeBlockBytes);
        if (block.isEmpty())
            break;
        raw += block.size();
        deflated += qCompress(block, fastLevel).size();
    }
    return raw > 0 && deflated * 100 < raw * storeAbovePercent;
}

TransferResult ZipStream::pack(const QString &filePath, TransferCallback *callback, int heartbeatMs)
{
    const QString archive = archivePath(filePath);
    const QString name = entryName(filePath);
    if (name.isEmpty())
        return zipFailure(TransferOutcome::Failed, TransferError::Code::ZipFailed,
                          QStringLiteral("no usable entry name for ") + filePath, filePath);
    const QFileInfo info(filePath);
    if (!info.isFile() || !info.isReadable())
        return zipFailure(TransferOutcome::Failed, TransferError::Code::LocalFileError,
                          QStringLiteral("cannot read ") + filePath, filePath);

    PackState state;
    state.callback = callback;
    state.heartbeatMs = qBound(10, heartbeatMs, 250);
    state.clock.start();
    if (callback && callback->abortCheck())
        return zipFailure(TransferOutcome::Aborted, TransferError::Code::Aborted,
                          QStringLiteral("stopped by the abort check"), filePath);

    int openError = 0;
    zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE,
                          &openError);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return zipFailure(TransferOutcome::Failed, TransferError::Code::ZipFailed,
                          QStringLiteral("cannot create %1: %2").arg(archive, text), filePath);
    }
    // Streamed from the file while the archive is written: never all in memory.
    zip_source_t *source = zip_source_file(zip, QFile::encodeName(filePath).constData(), 0, -1);
    const zip_int64_t index = source ? zip_file_add(zip, name.toUtf8().constData(), source,
                                                    ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                     : -1;
    const bool deflate = compresses(filePath);
    if (index < 0
        || zip_set_file_compression(zip, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                    deflate ? fastLevel : 0)
               < 0) {
        const QString text = QString::fromUtf8(zip_strerror(zip));
        if (source && index < 0)
            zip_source_free(source); // once added, the archive owns it
        zip_discard(zip);
        return zipFailure(TransferOutcome::Failed, TransferError::Code::ZipFailed, text, filePath);
    }
    zip_register_cancel_callback_with_state(zip, &cancelCheck, nullptr, &state);
    zip_register_progress_callback_with_state(zip, 0.01, &percentDone, nullptr, &state);

    if (callback)
        callback->zipBegin();
    const bool written = zip_close(zip) == 0;
    QString text;
    if (!written) {
        text = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
    }
    if (callback)
        callback->zipEnd();
    if (written && !state.aborted) {
        TransferResult result;
        result.size = QFileInfo(archive).size();
        result.bytesTransferred = info.size();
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

bool ZipStream::readEntry(const QString &archivePath, const QString &entry, QByteArray *data,
                          qint64 maxBytes)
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
            data->resize(int(status.size));
            ok = zip_fread(file, data->data(), status.size) == zip_int64_t(status.size);
            zip_fclose(file);
        }
    }
    zip_discard(zip);
    return ok;
}
