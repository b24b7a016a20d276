/*
 * Plays a transfer server and its client in memory. Each operation of the client first goes
 * through ensureConnected(), then through the resume rule if asked, and uploads and downloads end
 * in the shared loop of moveChunks(). The remote holds the files, the call list and a queue of
 * faults, from which an operation takes the first one of its kind. Its mutex is held for short
 * stretches only and released before callbacks run, so a callback can use the remote itself.
 * Whether a login still counts is decided by comparing the client's generation number with the
 * remote's.
 */
#include "faketransferclient.h"

#include "transfer/resumeplan.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

void FakeTransferRemote::setFile(const QString &remotePath, const QByteArray &data)
{
    QMutexLocker lock(&m_mutex);
    m_files.insert(remotePath, data);
}

QByteArray FakeTransferRemote::file(const QString &remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return m_files.value(remotePath);
}

bool FakeTransferRemote::hasFile(const QString &remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return m_files.contains(remotePath);
}

// Faults queue up, so several calls for one operation make its next runs fail in that order. A
// negative atByte makes an upload or download fail before it moves or changes anything.
void FakeTransferRemote::failNext(Operation operation, TransferOutcome outcome,
                                  TransferError::Code code, qint64 atByte)
{
    QMutexLocker lock(&m_mutex);
    m_faults.append({operation, outcome, code, atByte});
}

void FakeTransferRemote::failConnect(TransferError::Code code)
{
    failNext(Operation::Connect, TransferOutcome::NoConnection, code);
}

void FakeTransferRemote::failUploadAtByte(qint64 byte, TransferError::Code code)
{
    failNext(Operation::Upload, TransferOutcome::Failed, code, byte);
}

void FakeTransferRemote::failDownloadAtByte(qint64 byte, TransferError::Code code)
{
    failNext(Operation::Download, TransferOutcome::Failed, code, byte);
}

void FakeTransferRemote::dropConnection()
{
    QMutexLocker lock(&m_mutex);
    // Clients are not told. Each one finds out in ensureConnected(), where its stored generation
    // no longer matches, and until then its isConnected() can still say true.
    ++m_connectionGeneration;
}

QStringList FakeTransferRemote::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

int FakeTransferRemote::logins() const
{
    QMutexLocker lock(&m_mutex);
    return m_logins;
}

void FakeTransferRemote::setChunkBytes(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    // At least one byte, as moveChunks() would never advance with chunks of zero.
    m_chunkBytes = qMax<qint64>(1, bytes);
}

// The caller must hold m_mutex, which is not locked here. Faults of other operations keep their
// place in the queue, and *fault is left as it was when none matches.
bool FakeTransferRemote::takeFault(Operation operation, Fault *fault)
{
    for (int i = 0; i < m_faults.size(); ++i) {
        if (m_faults.at(i).operation == operation) {
            *fault = m_faults.takeAt(i);
            return true;
        }
    }
    return false;
}

FakeTransferClient::FakeTransferClient(std::shared_ptr<FakeTransferRemote> remote)
    : m_remote(remote ? std::move(remote) : std::make_shared<FakeTransferRemote>())
{
}

TransferClientFactory FakeTransferClient::factory(std::shared_ptr<FakeTransferRemote> remote)
{
    // The captured pointer keeps the remote alive as long as the factory exists, and every client
    // made by it works on the same files, faults and counters.
    return [remote] { return std::unique_ptr<TransferClient>(new FakeTransferClient(remote)); };
}

void FakeTransferClient::record(const QString &call)
{
    QMutexLocker lock(&m_remote->m_mutex);
    m_remote->m_calls << call;
}

TransferResult FakeTransferClient::failure(TransferOutcome outcome, TransferError::Code code,
                                           const QString &text, const QString &path) const
{
    TransferError error(code, text);
    error.host = m_server.host;
    error.port = m_server.effectivePort();
    error.path = path;
    return TransferResult::failure(outcome, error);
}

void FakeTransferClient::setServer(const TransferServer &server)
{
    // A login belongs to one server, so another server needs a new one. Setting the same server
    // again keeps the connection.
    if (server != m_server)
        m_connected = false;
    m_server = server;
}

bool FakeTransferClient::isConnected() const
{
    return m_connected;
}

void FakeTransferClient::disconnect()
{
    record(QStringLiteral("disconnect"));
    m_connected = false;
}

// A live connection is reused and returns a plain result; newConnection is set only when this call
// logged in. A queued connect fault is taken only when a login is due, so it waits while the
// connection holds. The abort check comes before the lock because the callback is code of the
// caller.
TransferResult FakeTransferClient::ensureConnected(TransferCallback *callback)
{
    if (callback && callback->abortCheck())
        return failure(TransferOutcome::Aborted, TransferError::Code::Aborted,
                       QStringLiteral("stopped by the abort check"), QString());
    QMutexLocker lock(&m_remote->m_mutex);
    if (m_connected && m_generation == m_remote->m_connectionGeneration)
        return {};
    // Cleared before the fault is looked up, so a failed login also leaves the client
    // disconnected. Only a login that works is counted.
    m_connected = false;
    FakeTransferRemote::Fault fault;
    if (m_remote->takeFault(FakeTransferRemote::Operation::Connect, &fault))
        return failure(fault.outcome, fault.code, QStringLiteral("scripted connect failure"),
                       QString());
    ++m_remote->m_logins;
    m_generation = m_remote->m_connectionGeneration;
    m_connected = true;
    TransferResult result;
    result.newConnection = true;
    return result;
}

