/*
 * Runs the server end of a secure WebSocket dialogue: it takes connections, keeps a record of them
 * and their frames, and answers by script. Control enters through Qt signals: accept() stores each
 * new socket and hooks it up, then received() records a frame, announces it and sends what the
 * matching responder returns. A connection's id is its index in m_connections plus one; entries
 * stay after a close and after stop(), so an id keeps its meaning for the life of the object. The
 * waiting helpers poll this record while the event loop runs those handlers.
 */
#include "testqueueserver.h"

#include "loopbacklisten.h"
#include "testcertificates.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

QString TestQueueServer::Frame::action() const
{
    return json.value(QStringLiteral("action")).toString();
}

QJsonObject TestQueueServer::Frame::data() const
{
    return json.value(QStringLiteral("data")).toObject();
}

QStringList TestQueueServer::Connection::queryValues(const QString &key) const
{
    // Escapes are decoded after the query is split, so "k=a%26b" gives the single value "a&b".
    return QUrlQuery(requestUrl).allQueryItemValues(key, QUrl::FullyDecoded);
}

QStringList TestQueueServer::Connection::queryKeys() const
{
    // Keys stay in query order and repeats are kept: "a=1&b=2&a=3" gives a, b, a.
    QStringList keys;
    const auto items = QUrlQuery(requestUrl).queryItems(QUrl::FullyDecoded);
    for (const auto &item : items)
        keys << item.first;
    return keys;
}

TestQueueServer::TestQueueServer(QObject *parent)
    : QObject(parent)
{
    // Registration lets a Frame be carried by queued connections and signal spies.
    qRegisterMetaType<TestQueueServer::Frame>();
}

TestQueueServer::~TestQueueServer()
{
    // Before the sockets are aborted: an abort reports the close at once, and neither
    // this half-destroyed server nor an owner whose members are already gone (the server
    // is often a member itself) may hear it.
    for (Entry &entry : m_connections) {
        if (entry.socket)
            entry.socket->disconnect(this);
    }
    stop();
}

bool TestQueueServer::listen(const TestCertificates &certificates, quint16 port)
{
    return listen(certificates.serverConfiguration(), port);
}

bool TestQueueServer::listen(const QSslConfiguration &serverConfiguration, quint16 port)
{
    // Listening again replaces the earlier listeners; recorded connections, frames and reply rules
    // carry over.
    stop();
    // Builds one configured listener per call. The handler captures the raw pointer because
    // accept() must ask the very listener that holds the pending socket.
    auto make = [&]() {
        auto server = std::make_unique<QWebSocketServer>(QStringLiteral("pesk-test-queue"),
                                                         QWebSocketServer::SecureMode);
        server->setSslConfiguration(serverConfiguration);
        QWebSocketServer *raw = server.get();
        connect(raw, &QWebSocketServer::newConnection, this, [this, raw] { accept(raw); });
        return server;
    };
    m_port = listenOnLoopback(make, port, m_servers, m_error);
    return m_port != 0;
}

void TestQueueServer::stop()
{
    // An abort runs the disconnected handler at once, so open entries are marked closed here. A
    // socket already deleted after its close has left a null QPointer and is skipped.
    for (Entry &entry : m_connections) {
        if (entry.socket)
            entry.socket->abort();
    }
    for (auto &server : m_servers)
        server->close();
    m_servers.clear();
    m_port = 0;
}

bool TestQueueServer::isListening() const
{
    return !m_servers.empty();
}

QString TestQueueServer::serviceDomain() const
{
    return QStringLiteral("localhost:%1").arg(m_port);
}

QString TestQueueServer::address(const QString &label) const
{
    return QStringLiteral("wss://%1.localhost:%2").arg(label).arg(m_port);
}

void TestQueueServer::reply(const QString &action, const QJsonObject &message)
{
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    // The text is made once, so every answer under this rule is identical. A second rule for the
    // same action replaces the first.
    m_replies.insert(action, [text](const Frame &) { return QStringList{text}; });
}

void TestQueueServer::reply(const QString &action, const Responder &responder)
{
    m_replies.insert(action, responder);
}

void TestQueueServer::replyToAll(const Responder &responder)
{
    m_fallback = responder;
}

void TestQueueServer::clearReplies()
{
    m_replies.clear();
    m_fallback = nullptr;
}

QJsonObject TestQueueServer::loginReply(bool accepted, const QJsonObject &extraData)
{
    QJsonObject data{{QStringLiteral("is_logged_in"), accepted}};
    if (accepted)
        data.insert(QStringLiteral("customFtpPass"), QStringLiteral("transfer-secret"));
    // Extras go in last and win: an "is_logged_in" of false in extraData overrides accepted.
    for (auto it = extraData.begin(); it != extraData.end(); ++it)
        data.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("action"), QStringLiteral("login")},
                       {QStringLiteral("data"), data}};
}

