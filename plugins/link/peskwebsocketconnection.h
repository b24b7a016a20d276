#pragma once

#include <QAbstractSocket>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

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
class PeskWebSocketConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 20000;
    // Ping ticks without a pong before the connection counts as lost.
    static constexpr int MaxUnansweredPings = 3;
    // The largest incoming frame and message; no answer of the farm comes near it.
    static constexpr quint64 MaxIncomingBytes = 64ull * 1024 * 1024;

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
};
