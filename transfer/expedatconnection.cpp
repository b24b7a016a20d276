#include "expedatconnection.h"

#include "expedat.h"
#include "spareblocks.h"

#include <QHostAddress>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 100;               // how often a wait looks at the abort request
constexpr size_t kInCapacity = 1 << 20;    // received bytes held at once
constexpr size_t kInRoomWanted = 64 * 1024; // less room than this: the rest moves to the front
constexpr int kTimedOut = -2;              // wait(): the connect clock ran out

QString sslReason(SSL *ssl)
{
    const long verified = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
    QString reason;
    if (verified != X509_V_OK)
        reason = QString::fromUtf8(X509_verify_cert_error_string(verified));
    else if (const unsigned long error = ERR_peek_last_error()) {
        char text[256];
        ERR_error_string_n(error, text, sizeof text);
        reason = QString::fromUtf8(text);
    } else {
        reason = QStringLiteral("the server closed the connection");
    }
    ERR_clear_error();
    return reason;
}

} // namespace

struct ExpedatTls::Sessions
{
    std::mutex lock;
    std::map<std::string, SSL_SESSION *> byServer;

    ~Sessions()
    {
        for (auto &entry : byServer)
            SSL_SESSION_free(entry.second);
    }
};

namespace {

// A new session (TLS 1.3 sends its tickets after the handshake) replaces the server's
// last one. A copy is kept: an error later in this connection (a server that closes
// without a close notify) marks the connection's own session as not resumable.
int keepNewSession(SSL *ssl, SSL_SESSION *session)
{
    auto *tls = static_cast<ExpedatTls *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    const auto *server = static_cast<const std::string *>(SSL_get_app_data(ssl));
    if (!tls || !server || !SSL_SESSION_is_resumable(session))
        return 0;
    if (SSL_SESSION *copy = SSL_SESSION_dup(session))
        tls->keep(*server, copy);
    return 0;
}

// The system's CA file: parsing its hundred-odd certificates took a core some 70 ms,
// at the first file of each process. It is read when a certificate's issuer is first
// looked for beyond what the store holds, so a server whose CA is the extra file's never
// waits for it; where its CA is the system's, the verification reads it then, once.
int systemFileBySubject(X509_LOOKUP *lookup, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *answer)
{
    auto *system = static_cast<ExpedatTls::SystemFile *>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE *store = X509_LOOKUP_get_store(lookup);
    if (!system || !store || (type != X509_LU_X509 && type != X509_LU_CRL))
        return 0;
    std::call_once(system->read, [system] {
        // What SSL_CTX_set_default_verify_paths reads: $SSL_CERT_FILE or the built-in file.
        X509_LOOKUP_load_file(system->file, nullptr, X509_FILETYPE_DEFAULT);
        ERR_clear_error();
    });
    if (X509_STORE_lock(store) != 1)
        return 0;
    int found = 0;
    if (X509_OBJECT *held = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, const_cast<X509_NAME *>(name))) {
        // The store keeps its reference; the answer borrows it, as the built-in lookups'
        // answers do (their caller takes its own).
        if (X509 *certificate = X509_OBJECT_get0_X509(held)) {
            found = X509_OBJECT_set1_X509(answer, certificate);
            if (found == 1)
                X509_free(certificate);
        } else if (X509_CRL *list = X509_OBJECT_get0_X509_CRL(held)) {
            found = X509_OBJECT_set1_X509_CRL(answer, list);
            if (found == 1)
                X509_CRL_free(list);
        }
    }
    X509_STORE_unlock(store);
    return found == 1 ? 1 : 0;
}

// The system's trust as SSL_CTX_set_default_verify_paths makes it (its CA file, its
// hashed folder, its default store) plus `caFile`, the system's file read when first
// needed. Every lookup is added here: none is added while another thread verifies.
bool trustSystemAndFile(X509_STORE *store, const QByteArray &caFile, ExpedatTls::SystemFile *system)
{
    static X509_LOOKUP_METHOD *lazyMethod = [] {
        X509_LOOKUP_METHOD *method = X509_LOOKUP_meth_new("the system CA file, read when first needed");
        if (method)
            X509_LOOKUP_meth_set_get_by_subject(method, &systemFileBySubject);
        return method;
    }();
    X509_LOOKUP *file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    X509_LOOKUP *folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    X509_LOOKUP *defaultStore = X509_STORE_add_lookup(store, X509_LOOKUP_store());
    X509_LOOKUP *lazy = lazyMethod ? X509_STORE_add_lookup(store, lazyMethod) : nullptr;
    if (!file || !folder || !defaultStore || !lazy)
        return false;
    X509_LOOKUP_add_dir(folder, nullptr, X509_FILETYPE_DEFAULT);
    X509_LOOKUP_add_store(defaultStore, nullptr);
    system->file = file;
    X509_LOOKUP_set_method_data(lazy, reinterpret_cast<char *>(system));
    return caFile.isEmpty() || X509_LOOKUP_load_file(file, caFile.constData(), X509_FILETYPE_PEM) == 1;
}

} // namespace

