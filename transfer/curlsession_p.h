#pragma once

// Private to the libcurl client: the one curl set-up and operation loop that FTP, SFTP
// and HTTPS share, with a hook for each place where a protocol differs. Each protocol
// lives in its own file (curlftpsession.cpp, curlsftpsession.cpp,
// curlhttpssession.cpp); CurlTransferClient picks one by the server's protocol.

#include "transfer/blockfilewriter.h"
#include "transfer/transfercallback.h"
#include "transfer/transferrequest.h"
#include "transfer/transferresult.h"
#include "transfer/transferserver.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

class CurlSession
{
public:
    // HTTPS: Connect is OPTIONS on the base folder, Size a PROPFIND, Upload a PUT, and
    // Request a bodyless method of its own (MKCOL).
    enum class Operation { Connect, Size, Upload, Download, Request };

    // The session for the server's protocol.
    static std::unique_ptr<CurlSession> create(const TransferServer &server);

    explicit CurlSession(const TransferServer &server);
    virtual ~CurlSession();
    CurlSession(const CurlSession &) = delete;
    CurlSession &operator=(const CurlSession &) = delete;

    // The client's operations (see TransferClient).
    TransferResult connect(TransferCallback *callback);
    TransferResult remoteSize(const QString &remotePath, TransferCallback *callback);
    TransferResult upload(const TransferRequest &request, TransferCallback *callback);
    TransferResult download(const TransferRequest &request, TransferCallback *callback);
    void closeHandles();

    const TransferServer server;
    bool connected = false;

protected:
    // --- What a protocol adds or changes ---
    // Settings of this protocol that make a connection pointless or unsafe.
    virtual TransferError protocolRefusal() const { return {}; }
    // Where libcurl connects (the file server, or an FTP gateway) and the user name it
    // logs in with.
    virtual TransferServer addressedServer() const { return server; }
    virtual QByteArray loginName() const { return server.user.toUtf8(); }
    // The protocol's options for one operation, after the shared ones.
    virtual void setProtocolOptions(Operation operation, const TransferRequest *request, qint64 size,
                                    qint64 offset) = 0;
    // An operation that libcurl finished without error may still have failed.
    virtual void checkAnswer(TransferResult *, const QString &) {}
    // A libcurl code this protocol names itself; false: the shared naming.
    virtual bool classifyProtocol(CURLcode, bool, TransferError::Code *, QString *, bool *) const
    {
        return false;
    }
    // A failure in words a user can read (the server's reply where the protocol has
    // one); reply: libcurl's last response code.
    virtual void describeFailure(CURLcode code, int reply, TransferResult *result) const;
    // After a failed operation: a connection whose state is unknown is not used again.
    virtual void afterFailure(Operation, const TransferResult &) {}
    // The remote size after a successful Size operation (-1: unknown).
    virtual qint64 answeredSize() const;
    // Uploads: the caller's resume offset is taken without asking the server.
    virtual bool takesCallerOffset(const TransferRequest &) const { return false; }
    // Uploads: sends the file from offset on.
    virtual TransferResult sendFile(const QByteArray &url, const TransferRequest &request,
                                    TransferCallback *callback, qint64 size, qint64 offset);
    // Uploads, after the transfer whatever its outcome: a successful upload may still be
    // found incomplete (and a failure after the server's answer complete).
    virtual void checkUpload(const QString &, qint64, TransferCallback *, TransferResult *) {}
    // Until a file's body moves, the operation loop waits at most a millisecond for
    // libcurl (which does not always wake for a connection it opened meanwhile).
    virtual bool pollsBrieflyBeforeBody(Operation) const { return false; }
    // Downloads: a query may follow the address.
    virtual bool takesQuery() const { return false; }
    // Downloads: before the first body bytes reach the local file (bodyChecked false).
    // Whether a download's file is written in blocks from a thread of its own (TLS
    // transfers gain from it), or directly as the bytes come.
    virtual bool writesInBlocks() const { return true; }
    virtual void beginDownload() { bodyChecked = true; }
    virtual void checkBodyStart() { bodyChecked = true; }

