/*
 * Runs connects, size queries, uploads and downloads over one libcurl easy handle, driven by a
 * multi handle that keeps the connection between operations. An operation goes through prepare,
 * which checks the settings and builds the address, then setOptions, which resets and refills the
 * easy handle, then run, which loops until the transfer ends and turns the outcome into a
 * TransferResult. While run loops, libcurl calls back into static functions that get the session
 * as their user pointer and share its open file, block writer, pause state and trace. The local
 * file is closed only after run has returned. TLS handshakes take their trust from a process-wide
 * cache of certificate stores, and what differs between FTP, SFTP and HTTPS is left to hooks of
 * the session.
 */
#include "transfer/curlsession_p.h"

#include "transfer/remoteurl.h"
#include "transfer/resumeplan.h"
#include "transfer/socketbuffers.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lines of protocol talk kept for one operation; addTrace drops the oldest beyond this.
const int traceLimit = 60;
const long downloadBufferBytes = 102400; // what curl(1) uses
const size_t writeBlockBytes = 128 * 1024; // a download's writes to its file
// Longest sleep between two steps while the connection is being set up, for operations that
// pollsBrieflyBeforeBody picks; once the body has started, run sleeps up to the next heartbeat.
const int setupPollMs = 1;
const qint64 responseBodyLimit = 1048576;  // HTTPS answers kept for PROPFIND and errors

// Set at exit before OpenSSL's own clean-up runs. A connection still open after that (a
// plug-in's objects go when Qt unloads the libraries, after the exit handlers) is left
// to the system: closing it would run SSH and TLS code on torn-down libraries.
std::atomic<bool> librariesEnding{false};

void markLibrariesEnding()
{
    librariesEnding = true;
}

// A handle left open at exit stays reachable, so a leak checker does not count it.
void keepForExit(void *handle)
{
    static std::mutex lock;
    // On the heap and not freed, so the list is still there for sessions that are destroyed after
    // the static destructors have run.
    static auto *kept = new std::vector<void *>;
    if (!handle)
        return;
    const std::lock_guard<std::mutex> guard(lock);
    kept->push_back(handle);
}

// Called by each session's constructor. Threads that arrive during the first call wait in
// call_once until the set-up is finished, so none of them makes a handle too early.
void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // OpenSSL has registered its exit handler by now: this one runs before it.
        std::atexit(&markLibrariesEnding);
    });
}

// The trust of every handshake: the system's CA bundle and folder (where libcurl looks by
// default) plus the extra CA file, parsed once per process for each extra file and
// shared by every connection, rather than at each handshake (FTPS makes one per file,
// HTTPS downloads too). The extra file is small: it is read each time, and a changed one
// is parsed again.
class TrustStores
{
public:
    // A reference for the caller; null when the extra file cannot be loaded.
    static X509_STORE *take(const QString &caFile)
    {
        static TrustStores *stores = new TrustStores; // outlives the connections at exit
        return stores->find(caFile);
    }

private:
    struct Entry
    {
        // What the extra CA file held when the store was built. The bytes themselves are compared,
        // so a file replaced within the same second and at the same size is noticed too.
        QByteArray content;
        X509_STORE *store = nullptr;
    };

    // Looks up the store for a CA file, building it on first use or when the file's content
    // differs from the one parsed last. An empty name stands for the system's trust alone: its
    // content stays empty, so that store is built once and kept.
    X509_STORE *find(const QString &caFile)
    {
        QByteArray content;
        if (!caFile.isEmpty()) {
            QFile file(caFile);
            if (!file.open(QIODevice::ReadOnly))
                return nullptr;
            content = file.read(16 * 1024 * 1024);
        }
        // The file is read before the lock is taken, the parsing happens under it: two connections
        // that need the same new store do not both build it.
        const std::lock_guard<std::mutex> guard(m_lock);
        // The first request for a name creates an entry with a null store. If building fails the
        // null stays, and the next request tries again.
        Entry &entry = m_entries[caFile];
        if (!entry.store || entry.content != content) {
            // Built aside first: a file that cannot be parsed leaves the earlier entry as it was.
            X509_STORE *store = build(caFile);
            if (!store)
                return nullptr;
            if (entry.store)
                X509_STORE_free(entry.store); // connections that use it keep their reference
            entry = Entry{content, store};
        }
        // The cache keeps its own reference and the caller gets a second one, so replacing the
        // entry later does not free a store that a connection still uses.
        X509_STORE_up_ref(entry.store);
        return entry.store;
    }

    // Returns a new store with one reference owned by the caller, or null when it cannot be made
    // or the extra file cannot be loaded.
    static X509_STORE *build(const QString &caFile)
    {
        X509_STORE *store = X509_STORE_new();
        if (!store)
            return nullptr;
        // libcurl's own defaults, and its flags: trusted certificates first, and a
        // certificate of the CA file may end the chain.
        CURL *probe = curl_easy_init();
        // Both stay null when libcurl names no default or the probe could not be made; OpenSSL's
        // default paths are used then.
        char *bundle = nullptr;
        char *folder = nullptr;
        if (probe) {
            curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle);
            curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
        }
        if (bundle && QFileInfo::exists(QFile::decodeName(bundle)))
            X509_STORE_load_file(store, bundle);
        if (folder && QFileInfo(QFile::decodeName(folder)).isDir())
            X509_STORE_load_path(store, folder);
        if (!bundle && !folder)
            X509_STORE_set_default_paths(store);
        // Only now, after the last use of the two paths that were obtained through the probe.
        if (probe)
            curl_easy_cleanup(probe);
        X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        // The extra file alone decides between success and failure here. Without one, the store is
        // returned with whatever the system's places supplied.
        bool loaded = true;
        if (!caFile.isEmpty())
            loaded = X509_STORE_load_file(store, QFile::encodeName(caFile).constData()) == 1;
        // OpenSSL queues its errors per thread. Entries left by these loads could be taken for the
        // failure of a later, unrelated TLS call on the same thread.
        ERR_clear_error();
        if (!loaded) {
            X509_STORE_free(store);
            return nullptr;
        }
        return store;
    }

    // Guards m_entries and the replacement of the stores in it.
    std::mutex m_lock;
    // By the extra file's path as given; the empty path holds the system's trust alone.
    std::map<QString, Entry> m_entries;
};

} // namespace

// Picks the kind of session by protocol. Whatever is neither SFTP nor HTTPS gets an FTP session.
std::unique_ptr<CurlSession> CurlSession::create(const TransferServer &server)
{
    switch (server.protocol) {
    case TransferProtocol::Sftp:
        return createSftpSession(server);
    case TransferProtocol::Https:
        return createHttpsSession(server);
    case TransferProtocol::Ftp:
        break;
    }
    return createFtpSession(server);
}

