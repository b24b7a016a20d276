/*
 * Speaks the server side of WebSocket by hand on loopback TCP or TLS sockets, so a test can delay
 * the handshake, leave pings unanswered, cut a frame in two or send arbitrary bytes. Each accepted
 * socket gets a Peer, numbered from 1 and kept after it disconnects so that numbers stay valid.
 * Its buffer collects input until handshake() and then readFrames() can take a complete unit from
 * the front. Finished messages reach received(), which records texts and sends the replies set for
 * their action. Everything runs on the event loop, which the wait functions keep turning.
 */
#include "rawwebsocketserver.h"

#include "loopbacklisten.h"
#include "testcertificates.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QtEndian>

namespace {

// Hands out TLS sockets in server mode, the handshake already started.
class TlsServer : public QTcpServer
{
public:
    explicit TlsServer(const QSslConfiguration &configuration)
        : m_configuration(configuration)
    {
    }

protected:
    // The base class would queue a plain QTcpSocket. The configuration must be set before
    // encryption starts, and the socket is queued while its handshake is still running.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_configuration);
        socket->startServerEncryption();
        addPendingConnection(socket);
    }

private:
    QSslConfiguration m_configuration;
};

// Text that is not a JSON object, or has no string under "action", gives an empty string.
QString actionOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("action")).toString();
}

} // namespace

RawWebSocketServer::RawWebSocketServer(QObject *parent)
    : QObject(parent)
{
}

RawWebSocketServer::~RawWebSocketServer()
{
    for (const auto &peer : m_peers) {
        if (peer->socket) {
            // abort() emits disconnected, so the connections to this object are cut first;
            // otherwise the handlers would run in the middle of destruction.
            peer->socket->disconnect(this);
            peer->socket->abort();
        }
    }
}

// A null pointer selects plain ws. Port 0 stands for failure, with the reason in m_error.
bool RawWebSocketServer::listen(const TestCertificates *certificates)
{
    m_tls = certificates != nullptr;
    const QSslConfiguration configuration =
        certificates ? certificates->serverConfiguration() : QSslConfiguration();
    auto make = [&]() -> std::unique_ptr<QTcpServer> {
        std::unique_ptr<QTcpServer> server;
        if (m_tls)
            server = std::make_unique<TlsServer>(configuration);
        else
            server = std::make_unique<QTcpServer>();
        // The lambda keeps the raw pointer because ownership moves to the caller when make
        // returns.
        QTcpServer *raw = server.get();
        connect(raw, &QTcpServer::newConnection, this, [this, raw] { accept(raw); });
        return server;
    };
    m_port = listenOnLoopback(make, 0, m_servers, m_error);
    return m_port != 0;
}

QString RawWebSocketServer::address(const QString &label) const
{
    return QStringLiteral("%1://%2.localhost:%3").arg(m_tls ? "wss" : "ws", label).arg(m_port);
}

void RawWebSocketServer::reply(const QString &action, const QStringList &texts)
{
    m_replies.insert(action, texts);
}

void RawWebSocketServer::accept(QTcpServer *server)
{
    // One newConnection signal can stand for several waiting sockets, so the queue is emptied each
    // time.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        auto peer = std::make_shared<Peer>();
        peer->socket = socket;
        m_peers.push_back(peer);
        // The TLS socket signals decrypted data with readyRead like a plain one.
        connect(socket, &QTcpSocket::readyRead, this, [this, peer] { readFrom(peer); });
        // Also covers a peer that drops the connection without a close frame; closeCode then keeps
        // the value it had.
        connect(socket, &QTcpSocket::disconnected, this, [peer] { peer->open = false; });
    }
}

void RawWebSocketServer::readFrom(const std::shared_ptr<Peer> &peer)
{
    if (!peer->socket)
        return;
    peer->buffer += peer->socket->readAll();
    // While a delayed answer is due, input is only collected; the timer reads it later.
    if (peer->handshakeDue)
        return;
    if (!peer->upgraded && !handshake(*peer))
        return;
    // handshake() returned true without upgrading, which happens only when a delay is set.
    if (!peer->upgraded) {
        // The answer is on its way later: frames wait for it.
        std::weak_ptr<Peer> weak = peer;
        QTimer::singleShot(m_handshakeDelayMs, this, [this, weak] {
            const std::shared_ptr<Peer> due = weak.lock();
            if (!due || !due->socket)
                return;
            due->socket->write(due->held);
            due->socket->flush();
            due->held.clear();
            due->handshakeDue = false;
            due->upgraded = true;
            // Frames that came in during the delay are handled now, since no new readyRead need
            // follow for them.
            readFrames(*due);
        });
        return;
    }
    readFrames(*peer);
}

