#include "peskwebsocketconnection.h"

#include "pesksettings.h"
#include "base/secretfilter.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSysInfo>
#include <QUrlQuery>

namespace {

// The CA list of the last CA file (GUI thread only): reading the system store takes
// a noticeable moment, so it is read once while the file stays the same.
struct AuthorityCache
{
    QString file;
    QDateTime modified;
    QList<QSslCertificate> authorities;
};

AuthorityCache &authorityCache()
{
    static AuthorityCache cache;
    return cache;
}

QString actionOf(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("action")).toString();
}

} // namespace

PeskWebSocketConnection::PeskWebSocketConnection(PeskSettings *settings, QObject *parent,
                                                 int connectTimeoutMs)
    : QObject(parent)
    , webSocket(QString(), QWebSocketProtocol::Version13)
    , settings(settings)
    , m_connectTimeoutMs(connectTimeoutMs)
{
    // Children by parent as well, so diagnostics can find them by name.
    webSocket.setParent(this);
    webSocket.setObjectName(QStringLiteral("webSocket"));
    timeoutTimer.setParent(this);
    timeoutTimer.setObjectName(QStringLiteral("timeoutTimer"));
    timeoutTimer.setSingleShot(true);
    timeoutTimer.setInterval(m_connectTimeoutMs);
    settings->websocketIsLoggedIn = false;

    connect(&webSocket, &QWebSocket::connected, this, &PeskWebSocketConnection::onConnected);
    connect(&webSocket, &QWebSocket::disconnected, this, &PeskWebSocketConnection::websocketDisconnectedSlot);
    connect(&webSocket, &QWebSocket::textMessageReceived, this, &PeskWebSocketConnection::onTextMessageReceived);
    connect(&webSocket, QOverload<const QList<QSslError> &>::of(&QWebSocket::sslErrors), this,
            &PeskWebSocketConnection::onSslErrors);
    connect(&webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &PeskWebSocketConnection::webSocketError);
    connect(&timeoutTimer, &QTimer::timeout, this, &PeskWebSocketConnection::timeOutSlot);
}

PeskWebSocketConnection::~PeskWebSocketConnection()
{
    // No slot of a half-destroyed object may run from the socket's own teardown.
    webSocket.disconnect(this);
}

void PeskWebSocketConnection::log(const QString &text, int level) const
{
    settings->writeToLog(text, level);
}

QJsonObject PeskWebSocketConnection::loginData(const PeskSettings &settings)
{
    const QString generation = settings.use30plugins ? QStringLiteral("1") : QStringLiteral("0");
    return QJsonObject{
        {QStringLiteral("user"), settings.username},
        {QStringLiteral("pass"), settings.password},
        {QStringLiteral("client"), QStringLiteral("pesk")},
        {QStringLiteral("customFtpPass"), QStringLiteral("1")},
        {QStringLiteral("peskId"), settings.peskId},
        {QStringLiteral("peskHostname"), settings.hostName},
        {QStringLiteral("peskOSName"), QSysInfo::prettyProductName()},
        {QStringLiteral("peskVersion"),
         settings.quilmPeskVersion + QString::number(settings.quilmPeskVersionSub)},
        {QStringLiteral("isBeta"), generation},
        {QStringLiteral("use30plugins"), generation},
    };
}