// Sets libcurl up for the process before any handle exists. The session's own handles wait until
// prepare needs them, so constructing a session does no network work.
CurlSession::CurlSession(const TransferServer &server)
    : server(server)
{
    initialiseCurl();
}

// The easy handle goes first, because it may still be attached to the share, and libcurl refuses
// to free a share that is in use.
CurlSession::~CurlSession()
{
    closeHandles();
    if (librariesEnding)
        keepForExit(shared);
    else if (shared)
        curl_share_cleanup(shared);
}

// Reads errno, so it has to be called right after the failing call, before anything else can
// change the value.
QString CurlSession::systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Words the failure from errno. The caller must have just failed in a system call, or have put the
// number there itself as writerProblem does. A full disk and an exceeded quota get the same plain
// message.
QString CurlSession::writeProblem() const
{
    if (errno == ENOSPC || errno == EDQUOT)
        return QStringLiteral("No space left on the disk: cannot write %1 (%2)").arg(localPath, systemError());
    return QStringLiteral("cannot write %1: %2").arg(localPath, systemError());
}

// Can be called repeatedly, since the pointers are cleared. The share is left alone: the next
// handles, made by ensureHandles, can still resume the TLS sessions held in it.
void CurlSession::closeHandles()
{
    if (librariesEnding) {
        // Left to the system, as librariesEnding says.
        keepForExit(easy);
        keepForExit(multi);
        easy = nullptr;
        multi = nullptr;
    }
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi); // closes the cached connection (FTP: QUIT)
    easy = nullptr;
    multi = nullptr;
    connected = false;
}

// Must succeed before each operation. On false, failure holds the result to return and nothing was
// sent. The settings are checked before the handles are made, so a bad setting is reported as such
// rather than as a libcurl error.
bool CurlSession::prepare(Target target, const QString &remotePath,
                                          QByteArray *url, TransferResult *failure)
{
    const TransferError refused = refusal();
    if (refused.isError()) {
        *failure = TransferResult::failure(TransferOutcome::NoConnection, refused);
        return false;
    }
    QString problem;
    const TransferServer addressed = addressedServer();
    *url = target == Target::LoginFolder ? RemoteUrl::root(addressed, &problem)
                                         : RemoteUrl::file(addressed, remotePath, &problem);
    // An empty address is how RemoteUrl reports a refusal; problem then carries the reason.
    if (url->isEmpty()) {
        *failure = TransferResult::failure(
            TransferOutcome::Failed, error(TransferError::Code::BadRequest, problem, remotePath));
        return false;
    }
    if (!ensureHandles()) {
        *failure = TransferResult::failure(
            TransferOutcome::NoConnection,
            error(TransferError::Code::Failed, QStringLiteral("libcurl not usable"), QString()));
        return false;
    }
    return true;
}

