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
#include <condition_variable>
#include <memory>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <unistd.h>

namespace {

struct ClientState
{
    std::mutex initLock;
    bool initialised = false;
    ExpInitParams params;
    QByteArray caFile;
    QList<QSslCertificate> extraCas;
    ExpLogCallback log = nullptr;
    int nextHandle = 1;

    std::recursive_mutex clientLock; // MTP_Block
    std::mutex wakeLock;
    std::condition_variable woken;
    bool wakePending = false;

    // Delivery threads, joined once they are done and at exit.
    struct Running
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex threadsLock;
    std::list<Running> threads;

    void joinFinished(bool all)
    {
        for (auto it = threads.begin(); it != threads.end();) {
            if (all || it->done->load()) {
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
    ExpDelivery *record = nullptr;
    ExpDelivery copy;
    QHostAddress address;
    int port = 0;
    QString peerName;
    QByteArray login; // the login line, password included: never logged
    void *context = nullptr;
    ExpInitParams params;
    QList<QSslCertificate> extraCas;

    void report(const ExpStatistics &statistics, int finished, int code)
    {
        std::lock_guard<std::recursive_mutex> guard(state().clientLock);
        if (copy.callback)
            copy.callback(record, &statistics, context, finished, code, 0, 0);
    }

    int readLine(QSslSocket &socket, QByteArray *line, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!socket.canReadLine()) {
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                return MTP_ERR_LOST;
            if (clock.elapsed() > timeoutMs)
                return MTP_ERR_LOST;
            socket.waitForReadyRead(250);
        }
        *line = socket.readLine().trimmed();
        return MTP_OK;
    }

    // "END <code>" from the server; its code.
    static int endCode(const QByteArray &line)
    {
        if (!line.startsWith("END "))
            return MTP_ERR_PROTOCOL;
        bool ok = false;
        const int code = line.mid(4).split(' ').value(0).toInt(&ok);
        return ok && code >= 0 ? code : MTP_ERR_PROTOCOL;
    }

    int run(ExpStatistics *statistics)
    {
        QSslSocket socket;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> cas = configuration.caCertificates();
        cas << extraCas;
        configuration.setCaCertificates(cas);
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(configuration);
        socket.setPeerVerifyName(peerName.isEmpty() ? address.toString() : peerName);
        logLine(QStringLiteral("connecting to %1:%2").arg(address.toString()).arg(port));
        socket.connectToHost(address, quint16(port));
        if (!socket.waitForConnected(params.connectTimeoutMs)) {
            logLine(QStringLiteral("no answer: ") + socket.errorString());
            return MTP_ERR_NO_SERVER;
        }
        socket.startClientEncryption();
        if (!socket.waitForEncrypted(params.connectTimeoutMs)) {
            logLine(QStringLiteral("TLS failed: ") + socket.errorString());
            return MTP_ERR_TLS;
        }
        socket.write(login);
        QByteArray line;
        if (readLine(socket, &line, params.idleTimeoutMs) != MTP_OK)
            return MTP_ERR_LOST;
        if (line.startsWith("END "))
            return endCode(line);
        if (line != "OK")
            return MTP_ERR_PROTOCOL;

        QElapsedTimer clock;
        clock.start();
        qint64 lastReport = 0;
        QByteArray block(262144, Qt::Uninitialized);
        while (statistics->bytes < copy.size) {
            const qint64 want = qMin<qint64>(block.size(), copy.size - statistics->bytes);
            const ssize_t got = ::pread(copy.descriptor, block.data(), size_t(want), off_t(statistics->bytes));
            if (got <= 0)
                return MTP_ERR_READ;
            if (socket.write(block.constData(), got) != got)
                return MTP_ERR_LOST;
            QElapsedTimer idle;
            idle.start();
            while (socket.bytesToWrite() > 1048576) {
                if (!socket.waitForBytesWritten(250) && idle.elapsed() > params.idleTimeoutMs)
                    return MTP_ERR_LOST;
                if (socket.state() != QAbstractSocket::ConnectedState)
                    return MTP_ERR_LOST;
            }
            statistics->bytes += got;
            // The server may end the delivery early (abort, refusal).
            if (socket.canReadLine())
                return endCode(socket.readLine().trimmed());
            statistics->elapsedMs = clock.elapsed();
            if (statistics->elapsedMs - lastReport >= 250) {
                lastReport = statistics->elapsedMs;
                statistics->bitsPerSecond = statistics->elapsedMs > 0 ? statistics->bytes * 8000 / statistics->elapsedMs : 0;
                report(*statistics, 0, MTP_OK);
            }
        }
        while (socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(params.idleTimeoutMs))
                return MTP_ERR_LOST;
        }
        if (readLine(socket, &line, params.idleTimeoutMs) != MTP_OK)
            return MTP_ERR_LOST;
        statistics->elapsedMs = clock.elapsed();
        statistics->bitsPerSecond = statistics->elapsedMs > 0 ? statistics->bytes * 8000 / statistics->elapsedMs : 0;
        socket.disconnectFromHost();
        return endCode(line);
    }

    void operator()()
    {
        ExpStatistics statistics;
        const int code = run(&statistics);
        report(statistics, 1, code);
    }
};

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
    ClientState &client = state();
    Delivery run;
    {
        std::lock_guard<std::mutex> guard(client.initLock);
        if (!client.initialised)
            return EXP_ERR_NOT_INITIALISED;
        run.params = client.params;
        run.extraCas = client.extraCas;
    }
    if (!delivery || delivery->type != EXP_DELIVERY_SEND_DESCRIPTOR || !delivery->callback || delivery->descriptor < 0
        || delivery->size < 0 || address == 0 || port <= 0 || port > 65535 || !remotePath || !*remotePath || !user
        || !password)
        return EXP_ERR_ARGUMENT;
    run.record = delivery;
    run.copy = *delivery;
    run.address = QHostAddress(quint32(ntohl(address)));
    run.port = port;
    run.peerName = delivery->peerName ? QString::fromUtf8(delivery->peerName) : QString();
    run.context = context;
    QJsonObject login{{QStringLiteral("path"), QString::fromUtf8(remotePath)},
                      {QStringLiteral("user"), QString::fromUtf8(user)},
                      {QStringLiteral("password"), QString::fromUtf8(password)},
                      {QStringLiteral("size"), double(delivery->size)},
                      {QStringLiteral("features"),
                       features ? QString::fromLatin1(features->names, features->count) : QString()}};
    run.login = QByteArrayLiteral("TORVA1 ") + QJsonDocument(login).toJson(QJsonDocument::Compact) + '\n';
    {
        std::lock_guard<std::mutex> guard(client.initLock);
        delivery->transferHandle = client.nextHandle++;
    }
    const int handle = delivery->transferHandle;
    std::lock_guard<std::mutex> guard(client.threadsLock);
    client.joinFinished(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    client.threads.push_back({std::thread([run, done]() mutable {
                                  run();
                                  done->store(true);
                              }),
                              done});
    return handle;
}

const char *DOC_Error(int code)
{
    switch (code) {
    case EXP_ERR_NOT_INITIALISED: return "the client is not initialised";
    case EXP_ERR_ARGUMENT: return "unusable arguments";
    case EXP_ERR_FEATURE: return "unknown feature";
    case EXP_ERR_CA_FILE: return "cannot read the CA file";
    default: return code < 0 ? "refused" : "no error";
    }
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
    if (timeoutMs < 0)
        client.woken.wait(lock, [&] { return client.wakePending; });
    else
        client.woken.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return client.wakePending; });
    const bool woke = client.wakePending;
    client.wakePending = false;
    return woke ? 1 : 0;
}

void MTP_Wake()
{
    ClientState &client = state();
    {
        std::lock_guard<std::mutex> guard(client.wakeLock);
        client.wakePending = true;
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
    case MTP_ERR_ABORTED: return "the delivery was aborted";
    default: return "delivery failed";
    }
}
