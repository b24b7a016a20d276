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
class PeskWebSocketConnection : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultConnectTimeoutMs = 20000;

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

signals:
    void parseJsonMessageSignal(QString text);
    void websocketTimeoutSignal();
    void websocketFailedSignal();

private:
    void log(const QString &text, int level) const;

    QWebSocket webSocket;
    PeskSettings *settings;
    QString messageAfterLoginBuffer;
    QTimer timeoutTimer;
    int m_connectTimeoutMs;
    bool replacingSocket = false; // inside reconnectWebSocketSlot()
};