// Makes whatever is missing, so it serves the first operation as well as the one after
// closeHandles. Without a share the session still works, only without passing TLS sessions on;
// without the other two handles it does not.
bool CurlSession::ensureHandles()
{
    if (!shared) {
        // TLS sessions outlive the connections: the next connection to the server (an
        // HTTPS file's fresh one, a new login) resumes the last one's session.
        shared = curl_share_init();
        if (shared)
            curl_share_setopt(shared, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    if (!multi)
        multi = curl_multi_init();
    if (!easy)
        easy = curl_easy_init();
    return multi && easy;
}

// Builds an error that names the server and the path. The text passes through scrub here, so
// callers can hand over libcurl's or the server's words as they came.
TransferError CurlSession::error(TransferError::Code code, const QString &text,
                                                 const QString &path) const
{
    TransferError result(code, scrub(text));
    result.host = server.host;
    result.port = server.effectivePort();
    result.path = path;
    return result;
}

// Settings that make a connection pointless or unsafe, found before any network work.
TransferError CurlSession::refusal() const
{
    // Built for its complaint only; the address itself is dropped.
    QString problem;
    RemoteUrl::root(server, &problem);
    if (!problem.isEmpty())
        return error(TransferError::Code::BadRequest, problem, QString());
    switch (server.proxy.kind) {
    // An FTP gateway makes sense only for an FTP server and a login method this client speaks. One
    // that passes goes on to the host and port check below, which it shares with the other
    // proxies.
    case TransferProxy::Kind::FtpGateway:
        if (server.protocol != TransferProtocol::Ftp || !TransferProxy::ftpMethodSpoken(server.proxy.ftpMethod))
            return error(TransferError::Code::ProxyUnsupported,
                         QStringLiteral("The FTP proxy method %1 (\"%2\") cannot be spoken by this client; "
                                        "use \"USER user @ site\", an HTTP or SOCKS5 proxy, or no proxy")
                             .arg(server.proxy.ftpMethod)
                             .arg(TransferProxy::ftpMethodName(server.proxy.ftpMethod)),
                         QString());
        Q_FALLTHROUGH();
    case TransferProxy::Kind::Http:
    case TransferProxy::Kind::Socks5:
        if (server.proxy.host.isEmpty() || server.proxy.port <= 0)
            return error(TransferError::Code::BadRequest,
                         QStringLiteral("proxy without a server name or port"), QString());
        break;
    case TransferProxy::Kind::None:
        break;
    }
    // The protocol has the last word, after the settings common to all sessions have passed.
    return protocolRefusal();
}

// Returns an empty error when no extra CA file is set or the file is readable. Without this check
// an unreadable file would show up only in the handshake, where sslContext ends it and classify
// calls it TlsFailed.
TransferError CurlSession::caFileRefusal() const
{
    if (!server.caCertificatesFile.isEmpty() && !QFileInfo(server.caCertificatesFile).isReadable())
        return error(TransferError::Code::BadRequest,
                     QStringLiteral("cannot read the CA file ") + server.caCertificatesFile,
                     QString());
    return {};
}

// Replaces the server's and the proxy's password wherever they occur in the text.
QString CurlSession::scrub(QString text) const
{
    // An empty password must be skipped: replacing an empty string would put the stars between all
    // the letters.
    for (const QString &secret : {server.password, server.proxy.password})
        if (!secret.isEmpty())
            text.replace(secret, QStringLiteral("***"));
    return text;
}

// Adds what libcurl reported to the trace, one entry per non-empty line, each with a mark for its
// direction, and blanks out credentials on the way.
void CurlSession::addTrace(char mark, const char *data, size_t size)
{
    // libcurl's data has no terminating zero, so the length goes along. Beyond 4000 bytes the rest
    // of a message is cut off.
    const QString text = QString::fromUtf8(data, int(qMin<size_t>(size, 4000)));
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Masked by the command, whatever follows it, so that this does not depend on scrub
        // finding the configured password in the line.
        if (line.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
            line = QStringLiteral("PASS ***");
        // These headers carry credentials in an encoded form that scrub's search for the plain
        // password would not match, so the whole value goes.
        for (const QLatin1String header : {QLatin1String("Proxy-Authorization:"),
                                           QLatin1String("Authorization:")})
            if (line.startsWith(header, Qt::CaseInsensitive))
                line = header + QStringLiteral(" ***");
        trace << QString(QLatin1Char(mark)) + QLatin1Char(' ') + scrub(line);
    }
    while (trace.size() > traceLimit)
        trace.removeFirst();
}

// Fills the easy handle for one operation and has to run before run. Common settings come first
// and the protocol's own last, so that the protocol can override them. The string options may be
// given temporaries, because libcurl copies them.
void CurlSession::setOptions(Operation operation, const QByteArray &url, const TransferRequest *request,
                             qint64 size, qint64 offset)
{
    CURL *e = easy;
    curl_easy_reset(e); // options only: the multi handle keeps the connection
    if (shared)
        curl_easy_setopt(e, CURLOPT_SHARE, shared);
    // libcurl may fail without writing a message. Cleared here, the buffer then stays empty and
    // classify uses the general text for the code instead of the words of an earlier failure.
    errorBuffer[0] = 0;
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    // The debug callback is silent without this. It fills the trace and is also where a reused
    // connection is noticed, so newConnection depends on it.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &CurlSession::debugData);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    // Zero switches the progress callback on, through which an abort reaches libcurl.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlSession::progressData);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    // Credentials through their own options, never in the address.
    curl_easy_setopt(e, CURLOPT_USERNAME, loginName().constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, server.password.toUtf8().constData());
    // At least one millisecond, because 0 would mean libcurl's own default of several minutes.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, server.connectTimeoutMs)));
    // Fewer than one byte per second for this long ends the transfer. libcurl counts whole
    // seconds, so the time is rounded up: 1500 ms become 2 s, and 200 ms become 1 s instead of 0,
    // which would switch the check off. A value of 0 or less sets no limit.
    if (server.idleTimeoutMs > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long((server.idleTimeoutMs + 999) / 1000));
    }
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    // One side is enough to install the callback, which tests each side again for itself.
    if (SocketBuffers::appliesHere(SocketBuffers::Side::Send, server.sendBufferBytes)
        || SocketBuffers::appliesHere(SocketBuffers::Side::Receive, server.receiveBufferBytes)) {
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &CurlSession::socketOptions);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
    }

    const TransferProxy &proxy = server.proxy;
    // An FTP gateway is not a proxy in libcurl's sense and takes the other branch, which switches
    // libcurl's proxy support off.
    if (proxy.kind == TransferProxy::Kind::Http || proxy.kind == TransferProxy::Kind::Socks5) {
        const bool http = proxy.kind == TransferProxy::Kind::Http;
        QByteArray proxyHost = proxy.host.toUtf8();
        // A bare IPv6 address needs brackets, or its colons would run into the port: ::1 with port
        // 1080 becomes [::1]:1080.
        if (proxyHost.contains(':') && !proxyHost.startsWith('['))
            proxyHost = '[' + proxyHost + ']';
        // With socks5h the proxy resolves the server's name, so the name need not be known on this
        // machine.
        curl_easy_setopt(e, CURLOPT_PROXY,
                         ((http ? "http://" : "socks5h://") + proxyHost + ':'
                          + QByteArray::number(proxy.port))
                             .constData());
        // Tunnels through CONNECT for every protocol. Without it libcurl would ask an HTTP proxy
        // to fetch FTP addresses itself.
        if (http)
            curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!proxy.user.isEmpty()) {
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy.user.toUtf8().constData());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy.password.toUtf8().constData());
        }
    } else {
        curl_easy_setopt(e, CURLOPT_PROXY, ""); // not even one from the environment
    }

    setProtocolOptions(operation, request, size, offset);
}

// Sets what the operation needs on a handle that setOptions has just reset, so nothing has to be
// undone from the operation before. The request is null for Connect and Size; only the upload and
// download cases may read it.
void CurlSession::setTransferOptions(Operation operation, const TransferRequest *request, qint64 size,
                                     qint64 offset)
{
    CURL *e = easy;
    switch (operation) {
    case Operation::Connect:
    case Operation::Size:
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        // FTP reports the size as header-like lines through the body channel.
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlSession::discardData);
        break;
    case Operation::Upload:
        setReadOptions();
        // The whole size and the offset: libcurl sends the rest, with APPE (FTP) or an
        // append at the offset (SFTP), after seeking the local file.
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
        // With a size of 1000 and an offset of 400, 600 bytes go out. An offset of 0 sends the
        // whole file.
        curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, curl_off_t(offset));
        // The retry variant enters a folder again even when creating it failed, which covers
        // another session having created it in between.
        if (request->createRemoteDirectories)
            curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR_RETRY));
        // A negative limit counts as 0, which libcurl takes as no limit.
        curl_easy_setopt(e, CURLOPT_MAX_SEND_SPEED_LARGE,
                         curl_off_t(qMax<qint64>(0, request->maxBytesPerSecond)));
        break;
    case Operation::Download:
        setReceiveOptions(request);
        curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, curl_off_t(offset));
        break;
    case Operation::Request:
        break;
    }
}

// The peer's certificate must lead to a trusted one, and it must name the host that was addressed,
// which is what the value 2 asks for.
void CurlSession::setTlsOptions()
{
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlSession::sslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    // libcurl reads no CA bundle of its own: sslContext gives the handshake the shared
    // store (without it nothing would be trusted).
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
}

void CurlSession::setReceiveOptions(const TransferRequest *request)
{
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlSession::writeData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Read by writeData and by the pause logic in run, which clears it for the other operations.
    // Hence the options must be set before run starts.
    receiveLimit = qMax<qint64>(0, request->maxBytesPerSecond);
    // Under a limit, small reads keep each step of the budget small.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE,
                     receiveLimit > 0 ? long(qBound<qint64>(1024, receiveLimit / 8, downloadBufferBytes))
                                      : downloadBufferBytes);
    curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(receiveLimit));
}