void TestQueueServer::accept(QWebSocketServer *server)
{
    // Several connections may be pending by now, so the queue is drained until it yields null.
    while (QWebSocket *socket = server->nextPendingConnection()) {
        // The listener owns the sockets it hands out; as a child of this object the socket
        // outlives m_servers.clear() in stop().
        socket->setParent(this);
        // Answers go out as they are made: with Nagle's algorithm an answer that follows
        // another waits for the client's delayed acknowledgement (40 ms), a delay of this
        // server that benchmarks would charge to the client. The TLS socket stays a
        // child of the server's own listener, not of the QWebSocket.
        for (QAbstractSocket *tcp : server->findChildren<QAbstractSocket *>())
            tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Entry entry;
        // With two entries stored the new id is 3 and the entry lands at index 2. Every lookup by
        // id - 1 relies on this, so entries must not be removed or reordered.
        entry.info.id = connectionCount() + 1;
        entry.info.requestUrl = socket->requestUrl();
        const QString hostHeader = QString::fromUtf8(socket->request().rawHeader("Host"));
        // The leading "//" makes QUrl read the header as an authority, so "queue.localhost:4433"
        // yields "queue.localhost".
        entry.info.host = QUrl(QStringLiteral("//") + hostHeader).host();
        entry.info.open = true;
        entry.socket = socket;
        const int id = entry.info.id;
        m_connections.push_back(entry);
        // The handlers capture the id and look the entry up each time, since a later push_back()
        // may move the entries in memory.
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id](const QString &text) { received(id, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
            Connection &info = m_connections[size_t(id - 1)].info;
            // A close is reported once, even if the signal comes again.
            if (!info.open)
                return;
            // The entry is complete before connectionClosed goes out, so a slot that reads
            // connection(id) sees the final code and reason. The socket is deleted later because
            // it is still emitting this signal.
            info.open = false;
            info.closeCode = socket->closeCode();
            info.closeReason = socket->closeReason();
            socket->deleteLater();
            emit connectionClosed(id);
        });
        emit connectionOpened(id);
    }
}

void TestQueueServer::received(int id, const QString &text)
{
    Frame frame;
    frame.connection = id;
    frame.text = text;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Other text leaves json empty, so its action() is empty too; the frame is still recorded and
    // can reach the fallback.
    if (document.isObject())
        frame.json = document.object();
    m_frames.append(frame);
    ++m_connections[size_t(id - 1)].info.frameCount;
    emit frameReceived(frame);

    // The lookup follows the signal, so a directly connected slot can still set the rule for this
    // very frame. The responder is a copy, which lets it call reply() or clearReplies() while it
    // runs.
    const Responder responder = m_replies.value(frame.action(), m_fallback);
    if (!responder)
        return;
    const QStringList answers = responder(frame);
    for (const QString &answer : answers)
        send(id, answer);
}

QWebSocket *TestQueueServer::socket(int id) const
{
    // Unknown ids and closed connections both give null, which makes send() return false and
    // close() and abort() do nothing.
    if (id < 1 || id > connectionCount())
        return nullptr;
    const Entry &entry = m_connections[size_t(id - 1)];
    return entry.info.open ? entry.socket.data() : nullptr;
}

bool TestQueueServer::send(int connection, const QString &text)
{
    QWebSocket *target = socket(connection);
    if (!target)
        return false;
    target->sendTextMessage(text);
    // Pushes the frame towards the network now instead of when the event loop next runs.
    target->flush();
    return true;
}

bool TestQueueServer::send(int connection, const QJsonObject &message)
{
    return send(connection, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void TestQueueServer::close(int connection, QWebSocketProtocol::CloseCode code, const QString &reason)
{
    // The entry stays open until the disconnected handler runs, so a test that needs the close to
    // be complete waits with waitForClosed().
    if (QWebSocket *target = socket(connection))
        target->close(code, reason);
}

void TestQueueServer::abort(int connection)
{
    if (QWebSocket *target = socket(connection))
        target->abort();
}

int TestQueueServer::openConnectionCount() const
{
    int count = 0;
    for (const Entry &entry : m_connections)
        count += entry.info.open ? 1 : 0;
    return count;
}

TestQueueServer::Connection TestQueueServer::connection(int id) const
{
    if (id < 1 || id > connectionCount())
        return Connection();
    return m_connections[size_t(id - 1)].info;
}

QList<TestQueueServer::Frame> TestQueueServer::frames(const QString &action) const
{
    QList<Frame> result;
    for (const Frame &frame : m_frames) {
        // The match is exact: an empty action finds only frames without one, whereas lastFrame()
        // takes it to mean any frame.
        if (frame.action() == action)
            result.append(frame);
    }
    return result;
}

QList<TestQueueServer::Frame> TestQueueServer::framesOn(int connection) const
{
    QList<Frame> result;
    for (const Frame &frame : m_frames) {
        if (frame.connection == connection)
            result.append(frame);
    }
    return result;
}

TestQueueServer::Frame TestQueueServer::lastFrame(const QString &action) const
{
    // Searches from the newest frame back. Without a match the result has connection 0, an id that
    // no accepted connection has.
    for (int i = m_frames.size() - 1; i >= 0; --i) {
        if (action.isEmpty() || m_frames.at(i).action() == action)
            return m_frames.at(i);
    }
    return Frame();
}

bool TestQueueServer::waitForConnections(int count, int timeoutMs)
{
    // Counts closed connections as well: after two earlier ones, a count of 3 waits for one more.
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, timeoutMs);
}

bool TestQueueServer::waitForFrames(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_frames.size() >= count; }, timeoutMs);
}

bool TestQueueServer::waitForFrame(const QString &action, int count, int timeoutMs)
{
    // Frames recorded before the call count too, so a second "login" needs a count of 2 unless
    // clearFrames() came between.
    return QTest::qWaitFor([&] { return frames(action).size() >= count; }, timeoutMs);
}

bool TestQueueServer::waitForClosed(int connection, int timeoutMs)
{
    // An id not accepted yet keeps the wait going instead of passing for closed. The "this->" is
    // needed because the parameter hides the method of the same name.
    return QTest::qWaitFor(
        [&] { return connection >= 1 && connection <= connectionCount() && !this->connection(connection).open; },
        timeoutMs);
}