std::shared_ptr<ExpedatTls> ExpedatTls::create(const QByteArray &caFile)
{
    std::shared_ptr<ExpedatTls> tls(new ExpedatTls);
    tls->m_sessions = std::make_unique<Sessions>();
    tls->m_context = SSL_CTX_new(TLS_client_method());
    SSL_CTX *context = tls->m_context;
    if (!context)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (!trustSystemAndFile(SSL_CTX_get_cert_store(context), caFile, &tls->m_systemFile)) {
        ERR_clear_error();
        return nullptr;
    }
    ERR_clear_error();
    // Fewer reads: several records come in with one.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, 256 * 1024);
    SSL_CTX_set_app_data(context, tls.get());
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, &keepNewSession);
    return tls;
}

ExpedatTls::~ExpedatTls()
{
    if (m_context)
        SSL_CTX_free(m_context);
}

SSL_SESSION *ExpedatTls::session(const std::string &server)
{
    std::lock_guard<std::mutex> guard(m_sessions->lock);
    const auto found = m_sessions->byServer.find(server);
    // A copy of its own for each connection, for the same reason.
    return found == m_sessions->byServer.end() ? nullptr : SSL_SESSION_dup(found->second);
}

void ExpedatTls::keep(const std::string &server, SSL_SESSION *session)
{
    std::lock_guard<std::mutex> guard(m_sessions->lock);
    SSL_SESSION *&kept = m_sessions->byServer[server];
    if (kept)
        SSL_SESSION_free(kept);
    kept = session;
}

ExpedatConnection::ExpedatConnection(std::shared_ptr<ExpedatTls> tls, Waits waits)
    : m_tls(std::move(tls))
    , m_waits(std::move(waits))
    , m_in(SpareBlocks::take(kInCapacity))
{
    m_idle.start();
}

ExpedatConnection::~ExpedatConnection()
{
    close(false);
    SpareBlocks::give(std::move(m_in), kInCapacity);
}

std::string ExpedatConnection::serverKey(quint32 address, int port, const QString &peerName)
{
    const QString shown = QHostAddress(address).toString();
    const QString name = peerName.isEmpty() ? shown : peerName;
    return shown.toStdString() + ':' + std::to_string(port) + '/' + name.toStdString();
}

void ExpedatConnection::rebind(Waits waits)
{
    // The last owner no longer names this descriptor (a shutdown's cut).
    if (m_waits.socketChanged && m_socket >= 0)
        m_waits.socketChanged(-1);
    m_waits = std::move(waits);
    if (m_waits.socketChanged && m_socket >= 0)
        m_waits.socketChanged(m_socket);
    progressed();
}