bool RawWebSocketServer::handshake(Peer &peer)
{
    const int end = peer.buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = peer.buffer.left(end).split('\n');
    // Only the request head is removed; whatever follows the blank line belongs to frames.
    peer.buffer.remove(0, end + 4);
    QByteArray key;
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "sec-websocket-key")
            key = line.mid(colon + 1).trimmed();
    }
    // The protocol fixes this GUID and the hash; a client refuses the upgrade if the value does
    // not match its key.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    const QByteArray answer = "HTTP/1.1 101 Switching Protocols\r\n"
                              "Upgrade: websocket\r\n"
                              "Connection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
    if (m_handshakeDelayMs > 0) {
        peer.held = answer;
        peer.handshakeDue = true;
        return true;
    }
    peer.socket->write(answer);
    peer.socket->flush();
    peer.upgraded = true;
    return true;
}

// Returns true when more bytes are needed and false once the peer has closed. A partial frame
// stays in the buffer untouched and is parsed from its start on the next call.
bool RawWebSocketServer::readFrames(Peer &peer)
{
    for (;;) {
        const QByteArray &b = peer.buffer;
        if (b.size() < 2)
            return true;
        const auto byte0 = quint8(b.at(0));
        const auto byte1 = quint8(b.at(1));
        const bool masked = byte1 & 0x80;
        quint64 length = byte1 & 0x7F;
        int offset = 2;
        // A second byte of 0xFE means masked with a 16-bit length: if 0x01 0x00 follows, the
        // payload has 256 bytes, the mask starts at offset 4 and the data at 8.
        if (length == 126) {
            if (b.size() < 4)
                return true;
            length = qFromBigEndian<quint16>(b.constData() + 2);
            offset = 4;
        } else if (length == 127) {
            if (b.size() < 10)
                return true;
            length = qFromBigEndian<quint64>(b.constData() + 2);
            offset = 10;
        }
        const int maskOffset = offset;
        if (masked)
            offset += 4;
        if (quint64(b.size()) < offset + length)
            return true;
        QByteArray payload = b.mid(offset, int(length));
        if (masked) {
            for (int i = 0; i < payload.size(); ++i)
                payload[i] = char(payload.at(i) ^ b.at(maskOffset + (i % 4)));
        }
        // The payload was copied and unmasked first, because b refers to this same buffer and
        // changes here.
        peer.buffer.remove(0, offset + int(length));
        const int opcode = byte0 & 0x0F;
        const bool final = byte0 & 0x80;
        // "Hel" as an unfinished text frame and "lo" as a final continuation arrive as one text
        // "Hello". Only the first fragment names the type, so it is remembered; a ping in between
        // takes the other branch and leaves the fragments alone.
        if (opcode == 0x0 || ((opcode == 0x1 || opcode == 0x2) && !final)) {
            if (opcode != 0x0)
                peer.fragmentOpcode = opcode;
            peer.fragments += payload;
            if (!final)
                continue;
            received(peer, peer.fragmentOpcode, peer.fragments);
            peer.fragments.clear();
        } else {
            received(peer, opcode, payload);
        }
        if (!peer.open)
            return false;
    }
}

void RawWebSocketServer::received(Peer &peer, int opcode, const QByteArray &payload)
{
    switch (opcode) {
    case 0x1: {
        const QString text = QString::fromUtf8(payload);
        m_texts.append(text);
        const QStringList answers = m_replies.value(actionOf(text));
        for (const QString &answer : answers)
            write(peer, frame(0x1, answer.toUtf8()));
        break;
    }
    case 0x8:
        // 1005 is the protocol's value for a close frame that carries no code. The answer echoes
        // the code but not the reason.
        peer.closeCode = payload.size() >= 2 ? qFromBigEndian<quint16>(payload.constData()) : 1005;
        write(peer, frame(0x8, payload.left(2)));
        peer.socket->disconnectFromHost();
        peer.open = false;
        break;
    case 0x9:
        // Counted even when m_answerPings is off, so a test can see that the client keeps trying.
        ++m_pings;
        if (m_answerPings)
            write(peer, frame(0xA, payload));
        break;
    default:
        break;
    }
}

