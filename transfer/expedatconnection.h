#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_session_st SSL_SESSION;
typedef struct x509_lookup_st X509_LOOKUP;

// The TLS context of the accelerated-transport client: the system's CA store plus the
// extra CA file, parsed once per initialisation, and the TLS sessions of the servers it
// has spoken to, so that the next delivery to the same server resumes its session
// rather than making a full handshake.
class ExpedatTls
{
public:
    // Null when the extra CA file cannot be read or holds no certificate.
    static std::shared_ptr<ExpedatTls> create(const QByteArray &caFile);
    ~ExpedatTls();

    SSL_CTX *context() const { return m_context; }
    // A copy of the last session of `server`, or null.
    SSL_SESSION *session(const std::string &server);
    void keep(const std::string &server, SSL_SESSION *session); // takes the reference

    // The system's CA file, read once when a verification first needs it.
    struct SystemFile
    {
        std::once_flag read;
        X509_LOOKUP *file = nullptr;
    };

private:
    ExpedatTls() = default;
    SystemFile m_systemFile; // outlives m_context, whose lookup points to it
    SSL_CTX *m_context = nullptr;
    struct Sessions;
    std::unique_ptr<Sessions> m_sessions;
};

// One TLS connection of a delivery, non-blocking below: every wait polls the socket in
// short slices, so an abort request is seen, the heartbeat runs and a peer that moves
// nothing for the idle time ends the wait with MTP_ERR_TIMEOUT. Calls return MTP codes.
class ExpedatConnection
{
public:
    struct Waits
    {
        const std::atomic<bool> *abort = nullptr;
        int connectTimeoutMs = 10000;
        int idleTimeoutMs = 20000;
        std::function<void()> tick;                   // while waiting and between blocks
        std::function<void(const QString &)> log;
        std::function<void(int)> socketChanged;       // the descriptor, or -1 once closed
    };
    // Returned by write() when the server sent a line before taking all the bytes.
    static constexpr int kLineArrived = -1;

    ExpedatConnection(std::shared_ptr<ExpedatTls> tls, Waits waits);
    ~ExpedatConnection();
    ExpedatConnection(const ExpedatConnection &) = delete;
    ExpedatConnection &operator=(const ExpedatConnection &) = delete;

    // Connects to an IPv4 address (host order) and makes the handshake, the certificate
    // checked against `peerName` (a name or an address).
    int open(quint32 address, int port, const QString &peerName);
    // The server and the name its certificate was checked for, as open() names them.
    static std::string serverKey(quint32 address, int port, const QString &peerName);
    // Another owner's waits from now on, for a connection opened ahead of its use or kept
    // after a delivery for the next one.
    void rebind(Waits waits);
    // Open, and nothing came from the server since the handshake or the last delivery's
    // end line (not closed, no line).
    bool idle();
    // Sends all of it; kLineArrived when a line came first (the server ended early).
    int write(const char *data, size_t size);
    // While corked, the socket sends only full segments (a file's data); uncorking sends
    // what is held at once.
    void setCorked(bool corked);
    // A line without its end of line; MTP_ERR_PROTOCOL for one longer than `maxLine`.
    int readLine(QByteArray *line, qint64 maxLine);
    bool hasLine() const;
    // Up to `most` received bytes into `data`, at least one.
    int read(char *data, size_t most, size_t *size);
    // The end: a close notify after a clean delivery, at once after an abort.
    void close(bool clean);

private:
    enum Want { WantRead = 1, WantWrite = 2 };
    int wait(int wants, int limitMs = -1);
    int fill(bool block);
    bool lineCame(); // without waiting

    int failure(int sslResult, int whenLost);
    void progressed() { m_idle.restart(); }

    std::shared_ptr<ExpedatTls> m_tls;
    Waits m_waits;
    std::string m_server;
    int m_socket = -1;
    SSL *m_ssl = nullptr;
    bool m_handshaken = false;
    QElapsedTimer m_idle;
    std::unique_ptr<char[]> m_in; // received, not yet taken: [m_begin, m_end)
    size_t m_begin = 0;
    size_t m_end = 0;
};