TransferResult FakeTransferClient::connect(TransferCallback *callback)
{
    record(QStringLiteral("connect"));
    return ensureConnected(callback);
}

// A missing file is no failure here: the result succeeds with size -1, while an empty file gives
// 0.
TransferResult FakeTransferClient::remoteSize(const QString &remotePath, TransferCallback *callback)
{
    record(QStringLiteral("size ") + remotePath);
    TransferResult result = ensureConnected(callback);
    if (!result.succeeded())
        return result;
    // Locked only now, because record() and ensureConnected() lock the same mutex themselves and
    // it is not recursive.
    QMutexLocker lock(&m_remote->m_mutex);
    FakeTransferRemote::Fault fault;
    if (m_remote->takeFault(FakeTransferRemote::Operation::Size, &fault)) {
        if (fault.outcome == TransferOutcome::NoConnection)
            m_connected = false;
        return failure(fault.outcome, fault.code, QStringLiteral("scripted size failure"),
                       remotePath);
    }
    result.size = m_remote->m_files.contains(remotePath) ? m_remote->m_files.value(remotePath).size()
                                                          : -1;
    return result;
}

TransferResult FakeTransferClient::upload(const TransferRequest &request, TransferCallback *callback)
{
    // The local file is read before connecting, so an unreadable one fails without a login and
    // without using up a fault.
    QFile local(request.localPath);
    if (!local.open(QIODevice::ReadOnly)) {
        record(QStringLiteral("upload ") + request.remotePath + QStringLiteral(" failed"));
        return failure(TransferOutcome::Failed, TransferError::Code::LocalFileError,
                       QStringLiteral("cannot read ") + request.localPath, request.remotePath);
    }
    const QByteArray data = local.readAll();
    TransferResult result = ensureConnected(callback);
    if (!result.succeeded())
        return result;
    result.size = data.size();
    ResumePlan plan;
    if (!resumeAt(request, true, data.size(), callback, &plan, &result))
        return result;
    // Recorded after the resume decision, since the entry names the offset. An upload with nothing
    // left to send, or whose size query failed, therefore leaves only its size entry.
    record(QStringLiteral("upload %1 from %2").arg(request.remotePath).arg(plan.offset));

    FakeTransferRemote::Fault fault{FakeTransferRemote::Operation::Upload, TransferOutcome::Failed,
                                    TransferError::Code::Failed, -1};
    qint64 chunk = 0;
    bool faulty = false;
    {
        QMutexLocker lock(&m_remote->m_mutex);
        faulty = m_remote->takeFault(FakeTransferRemote::Operation::Upload, &fault);
        chunk = m_remote->m_chunkBytes;
        // Returns before the remote file is touched, so an earlier copy survives a fault at the
        // start.
        if (faulty && fault.atByte < 0)
            return failure(fault.outcome, fault.code, QStringLiteral("scripted upload failure"),
                           request.remotePath);
        // Keeps just the part the plan builds on, because the chunks are appended. With 100 bytes
        // on the remote, offset 40 keeps the first 40 and offset 0 empties the file. An empty
        // upload still creates its entry here.
        m_remote->m_files.insert(request.remotePath,
                                 m_remote->m_files.value(request.remotePath).left(int(plan.offset)));
    }
    // The lock is taken anew for each chunk, so a test can look at the partial copy while the
    // transfer runs.
    return moveChunks(data, plan.offset, faulty ? &fault : nullptr, chunk, request.remotePath,
                      callback, result, [this, &request](const QByteArray &bytes) {
                          QMutexLocker lock(&m_remote->m_mutex);
                          m_remote->m_files[request.remotePath].append(bytes);
                          return true;
                      });
}