// Builds one final, unmasked frame, as servers do not mask. 125 bytes need one length byte, 300
// become 126, 0x01, 0x2C, and 70000 take 127 and eight bytes.
QByteArray RawWebSocketServer::frame(int opcode, const QByteArray &payload)
{
    QByteArray out;
    out.append(char(0x80 | (opcode & 0x0F)));
    const int size = payload.size();
    if (size < 126) {
        out.append(char(size));
    } else if (size <= 0xFFFF) {
        out.append(char(126));
        char length[2];
        qToBigEndian<quint16>(quint16(size), length);
        out.append(length, 2);
    } else {
        out.append(char(127));
        char length[8];
        qToBigEndian<quint64>(quint64(size), length);
        out.append(length, 8);
    }
    return out + payload;
}

void RawWebSocketServer::write(Peer &peer, const QByteArray &bytes)
{
    // Between the halves of a split frame, other bytes wait in held so they do not land inside it.
    // With m_interleave set they go out at once, in the gap.
    if (peer.splitPending && !m_interleave) {
        peer.held += bytes;
        return;
    }
    peer.socket->write(bytes);
    peer.socket->flush();
}

// Gives null for an unknown number and for a peer that is not upgraded yet or already closed.
// closeCode() indexes the list itself, as it is asked after the close.
RawWebSocketServer::Peer *RawWebSocketServer::peer(int connection) const
{
    if (connection < 1 || connection > connectionCount())
        return nullptr;
    Peer *found = m_peers[size_t(connection - 1)].get();
    return found->open && found->upgraded && found->socket ? found : nullptr;
}

QTcpSocket *RawWebSocketServer::socket(int connection) const
{
    Peer *found = peer(connection);
    return found ? found->socket.data() : nullptr;
}

bool RawWebSocketServer::isOpen(int connection) const
{
    return socket(connection) != nullptr;
}

int RawWebSocketServer::closeCode(int connection) const
{
    if (connection < 1 || connection > connectionCount())
        return 0;
    return m_peers[size_t(connection - 1)]->closeCode;
}

bool RawWebSocketServer::sendText(int connection, const QString &text)
{
    Peer *target = peer(connection);
    if (!target)
        return false;
    write(*target, frame(0x1, text.toUtf8()));
    return true;
}

// The bytes go out without a frame header or any check, so the caller can send several frames at
// once or a malformed one.
bool RawWebSocketServer::sendRaw(int connection, const QByteArray &bytes)
{
    Peer *target = peer(connection);
    if (!target)
        return false;
    write(*target, bytes);
    return true;
}

// splitAt counts bytes of the whole frame, header included: for "hello", 1 cuts inside the
// two-byte header and 4 sends the header and "he". A second split is refused while one is pending.
bool RawWebSocketServer::sendTextSplit(int connection, const QString &text, int splitAt, int pauseMs)
{
    Peer *target = peer(connection);
    if (!target || target->splitPending)
        return false;
    const QByteArray bytes = frame(0x1, text.toUtf8());
    write(*target, bytes.left(splitAt));
    // Set after the first half is written, and cleared before the second, or write() would hold
    // back the halves themselves.
    target->splitPending = true;
    const std::shared_ptr<Peer> guarded = m_peers[size_t(connection - 1)];
    QTimer::singleShot(pauseMs, this, [this, guarded, rest = bytes.mid(splitAt)] {
        guarded->splitPending = false;
        if (!guarded->socket || guarded->socket->state() != QAbstractSocket::ConnectedState)
            return;
        write(*guarded, rest + guarded->held);
        guarded->held.clear();
        ++m_splitWritesDone;
    });
    return true;
}

// Searches the texts of all connections, including those received before the call, so it returns
// at once if the action was already seen.
bool RawWebSocketServer::waitForText(const QString &action, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            for (const QString &text : qAsConst(m_texts)) {
                if (actionOf(text) == action)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool RawWebSocketServer::waitForClosed(int connection, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // A number that has not connected yet does not count as closed, so the wait goes on.
            return connection >= 1 && connection <= connectionCount()
                   && !m_peers[size_t(connection - 1)]->open;
        },
        timeoutMs);
}
