#pragma once

#include "transfer/resumeplan.h"
#include "transfer/transferclient.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>

// The far side of FakeTransferClient: remote files in memory, the calls the clients
// made, logins, and the faults still to come. Shared between the test and the clients
// (which may live in a worker's thread), guarded by a mutex.
class FakeTransferRemote
{
public:
    enum class Operation { Connect, Size, Upload, Download };

    void setFile(const QString &remotePath, const QByteArray &data);
    QByteArray file(const QString &remotePath) const;
    bool hasFile(const QString &remotePath) const;

    // The next operation of that kind fails. Connect faults hit any operation that has
    // to connect first. A fault with a byte position stops an upload or download once
    // that many bytes of the file are in place (the partial copy stays), with the code.
    void failNext(Operation operation, TransferOutcome outcome,
                  TransferError::Code code = TransferError::Code::Failed, qint64 atByte = -1);
    void failConnect(TransferError::Code code = TransferError::Code::LoginFailed);
    void failUploadAtByte(qint64 byte, TransferError::Code code = TransferError::Code::ConnectionLost);
    void failDownloadAtByte(qint64 byte, TransferError::Code code = TransferError::Code::ConnectionLost);
    // The server drops the connection: the next operation logs in anew.
    void dropConnection();

    QStringList calls() const; // "connect", "size p", "upload p from 0", "download p from 0", "disconnect"
    int logins() const;
    void setChunkBytes(qint64 bytes); // bytes per abort check and rate report, 65536

    struct Fault
    {
        Operation operation;
        TransferOutcome outcome;
        TransferError::Code code;
        qint64 atByte;
    };

private:
    friend class FakeTransferClient;
    bool takeFault(Operation operation, Fault *fault);

    mutable QMutex m_mutex;
    QMap<QString, QByteArray> m_files;
    QList<Fault> m_faults;
    QStringList m_calls;
    int m_logins = 0;
    int m_connectionGeneration = 0;
    qint64 m_chunkBytes = 65536;
};

// A scripted TransferClient for the workers' tests: it behaves like the real client
// (connect on demand and reuse, the resume rule, callbacks per chunk, abort) against a
// FakeTransferRemote, and fails where the script says.
class FakeTransferClient : public TransferClient
{
public:
    explicit FakeTransferClient(std::shared_ptr<FakeTransferRemote> remote = {});
    // Clients that share one remote, for code that makes its own clients.
    static TransferClientFactory factory(std::shared_ptr<FakeTransferRemote> remote);
    std::shared_ptr<FakeTransferRemote> remote() const { return m_remote; }

    void setServer(const TransferServer &server) override;
    TransferServer server() const override { return m_server; }
    TransferResult connect(TransferCallback *callback = nullptr) override;
    bool isConnected() const override;
    void disconnect() override;
    TransferResult remoteSize(const QString &remotePath,
                              TransferCallback *callback = nullptr) override;
    TransferResult upload(const TransferRequest &request, TransferCallback *callback) override;
    TransferResult download(const TransferRequest &request, TransferCallback *callback) override;

private:
    TransferResult ensureConnected(TransferCallback *callback);
    TransferResult failure(TransferOutcome outcome, TransferError::Code code, const QString &text,
                           const QString &path) const;
    void record(const QString &call);
    // The size query and resume rule as the real client has them. False: the operation
    // ends with *result (the query failed, or nothing is left).
    bool resumeAt(const TransferRequest &request, bool upload, qint64 localSize,
                  TransferCallback *callback, ResumePlan *plan, TransferResult *result);
    // Moves the bytes from offset on in chunks, with abort checks, rates and the fault.
    TransferResult moveChunks(const QByteArray &data, qint64 offset,
                              const FakeTransferRemote::Fault *fault, qint64 chunk,
                              const QString &remotePath, TransferCallback *callback,
                              TransferResult result,
                              const std::function<bool(const QByteArray &)> &sink);

    std::shared_ptr<FakeTransferRemote> m_remote;
    TransferServer m_server;
    bool m_connected = false;
    int m_generation = -1;
};