// The seek callback goes with the read callback: libcurl needs it to reach a resume offset and to
// go back when it has to send data again.
void CurlSession::setReadOptions()
{
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlSession::readData);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &CurlSession::seekData);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
}

// Collects an answer in memory up to the limit and drops the rest. The full count is returned even
// then, because a smaller one would make libcurl end the transfer with a write error.
size_t CurlSession::keepResponse(char *data, size_t size, size_t count, void *self)
{
    auto *d = static_cast<CurlSession *>(self);
    const qint64 room = responseBodyLimit - d->responseBody.size();
    if (room > 0)
        d->responseBody.append(data, int(qMin<qint64>(room, qint64(size * count))));
    return size * count;
}

// Total bytes that may have been received by now. At 100000 bytes per second, 25000 are allowed at
// once and 125000 after one second.
qint64 CurlSession::receiveBudget() const
{
    // What the limit allows so far, plus a quarter of a second to start with.
    return receiveLimit * (limitClock.elapsed() + 250) / 1000;
}

// Milliseconds until a paused download may go on (0: now), resuming it when it may.
qint64 CurlSession::resumeReceiving()
{
    // Past this point the limit is above 0, since writeData pauses only under a limit; the
    // division below relies on that.
    if (!receivePaused)
        return 0;
    const qint64 missing = received - receiveBudget();
    // One byte more than the shortfall, because writeData pauses while received equals the budget
    // as well. A shortfall of 4999 bytes at 100000 bytes per second gives 50 ms. At least 1 is
    // returned, as 0 tells run to go on.
    if (missing >= 0)
        return qMax<qint64>(1, (missing + 1) * 1000 / receiveLimit);
    // Cleared before the call, since writeData can run inside it and pause again. Clearing the
    // flag afterwards would lose that pause and the transfer would stay halted.
    receivePaused = false;
    curl_easy_pause(easy, CURLPAUSE_CONT); // may hand over the held data (and pause again)
    return 0;
}

// libcurl leaves this time at 0 until connection and login are done and the transfer itself is
// about to begin.
bool CurlSession::bodyStarted() const
{
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    return pretransfer > 0;
}

// Counts this transfer only, without the part skipped by resuming; callers add the offset.
// Operations without a body give 0.
curl_off_t CurlSession::bytesMoved(Operation operation) const
{
    curl_off_t bytes = 0;
    if (operation == Operation::Upload)
        curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &bytes);
    else if (operation == Operation::Download)
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    return bytes;
}

// One heartbeat: progress, then the abort check. True: stop.
bool CurlSession::heartbeat(Operation operation, TransferCallback *callback,
                                            qint64 size, qint64 offset, qint64 sinceLastMs,
                                            curl_off_t *lastBytes, int *lastPercent)
{
    if (!callback)
        return false;
    if (operation == Operation::Upload || operation == Operation::Download) {
        const curl_off_t bytes = bytesMoved(operation);
        if (bytes != *lastBytes) {
            // Bytes per second since the last beat, not an average over the transfer: 50000 bytes
            // in 250 ms give 200000.
            const qint64 rate = sinceLastMs > 0 ? (bytes - *lastBytes) * 1000 / sinceLastMs : 0;
            *lastBytes = bytes;
            callback->transferRate(bytes, rate);
        }
        // An unknown size is -1 and an empty file has 0; neither has a percentage, and 0 would be
        // a division by zero.
        if (size > 0) {
            // Measured over the whole file: an offset of 400 and 300 bytes moved out of 1000 give
            // 70. The bounds hold if more bytes move than the size promised.
            const int percent = int(qBound<qint64>(0, (offset + bytes) * 100 / size, 100));
            // run starts with -1, so 0 percent is reported too; after that only changes are.
            if (percent != *lastPercent) {
                *lastPercent = percent;
                if (callback->percentDone(percent))
                    return true;
            }
        }
    }
    // Asked on each beat that percentDone has not already ended, also when no byte has moved, so a
    // stalled transfer can be stopped.
    return callback->abortCheck();
}

