/*
 * Builds the addresses for libcurl from a server's settings and a remote path. prefix() checks the
 * host and yields scheme, host and port; root() and file() append the percent-encoded folder or
 * path to that. An empty result means failure, with the reason in *error when the caller passed
 * one.
 */
#include "remoteurl.h"

#include <QHostAddress>
#include <QStringList>
#include <QUrl>

namespace {

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QByteArray RemoteUrl::prefix(const TransferServer &server, QString *error)
{
    QString host = server.host.trimmed();
    if (host.isEmpty()) {
        setError(error, QStringLiteral("no server name"));
        return {};
    }
    // These would end the host part or change how the address is split: in "user@host" the text
    // before the @ would be read as a login.
    static const QString forbidden = QStringLiteral("/\\@?#% ");
    for (const QChar c : host) {
        if (forbidden.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f) {
            setError(error, QStringLiteral("unusable server name"));
            return {};
        }
    }
    QByteArray hostPart;
    if (host.contains(QLatin1Char(':'))) {
        // Only an IPv6 address has colons; it goes in brackets.
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        // The brackets are off by now, so "[::1]" and "::1" both come out as "[::1]"; "host:21" is
        // refused, as the port is a separate setting.
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol) {
            setError(error, QStringLiteral("unusable server name"));
            return {};
        }
        hostPart = '[' + host.toLatin1() + ']';
    } else {
        // An international name becomes its ASCII form, "bücher.example" giving
        // "xn--bcher-kva.example"; one that cannot be converted comes back empty.
        hostPart = QUrl::toAce(host);
        if (hostPart.isEmpty() || host.contains(QLatin1Char('[')) || host.contains(QLatin1Char(']'))) {
            setError(error, QStringLiteral("unusable server name"));
            return {};
        }
    }
    const char *scheme = server.protocol == TransferProtocol::Sftp    ? "sftp://"
                         : server.protocol == TransferProtocol::Https ? "https://"
                                                                      : "ftp://";
    return scheme + hostPart + ':' + QByteArray::number(server.effectivePort()) + '/';
}

QByteArray RemoteUrl::root(const TransferServer &server, QString *error)
{
    QByteArray url = prefix(server, error);
    if (!url.isEmpty() && server.protocol == TransferProtocol::Sftp)
        url += "~/";
    if (!url.isEmpty() && server.protocol == TransferProtocol::Https) {
        if (hasControlCharacter(server.basePath)) {
            setError(error, QStringLiteral("control character in the server's folder"));
            return {};
        }
        // Empty parts are skipped, so "/a//b c/" and "a/b c" both add "a/b%20c/". The closing
        // slash lets file() append a name directly.
        for (const QString &segment : server.basePath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
            url += QUrl::toPercentEncoding(segment) + '/';
    }
    return url;
}

QByteArray RemoteUrl::file(const TransferServer &server, const QString &remotePath,
                           QString *error)
{
    if (remotePath.isEmpty() || remotePath.endsWith(QLatin1Char('/'))) {
        setError(error, QStringLiteral("no remote file name"));
        return {};
    }
    if (hasControlCharacter(remotePath)) {
        setError(error, QStringLiteral("control character in the remote path"));
        return {};
    }
    const bool absolute = remotePath.startsWith(QLatin1Char('/'));
    // HTTPS: below the server's folder unless absolute.
    QByteArray url = server.protocol == TransferProtocol::Https && !absolute ? root(server, error)
                                                                            : prefix(server, error);
    if (url.isEmpty())
        return {};
    // libcurl takes an SFTP path from the server's root unless it starts with "/~/".
    if (server.protocol == TransferProtocol::Sftp && !absolute)
        url += "~/";
    else if (server.protocol == TransferProtocol::Ftp && absolute)
        url += "%2F"; // FTP addresses are relative to the login folder unless they say so
    const QStringList segments = remotePath.split(QLatin1Char('/'));
    QByteArrayList encoded;
    // An absolute path splits into an empty first segment, skipped because the prefix already ends
    // in a slash: FTP "/pub/a b" ends as "/%2Fpub/a%20b". Encoding each segment alone keeps the
    // slashes between them as separators.
    for (int i = absolute ? 1 : 0; i < segments.size(); ++i)
        encoded << QUrl::toPercentEncoding(segments.at(i));
    return url + encoded.join('/');
}
