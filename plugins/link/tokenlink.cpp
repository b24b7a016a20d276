/*
 * Puts the login token and client details into page links: pageHosts supplies the hosts that
 * mayCarryToken checks a link against, while build makes no such check, so its caller decides
 * first and passes withToken.
 */
#include "tokenlink.h"

#include "pesksettings.h"

#include <QUrl>

namespace {

QString encoded(const QString &value)
{
    // Percent-encoding yields plain ASCII, so fromLatin1 loses nothing; "a&b" becomes "a%26b" and
    // cannot start a new key.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QStringList TokenLink::pageHosts(const PeskSettings &settings)
{
    QStringList hosts;
    for (const QString &page : {settings.urlControlCenter, settings.urlSupportTicket, settings.urlPayments,
                                settings.urlTeamManager, settings.urlCalculator}) {
        const QString host = QUrl(page).host();
        if (!host.isEmpty() && !hosts.contains(host))
            hosts << host;
    }
    return hosts;
}

bool TokenLink::mayCarryToken(const QString &link, const QStringList &hosts)
{
    // Strict parsing makes a malformed link invalid instead of repairing it.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
           && hosts.contains(url.host());
}

QString TokenLink::build(const QString &link, const QString &token, const QString &peskId,
                         const QString &version, bool withToken)
{
    QString text = link;
    QChar separator = link.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    if (withToken) {
        text += separator + QStringLiteral("ql_token=") + encoded(token);
        // Without the token, peskId takes the first separator: "page" becomes "page?peskId=...".
        separator = QLatin1Char('&');
    }
    text += separator + QStringLiteral("peskId=") + encoded(peskId);
    text += QStringLiteral("&qpversion=") + encoded(version);
    return text;
}