bool ExpedatConnection::idle()
{
    if (!m_ssl || !m_handshaken || m_begin != m_end)
        return false;
    // Tickets after the handshake are the server's only words before a login.
    for (;;) {
        pollfd watched{m_socket, POLLIN, 0};
        const int ready = ::poll(&watched, 1, 0);
        if (ready == 0)
            return true;
        if (ready < 0 || (watched.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        const int result = SSL_read(m_ssl, m_in.get(), int(kInCapacity));
        if (result > 0) {
            m_begin = 0;
            m_end = size_t(result);
            return false; // words before any login: not a connection to use
        }
        const int error = SSL_get_error(m_ssl, result);
        ERR_clear_error();
        if (error != SSL_ERROR_WANT_READ)
            return false;
    }
}

int ExpedatConnection::wait(int wants, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (m_waits.abort && *m_waits.abort)
            return MTP_ERR_ABORTED;
        pollfd watched{m_socket, short(((wants & WantRead) ? POLLIN : 0) | ((wants & WantWrite) ? POLLOUT : 0)), 0};
        const int ready = ::poll(&watched, 1, kPollMs);
        if (ready < 0 && errno != EINTR)
            return MTP_ERR_LOST;
        if (ready > 0)
            return m_waits.abort && *m_waits.abort ? MTP_ERR_ABORTED : MTP_OK;
        if (m_waits.tick)
            m_waits.tick();
        if (limitMs >= 0) {
            if (clock.elapsed() > limitMs)
                return kTimedOut;
        } else if (m_idle.elapsed() > m_waits.idleTimeoutMs) {
            if (m_waits.log)
                m_waits.log(QStringLiteral("the server sent nothing for %1 ms").arg(m_waits.idleTimeoutMs));
            return MTP_ERR_TIMEOUT;
        }
    }
}

int ExpedatConnection::open(quint32 address, int port, const QString &peerName)
{
    const QString shown = QHostAddress(address).toString();
    if (m_waits.log)
        m_waits.log(QStringLiteral("connecting to %1:%2").arg(shown).arg(port));
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return qMax<qint64>(0, m_waits.connectTimeoutMs - clock.elapsed()); };
    const auto noAnswer = [&](const QString &why) {
        if (m_waits.log)
            m_waits.log(QStringLiteral("no answer: ") + why);
        return MTP_ERR_NO_SERVER;
    };

    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return noAnswer(QString::fromLocal8Bit(std::strerror(errno)));
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // lines go at once
    if (m_waits.socketChanged)
        m_waits.socketChanged(m_socket);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(quint16(port));
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(m_socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS)
            return noAnswer(QString::fromLocal8Bit(std::strerror(errno)));
        const int waited = wait(WantWrite, int(left()));
        if (waited == kTimedOut)
            return noAnswer(QStringLiteral("the connection timed out"));
        if (waited != MTP_OK)
            return waited;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0)
            return noAnswer(QString::fromLocal8Bit(std::strerror(error)));
    }

    m_ssl = SSL_new(m_tls->context());
    if (!m_ssl || SSL_set_fd(m_ssl, m_socket) != 1) {
        if (m_waits.log)
            m_waits.log(QStringLiteral("TLS failed: ") + sslReason(nullptr));
        return MTP_ERR_TLS;
    }
    const QByteArray name = peerName.isEmpty() ? shown.toUtf8() : peerName.toUtf8();
    if (QHostAddress(QString::fromUtf8(name)).isNull()) {
        SSL_set1_host(m_ssl, name.constData());
        SSL_set_tlsext_host_name(m_ssl, name.constData());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), name.constData());
    }
    // The session of the last delivery to this server, checked for this very name.
    m_server = serverKey(address, port, peerName);
    SSL_set_app_data(m_ssl, &m_server);
    if (SSL_SESSION *session = m_tls->session(m_server)) {
        SSL_set_session(m_ssl, session);
        SSL_SESSION_free(session);
    }
    for (;;) {
        const int result = SSL_connect(m_ssl);
        if (result == 1)
            break;
        const int error = SSL_get_error(m_ssl, result);
        int waited = MTP_OK;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            waited = wait(error == SSL_ERROR_WANT_READ ? WantRead : WantWrite, int(left()));
        else
            waited = MTP_ERR_TLS;
        if (waited == MTP_OK)
            continue;
        if (waited == MTP_ERR_ABORTED)
            return waited;
        if (m_waits.log)
            m_waits.log(QStringLiteral("TLS failed: ")
                        + (waited == kTimedOut ? QStringLiteral("the handshake timed out") : sslReason(m_ssl)));
        return MTP_ERR_TLS;
    }
    m_handshaken = true;
    progressed();
    return MTP_OK;
}

int ExpedatConnection::failure(int sslResult, int whenLost)
{
    const int error = SSL_get_error(m_ssl, sslResult);
    if (error == SSL_ERROR_WANT_READ)
        return wait(WantRead);
    if (error == SSL_ERROR_WANT_WRITE)
        return wait(WantWrite);
    ERR_clear_error();
    return whenLost;
}

