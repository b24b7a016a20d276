#include "expedat.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kReportMs = 250; // the callback runs at least this often
constexpr int kPollMs = 100;   // how often a waiting delivery looks at its abort request
constexpr qint64 kMaxFrame = 16 * 1024 * 1024;
constexpr qint64 kMaxLine = 4096; // a control line
constexpr int EXP_ERR_NOT_RUNNING = -5;

// What a delivery's thread shares with DOC_Abort and DOC_Shutdown.
struct Control
{
    int handle = -1;
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
    std::mutex socketLock;
    int socket = -1; // the connection's descriptor while it is open
};

struct ClientState
{
    std::mutex initLock;
    bool initialised = false;
    ExpInitParams params;
    QList<QSslCertificate> extraCas;
    ExpLogCallback log = nullptr;
    int nextHandle = 1;

    std::recursive_mutex clientLock; // MTP_Block
    std::mutex wakeLock;
    std::condition_variable woken;
    quint64 wakes = 0; // MTP_Wake calls so far

    // Delivery threads, joined once they are done and at exit.
    struct Running
    {
        std::thread thread;
        std::shared_ptr<Control> control;
    };
    std::mutex threadsLock;
    std::list<Running> threads;

    void joinFinished(bool all)
    {
        for (auto it = threads.begin(); it != threads.end();) {
            if (all || it->control->done.load()) {
                it->thread.join();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }

    ~ClientState()
    {
        std::lock_guard<std::mutex> guard(threadsLock);
        joinFinished(true);
    }
};

ClientState &state()
{
    static ClientState client;
    return client;
}

// The wakes each thread's MTP_Select has seen: a wake is not lost before the select
// begins, nor taken away from a thread by another one's select.
thread_local quint64 t_seenWakes = 0;

void logLine(const QString &text)
{
    ExpLogCallback log = nullptr;
    {
        std::lock_guard<std::mutex> guard(state().initLock);
        log = state().log;
    }
    if (log)
        log(text.toUtf8().constData());
}

// One delivery, in its own thread.
struct Delivery
{
    bool get = false;
    ExpDelivery *record = nullptr;
    ExpDelivery copy;
    QHostAddress address;
    int port = 0;
    QString peerName;
    QByteArray login; // the login line, password included: never logged
    void *context = nullptr;
    ExpInitParams params;
    QList<QSslCertificate> extraCas;
    std::shared_ptr<Control> control;

    ExpStatistics statistics;
    QElapsedTimer clock;
    qint64 lastReport = 0;

    void report(int finished, int code)
    {
        statistics.elapsedMs = clock.isValid() ? clock.elapsed() : 0;
        statistics.bitsPerSecond = statistics.elapsedMs > 0 ? statistics.bytes * 8000 / statistics.elapsedMs : 0;
        lastReport = statistics.elapsedMs;
        std::lock_guard<std::recursive_mutex> guard(state().clientLock);
        if (copy.callback)
            copy.callback(record, &statistics, context, finished, code, 0, 0);
    }

    // The heartbeat: progress, and a chance for the worker to see a pause.
    void tick()
    {
        if (clock.elapsed() - lastReport >= kReportMs)
            report(0, MTP_OK);
    }

    // Waits until `ready` holds, the peer moving something at least once per idle time.
    int waitUntil(QSslSocket &socket, const std::function<bool()> &ready, bool writing)
    {
        QElapsedTimer idle;
        idle.start();
        while (!ready()) {
            if (control->abort)
                return MTP_ERR_ABORTED;
            if (socket.state() != QAbstractSocket::ConnectedState)
                return MTP_ERR_LOST;
            if (idle.elapsed() > params.idleTimeoutMs) {
                logLine(QStringLiteral("the server sent nothing for %1 ms").arg(params.idleTimeoutMs));
                return MTP_ERR_TIMEOUT;
            }
            if (writing ? socket.waitForBytesWritten(kPollMs) : socket.waitForReadyRead(kPollMs))
                idle.restart();
            tick();
        }
        return control->abort ? MTP_ERR_ABORTED : MTP_OK;
    }

    int readLine(QSslSocket &socket, QByteArray *line)
    {
        const int code = waitUntil(
            socket, [&socket] { return socket.canReadLine() || socket.bytesAvailable() > kMaxLine; }, false);
        if (code != MTP_OK)
            return code;
        // A server that never ends its line does not fill the memory.
        if (!socket.canReadLine())
            return MTP_ERR_PROTOCOL;
        *line = socket.readLine(kMaxLine + 1).trimmed();
        return MTP_OK;
    }

    // "END <code> ..." from the server; its code.
    static int endCode(const QByteArray &line)
    {
        if (!line.startsWith("END "))
            return MTP_ERR_PROTOCOL;
        bool ok = false;
        const int code = line.mid(4).split(' ').value(0).toInt(&ok);
        return ok && code >= 0 ? code : MTP_ERR_PROTOCOL;
    }

    int connectTo(QSslSocket &socket)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> cas = configuration.caCertificates();
        cas << extraCas;
        configuration.setCaCertificates(cas);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(configuration);
        socket.setPeerVerifyName(peerName.isEmpty() ? address.toString() : peerName);
        logLine(QStringLiteral("connecting to %1:%2").arg(address.toString()).arg(port));
        QElapsedTimer clock;
        clock.start();
        socket.connectToHost(address, quint16(port));
        while (socket.state() != QAbstractSocket::ConnectedState) {
            if (control->abort)
                return MTP_ERR_ABORTED;
            if (!socket.waitForConnected(kPollMs)
                && (socket.state() == QAbstractSocket::UnconnectedState || clock.elapsed() > params.connectTimeoutMs)) {
                logLine(QStringLiteral("no answer: ") + socket.errorString());
                return MTP_ERR_NO_SERVER;
            }
        }
        {
            std::lock_guard<std::mutex> guard(control->socketLock);
            control->socket = int(socket.socketDescriptor());
        }
        socket.startClientEncryption();
        while (!socket.isEncrypted()) {
            if (control->abort)
                return MTP_ERR_ABORTED;
            if (!socket.waitForEncrypted(kPollMs)
                && (socket.state() != QAbstractSocket::ConnectedState || clock.elapsed() > params.connectTimeoutMs)) {
                logLine(QStringLiteral("TLS failed: ") + socket.errorString());
                return MTP_ERR_TLS;
            }
        }
        return MTP_OK;
    }

    int send(QSslSocket &socket)
    {
        QByteArray block(262144, Qt::Uninitialized);
        while (statistics.bytes < copy.size) {
            if (control->abort)
                return MTP_ERR_ABORTED;
            const qint64 want = qMin<qint64>(block.size(), copy.size - statistics.bytes);
            const ssize_t got = ::pread(copy.descriptor, block.data(), size_t(want), off_t(statistics.bytes));
            if (got <= 0)
                return MTP_ERR_READ;
            if (socket.write(block.constData(), got) != got)
                return MTP_ERR_LOST;
            // The server may end the delivery early (abort, refusal).
            const int code = waitUntil(
                socket, [&socket] { return socket.bytesToWrite() <= 1048576 || socket.canReadLine(); }, true);
            if (code != MTP_OK)
                return code;
            statistics.bytes += got;
            if (socket.canReadLine())
                return endCode(socket.readLine().trimmed());
            tick();
        }
        const int code =
            waitUntil(socket, [&socket] { return socket.bytesToWrite() == 0 || socket.canReadLine(); }, true);
        if (code != MTP_OK)
            return code;
        QByteArray line;
        if (const int read = readLine(socket, &line))
            return read;
        return endCode(line);
    }

    // Writes all of `data` at the delivery's current offset.
    bool writeOut(const char *data, qint64 size)
    {
        qint64 written = 0;
        while (written < size) {
            const ssize_t put = ::pwrite(copy.descriptor, data + written, size_t(size - written),
                                         off_t(statistics.bytes + written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            written += put;
        }
        statistics.bytes += size;
        return true;
    }

    // After "OK <size>": frames "D <n>" with n bytes, then the end line.
    int receive(QSslSocket &socket, const QByteArray &ready)
    {
        bool ok = false;
        const qint64 size = ready.mid(3).toLongLong(&ok);
        if (!ok || size < 0)
            return MTP_ERR_PROTOCOL;
        QByteArray line;
        for (;;) {
            if (const int read = readLine(socket, &line))
                return read;
            if (line.startsWith("END ")) {
                const int code = endCode(line);
                return code == MTP_OK && statistics.bytes != size ? MTP_ERR_PROTOCOL : code;
            }
            const qint64 frame = line.startsWith("D ") ? line.mid(2).toLongLong(&ok) : -1;
            if (!ok || frame <= 0 || frame > kMaxFrame || statistics.bytes + frame > size)
                return MTP_ERR_PROTOCOL;
            qint64 left = frame;
            while (left > 0) {
                const int code = waitUntil(socket, [&socket] { return socket.bytesAvailable() > 0; }, false);
                if (code != MTP_OK)
                    return code;
                const QByteArray chunk = socket.read(qMin<qint64>(left, socket.bytesAvailable()));
                if (!writeOut(chunk.constData(), chunk.size()))
                    return MTP_ERR_WRITE;
                left -= chunk.size();
                tick();
            }
        }
    }

    int run()
    {
        QSslSocket socket;
        clock.start();
        int code = connectTo(socket);
        if (code == MTP_OK) {
            socket.write(login);
            QByteArray line;
            code = readLine(socket, &line);
            if (code == MTP_OK) {
                if (line.startsWith("END "))
                    code = endCode(line);
                else if (!get && line == "OK")
                    code = send(socket);
                else if (get && line.startsWith("OK "))
                    code = receive(socket, line);
                else
                    code = MTP_ERR_PROTOCOL;
            }
        }
        {
            std::lock_guard<std::mutex> guard(control->socketLock);
            control->socket = -1;
        }
        // An aborted delivery leaves at once; the server sees the connection go.
        if (code == MTP_ERR_ABORTED)
            socket.abort();
        else
            socket.disconnectFromHost();
        return code;
    }

    void operator()()
    {
        const int code = run();
        report(1, code);
    }
};

int startDelivery(bool get, uint32_t address, int port, ExpDelivery *delivery, const char *remotePath,
                  const char *user, const char *password, const ExpFeatures *features, void *context)
{
    ClientState &client = state();
    Delivery run;
    {
        std::lock_guard<std::mutex> guard(client.initLock);
        if (!client.initialised)
            return EXP_ERR_NOT_INITIALISED;
        run.params = client.params;
        run.extraCas = client.extraCas;
    }
    if (!delivery || delivery->type != EXP_DELIVERY_DESCRIPTOR || !delivery->callback || delivery->descriptor < 0
        || (!get && delivery->size < 0) || address == 0 || port <= 0 || port > 65535 || !remotePath || !*remotePath
        || !user || !password)
        return EXP_ERR_ARGUMENT;
    run.get = get;
    run.record = delivery;
    run.copy = *delivery;
    run.address = QHostAddress(quint32(ntohl(address)));
    run.port = port;
    run.peerName = delivery->peerName ? QString::fromUtf8(delivery->peerName) : QString();
    run.context = context;
    QJsonObject login{{QStringLiteral("direction"), get ? QStringLiteral("get") : QStringLiteral("send")},
                      {QStringLiteral("path"), QString::fromUtf8(remotePath)},
                      {QStringLiteral("user"), QString::fromUtf8(user)},
                      {QStringLiteral("password"), QString::fromUtf8(password)},
                      {QStringLiteral("features"),
                       features ? QString::fromLatin1(features->names, features->count) : QString()}};
    if (!get)
        login.insert(QStringLiteral("size"), double(delivery->size));
    run.login = QByteArrayLiteral("TORVA1 ") + QJsonDocument(login).toJson(QJsonDocument::Compact) + '\n';
    run.control = std::make_shared<Control>();
    {
        std::lock_guard<std::mutex> guard(client.initLock);
        run.control->handle = client.nextHandle++;
    }
    delivery->transferHandle = run.control->handle;
    std::lock_guard<std::mutex> guard(client.threadsLock);
    client.joinFinished(false);
    std::shared_ptr<Control> control = run.control;
    client.threads.push_back({std::thread([run, control]() mutable {
                                  run();
                                  control->done.store(true);
                              }),
                              control});
    return control->handle;
}

} // namespace

int EXP_Init(const ExpInitParams *params, ExpLogCallback log)
{
    ClientState &client = state();
    std::lock_guard<std::mutex> guard(client.initLock);
    client.initialised = false;
    client.log = log;
    client.params = params ? *params : ExpInitParams();
    client.extraCas.clear();
    if (params && params->caCertificatesFile && *params->caCertificatesFile) {
        QFile file(QString::fromUtf8(params->caCertificatesFile));
        if (!file.open(QIODevice::ReadOnly))
            return EXP_ERR_CA_FILE;
        client.extraCas = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (client.extraCas.isEmpty())
            return EXP_ERR_CA_FILE;
    }
    client.params.caCertificatesFile = nullptr;
    client.initialised = true;
    return 0;
}

int EXP_AddFeature(ExpFeatures *features, const char *feature)
{
    if (!features)
        return EXP_ERR_ARGUMENT;
    if (!feature) {
        *features = ExpFeatures();
        return 0;
    }
    if (std::strcmp(feature, "r") != 0)
        return EXP_ERR_FEATURE;
    if (!std::memchr(features->names, 'r', size_t(features->count)))
        features->names[features->count++] = 'r';
    return features->count;
}

int EXP_Send(uint32_t address, int port, ExpDelivery *delivery, const char *remotePath, const char *user,
             const char *password, const void *, const ExpFeatures *features, const void *, void *context)
{
    return startDelivery(false, address, port, delivery, remotePath, user, password, features, context);
}

int EXP_Get(uint32_t address, int port, ExpDelivery *delivery, const char *remotePath, const char *user,
            const char *password, const void *, const ExpFeatures *features, const void *, void *context)
{
    return startDelivery(true, address, port, delivery, remotePath, user, password, features, context);
}

const char *DOC_Error(int code)
{
    switch (code) {
    case EXP_ERR_NOT_INITIALISED: return "the client is not initialised";
    case EXP_ERR_ARGUMENT: return "unusable arguments";
    case EXP_ERR_FEATURE: return "unknown feature";
    case EXP_ERR_CA_FILE: return "cannot read the CA file";
    case EXP_ERR_NOT_RUNNING: return "no such delivery runs";
    default: return code < 0 ? "refused" : "no error";
    }
}

int DOC_Abort(int document)
{
    ClientState &client = state();
    std::lock_guard<std::mutex> guard(client.threadsLock);
    for (const ClientState::Running &running : client.threads) {
        if (running.control->handle == document && !running.control->done) {
            running.control->abort = true;
            return 0;
        }
    }
    return EXP_ERR_NOT_RUNNING;
}

int DOC_Shutdown(int mode)
{
    ClientState &client = state();
    std::lock_guard<std::mutex> guard(client.threadsLock);
    client.joinFinished(false);
    int running = 0;
    for (const ClientState::Running &delivery : client.threads) {
        Control &control = *delivery.control;
        if (control.done)
            continue;
        ++running;
        control.abort = true;
        if (mode >= 3) {
            // Ends a wait the abort request cannot reach.
            std::lock_guard<std::mutex> socketGuard(control.socketLock);
            if (control.socket >= 0)
                ::shutdown(control.socket, SHUT_RDWR);
        }
    }
    return running;
}

int EXP_Close()
{
    ClientState &client = state();
    {
        std::lock_guard<std::mutex> guard(client.threadsLock);
        for (const ClientState::Running &delivery : client.threads)
            delivery.control->abort = true;
        client.joinFinished(true);
    }
    std::lock_guard<std::mutex> guard(client.initLock);
    client.initialised = false;
    return 0;
}

void MTP_Block()
{
    state().clientLock.lock();
}

void MTP_Unblock()
{
    state().clientLock.unlock();
}

int MTP_Select(int, const int *, int timeoutMs)
{
    ClientState &client = state();
    std::unique_lock<std::mutex> lock(client.wakeLock);
    const auto woke = [&] { return client.wakes != t_seenWakes; };
    if (timeoutMs < 0)
        client.woken.wait(lock, woke);
    else
        client.woken.wait_for(lock, std::chrono::milliseconds(timeoutMs), woke);
    const bool wasWoken = woke();
    t_seenWakes = client.wakes;
    return wasWoken ? 1 : 0;
}

void MTP_Wake()
{
    ClientState &client = state();
    {
        std::lock_guard<std::mutex> guard(client.wakeLock);
        ++client.wakes;
    }
    client.woken.notify_all();
}

const char *MTP_Error(int code, int)
{
    switch (code) {
    case MTP_OK: return "no error";
    case MTP_ERR_NO_SERVER: return "no accelerated-transport server answers";
    case MTP_ERR_TLS: return "the server's certificate or the TLS handshake was refused";
    case MTP_ERR_LOGIN: return "the server refused the login";
    case MTP_ERR_REFUSED: return "the server refused the file";
    case MTP_ERR_READ: return "the local file cannot be read";
    case MTP_ERR_LOST: return "the connection to the server was lost";
    case MTP_ERR_PROTOCOL: return "the server's answer is not understood";
    case MTP_ERR_TIMEOUT: return "the server stopped answering";
    case MTP_ERR_WRITE: return "the local file cannot be written";
    case MTP_ERR_ABORTED: return "the delivery was aborted";
    default: return "delivery failed";
    }
}