// Drives the prepared easy handle to its end and reports how it went. Needs prepare and setOptions
// to have run for this operation. A size of -1 means unknown. After each return connected says
// whether the session still counts as logged in.
TransferResult CurlSession::run(Operation operation, const QString &remotePath,
                                                TransferCallback *callback, int heartbeatMs,
                                                qint64 size, qint64 offset)
{
    // Whatever the caller asks for, the abort check comes round about every quarter of a second at
    // the latest and does not flood the callback.
    heartbeatMs = qBound(10, heartbeatMs, 250);
    // Kept for classify and describeFailure, which judge some codes differently for an upload.
    this->operation = operation;
    TransferResult result;
    result.size = size;
    result.offset = offset;
    // State of the previous operation is cleared before libcurl can call back. The limit's clock
    // starts here, so waiting for the connection adds to the download's budget.
    trace.clear();
    abortRequested = false;
    reusedConnection = false;
    localProblem.clear();
    received = 0;
    receivePaused = false;
    limitClock.start();
    if (operation != Operation::Download)
        receiveLimit = 0;

    // Asked once before anything is sent. The handle is not in the multi handle yet, so an abort
    // here leaves an existing connection as it was.
    if (callback && callback->abortCheck()) {
        result.outcome = TransferOutcome::Aborted;
        result.error = error(TransferError::Code::Aborted,
                             QStringLiteral("stopped by the abort check"), remotePath);
        return result;
    }

    curl_multi_add_handle(multi, easy);
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    curl_off_t lastBytes = 0;
    int lastPercent = -1;
    bool multiFailed = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            multiFailed = true;
            break;
        }
        // The transfer has ended, well or badly; the message queue below holds its result.
        if (!running)
            break;
        // The progress callback ends an aborted transfer at once; a state that does not
        // call it is ended by taking the handle away.
        if (abortRequested)
            break;
        const qint64 now = clock.elapsed();
        if (now - lastBeat >= heartbeatMs) {
            const qint64 since = now - lastBeat;
            lastBeat = now;
            // What came reaches the file within a beat, even while the server is silent.
            passBlock();
            if (heartbeat(operation, callback, size, offset, since, &lastBytes, &lastPercent)) {
                abortRequested = true;
                // Goes through curl_multi_perform once more instead of leaving at once, so that
                // the progress callback gets its chance to end the transfer.
                continue;
            }
        }
        // Sleeps until the next beat is due, but at least 1 ms, so that a late beat does not turn
        // the loop into a busy one.
        qint64 wait = qMax<qint64>(1, heartbeatMs - (clock.elapsed() - lastBeat));
        if (pollsBrieflyBeforeBody(operation) && !bodyStarted())
            wait = qMin<qint64>(wait, setupPollMs);
        if (receivePaused) {
            const qint64 until = resumeReceiving();
            // The download has just been resumed and data may be waiting, so no sleep comes first.
            if (until == 0)
                continue;
            // Nothing wakes a paused transfer from outside, so the sleep must not outlast the
            // moment when the limit allows more.
            wait = qMin(wait, until);
        }
        curl_multi_poll(multi, nullptr, 0, int(wait), nullptr);
    }

    CURLcode code = CURLE_OK;
    bool done = false;
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            code = message->data.result;
            done = true;
        }
    }
    // The connection libcurl keeps for the next operation, if it keeps one.
    keptSocket = CURL_SOCKET_BAD;
    // Asked while the easy handle still belongs to the multi handle, whose connection cache is
    // where libcurl looks.
    curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &keptSocket);
    curl_multi_remove_handle(multi, easy);
    // No final message means libcurl gave no code, so one is substituted to make this a failure.
    // After an abort the code may stay CURLE_OK, which does no harm: the abort is handled before
    // the code is looked at.
    if (!done && !abortRequested)
        code = multiFailed ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;

    const curl_off_t bytes = bytesMoved(operation);
    result.bytesTransferred = bytes;
    // Reports what moved after the last beat. A transfer shorter than one beat gets its only
    // report here, with libcurl's average speed.
    if (callback && bytes != lastBytes) {
        curl_off_t speed = 0;
        curl_easy_getinfo(easy, operation == Operation::Upload ? CURLINFO_SPEED_UPLOAD_T
                                                               : CURLINFO_SPEED_DOWNLOAD_T,
                          &speed);
        callback->transferRate(bytes, speed);
        if (size > 0) {
            const int percent = int(qBound<qint64>(0, (offset + bytes) * 100 / size, 100));
            if (percent != lastPercent)
                callback->percentDone(percent);
        }
    }
    // libcurl counts FTP data connections as new ones too: its own note on reuse is
    // the sure sign of an old login.
    result.newConnection = !reusedConnection;
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    // A fresh connection that never got past its set-up (login, SFTP start) failed to
    // connect; a reused one had logged in before.
    const bool loggedIn = !result.newConnection || pretransfer > 0;

    // Comes before the code is examined, since the progress callback makes an aborted transfer
    // look like a failed one.
    if (abortRequested) {
        result.outcome = TransferOutcome::Aborted;
        result.error = error(TransferError::Code::Aborted,
                             QStringLiteral("stopped by the abort check"), remotePath);
        connected = false; // libcurl drops a connection left in the middle of a transfer
        return result;
    }
    // The protocol still gets to judge the server's answer and can change the result, as it is
    // handed a pointer to it.
    if (code == CURLE_OK) {
        connected = true;
        checkAnswer(&result, remotePath);
        return result;
    }
    // The order matters: describeFailure words the message by the code that classify has stored.
    classify(code, loggedIn, &result);
    long reply = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply);
    describeFailure(code, int(reply), &result);
    long proxyReply = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &proxyReply);
    // Only before the login, where the tunnel is the likely culprit. The proxy's own answer then
    // replaces what classify made of the code: with a 407, ProxyFailed instead of ConnectFailed.
    if (server.proxy.isSet() && !loggedIn && proxyReply >= 300) {
        // libcurl 7.88 reports a refused CONNECT (407 and the like) as a receive error.
        result.outcome = TransferOutcome::NoConnection;
        result.error.code = TransferError::Code::ProxyFailed;
        result.error.text = scrub(QStringLiteral("the proxy refused the tunnel (%1): %2")
                                      .arg(proxyReply)
                                      .arg(result.error.text));
    }
    result.error.host = server.host;
    result.error.port = server.effectivePort();
    result.error.path = remotePath;
    // The raw code goes along because the classes are coarser: remoteSize looks here for
    // CURLE_REMOTE_ACCESS_DENIED, which classify files under RemoteRefused.
    result.error.libraryCode = int(code);
    result.error.serverReply = int(reply);
    result.error.trace = trace;
    const TransferError::Code kind = result.error.code;
    // A refusal such as a missing file leaves the connection usable; a failed login, a lost
    // connection or a timeout does not.
    connected = result.outcome != TransferOutcome::NoConnection
                && kind != TransferError::Code::ConnectionLost
                && kind != TransferError::Code::Timeout;
    // Last, so that the protocol sees the finished result. It may close the handles, so easy must
    // not be used after this without a check.
    afterFailure(operation, result);
    return result;
}

// Maps a libcurl code to an error class and to one of two outcomes: NoConnection when the trouble
// lay in getting connected, Failed when the connection stood. Codes that can mean either keep the
// starting value of connecting, which follows loggedIn; the others set it themselves.
void CurlSession::classify(CURLcode code, bool loggedIn,
                                           TransferResult *result) const
{
    using Code = TransferError::Code;
    QString text = QString::fromUtf8(errorBuffer).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    Code kind = Code::Failed;
    bool connecting = !loggedIn; // for the codes that can come before or after the login
    bool permanent = false;
    // The protocol is asked first. When it claims a code, the table below is skipped and permanent
    // is not set.
    if (classifyProtocol(code, loggedIn, &kind, &text, &connecting)) {
        result->outcome = connecting ? TransferOutcome::NoConnection : TransferOutcome::Failed;
        result->error = error(kind, text, QString());
        return;
    }
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        kind = Code::ConnectFailed;
        connecting = true;
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
        kind = Code::ProxyFailed;
        connecting = true;
        break;
    case CURLE_LOGIN_DENIED:
        kind = Code::LoginFailed;
        connecting = true;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        kind = Code::CertificateRejected;
        connecting = true;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
        kind = Code::TlsFailed;
        connecting = true;
        break;
    // Two different refusals share this code. Only libcurl's message tells a refused CCC from a
    // refused switch to TLS.
    case CURLE_USE_SSL_FAILED:
        kind = server.clearCommandChannel && text.contains(QLatin1String("CCC"))
                   ? Code::CccRefused
                   : Code::TlsFailed;
        connecting = true;
        break;
    // The server answered, so even on a fresh connection this counts as a failed request and not
    // as a failed connect.
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        kind = Code::RemoteNotFound;
        connecting = false;
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_QUOTE_ERROR:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_BAD_DOWNLOAD_RESUME:
    case CURLE_REMOTE_FILE_EXISTS:
        kind = Code::RemoteRefused;
        connecting = false;
        break;
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
        kind = Code::LocalFileError;
        // libcurl knows only that a callback gave up; localProblem has the file name and the
        // system's reason.
        if (!localProblem.isEmpty())
            text = localProblem;
        connecting = false;
        // The file to send could not be read: no retry brings it back.
        permanent = operation == Operation::Upload && code == CURLE_READ_ERROR;
        break;
    case CURLE_URL_MALFORMAT:
        kind = Code::BadRequest;
        connecting = false;
        break;
    // Leaves connecting alone: a timeout before the login counts as no connection, one after it as
    // a failed transfer.
    case CURLE_OPERATION_TIMEDOUT:
        kind = Code::Timeout;
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        kind = loggedIn ? Code::ConnectionLost : Code::ConnectFailed;
        break;
    default:
        kind = connecting ? Code::ConnectFailed : Code::Failed;
        break;
    }
    result->outcome = connecting ? TransferOutcome::NoConnection : TransferOutcome::Failed;
    result->error = error(kind, text, QString());
    result->error.permanent = permanent;
}