int ExpedatConnection::fill(bool block)
{
    if (m_begin == m_end) {
        m_begin = m_end = 0;
    } else if (kInCapacity - m_end < kInRoomWanted) {
        std::memmove(m_in.get(), m_in.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    bool got = false;
    while (m_end < kInCapacity) {
        const int result = SSL_read(m_ssl, m_in.get() + m_end, int(kInCapacity - m_end));
        if (result > 0) {
            m_end += size_t(result);
            got = true;
            progressed();
            // Up to a line's end: the bytes after it are read by read(), straight into
            // the caller's block rather than copied from here.
            if (std::memchr(m_in.get() + m_end - size_t(result), '\n', size_t(result)))
                break;
            continue;
        }
        const int error = SSL_get_error(m_ssl, result);
        if (got || (!block && error == SSL_ERROR_WANT_READ))
            break;
        const int waited = failure(result, MTP_ERR_LOST);
        if (waited != MTP_OK)
            return waited;
    }
    ERR_clear_error();
    return MTP_OK;
}

bool ExpedatConnection::hasLine() const
{
    return std::memchr(m_in.get() + m_begin, '\n', m_end - m_begin) != nullptr;
}

int ExpedatConnection::readLine(QByteArray *line, qint64 maxLine)
{
    for (;;) {
        const char *begin = m_in.get() + m_begin;
        const size_t held = m_end - m_begin;
        if (const void *end = std::memchr(begin, '\n', qMin<size_t>(held, size_t(maxLine) + 1))) {
            const size_t length = size_t(static_cast<const char *>(end) - begin) + 1;
            *line = QByteArray(begin, int(length)).trimmed();
            m_begin += length;
            return MTP_OK;
        }
        // A server that never ends its line does not fill the memory.
        if (held > size_t(maxLine))
            return MTP_ERR_PROTOCOL;
        if (const int code = fill(true))
            return code;
    }
}

int ExpedatConnection::read(char *data, size_t most, size_t *size)
{
    *size = 0;
    if (m_begin < m_end) {
        *size = qMin(most, m_end - m_begin);
        std::memcpy(data, m_in.get() + m_begin, *size);
        m_begin += *size;
        return MTP_OK;
    }
    // Straight into the caller's block: no copy on the way.
    while (*size < most) {
        const int result = SSL_read(m_ssl, data + *size, int(qMin<size_t>(most - *size, 1 << 30)));
        if (result > 0) {
            *size += size_t(result);
            progressed();
            continue;
        }
        if (*size > 0) {
            ERR_clear_error();
            break; // the rest, or the end, with the next call
        }
        if (const int waited = failure(result, MTP_ERR_LOST))
            return waited;
    }
    return MTP_OK;
}

bool ExpedatConnection::lineCame()
{
    pollfd watched{m_socket, POLLIN, 0};
    if (::poll(&watched, 1, 0) > 0)
        fill(false);
    return hasLine();
}

int ExpedatConnection::write(const char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        if (m_waits.abort && *m_waits.abort)
            return MTP_ERR_ABORTED;
        const int part = int(qMin<size_t>(size - done, 1 << 20));
        const int result = SSL_write(m_ssl, data + done, part);
        if (result > 0) {
            done += size_t(result);
            progressed();
            // The server may end the delivery early (abort, refusal).
            if (lineCame())
                return kLineArrived;
            continue;
        }
        const int error = SSL_get_error(m_ssl, result);
        if (error == SSL_ERROR_WANT_WRITE) {
            // The same call again once there is room; meanwhile a line may come.
            const int waited = wait(WantWrite | WantRead);
            if (waited != MTP_OK)
                return waited;
            if (lineCame())
                return kLineArrived;
            continue;
        }
        if (error == SSL_ERROR_WANT_READ) {
            if (const int waited = wait(WantRead))
                return waited;
            continue;
        }
        // Gone: its last line may have come before.
        ERR_clear_error();
        fill(false);
        return hasLine() ? kLineArrived : MTP_ERR_LOST;
    }
    return MTP_OK;
}

void ExpedatConnection::setCorked(bool corked)
{
    // Each TLS record is a write of its own and TCP_NODELAY is on for the lines: uncorked,
    // every 16 KiB record would leave as a packet of its own, which on the loopback cost a
    // sixth of a delivery's CPU. Elsewhere (no TCP_CORK) the records go as they are.
#if defined(TCP_CORK)
    if (m_socket < 0)
        return;
    const int value = corked ? 1 : 0;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
#else
    Q_UNUSED(corked)
#endif
}

void ExpedatConnection::close(bool clean)
{
    if (m_ssl) {
        if (clean && m_handshaken)
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
        ERR_clear_error();
    }
    if (m_socket >= 0) {
        if (m_waits.socketChanged)
            m_waits.socketChanged(-1);
        ::close(m_socket);
        m_socket = -1;
    }
}