QString PeskWebSocketConnection::loginMessage() const
{
    QJsonObject data = loginData(*settings);
    data.insert(QStringLiteral("getTeams"), QStringLiteral("getTeams"));
    const QJsonObject message{{QStringLiteral("action"), QStringLiteral("login")},
                              {QStringLiteral("data"), data}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

QUrl PeskWebSocketConnection::serverUrl() const
{
    QUrl url(settings->serverWss + QStringLiteral("/queue/socket"), QUrl::TolerantMode);
    // Encoded in full, so "&", "#", "+" or "%" in a name stay part of the name.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("username"), QString::fromLatin1(QUrl::toPercentEncoding(settings->username)));
    url.setQuery(query);
    return url;
}

QSslConfiguration PeskWebSocketConnection::sslConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString caFile = settings->caCertificatesFile;
    if (caFile.isEmpty())
        return configuration;
    AuthorityCache &cache = authorityCache();
    const QDateTime modified = QFileInfo(caFile).lastModified();
    if (caFile != cache.file || modified != cache.modified) {
        cache.file = caFile;
        cache.modified = modified;
        cache.authorities.clear();
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (!extra.isEmpty()) {
            // Setting a CA list ends the on-demand loading of the system store, so the
            // system certificates are listed explicitly beside the extra ones.
            cache.authorities = configuration.caCertificates();
            if (cache.authorities.isEmpty())
                cache.authorities = QSslConfiguration::systemCaCertificates();
            cache.authorities += extra;
        }
    }
    if (cache.authorities.isEmpty()) {
        log(QStringLiteral("websocket: no CA certificate in ") + caFile, 0);
        return configuration;
    }
    configuration.setCaCertificates(cache.authorities);
    return configuration;
}

void PeskWebSocketConnection::webSocketMessageSlot(QString text)
{
    const QString action = actionOf(text);
    const bool isLogin = action == QLatin1String("login");
    const bool isSendFile = action == QLatin1String("sendFile");

    if (settings->websocketIsLoggedIn && webSocket.state() == QAbstractSocket::ConnectedState) {
        if (isLogin)
            log(QStringLiteral("websocketIsLoggedIn send login message"), 3);
        else if (!isSendFile)
            log(QStringLiteral("websocketIsLoggedIn send message: ") + SecretFilter::filter(text), 3);
        webSocket.sendTextMessage(text);
        return;
    }

    if (isLogin) {
        // Not kept: the connection sends its own login message once connected.
        log(QStringLiteral("webSocket not logged in, send login message"), 3);
    } else {
        if (!isSendFile)
            log(QStringLiteral("webSocket not logged in, store message: ") + SecretFilter::filter(text), 3);
        messageAfterLoginBuffer = text;
    }
    connectWebSocketSlot();
}

void PeskWebSocketConnection::connectWebSocketSlot()
{
    webSocket.setProxy(settings->applicationProxy);
    log(QStringLiteral("proxy setting: ") + QString::number(settings->proxySettingHttp), 0);
    log(QStringLiteral("websocket proxy: ") + QString::number(int(webSocket.proxy().type())), 3);

    const QUrl url = serverUrl();
    log(QStringLiteral("websocket url: ") + url.toString(QUrl::FullyEncoded), 3);
    webSocket.setSslConfiguration(sslConfiguration());
    // An open or opening socket is abandoned by open().
    webSocket.open(url);
    timeoutTimer.start(m_connectTimeoutMs);
}

void PeskWebSocketConnection::onConnected()
{
    qDebug() << "timeoutTimer.stop();";
    qDebug() << "Websocket connected, login" << webSocket.proxy();
    timeoutTimer.stop();
    webSocket.sendTextMessage(loginMessage());
}

void PeskWebSocketConnection::websocketLoginStatusSlot(bool ok)
{
    qDebug() << "websocketloginStatusSlot: " << (ok ? "true" : "false");
    if (!ok)
        return;
    qDebug() << "set status logged in and connected";
    if (messageAfterLoginBuffer.isEmpty())
        return;
    qDebug() << "send messageAfterLoginBuffer";
    // Emptied before the hand-over: should the socket be gone again, the sending
    // rules keep the message once more instead of losing it.
    const QString message = messageAfterLoginBuffer;
    messageAfterLoginBuffer.clear();
    webSocketMessageSlot(message);
}

void PeskWebSocketConnection::onTextMessageReceived(QString text)
{
    static const QString programKeyMark = QStringLiteral("\"program\": ");
    if (text.contains(QLatin1String("customFtpPass")))
        log(QStringLiteral("PeskWebSocketConnection::onTextMessageReceived login"), 4);
    else if (text.contains(programKeyMark))
        log(QStringLiteral("PeskWebSocketConnection::onTextMessageReceived: plugs.cfg received"), 3);
    else
        log(QStringLiteral("PeskWebSocketConnection::onTextMessageReceived:") + SecretFilter::filter(text), 4);
    emit parseJsonMessageSignal(text);
}

void PeskWebSocketConnection::disconnectWebSocketSlot()
{
    qDebug() << "disconnectWebsocketSlot";
    if (webSocket.state() == QAbstractSocket::ConnectedState)
        webSocket.close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("user logout"));
}

void PeskWebSocketConnection::reconnectWebSocketSlot()
{
    qDebug() << "130 reconnectWebsocketSlot";
    // The socket is replaced on purpose: its end is no lost connection.
    replacingSocket = true;
    disconnectWebSocketSlot();
    replacingSocket = false;
    connectWebSocketSlot();
}

void PeskWebSocketConnection::websocketDisconnectedSlot()
{
    const QString reason = webSocket.errorString();
    qDebug() << "websocket disconnected slot" << reason;
    log(QStringLiteral("websocket disconnected slot ") + reason, 3);
    settings->websocketIsLoggedIn = false;
    if (replacingSocket)
        return;
    if (settings->loggedIn) {
        settings->loggedIn = false;
        emit websocketTimeoutSignal();
        return;
    }
    qDebug() << "websocketFailedSignal";
    webSocket.close(QWebSocketProtocol::CloseCodeNormal, QString());
    emit websocketFailedSignal();
}

void PeskWebSocketConnection::webSocketError(QAbstractSocket::SocketError error)
{
    qDebug() << "231 websocketError: " << error;
    settings->websocketIsLoggedIn = false;
}

void PeskWebSocketConnection::onSslErrors(const QList<QSslError> &errors)
{
    // Logged only: no certificate error is ever ignored, so the handshake fails.
    for (const QSslError &error : errors)
        log(QStringLiteral("sslerror: ") + error.errorString(), 0);
}

void PeskWebSocketConnection::timeOutSlot()
{
    qDebug() << "websocket timeout";
    log(QStringLiteral("websocket timeout"), 3);
    if (!settings->loggedOut)
        emit websocketTimeoutSignal();
}

void PeskWebSocketConnection::websocketPingSlot()
{
    log(QStringLiteral("ping"), 3);
    qDebug() << "websocket ping";
    webSocket.ping(QByteArray());
}