// Puts plain words in front of libcurl's text, which follows in brackets, for the failures listed
// here. Other texts stay as they are. Relies on classify having filled in the result.
void CurlSession::describeFailure(CURLcode code, int, TransferResult *result) const
{
    using Code = TransferError::Code;
    TransferError &failure = result->error;
    QString words;
    if (failure.code == Code::LoginFailed)
        words = QStringLiteral("The server refused the login");
    else if (code == CURLE_REMOTE_DISK_FULL)
        words = QStringLiteral("The server's storage is full");
    else if (code == CURLE_REMOTE_ACCESS_DENIED && operation == Operation::Upload)
        words = QStringLiteral("The server refused to store the file");
    if (!words.isEmpty())
        failure.text = words + QStringLiteral(" (") + failure.text + QLatin1Char(')');
}

// Called when the first body bytes arrive, or after a successful but empty download. A request
// that fails before that leaves an existing local file untouched, although opening with "wb" would
// empty it. Does nothing when the file is already open.
bool CurlSession::openDownloadFile()
{
    if (file)
        return true;
    const QByteArray name = QFile::encodeName(localPath);
    // Resuming needs "r+b", which keeps the content. The file is then cut to exactly the offset,
    // so that no bytes beyond it survive behind the new data.
    if (downloadOffset > 0) {
        file = std::fopen(name.constData(), "r+b");
        if (file && (::ftruncate(fileno(file), off_t(downloadOffset)) != 0
                     || fseeko(file, off_t(downloadOffset), SEEK_SET) != 0)) {
            std::fclose(file);
            file = nullptr;
        }
    } else {
        file = std::fopen(name.constData(), "wb");
    }
    if (!file) {
        localProblem = writeProblem();
        return false;
    }
    writePosition = downloadOffset;
    // The writer works on the same descriptor as the stdio stream. While it exists the data must
    // go through it alone, or the two would disagree about positions.
    if (writesInBlocks())
        writer = std::make_unique<BlockFileWriter>(fileno(file), writeBlockBytes);
    return true;
}

// Number of bytes at which the current block is full. At position 200000 this is 62144, which
// brings the file to 262144, twice the block size; from there on blocks are full-sized.
size_t CurlSession::blockEnd() const
{
    // Blocks end at multiples of their size in the file, also after a beat's short block
    // or a resumed start: the page cache takes aligned writes in large folios (1 GiB in
    // 8,200 of them instead of 43,000).
    return writeBlockBytes - size_t(writePosition % qint64(writeBlockBytes));
}

// Hands the block being filled to the writer, full or not, with its place in the file. The block
// belongs to the writer from then on, so the pointer is dropped and writeData takes a new one for
// the next bytes.
void CurlSession::passBlock()
{
    if (!block)
        return;
    writer->put(block, blockFilled, off_t(writePosition));
    writePosition += qint64(blockFilled);
    block = nullptr;
    blockFilled = 0;
}

// The writer keeps its own error number. It is put into errno because writeProblem takes its
// reason from there.
QString CurlSession::writerProblem() const
{
    errno = writer->error();
    return writeProblem();
}

// Closes the upload's or download's file; true when none is open. The writer must finish before
// fclose, which takes away the descriptor it writes to. The first failure is the one kept in
// localProblem.
bool CurlSession::closeFile()
{
    if (!file)
        return true;
    // Whatever ends the transfer, the bytes received are in the file.
    bool ok = true;
    if (writer) {
        passBlock();
        if (!writer->finish()) {
            ok = false;
            localProblem = writerProblem();
        }
        writer.reset();
    }
    // Closing flushes what stdio still holds, so a full disk may show up only here.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        localProblem = writeProblem();
    }
    file = nullptr;
    return ok;
}

// Reading 0 bytes tells libcurl that the file has ended. A read error also gives 0 and must be
// told apart, or a truncated upload would pass as complete.
size_t CurlSession::readData(char *buffer, size_t size, size_t count, void *self)
{
    auto *d = static_cast<CurlSession *>(self);
    const size_t read = std::fread(buffer, 1, size * count, d->file);
    if (read == 0 && std::ferror(d->file)) {
        d->localProblem = QStringLiteral("cannot read %1: %2").arg(d->localPath, systemError());
        return CURL_READFUNC_ABORT;
    }
    return read;
}

