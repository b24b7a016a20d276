#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class TestCertificates;

// A WebSocket server on the loopback addresses (127.0.0.1 and ::1, one port) that
// does the opening handshake and the framing itself, so that a test controls every
// byte and every write on the wire: a frame split over two writes with a pause
// between them, or protocol pings left without a pong. With certificates it speaks
// TLS ("wss://"), without them plain TCP ("ws://").
//
//   RawWebSocketServer server; QVERIFY(server.listen(&certs));
//   server.reply("login", {compact(TestQueueServer::loginReply())});
//   server.setAnswerPings(false);
//   ...
//   server.sendTextSplit(1, text, 10, 600); // 10 bytes now, the rest 600 ms later
//
// Connections are numbered from 1 in the order they are accepted.
class RawWebSocketServer : public QObject
{
    Q_OBJECT
public:
    explicit RawWebSocketServer(QObject *parent = nullptr);
    ~RawWebSocketServer() override;

    // certificates: TLS with their server configuration; nullptr: plain TCP.
    bool listen(const TestCertificates *certificates);
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    // "wss://<label>.localhost:<port>" (or "ws://" without TLS)
    QString address(const QString &label = QStringLiteral("queue")) const;

    // Each received text frame whose "action" is the given one is answered with the texts.
    void reply(const QString &action, const QStringList &texts);
    // Pongs for the client's protocol pings (on by default).
    void setAnswerPings(bool answer) { m_answerPings = answer; }
    // Off (the default): while the second half of a split frame is due, answers wait
    // behind it. On: they go out at once, into the middle of that frame, as a server
    // with a framing fault would write them.
    void setInterleaveAnswers(bool interleave) { m_interleave = interleave; }
    // The opening handshake's answer goes out this long after the request: a slow link.
    void setHandshakeDelayMs(int delayMs) { m_handshakeDelayMs = delayMs; }

    // One unfragmented text frame in one write; false when the connection is not open.
    bool sendText(int connection, const QString &text);
    // The same frame in two writes: the first `splitAt` bytes of the frame (header
    // included) now, the rest after `pauseMs` from a timer.
    bool sendTextSplit(int connection, const QString &text, int splitAt, int pauseMs);
    // Bytes as they are, frame headers and all: a frame that announces more than it holds.
    bool sendRaw(int connection, const QByteArray &bytes);
    // Server frame (unmasked, FIN set) with the opcode and payload.
    static QByteArray frame(int opcode, const QByteArray &payload);

    int connectionCount() const { return int(m_peers.size()); }
    bool isOpen(int connection) const;
    QStringList texts() const { return m_texts; }
    int pingCount() const { return m_pings; }
    // The close code the client sent on a connection (0: none yet).
    int closeCode(int connection) const;
    // Completed second halves of split frames.
    int splitWritesDone() const { return m_splitWritesDone; }

    bool waitForText(const QString &action, int timeoutMs = 10000);
    bool waitForClosed(int connection, int timeoutMs = 10000);

private:
    struct Peer
    {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        bool upgraded = false;
        bool handshakeDue = false; // the answer waits for its delay
        bool open = true;
        int closeCode = 0;
        int fragmentOpcode = 0;
        QByteArray fragments;
        // While the second half of a split frame is due, answers wait behind it: frames
        // never interleave on the wire.
        bool splitPending = false;
        QByteArray held;
    };
    void write(Peer &peer, const QByteArray &bytes);
    void accept(QTcpServer *server);
    void readFrom(const std::shared_ptr<Peer> &peer);
    bool handshake(Peer &peer);
    // Takes complete frames off the buffer; false when the connection was closed.
    bool readFrames(Peer &peer);
    void received(Peer &peer, int opcode, const QByteArray &payload);
    QTcpSocket *socket(int connection) const;
    Peer *peer(int connection) const;

    bool m_tls = false;
    std::vector<std::unique_ptr<QTcpServer>> m_servers;
    std::vector<std::shared_ptr<Peer>> m_peers;
    QMap<QString, QStringList> m_replies;
    QStringList m_texts;
    bool m_answerPings = true;
    bool m_interleave = false;
    int m_handshakeDelayMs = 0;
    int m_pings = 0;
    int m_splitWritesDone = 0;
    quint16 m_port = 0;
    QString m_error;
};
