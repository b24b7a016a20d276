#include "peskwebsocketconnection.h"

#include "pesksettings.h"
#include "base/jsonframe.h"
#include "base/secretfilter.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSysInfo>
#include <QUrlQuery>

namespace {

// Requests go out as they are made. With Nagle's algorithm a request that follows
// another one not yet acknowledged waits for the server's delayed acknowledgement
// (40 ms on Linux): "setDownloadComplete" behind "setDownloadProgress", the second of
// any burst. The TLS socket (and its plain socket) are the QWebSocket's children.
void sendWithoutDelay(QWebSocket &webSocket)
{
    const auto sockets = webSocket.findChildren<QAbstractSocket *>();
    for (QAbstractSocket *socket : sockets)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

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

bool hasKey(const QJsonValue &value, const QString &key)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == key || hasKey(it.value(), key))
                return true;
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &item : array) {
            if (hasKey(item, key))
                return true;
        }
    }
    return false;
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
    // A larger frame or message is refused (close code 1009) before it is buffered.
    webSocket.setMaxAllowedIncomingFrameSize(MaxIncomingBytes);
    webSocket.setMaxAllowedIncomingMessageSize(MaxIncomingBytes);

    connect(&webSocket, &QWebSocket::connected, this, &PeskWebSocketConnection::onConnected);
    connect(&webSocket, &QWebSocket::disconnected, this, &PeskWebSocketConnection::websocketDisconnectedSlot);
    connect(&webSocket, &QWebSocket::textMessageReceived, this, &PeskWebSocketConnection::onTextMessageReceived);
    connect(&webSocket, QOverload<const QList<QSslError> &>::of(&QWebSocket::sslErrors), this,
            &PeskWebSocketConnection::onSslErrors);
    connect(&webSocket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &PeskWebSocketConnection::webSocketError);
    connect(&webSocket, &QWebSocket::pong, this, &PeskWebSocketConnection::onPong);
    connect(&timeoutTimer, &QTimer::timeout, this, &PeskWebSocketConnection::timeOutSlot);
    parsePool.setMaxThreadCount(1);
}

PeskWebSocketConnection::~PeskWebSocketConnection()
{
    // No slot of a half-destroyed object may run from the socket's own teardown.
    webSocket.disconnect(this);
    // A parse still running posts its result to this object: it must be done before
    // the object goes (its posted result goes with it).
    parsePool.waitForDone();
}

void PeskWebSocketConnection::log(const QString &text, int level) const
{
    settings->writeToLog(text, level);
}

void PeskWebSocketConnection::logFiltered(const QString &prefix, const QString &text, int level) const
{
    // Filtering parses the whole text: never for a line that is not written.
    if (settings->writesToLog(level))
        log(prefix + SecretFilter::filter(text), level);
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
            logFiltered(QStringLiteral("websocketIsLoggedIn send message: "), text, 3);
        webSocket.sendTextMessage(text);
        return;
    }

    if (isLogin) {
        // Not kept: the connection sends its own login message once connected.
        log(QStringLiteral("webSocket not logged in, send login message"), 3);
    } else {
        if (!isSendFile)
            logFiltered(QStringLiteral("webSocket not logged in, store message: "), text, 3);
        keepForLogin(text);
    }
    openUnlessOpening(isLogin);
}

void PeskWebSocketConnection::keepForLogin(const QString &text)
{
    messageAfterLoginBuffer = text;
    bufferAccount = settings->username;
}

bool PeskWebSocketConnection::attemptRunning() const
{
    // From open() to the login answer, until the time-out ends the attempt.
    return timeoutTimer.isActive();
}

