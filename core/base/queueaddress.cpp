#include "queueaddress.h"

#include <QRegularExpression>
#include <QUrl>

bool QueueAddress::isValidSubdomain(const QString &label)
{
    // Anchored at the very end: a plain "$" would also match before a final line feed.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?")));
    return pattern.match(label).hasMatch();
}

QString QueueAddress::serverAddress(const QString &label, const QString &serviceDomain)
{
    if (!isValidSubdomain(label) || serviceDomain.isEmpty())
        return QString();
    QUrl url;
    url.setScheme(QStringLiteral("wss"));
    url.setAuthority(label + QLatin1Char('.') + serviceDomain, QUrl::StrictMode);
    // The service domain must not smuggle in a user name or turn the label into one.
    if (!url.isValid() || !url.userInfo().isEmpty()
        || !url.host().startsWith(label.toLower() + QLatin1Char('.')))
        return QString();
    return url.toString(QUrl::FullyEncoded);
}