// libcurl counts from the start of the body it sends, not of the file. With bodyOffset at 1000, a
// request to go back to 0 leads to byte 1000.
int CurlSession::seekData(void *self, curl_off_t offset, int origin)
{
    auto *d = static_cast<CurlSession *>(self);
    // A ranged PUT's body starts at bodyOffset in the file.
    const qint64 from = origin == SEEK_SET ? d->bodyOffset : 0;
    return fseeko(d->file, off_t(from + offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Takes body data from libcurl: first the check of the answer, then either the memory buffer or
// the file. Returning fewer bytes than were offered makes libcurl end the transfer with
// CURLE_WRITE_ERROR, for which classify shows localProblem.
size_t CurlSession::writeData(char *data, size_t size, size_t count, void *self)
{
    auto *d = static_cast<CurlSession *>(self);
    // Comes before any byte is placed, and bodyToFile is read only after it, so the check can
    // still decide where the body goes.
    if (!d->bodyChecked)
        d->checkBodyStart();
    if (!d->bodyToFile)
        return keepResponse(data, size, count, self);
    // Decided before anything is written: libcurl offers the same data again after a pause, and a
    // part already stored would end up in the file twice.
    if (d->receiveLimit > 0 && d->received >= d->receiveBudget()) {
        d->receivePaused = true;
        return CURL_WRITEFUNC_PAUSE; // libcurl keeps this block and hands it over again
    }
    if (!d->file && !d->openDownloadFile())
        return 0;
    const size_t total = size * count;
    if (!d->writer) {
        const size_t written = std::fwrite(data, 1, total, d->file);
        if (written != total)
            d->localProblem = d->writeProblem();
        d->received += qint64(written);
        return written;
    }
    // Spreads the data over as many blocks as it needs; a part-filled block waits for the next
    // call, for a heartbeat or for closeFile.
    for (size_t done = 0; done < total;) {
        if (!d->block) {
            d->block = d->writer->take();
            if (!d->block) {
                d->localProblem = d->writerProblem();
                return 0;
            }
        }
        // Worked out anew in each round, because passBlock moves writePosition.
        const size_t end = d->blockEnd();
        // With 72 bytes of room left and 300 to place, 72 go into this block and 228 into the
        // next.
        const size_t part = qMin(total - done, end - d->blockFilled);
        std::memcpy(d->block + d->blockFilled, data + done, part);
        d->blockFilled += part;
        done += part;
        if (d->blockFilled == end)
            d->passBlock();
    }
    d->received += qint64(total);
    return total;
}

// A non-zero answer makes libcurl end the transfer. run looks at abortRequested rather than at the
// resulting code, so the flag must stay set until it returns.
int CurlSession::progressData(void *self, curl_off_t, curl_off_t, curl_off_t,
                                              curl_off_t)
{
    return static_cast<CurlSession *>(self)->abortRequested ? 1 : 0;
}

int CurlSession::debugData(CURL *, curl_infotype type, char *data, size_t size,
                                           void *self)
{
    char mark = 0;
    switch (type) {
    case CURLINFO_TEXT: mark = '*'; break;
    case CURLINFO_HEADER_IN: mark = '<'; break;
    case CURLINFO_HEADER_OUT: mark = '>'; break;
    default: return 0; // payload and TLS records stay out of the trace
    }
    auto *d = static_cast<CurlSession *>(self);
    // The text is 28 characters long. The size is tested first because data has no terminating
    // zero.
    if (type == CURLINFO_TEXT && size > 28
        && std::strncmp(data, "Re-using existing connection", 28) == 0)
        d->reusedConnection = true;
    d->addTrace(mark, data, size);
    return 0;
}

// libcurl calls this on a new socket before connecting it, early enough for the receive buffer to
// count when TCP settles its window scaling. Sockets accepted for FTP data pass through here as
// well. A size the system refuses is no reason to give up the connection, so the answer is OK
// either way.
int CurlSession::socketOptions(void *self, curl_socket_t socket,
                                               curlsocktype purpose)
{
    auto *d = static_cast<CurlSession *>(self);
    if (purpose == CURLSOCKTYPE_IPCXN || purpose == CURLSOCKTYPE_ACCEPT) {
        if (SocketBuffers::appliesHere(SocketBuffers::Side::Send, d->server.sendBufferBytes)) {
            const int bytes = d->server.sendBufferBytes;
            setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        }
        if (SocketBuffers::appliesHere(SocketBuffers::Side::Receive, d->server.receiveBufferBytes)) {
            const int bytes = d->server.receiveBufferBytes;
            setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        }
    }
    return CURL_SOCKOPT_OK;
}

CURLcode CurlSession::sslContext(CURL *, void *context, void *self)
{
    auto *d = static_cast<CurlSession *>(self);
    auto *ssl = static_cast<SSL_CTX *>(context);
    // Verbose libcurl traces every TLS record through this callback: a sixth of the
    // FTPS throughput, for lines the trace drops anyway.
    SSL_CTX_set_msg_callback(ssl, nullptr);
    // The peer is checked against the shared store alone. libcurl sets up the context's
    // own store after this callback (and caches it per multi handle): left to it, empty.
    X509_STORE *store = TrustStores::take(d->server.caCertificatesFile);
    // No store means the extra CA file could not be loaded. The handshake ends here instead of
    // going on with less trust than was configured.
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set0_verify_cert_store(ssl, store); // the context takes the reference
    return CURLE_OK;
}

// Logs in and does nothing more. The size of -1 keeps heartbeat from reporting percentages.
TransferResult CurlSession::connect(TransferCallback *callback)
{
    QByteArray url;
    TransferResult failure;
    if (!prepare(Target::LoginFolder, QString(), &url, &failure))
        return failure;
    setOptions(Operation::Connect, url, nullptr, -1, 0);
    TransferResult result = run(Operation::Connect, QString(), callback, 250, -1, 0);
    if (result.outcome == TransferOutcome::Failed)
        result.outcome = TransferOutcome::NoConnection; // connecting was all it did
    return result;
}

// A success with size -1 means that the server has no such file, or that it gave no length.
TransferResult CurlSession::remoteSize(const QString &remotePath, TransferCallback *callback)
{
    QByteArray url;
    TransferResult failure;
    if (!prepare(Target::File, remotePath, &url, &failure))
        return failure;
    setOptions(Operation::Size, url, nullptr, -1, 0);
    TransferResult result = run(Operation::Size, remotePath, callback, 250, -1, 0);
    if (result.succeeded()) {
        result.size = answeredSize();
    } else if (result.outcome == TransferOutcome::Failed
               && (result.error.code == TransferError::Code::RemoteNotFound
                   || result.error.libraryCode == CURLE_REMOTE_ACCESS_DENIED)) {
        // No such file (FTP: or no such folder): the server holds nothing of it.
        const bool fresh = result.newConnection;
        // Starting over drops the error, since an absent file is an answer and not a failure.
        // Whether the connection was new must be carried across.
        result = TransferResult();
        result.newConnection = fresh;
        result.size = -1;
        connected = true;
    }
    return result;
}

// Sends a local file, on request from where the server's copy ends. The file stays open from here
// until sendFile returns, and each way out before that has to close it.
TransferResult CurlSession::upload(const TransferRequest &request, TransferCallback *callback)
{
    QByteArray url;
    TransferResult failure;
    if (!prepare(Target::File, request.remotePath, &url, &failure))
        return failure;
    localPath = request.localPath;
    file = std::fopen(QFile::encodeName(request.localPath).constData(), "rb");
    struct stat status {};
    // The open file is examined, not the path, so type and size belong to what will be read. The
    // type matters because fopen can open a folder for reading.
    if (!file || fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        const QString text = QStringLiteral("cannot read %1: %2")
                                 .arg(request.localPath,
                                      file ? QStringLiteral("not a file") : systemError());
        // After the text was built: closing could change errno.
        closeFile();
        TransferResult failed = TransferResult::failure(
            TransferOutcome::Failed, error(TransferError::Code::LocalFileError, text, request.remotePath));
        failed.error.permanent = true; // the file to send is gone or unreadable
        return failed;
    }
    const qint64 localSize = qint64(status.st_size);

    ResumePlan plan;
    bool sizeConnected = false;
    // An offset beyond the local file cannot belong to it: 1200 against 1000 local bytes becomes
    // 0, and the whole file is sent.
    if (request.resume && takesCallerOffset(request)) {
        // The caller knows where the server's copy ends.
        plan.offset = request.resumeOffset <= localSize ? request.resumeOffset : 0;
    } else if (request.resume) {
        // Asked right before sending: an append must start exactly where the copy ends.
        TransferResult remote = remoteSize(request.remotePath, callback);
        if (!remote.succeeded()) {
            closeFile();
            remote.size = localSize;
            return remote;
        }
        sizeConnected = remote.newConnection;
        // The copy to be completed comes first and the full size second; download passes them in
        // the same order, with the sides swapped.
        plan = ResumePlan::decide(remote.size, localSize);
    }
    // The server's copy is already complete. The callback hears of neither a begin nor an end.
    if (plan.nothingLeft) {
        closeFile();
        TransferResult result;
        result.size = localSize;
        result.offset = plan.offset;
        result.nothingLeft = true;
        result.newConnection = sizeConnected;
        return result;
    }
    if (callback)
        callback->transferBegin(request.remotePath, plan.offset, localSize);
    TransferResult result = sendFile(url, request, callback, localSize, plan.offset);
    closeFile();
    // The size query may have opened the connection that the transfer then reused. The caller
    // still has to learn that a new one was made.
    result.newConnection = result.newConnection || sizeConnected;
    // Can still turn the result into a failure, so transferEnd waits until afterwards.
    checkUpload(request.remotePath, localSize, callback, &result);
    if (result.succeeded() && callback)
        callback->transferEnd(request.remotePath, result.bytesTransferred);
    return result;
}

// Fetches a remote file, on request appending to what is already there. The local file is not
// opened here but by writeData, once data arrives, so a refused request does not destroy it.
TransferResult CurlSession::download(const TransferRequest &request, TransferCallback *callback)
{
    if (request.localPath.isEmpty())
        return TransferResult::failure(
            TransferOutcome::Failed, error(TransferError::Code::BadRequest,
                                           QStringLiteral("no local file name"), request.remotePath));
    QByteArray url;
    TransferResult failure;
    if (!prepare(Target::File, request.remotePath, &url, &failure))
        return failure;
    if (!request.query.isEmpty()) {
        // Only characters an encoded query may hold: nothing that ends the address or
        // starts a fragment.
        const QByteArray query = request.query.toLatin1();
        // Latin-1 has no place for other characters, so the comparison with the original fails if
        // the text held any.
        const bool clean = takesQuery() && QString::fromLatin1(query) == request.query
                           && std::all_of(query.cbegin(), query.cend(), [](char c) {
                                  return c > 0x20 && c < 0x7f && c != '#';
                              });
        if (!clean)
            return TransferResult::failure(
                TransferOutcome::Failed, error(TransferError::Code::BadRequest,
                                               QStringLiteral("unusable query"), request.remotePath));
        url += '?' + query;
    }

    ResumePlan plan;
    qint64 remote = -1;
    bool sizeConnected = false;
    if (request.resume) {
        // A missing local file counts as -1, which keeps it apart from an existing empty one.
        const QFileInfo local(request.localPath);
        TransferResult size = remoteSize(request.remotePath, callback);
        if (!size.succeeded())
            return size;
        remote = size.size;
        sizeConnected = size.newConnection;
        plan = ResumePlan::decide(local.isFile() ? local.size() : -1, remote);
    }
    if (plan.nothingLeft) {
        TransferResult result;
        result.size = remote;
        result.offset = plan.offset;
        result.nothingLeft = true;
        result.newConnection = sizeConnected;
        return result;
    }
    localPath = request.localPath;
    downloadOffset = plan.offset;
    bodyToFile = true;
    // Runs once path, offset and destination are set, so the protocol can prepare its checks from
    // them or change them before the options are made.
    beginDownload();
    setOptions(Operation::Download, url, &request, remote, plan.offset);
    if (callback)
        callback->transferBegin(request.remotePath, plan.offset, remote);
    TransferResult result = run(Operation::Download, request.remotePath, callback, request.heartbeatMs,
                                remote, plan.offset);
    // An empty remote file still makes its local file.
    if (result.succeeded() && !file && !openDownloadFile()) {
        result.outcome = TransferOutcome::Failed;
        result.error = error(TransferError::Code::LocalFileError, localProblem, request.remotePath);
    }
    // closeFile stands first in the condition so that it runs after a failed transfer too and
    // keeps the bytes received for a later resume. Its own failure changes only a result that was
    // a success.
    if (!closeFile() && result.succeeded()) {
        result.outcome = TransferOutcome::Failed;
        result.error = error(TransferError::Code::LocalFileError, localProblem, request.remotePath);
    }
    if (remote < 0 && easy) { // a failure may have closed the handles
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // The length covers just this answer: 600 bytes after an offset of 400 make a file of
        // 1000.
        if (length >= 0)
            result.size = downloadOffset + qint64(length);
    }
    result.offset = downloadOffset; // 0 when the server sent the whole file again
    result.newConnection = result.newConnection || sizeConnected;
    if (result.succeeded() && callback)
        callback->transferEnd(request.remotePath, result.bytesTransferred);
    return result;
}

// The size from the answer to the last operation, or -1 when the server named none. An empty file
// gives 0, so the two must not be mixed up.
qint64 CurlSession::answeredSize() const
{
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length >= 0 ? qint64(length) : -1;
}

// Sends the file that upload has opened, from the offset on. The size is that of the whole file,
// not of the remainder.
TransferResult CurlSession::sendFile(const QByteArray &url, const TransferRequest &request,
                                     TransferCallback *callback, qint64 size, qint64 offset)
{
    // libcurl seeks the file to the resume offset itself.
    bodyOffset = 0;
    setOptions(Operation::Upload, url, &request, size, offset);
    return run(Operation::Upload, request.remotePath, callback, request.heartbeatMs, size, offset);
}
