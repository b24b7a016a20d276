#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>

#include <functional>
#include <memory>
#include <vector>

class QWebSocket;
class QWebSocketServer;
class TestCertificates;

// A queue server on the loopback addresses (127.0.0.1 and ::1, same port) that speaks
// secure WebSocket like the farm's: it records every text frame, answers from a
// script, pushes messages and closes connections on request.
//
//   TestCertificates certs; certs.make();
//   TestQueueServer server; QVERIFY(server.listen(certs));
//   server.reply("login", TestQueueServer::loginReply());
//   settings->serverWss = server.address();          // "wss://queue.localhost:<port>"
//   settings->caCertificatesFile = certs.caFile();
//   ...
//   QVERIFY(server.waitForFrame("login"));
//   QCOMPARE(server.lastFrame("login").data().value("user").toString(), "anna");
//
// Connections are numbered from 1 in the order they are accepted. Waiting helpers
// process events until their condition holds and return false on time-out.
class TestQueueServer : public QObject
{
    Q_OBJECT
public:
    struct Frame
    {
        int connection = 0;
        QString text;
        QJsonObject json; // empty when the text is not a JSON object
        QString action() const;
        QJsonObject data() const;
    };

    struct Connection
    {
        int id = 0;
        QUrl requestUrl;  // as the server received it (scheme, host, port, path, query)
        QString host;     // the Host header without the port
        bool open = false;
        int frameCount = 0;
        // After the close: the code and reason the peer sent (1006 when it just vanished).
        QWebSocketProtocol::CloseCode closeCode = QWebSocketProtocol::CloseCodeNormal;
        QString closeReason;
        QString path() const { return requestUrl.path(); }
        // Decoded values of one query key ("username"); more than one means the client
        // split its own value.
        QStringList queryValues(const QString &key) const;
        QStringList queryKeys() const;
    };

    // Texts to send back for a received frame (none: no answer).
    using Responder = std::function<QStringList(const Frame &)>;

    explicit TestQueueServer(QObject *parent = nullptr);
    ~TestQueueServer() override;

    // Listens on 127.0.0.1 and ::1 on one port (0: a free port).
    bool listen(const QSslConfiguration &serverConfiguration, quint16 port = 0);
    bool listen(const TestCertificates &certificates, quint16 port = 0);
    void stop();
    bool isListening() const;
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    // "localhost:<port>", the value of the setting "Network/serviceDomain"
    QString serviceDomain() const;
    // "wss://<label>.localhost:<port>"
    QString address(const QString &label = QStringLiteral("queue")) const;

    // Script: each received frame whose "action" is the given one is answered.
    void reply(const QString &action, const QJsonObject &message);
    void reply(const QString &action, const Responder &responder);
    // Answers every frame that no action rule matches.
    void replyToAll(const Responder &responder);
    void clearReplies();
    // {"action":"login","data":{"is_logged_in":accepted, "customFtpPass": "...", ...extra}}
    static QJsonObject loginReply(bool accepted = true, const QJsonObject &extraData = QJsonObject());

    // Push to a connection; false when it is not open.
    bool send(int connection, const QString &text);
    bool send(int connection, const QJsonObject &message);
    // Closing handshake with code and reason.
    void close(int connection, QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal,
               const QString &reason = QString());
    // Drops the TCP connection without a closing handshake.
    void abort(int connection);

    int connectionCount() const { return int(m_connections.size()); } // accepted so far
    int openConnectionCount() const;
    int lastConnection() const { return connectionCount(); }          // 0: none yet
    Connection connection(int id) const;
    QList<Frame> frames() const { return m_frames; }
    QList<Frame> frames(const QString &action) const;
    QList<Frame> framesOn(int connection) const;
    Frame lastFrame(const QString &action = QString()) const;
    void clearFrames() { m_frames.clear(); }

    bool waitForConnections(int count, int timeoutMs = 10000);
    bool waitForFrames(int count, int timeoutMs = 10000);
    bool waitForFrame(const QString &action, int count = 1, int timeoutMs = 10000);
    bool waitForClosed(int connection, int timeoutMs = 10000);

signals:
    void connectionOpened(int connection);
    void frameReceived(const TestQueueServer::Frame &frame);
    void connectionClosed(int connection);

private:
    struct Entry
    {
        Connection info;
        QPointer<QWebSocket> socket;
    };
    void accept(QWebSocketServer *server);
    void received(int id, const QString &text);
    QWebSocket *socket(int id) const;

    std::vector<std::unique_ptr<QWebSocketServer>> m_servers;
    std::vector<Entry> m_connections;
    QList<Frame> m_frames;
    QMap<QString, Responder> m_replies;
    Responder m_fallback;
    quint16 m_port = 0;
    QString m_error;
};

Q_DECLARE_METATYPE(TestQueueServer::Frame)