void PeskWebSocketConnection::openUnlessOpening(bool isLogin)
{
    // A request never abandons the attempt under way: one at a time, each ending in a
    // login or its reported time-out. A login for another account opens its own.
    if (attemptRunning() && !(isLogin && attemptAccount != settings->username)) {
        if (webSocket.state() != QAbstractSocket::UnconnectedState) {
            log(QStringLiteral("websocket: connection attempt under way, not opened again"), 3);
            return;
        }
        // The attempt failed before its time: a new socket, but the first one's time-out
        // still comes, however many requests follow.
        const int left = timeoutTimer.remainingTime();
        connectWebSocketSlot();
        timeoutTimer.start(qMax(left, 0));
        return;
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
    ++attempts;
    attemptAccount = settings->username;
    awaitingLoginAnswer = false;
    unansweredPings = 0;
    timeoutTimer.start(m_connectTimeoutMs);
}

void PeskWebSocketConnection::onConnected()
{
    qDebug() << "Websocket connected, login" << webSocket.proxy();
    sendWithoutDelay(webSocket);
    // A server that takes the login frame and never answers is as dead as one that
    // never connects: the connect time-out runs once more for the answer.
    awaitingLoginAnswer = true;
    unansweredPings = 0;
    timeoutTimer.start(m_connectTimeoutMs);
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
    if (bufferAccount != settings->username) {
        // Kept for another account: it never goes out in this one's session.
        log(QStringLiteral("websocket: message kept for another account dropped"), 1);
        messageAfterLoginBuffer.clear();
        return;
    }
    qDebug() << "send messageAfterLoginBuffer";
    // Emptied before the hand-over: should the socket be gone again, the sending
    // rules keep the message once more instead of losing it.
    const QString message = messageAfterLoginBuffer;
    messageAfterLoginBuffer.clear();
    webSocketMessageSlot(message);
}

void PeskWebSocketConnection::onTextMessageReceived(QString text)
{
    if (awaitingLoginAnswer) {
        awaitingLoginAnswer = false;
        timeoutTimer.stop();
    }
    logReceived(text);
    if (text.size() >= ParseAsideChars) {
        parseAside(text);
        return;
    }
    if (inbound.empty()) {
        emit parseJsonMessageSignal(text);
        return;
    }
    Inbound item;
    item.text = text;
    inbound.push_back(std::move(item));
}

void PeskWebSocketConnection::parseAside(const QString &text)
{
    Inbound item;
    item.ready = false;
    inbound.push_back(std::move(item));
    const Parser parser = m_parser ? m_parser : Parser(&JsonFrame::parseLast);
    parsePool.start([this, text, parser] {
        QJsonParseError error;
        const QJsonDocument document = parser(text, &error);
        const bool ok = error.error == QJsonParseError::NoError && !document.isNull();
        // A text that does not parse goes on as text: the owner logs why.
        const QString unparsed = ok ? QString() : text;
        QMetaObject::invokeMethod(
            this, [this, document, unparsed] { parsed(document, unparsed); },
            Qt::QueuedConnection);
    });
}

void PeskWebSocketConnection::parsed(const QJsonDocument &document, const QString &unparsed)
{
    // One parsing thread: results come back in the order the texts came, so this one
    // belongs to the first text still waiting for its parse.
    for (Inbound &item : inbound) {
        if (!item.ready) {
            item.ready = true;
            item.document = document;
            item.text = unparsed;
            break;
        }
    }
    deliverReady();
}

void PeskWebSocketConnection::afterHeld(std::function<void()> event)
{
    if (inbound.empty()) {
        event();
        return;
    }
    Inbound item;
    item.event = std::move(event);
    inbound.push_back(std::move(item));
}

void PeskWebSocketConnection::deliverReady()
{
    // Each taken off before it is handed on: a handler may run an event loop of its
    // own, in which the next result arrives and is delivered in turn.
    while (!inbound.empty() && inbound.front().ready) {
        const Inbound item = std::move(inbound.front());
        inbound.pop_front();
        if (item.event)
            item.event();
        else if (!item.document.isNull())
            emit parsedJsonMessageSignal(item.document);
        else
            emit parseJsonMessageSignal(item.text);
    }
}

void PeskWebSocketConnection::logReceived(const QString &text) const
{
    static const QString prefix = QStringLiteral("PeskWebSocketConnection::onTextMessageReceived");
    static const QString programKeyMark = QStringLiteral("\"program\": ");
    if (!settings->writesToLog(3))
        return; // neither line below is written: spare the parse of a large text
    if (text.contains(QLatin1String("customFtpPass"))) {
        log(prefix + QStringLiteral(" login"), 4);
        return;
    }
    if (text.contains(programKeyMark)) {
        log(prefix + QStringLiteral(": plugs.cfg received"), 3);
        return;
    }
    if (!settings->writesToLog(4))
        return;
    // What the dispatcher acts on, parsed: keys are compared decoded, so escapes in a
    // key hide no secret; text that does not parse shows only its length.
    QJsonParseError error;
    const QJsonDocument document = JsonFrame::parseLast(text, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        log(prefix + QStringLiteral(": unparsable text of %1 characters").arg(text.size()), 4);
        return;
    }
    const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    if (hasKey(root, QStringLiteral("customFtpPass"))) {
        log(prefix + QStringLiteral(" login"), 4);
        return;
    }
    log(prefix + QLatin1Char(':')
            + QString::fromUtf8(SecretFilter::filterDocument(document).toJson(QJsonDocument::Compact)),
        4);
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
    const QWebSocketProtocol::CloseCode code = webSocket.closeCode();
    if (code != QWebSocketProtocol::CloseCodeNormal)
        log(QStringLiteral("websocket closed with code %1: ").arg(int(code)) + webSocket.closeReason(), 3);
    settings->websocketIsLoggedIn = false;
    unansweredPings = 0;
    if (awaitingLoginAnswer) {
        // The attempt ended: its failure is reported below, not by a later time-out.
        awaitingLoginAnswer = false;
        timeoutTimer.stop();
    }
    if (replacingSocket)
        return;
    // The owner learns of the end after what came in before it.
    const quint64 attempt = attempts;
    afterHeld([this, attempt] { reportDisconnected(attempt); });
}

void PeskWebSocketConnection::reportDisconnected(quint64 attempt)
{
    if (settings->loggedIn) {
        settings->loggedIn = false;
        emit websocketTimeoutSignal();
        return;
    }
    qDebug() << "websocketFailedSignal";
    // A socket opened since (by a request handled meanwhile) is not this one's to close.
    if (attempt == attempts)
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
    log(awaitingLoginAnswer ? QStringLiteral("websocket timeout, login not answered")
                            : QStringLiteral("websocket timeout"),
        3);
    awaitingLoginAnswer = false;
    afterHeld([this] {
        if (!settings->loggedOut)
            emit websocketTimeoutSignal();
    });
}

void PeskWebSocketConnection::websocketPingSlot()
{
    log(QStringLiteral("ping"), 3);
    qDebug() << "websocket ping";
    const QAbstractSocket::SocketState state = webSocket.state();
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ClosingState) {
        if (unansweredPings >= MaxUnansweredPings) {
            // Silent for three ping intervals: dropped, the loss is reported by
            // websocketDisconnectedSlot() like any other.
            log(QStringLiteral("websocket: no pong to %1 pings, connection lost").arg(unansweredPings), 0);
            unansweredPings = 0;
            webSocket.abort();
            return;
        }
        ++unansweredPings;
    }
    webSocket.ping(QByteArray());
}

void PeskWebSocketConnection::onPong()
{
    unansweredPings = 0;
}