    // --- Shared set-up ---
    enum class Target { LoginFolder, File };
    bool ensureHandles();
    // What every operation starts with: the settings checked, the address of the file
    // (or of the login's folder), the handles made. False: *failure says why.
    bool prepare(Target target, const QString &remotePath, QByteArray *url, TransferResult *failure);
    TransferError refusal() const;
    TransferError caFileRefusal() const;
    TransferError error(TransferError::Code code, const QString &text, const QString &path) const;
    void setOptions(Operation operation, const QByteArray &url, const TransferRequest *request,
                    qint64 size, qint64 offset);
    // FTP and SFTP: the body of each operation (none, the file read, the file written).
    void setTransferOptions(Operation operation, const TransferRequest *request, qint64 size,
                            qint64 offset);
    void setTlsOptions();
    // An upload's body read from the open file.
    void setReadOptions();
    // A download's body written to the local file, under the request's limit.
    void setReceiveOptions(const TransferRequest *request);
    TransferResult run(Operation operation, const QString &remotePath, TransferCallback *callback,
                       int heartbeatMs, qint64 size, qint64 offset);
    bool heartbeat(Operation operation, TransferCallback *callback, qint64 size, qint64 offset,
                   qint64 sinceLastMs, curl_off_t *lastBytes, int *lastPercent);
    curl_off_t bytesMoved(Operation operation) const;
    // Whether the running operation has reached its body (libcurl's pre-transfer time).
    bool bodyStarted() const;
    qint64 receiveBudget() const;
    qint64 resumeReceiving();
    void classify(CURLcode code, bool loggedIn, TransferResult *result) const;
    bool openDownloadFile();
    bool closeFile();
    // The filled part of the block to the writer.
    void passBlock();
    size_t blockEnd() const; // where the block being filled ends, from its start
    // Why the writer failed, in the words of writeProblem().
    QString writerProblem() const;
    QString scrub(QString text) const;
    void addTrace(char mark, const char *data, size_t size);
    static QString systemError();
    // What a failed write of the local file says, from errno: a full disk in plain words.
    QString writeProblem() const;

    static size_t readData(char *buffer, size_t size, size_t count, void *self);
    static int seekData(void *self, curl_off_t offset, int origin);
    static size_t writeData(char *data, size_t size, size_t count, void *self);
    static size_t discardData(char *, size_t size, size_t count, void *) { return size * count; }
    static size_t keepResponse(char *data, size_t size, size_t count, void *self);
    static int progressData(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int debugData(CURL *, curl_infotype type, char *data, size_t size, void *self);
    static int socketOptions(void *self, curl_socket_t socket, curlsocktype purpose);
    static CURLcode sslContext(CURL *, void *context, void *self);

    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    CURLSH *shared = nullptr; // the TLS sessions, for the life of the session object

    // The running operation, as libcurl's callbacks see it.
    Operation operation = Operation::Connect;
    curl_socket_t keptSocket = CURL_SOCKET_BAD;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QStringList trace;
    bool abortRequested = false;
    bool reusedConnection = false;
    std::FILE *file = nullptr;
    // A download's bytes go to the file in blocks, written in a thread of their own while
    // the next ones are received and decrypted; the block being filled and where it goes.
    std::unique_ptr<BlockFileWriter> writer;
    char *block = nullptr;
    size_t blockFilled = 0;
    qint64 writePosition = 0;
    QString localPath;
    qint64 downloadOffset = 0;
    QString localProblem;
    // Where an upload's body starts in the file as libcurl counts it (HTTPS: the offset).
    qint64 bodyOffset = 0;
    // Download limit: libcurl 7.88 reads all a socket holds before it looks at its own
    // limit (megabytes on a fast link), so the write callback keeps a budget and pauses
    // the receiving side, and TCP slows the sender down.
    qint64 receiveLimit = 0;
    qint64 received = 0;
    bool receivePaused = false;
    QElapsedTimer limitClock;
    // HTTPS: the answer's body (up to a limit) for PROPFIND and errors.
    QByteArray responseBody;
    // Downloads: whether the first body bytes were looked at, and whether the body goes
    // to the local file (false: to responseBody).
    bool bodyChecked = true;
    bool bodyToFile = true;
};

std::unique_ptr<CurlSession> createFtpSession(const TransferServer &server);
std::unique_ptr<CurlSession> createSftpSession(const TransferServer &server);
std::unique_ptr<CurlSession> createHttpsSession(const TransferServer &server);
