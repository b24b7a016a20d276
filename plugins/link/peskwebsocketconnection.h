#pragma once

#include <QAbstractSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <deque>
#include <functional>

class PeskSettings;

// The one WebSocket connection to the farm's queue server. It opens on demand when a
// message must go out while the client is not logged in, logs in by itself once the
// socket is up, holds back one message until the login reply, and hands every
// incoming text on unchanged. The owner wires its signals and slots (see VaneLink).
//
// A dead server is noticed two ways: a login frame with no answer within the connect
// time-out counts as that time-out, and a connection whose protocol pings (one per
// tick of the owner's ping timer) go unanswered for MaxUnansweredPings ticks is
// dropped, which reports it like any lost connection.
//
// A large text (a job list of thousands) is parsed in a thread of its own, so the GUI
// thread stays free meanwhile. Its order is kept: what comes after it (texts, the end
// of the connection, a time-out) waits and reaches the owner after it, as it came.
class PeskWebSocketConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 20000;
    // Ping ticks without a pong before the connection counts as lost.
    static constexpr int MaxUnansweredPings = 3;
    // The largest incoming frame and message; no answer of the farm comes near it.
    static constexpr quint64 MaxIncomingBytes = 64ull * 1024 * 1024;
    // Texts of this many characters and more are parsed outside the GUI thread: below
    // it a parse takes a few milliseconds at most.
    static constexpr int ParseAsideChars = 256 * 1024;

    PeskWebSocketConnection(PeskSettings *settings, QObject *parent = nullptr,
                            int connectTimeoutMs = DefaultConnectTimeoutMs);
    ~PeskWebSocketConnection() override;

    // The login keys shared with the "login" request: every key of the connection's
    // own login message except "getTeams".
    static QJsonObject loginData(const PeskSettings &settings);
    // The compact login message sent as soon as the socket is connected.
    QString loginMessage() const;
    // The queue-server address + "/queue/socket" with the encoded "username" query.
    QUrl serverUrl() const;
    // The TLS setup of the socket: the process default, plus the certificates of the
    // settings' CA file. Errors are never ignored.
    QSslConfiguration sslConfiguration() const;

    int connectTimeout() const { return m_connectTimeoutMs; }
    QString pendingMessage() const { return messageAfterLoginBuffer; }
    const QWebSocket *socket() const { return &webSocket; }
    // What came in and has not reached the owner yet, held behind a text being parsed.
    int heldBack() const { return int(inbound.size()); }
    // Until the texts being parsed are parsed (their results still to be delivered by
    // the event loop); for benchmarks and tests.
    void waitForParsing() { parsePool.waitForDone(); }
    // How a large text is parsed aside; tests put in their own (to hold it).
    using Parser = std::function<QJsonDocument(const QString &text, QJsonParseError *error)>;
    void setParser(Parser parser) { m_parser = std::move(parser); }

public slots:
    void connectWebSocketSlot();
    void reconnectWebSocketSlot();
    void disconnectWebSocketSlot();
    void webSocketMessageSlot(QString text);
    void websocketLoginStatusSlot(bool ok);
    void websocketPingSlot();

    void onConnected();
    void onTextMessageReceived(QString text);
    void onSslErrors(const QList<QSslError> &errors);
    void websocketDisconnectedSlot();
    void webSocketError(QAbstractSocket::SocketError error);
    void timeOutSlot();
    void onPong();

signals:
    void parseJsonMessageSignal(QString text);
    // A large text, parsed: the whole text as one object, or else its last top-level
    // object (a text that parses neither way comes as parseJsonMessageSignal()).
    void parsedJsonMessageSignal(QJsonDocument document);
    void websocketTimeoutSignal();
    void websocketFailedSignal();

private:
    void log(const QString &text, int level) const;
    // prefix + the text with its secrets masked, filtered only when the line is written.
    void logFiltered(const QString &prefix, const QString &text, int level) const;
    void logReceived(const QString &text) const;
    // The message to send after the login, and the account it belongs to.
    void keepForLogin(const QString &text);
    bool attemptRunning() const;
    // Opens the socket unless an attempt is under way (a login of another account
    // replaces that attempt).
    void openUnlessOpening(bool isLogin);

    // Something that came in, held while a text before it is parsed.
    struct Inbound
    {
        bool ready = true;             // false while its text is being parsed
        QString text;                  // a text handed on as it is
        QJsonDocument document;        // a parsed text
        std::function<void()> event;   // the end of the connection, a time-out, ...
    };
    void parseAside(const QString &text);
    void parsed(const QJsonDocument &document, const QString &unparsed);
    // Runs `event` now, or after what is held when something is.
    void afterHeld(std::function<void()> event);
    void deliverReady();
    void reportDisconnected(quint64 attempt);

    QWebSocket webSocket;
    PeskSettings *settings;
    QString messageAfterLoginBuffer;
    QString bufferAccount;  // the user name when the message was kept
    QString attemptAccount; // the user name the socket was opened for
    QTimer timeoutTimer;
    int m_connectTimeoutMs;
    bool replacingSocket = false;    // inside reconnectWebSocketSlot()
    bool awaitingLoginAnswer = false; // login frame sent, nothing received since
    int unansweredPings = 0;          // protocol pings sent since the last pong
    quint64 attempts = 0;             // sockets opened
    std::deque<Inbound> inbound;
    Parser m_parser;
    QThreadPool parsePool; // one thread: texts are parsed in the order they came
};
