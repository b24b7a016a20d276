#include "expedat.h"

#include "expedatconnection.h"
#include "blockfilewriter.h"
#include "spareblocks.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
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

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kReportMs = 250; // the callback runs at least this often
constexpr qint64 kBlock = 1 << 20; // a get's block, written to the file at once
// A send's block, read from the file and handed to TLS at once: small enough to be
// in the CPU's cache still when TLS copies it into its records (measured: a quarter
// of kBlock costs some 4 % less CPU than kBlock; smaller blocks cost more again).
constexpr qint64 kSendBlock = 256 * 1024;
constexpr int kEnded = -1;         // receiveFrames(): the server's clean end line
constexpr qint64 kMaxFrame = 16 * 1024 * 1024;
constexpr qint64 kMaxLine = 4096; // a control line
constexpr int EXP_ERR_NOT_RUNNING = -5;

void logLine(const QString &text);

// What a delivery's thread shares with DOC_Abort and DOC_Shutdown.
struct Control
{
    int handle = -1;
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};   // the delivery has ended (its callback said so)
    std::atomic<bool> exited{false}; // its thread can be joined
    std::mutex socketLock;
    int socket = -1; // the connection's descriptor while it is open
};

struct ClientState
{
    std::mutex initLock;
    bool initialised = false;
    ExpInitParams params;
    std::shared_ptr<ExpedatTls> tls; // the CA store and the servers' sessions
    ExpLogCallback log = nullptr;
    int nextHandle = 1;

    std::recursive_mutex clientLock; // MTP_Block
    std::mutex wakeLock;
    std::condition_variable woken;
    quint64 wakes = 0; // MTP_Wake calls so far

    // The connection the next delivery to a server takes: the last clean delivery's own
    // when the server said it takes another login on it, else (once that delivery has
    // closed its connection) a new one that another thread makes ready, the handshake
    // made while a get's last block is written and the caller turns to its next file.
    // One at a time, and a ready one only once the last one is closed, so a caller never
    // holds two. Unused for the initialisation's spareIdleMs, or once another server is
    // asked, it is closed.
    struct Spare
    {
        std::string server;              // ExpedatConnection::serverKey
        std::shared_ptr<ExpedatTls> tls; // the initialisation it was made under
        std::unique_ptr<ExpedatConnection> connection;
        std::chrono::steady_clock::time_point unusedUntil; // then the closer closes it
        bool opening = false;
        quint64 generation = 0;
    };
    std::mutex spareLock;
    std::condition_variable spareChanged;
    Spare spare;
    std::atomic<bool> stopSpares{false}; // DOC_Shutdown, EXP_Close: none is made or kept
    bool closerRunning = false;          // the thread that closes unused spares (spareLock)
    // The threads that make connections ready, apart from the deliveries' (a delivery
    // starts one while EXP_Close may be joining the deliveries).
    std::mutex spareThreadsLock;
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> spareThreads;