TransferResult FakeTransferClient::download(const TransferRequest &request,
                                            TransferCallback *callback)
{
    TransferResult result = ensureConnected(callback);
    if (!result.succeeded())
        return result;
    QByteArray data;
    bool exists = false;
    FakeTransferRemote::Fault fault{FakeTransferRemote::Operation::Download,
                                    TransferOutcome::Failed, TransferError::Code::Failed, -1};
    bool faulty = false;
    qint64 chunk = 0;
    {
        // The content is copied out under the lock, so a setFile() during the transfer does not
        // change what this download delivers.
        QMutexLocker lock(&m_remote->m_mutex);
        exists = m_remote->m_files.contains(request.remotePath);
        data = m_remote->m_files.value(request.remotePath);
        chunk = m_remote->m_chunkBytes;
    }
    result.size = exists ? data.size() : -1;
    const QFileInfo existing(request.localPath);
    ResumePlan plan;
    if (!resumeAt(request, false, existing.isFile() ? existing.size() : -1, callback, &plan, &result))
        return result;
    record(QStringLiteral("download %1 from %2").arg(request.remotePath).arg(plan.offset));
    // Checked after the call is recorded but before a fault is taken: a download of a missing file
    // shows up in calls() and leaves a scripted download fault for the next one.
    if (!exists)
        return failure(TransferOutcome::Failed, TransferError::Code::RemoteNotFound,
                       QStringLiteral("no such remote file"), request.remotePath);
    {
        QMutexLocker lock(&m_remote->m_mutex);
        faulty = m_remote->takeFault(FakeTransferRemote::Operation::Download, &fault);
    }
    if (faulty && fault.atByte < 0)
        return failure(fault.outcome, fault.code, QStringLiteral("scripted download failure"),
                       request.remotePath);
    QFile local(request.localPath);
    // A resumed copy is opened without truncating, then cut to the offset, so that bytes beyond it
    // cannot remain behind the new ones. Offset 0 starts with an empty file.
    if (!local.open(plan.offset > 0 ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate)
        || !local.resize(plan.offset) || !local.seek(plan.offset))
        return failure(TransferOutcome::Failed, TransferError::Code::LocalFileError,
                       QStringLiteral("cannot write ") + request.localPath, request.remotePath);
    return moveChunks(data, plan.offset, faulty ? &fault : nullptr, chunk, request.remotePath,
                      callback, result,
                      [&local](const QByteArray &bytes) { return local.write(bytes) == bytes.size(); });
}

// decide() gets the size of the copy first and of the source second, so the two swap places
// between upload and download. Without resume, the plan stays as the caller made it and no size
// query is recorded. When nothing is left, *result keeps its success and the caller returns it as
// it is.
bool FakeTransferClient::resumeAt(const TransferRequest &request, bool upload, qint64 localSize,
                                  TransferCallback *callback, ResumePlan *plan,
                                  TransferResult *result)
{
    if (request.resume) {
        const TransferResult size = remoteSize(request.remotePath, callback);
        if (!size.succeeded()) {
            *result = size;
            return false;
        }
        *plan = upload ? ResumePlan::decide(size.size, localSize)
                       : ResumePlan::decide(localSize, size.size);
    }
    result->offset = plan->offset;
    result->nothingLeft = plan->nothingLeft;
    return !plan->nothingLeft;
}

// Both directions share this loop; only the sink differs. For 200000 bytes from offset 0, chunks
// of 65536 and a fault at 100000, the first round moves 65536 bytes. The second would end at
// 131072, is cut to 100000, moves 34464 and returns the fault with 100000 bytes transferred. Empty
// data skips the loop and succeeds, with begin and end reported.
TransferResult FakeTransferClient::moveChunks(const QByteArray &data, qint64 offset,
                                              const FakeTransferRemote::Fault *fault, qint64 chunk,
                                              const QString &remotePath, TransferCallback *callback,
                                              TransferResult result,
                                              const std::function<bool(const QByteArray &)> &sink)
{
    if (callback)
        callback->transferBegin(remotePath, offset, data.size());
    qint64 position = offset;
    while (position < data.size()) {
        if (callback && callback->abortCheck()) {
            // An abort in mid-transfer costs the connection, so the next operation logs in again.
            m_connected = false;
            result = failure(TransferOutcome::Aborted, TransferError::Code::Aborted,
                             QStringLiteral("stopped by the abort check"), remotePath);
            result.bytesTransferred = position - offset;
            return result;
        }
        qint64 end = qMin<qint64>(position + chunk, data.size());
        const bool stop = fault && end >= fault->atByte;
        // A resumed transfer may start beyond the fault's byte. With offset 500 and a fault at
        // 300, end stays at 500, the chunk is empty and the transfer stops with 0 bytes moved,
        // instead of a negative length.
        if (stop)
            end = qMax(position, fault->atByte);
        if (!sink(data.mid(int(position), int(end - position))))
            return failure(TransferOutcome::Failed, TransferError::Code::LocalFileError,
                           QStringLiteral("cannot write the copy"), remotePath);
        position = end;
        if (callback)
            callback->transferRate(position - offset, 0);
        if (stop) {
            // Only faults that mean a lost connection force a new login; after others the client
            // stays connected.
            if (fault->outcome == TransferOutcome::NoConnection
                || fault->code == TransferError::Code::ConnectionLost)
                m_connected = false;
            result = failure(fault->outcome, fault->code, QStringLiteral("scripted transfer failure"),
                             remotePath);
            result.bytesTransferred = position - offset;
            return result;
        }
    }
    // Counts the bytes of this run, without those already there before the offset. transferEnd()
    // is reached on success only, so a failed or aborted transfer has a begin without an end.
    result.bytesTransferred = data.size() - offset;
    if (callback)
        callback->transferEnd(remotePath, result.bytesTransferred);
    return result;
}