    void joinSpareThreads(bool all)
    {
        for (auto it = spareThreads.begin(); it != spareThreads.end();) {
            if (all || it->second->load()) {
                it->first.join();
                it = spareThreads.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The ready connection to `server`, waiting for one being made; null: none. One to
    // another server is closed.
    std::unique_ptr<ExpedatConnection> takeSpare(const std::string &server, const std::shared_ptr<ExpedatTls> &tls,
                                                 const std::atomic<bool> &abort)
    {
        std::unique_ptr<ExpedatConnection> taken;
        bool ours = false;
        {
            std::unique_lock<std::mutex> lock(spareLock);
            while (spare.opening && spare.server == server && spare.tls == tls && !abort && !stopSpares)
                spareChanged.wait_for(lock, std::chrono::milliseconds(100));
            ours = spare.server == server && spare.tls == tls;
            taken = std::move(spare.connection);
        }
        spareChanged.notify_all();
        if (taken && !ours) {
            taken->close(true);
            taken.reset();
        }
        return taken;
    }

    // Makes `connection` (to `server`, open, its waits the spare's) the one the next
    // delivery takes, closed when unused for `idleMs`. A `generation` other than 0 is the
    // spare being made that this one becomes, unless it has been dropped meanwhile.
    void putSpare(const std::string &server, const std::shared_ptr<ExpedatTls> &tls,
                  std::unique_ptr<ExpedatConnection> connection, int idleMs, quint64 generation = 0)
    {
        std::unique_ptr<ExpedatConnection> replaced;
        bool startCloser = false;
        {
            std::unique_lock<std::mutex> lock(spareLock);
            if (stopSpares || (generation != 0 && spare.generation != generation)) {
                replaced = std::move(connection);
            } else {
                replaced = std::move(spare.connection);
                spare.server = server;
                spare.tls = tls;
                spare.opening = false;
                spare.connection = std::move(connection);
                spare.unusedUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, idleMs));
                ++spare.generation;
                startCloser = !closerRunning;
                closerRunning = true;
            }
        }
        spareChanged.notify_all();
        if (replaced)
            replaced->close(true);
        if (startCloser)
            startSpareThread([this] { closeUnused(); });
    }

    // The closer: closes the spare once its time has passed; leaves once none has come
    // for a while, or at DOC_Shutdown and EXP_Close.
    void closeUnused()
    {
        constexpr auto kLinger = std::chrono::seconds(5);
        std::unique_lock<std::mutex> lock(spareLock);
        while (!stopSpares) {
            if (!spare.connection) {
                const quint64 seen = spare.generation;
                if (!spareChanged.wait_for(lock, kLinger, [&] { return stopSpares || spare.generation != seen; }))
                    break;
                continue;
            }
            if (std::chrono::steady_clock::now() < spare.unusedUntil) {
                spareChanged.wait_until(lock, spare.unusedUntil);
                continue;
            }
            std::unique_ptr<ExpedatConnection> unused = std::move(spare.connection);
            lock.unlock();
            unused->close(true);
            logLine(QStringLiteral("closed the connection no delivery took"));
            lock.lock();
        }
        closerRunning = false;
    }

    // Runs `work` in a thread of the spares (joined at exit).
    template <typename Work>
    void startSpareThread(Work work)
    {
        auto exited = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> guard(spareThreadsLock);
        joinSpareThreads(false);
        spareThreads.emplace_back(std::thread([work = std::move(work), exited]() mutable {
                                      work();
                                      OPENSSL_thread_stop();
                                      exited->store(true);
                                  }),
                                  exited);
    }

    // Closes the ready connection, and one being made once it is (outside the lock: a
    // close notify is sent).
    void dropSpare()
    {
        std::unique_ptr<ExpedatConnection> dropped;
        {
            std::lock_guard<std::mutex> guard(spareLock);
            ++spare.generation;
            spare.opening = false;
            dropped = std::move(spare.connection);
        }
        spareChanged.notify_all();
        if (dropped)
            dropped->close(true);
    }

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
            if (all || it->control->exited.load()) {
                it->thread.join();
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }

    ~ClientState()
    {
        stopSpares = true;
        spareChanged.notify_all();
        {
            std::lock_guard<std::mutex> guard(threadsLock);
            joinFinished(true);
        }
        std::lock_guard<std::mutex> guard(spareThreadsLock);
        joinSpareThreads(true);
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
    quint32 address = 0; // host order
    int port = 0;
    QString peerName;
    QByteArray login; // the login line, password included: never logged
    void *context = nullptr;
    ExpInitParams params;
    std::shared_ptr<ExpedatTls> tls;
    std::shared_ptr<Control> control;

    ExpStatistics statistics;
    QElapsedTimer clock;
    bool spareStarted = false;
    bool keepOffered = false; // the server's clean end line said it takes another login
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

    // "END <code> <bytes>[ KEEP]" from the server; its code.
    int endCode(const QByteArray &line)
    {
        if (!line.startsWith("END "))
            return MTP_ERR_PROTOCOL;
        bool ok = false;
        const QList<QByteArray> words = line.mid(4).split(' ');
        const int code = words.value(0).toInt(&ok);
        if (!ok || code < 0)
            return MTP_ERR_PROTOCOL;
        keepOffered = code == MTP_OK && words.size() == 3 && words.at(2) == "KEEP";
        return code;
    }

    int send(ExpedatConnection &connection)
    {
        struct Block
        {
            std::unique_ptr<char[]> data = SpareBlocks::take(size_t(kBlock));
            ~Block() { SpareBlocks::give(std::move(data), size_t(kBlock)); }
            char *get() const { return data.get(); }
        } block;
        // The data in full segments, uncorked before the end line is awaited: what the
        // cork holds would otherwise wait for its timer.
        struct Cork
        {
            ExpedatConnection *connection;
            explicit Cork(ExpedatConnection *c) : connection(c) { connection->setCorked(true); }
            ~Cork() { end(); }
            void end()
            {
                if (connection)
                    connection->setCorked(false);
                connection = nullptr;
            }
        } cork(&connection);
        QByteArray line;
        while (statistics.bytes < copy.size) {
            if (control->abort)
                return MTP_ERR_ABORTED;
            const qint64 want = qMin<qint64>(kSendBlock, copy.size - statistics.bytes);
            const ssize_t got = ::pread(copy.descriptor, block.get(), size_t(want), off_t(statistics.bytes));
            if (got <= 0)
                return MTP_ERR_READ;
            const int code = connection.write(block.get(), size_t(got));
            if (code == ExpedatConnection::kLineArrived) {
                statistics.bytes += got;
                cork.end();
                if (const int read = connection.readLine(&line, kMaxLine))
                    return read;
                return endCode(line);
            }
            if (code != MTP_OK)
                return code;
            statistics.bytes += got;
            tick();
        }
        cork.end();
        if (const int read = connection.readLine(&line, kMaxLine))
            return read;
        return endCode(line);
    }

    // After "OK <size>": frames "D <n>" with n bytes, then the end line. A file of more
    // than a block is written in a thread of its own while the next bytes come in.
    int receive(ExpedatConnection &connection, const QByteArray &ready)
    {
        bool ok = false;
        const qint64 size = ready.mid(3).toLongLong(&ok);
        if (!ok || size < 0)
            return MTP_ERR_PROTOCOL;
        std::unique_ptr<BlockFileWriter> writer;
        std::unique_ptr<char[]> single;
        if (size > kBlock)
            writer = std::make_unique<BlockFileWriter>(copy.descriptor, size_t(kBlock));
        else
            single.reset(new char[size_t(qMax<qint64>(size, 1))]);
        char *block = nullptr;
        qint64 blockStart = 0;
        size_t filled = 0;
        // The block so far to the file; false when the file cannot be written.
        const auto flush = [&] {
            if (!block)
                return true;
            if (writer)
                writer->put(block, filled, off_t(blockStart));
            else if (!BlockFileWriter::writeAll(copy.descriptor, block, filled, off_t(blockStart)))
                return false;
            block = nullptr;
            return true;
        };
        // What came is in the file whatever ends the get (a silent server, an abort).
        const int code = receiveFrames(connection, size, flush, [&] {
            if (!block) {
                block = writer ? writer->take() : single.get();
                blockStart = statistics.bytes;
                filled = 0;
            }
            return block;
        }, &filled);
        // The server is done with the connection: the next one is made while the last
        // block is written.
        if (code == kEnded && statistics.bytes == size && !keepOffered) {
            connection.close(true);
            startSpare();
        }
        const bool written = flush() && (!writer || writer->finish());
        if (code == kEnded)
            return !written ? MTP_ERR_WRITE : statistics.bytes != size ? MTP_ERR_PROTOCOL : MTP_OK;
        return code == MTP_OK && !written ? MTP_ERR_WRITE : code;
    }

    // The frames up to the end line: kEnded for "END 0", else the end code.
    template <typename Flush, typename Block>
    int receiveFrames(ExpedatConnection &connection, qint64 size, Flush &flush, Block block, size_t *filled)
    {
        QByteArray line;
        bool ok = false;
        for (;;) {
            if (const int read = connection.readLine(&line, kMaxLine))
                return read;
            if (line.startsWith("END ")) {
                const int code = endCode(line);
                return code == MTP_OK ? kEnded : code;
            }
            const qint64 frame = line.startsWith("D ") ? line.mid(2).toLongLong(&ok) : -1;
            if (!ok || frame <= 0 || frame > kMaxFrame || statistics.bytes + frame > size)
                return MTP_ERR_PROTOCOL;
            qint64 left = frame;
            while (left > 0) {
                if (control->abort)
                    return MTP_ERR_ABORTED;
                char *into = block();
                if (!into)
                    return MTP_ERR_WRITE;
                const size_t room = size_t(kBlock) - *filled;
                size_t got = 0;
                if (const int read = connection.read(into + *filled, size_t(qMin<qint64>(left, room)), &got))
                    return read;
                *filled += got;
                left -= qint64(got);
                statistics.bytes += qint64(got);
                if (*filled == size_t(kBlock) && !flush())
                    return MTP_ERR_WRITE;
                tick();
            }
        }
    }

    ExpedatConnection::Waits deliveryWaits()
    {
        ExpedatConnection::Waits waits;
        waits.abort = &control->abort;
        waits.connectTimeoutMs = params.connectTimeoutMs;
        waits.idleTimeoutMs = params.idleTimeoutMs;
        waits.tick = [this] { tick(); };
        waits.log = &logLine;
        std::shared_ptr<Control> shared = control;
        waits.socketChanged = [shared](int socket) {
            std::lock_guard<std::mutex> guard(shared->socketLock);
            shared->socket = socket;
        };
        return waits;
    }

    // The login and what follows it; *answered once the server said anything.
    int exchange(ExpedatConnection &connection, bool *answered)
    {
        *answered = false;
        int code = connection.write(login.constData(), size_t(login.size()));
        if (code != MTP_OK && code != ExpedatConnection::kLineArrived)
            return code;
        QByteArray line;
        code = connection.readLine(&line, kMaxLine);
        if (code != MTP_OK)
            return code;
        *answered = true;
        if (line.startsWith("END "))
            return endCode(line);
        if (!get && line == "OK")
            return send(connection);
        if (get && line.startsWith("OK "))
            return receive(connection, line);
        return MTP_ERR_PROTOCOL;
    }

    int run()
    {
        clock.start();
        const std::string server = ExpedatConnection::serverKey(address, port, peerName);
        std::unique_ptr<ExpedatConnection> connection = state().takeSpare(server, tls, control->abort);
        // One the server has closed meanwhile is not used.
        if (connection && !connection->idle()) {
            connection->close(false);
            connection.reset();
        }
        int code = MTP_OK;
        bool answered = false;
        if (connection) {
            connection->rebind(deliveryWaits());
            code = exchange(*connection, &answered);
            // Gone, or silent, before a word came back: nothing happened, the delivery
            // starts anew.
            if (!answered && (code == MTP_ERR_LOST || code == MTP_ERR_TLS || code == MTP_ERR_TIMEOUT)) {
                connection->close(false);
                connection.reset();
            }
        }
        if (!connection) {
            connection = std::make_unique<ExpedatConnection>(tls, deliveryWaits());
            code = connection->open(address, port, peerName);
            if (code == MTP_OK)
                code = exchange(*connection, &answered);
        }
        if (code == MTP_OK && keepOffered) {
            keepConnection(std::move(connection));
            return code;
        }
        // An aborted delivery leaves at once; the server sees the connection go.
        connection->close(code != MTP_ERR_ABORTED);
        if (code == MTP_OK)
            startSpare();
        return code;
    }

    // The waits of a connection that no delivery owns.
    static ExpedatConnection::Waits spareWaits(const ExpInitParams &params)
    {
        ExpedatConnection::Waits waits;
        waits.abort = &state().stopSpares;
        waits.connectTimeoutMs = params.connectTimeoutMs;
        waits.idleTimeoutMs = params.idleTimeoutMs;
        waits.log = &logLine;
        return waits;
    }

    // A clean delivery's connection, which the server keeps for another login: the next
    // delivery to this server takes it.
    void keepConnection(std::unique_ptr<ExpedatConnection> connection)
    {
        connection->rebind(spareWaits(params));
        state().putSpare(ExpedatConnection::serverKey(address, port, peerName), tls, std::move(connection),
                         params.spareIdleMs);
    }

    // After a clean delivery, in a thread of its own: the next connection to this server,
    // made ready for the next delivery, and closed when none comes for it.
    struct SpareTarget
    {
        quint32 address = 0;
        int port = 0;
        QString peerName;
        std::shared_ptr<ExpedatTls> tls;
        ExpInitParams params;
    };
    static void keepSpare(const SpareTarget &target)
    {
        ClientState &client = state();
        const std::string server = ExpedatConnection::serverKey(target.address, target.port, target.peerName);
        quint64 generation = 0;
        std::unique_ptr<ExpedatConnection> replaced;
        {
            std::lock_guard<std::mutex> guard(client.spareLock);
            if (client.stopSpares)
                return;
            if ((client.spare.opening || client.spare.connection) && client.spare.server == server
                && client.spare.tls == target.tls)
                return; // one is ready, or on its way, already
            replaced = std::move(client.spare.connection); // another server's
            client.spare.server = server;
            client.spare.tls = target.tls;
            client.spare.opening = true;
            generation = ++client.spare.generation;
        }
        client.spareChanged.notify_all();
        if (replaced)
            replaced->close(true);
        auto connection = std::make_unique<ExpedatConnection>(target.tls, spareWaits(target.params));
        if (connection->open(target.address, target.port, target.peerName) == MTP_OK) {
            client.putSpare(server, target.tls, std::move(connection), target.params.spareIdleMs, generation);
            return;
        }
        {
            std::lock_guard<std::mutex> guard(client.spareLock);
            if (client.spare.generation == generation)
                client.spare.opening = false;
        }
        client.spareChanged.notify_all();
        connection->close(false);
    }

    // Once the delivery's connection is closed, clean from the server's side.
    void startSpare()
    {
        if (spareStarted)
            return;
        spareStarted = true;
        ClientState &client = state();
        if (client.stopSpares)
            return;
        const SpareTarget target{address, port, peerName, tls, params};
        client.startSpareThread([target] { keepSpare(target); });
    }

    void operator()()
    {
        // A write to a server that has gone raises no SIGPIPE here: it fails.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int code = run();
        report(1, code);
        control->done.store(true);
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE)) {
            const timespec none{0, 0};
            sigtimedwait(&pipe, nullptr, &none);
        }
        OPENSSL_thread_stop();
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
        run.tls = client.tls;
    }
    if (!delivery || delivery->type != EXP_DELIVERY_DESCRIPTOR || !delivery->callback || delivery->descriptor < 0
        || (!get && delivery->size < 0) || address == 0 || port <= 0 || port > 65535 || !remotePath || !*remotePath
        || !user || !password)
        return EXP_ERR_ARGUMENT;
    run.get = get;
    run.record = delivery;
    run.copy = *delivery;
    run.address = quint32(ntohl(address));
    run.port = port;
    run.peerName = delivery->peerName ? QString::fromUtf8(delivery->peerName) : QString();
    run.context = context;
    QJsonObject login{{QStringLiteral("direction"), get ? QStringLiteral("get") : QStringLiteral("send")},
                      {QStringLiteral("path"), QString::fromUtf8(remotePath)},
                      {QStringLiteral("user"), QString::fromUtf8(user)},
                      {QStringLiteral("password"), QString::fromUtf8(password)},
                      {QStringLiteral("features"),
                       features ? QString::fromLatin1(features->names, features->count) : QString()},
                      {QStringLiteral("keep"), true}};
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
                                  control->exited.store(true);
                              }),
                              control});
    return control->handle;
}

} // namespace

int EXP_Init(const ExpInitParams *params, ExpLogCallback log)
{
    ClientState &client = state();
    client.dropSpare();
    std::lock_guard<std::mutex> guard(client.initLock);
    client.initialised = false;
    client.log = log;
    client.params = params ? *params : ExpInitParams();
    // A new store, and no session kept from before.
    client.tls = ExpedatTls::create(params && params->caCertificatesFile ? QByteArray(params->caCertificatesFile)
                                                                          : QByteArray());
    if (!client.tls)
        return EXP_ERR_CA_FILE;
    client.params.caCertificatesFile = nullptr;
    client.initialised = true;
    client.stopSpares = false;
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
    client.stopSpares = true;
    client.dropSpare();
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
    client.stopSpares = true;
    client.dropSpare();
    {
        std::lock_guard<std::mutex> guard(client.threadsLock);
        for (const ClientState::Running &delivery : client.threads)
            delivery.control->abort = true;
        client.joinFinished(true);
    }
    client.dropSpare();
    {
        std::lock_guard<std::mutex> guard(client.spareThreadsLock);
        client.joinSpareThreads(true);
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
