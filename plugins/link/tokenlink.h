#pragma once

#include <QString>
#include <QStringList>

class PeskSettings;

// Portal pages opened already logged in: the page address with the login token, the
// installation id and the client version appended as query keys.
class TokenLink
{
public:
    // The hosts of the configured portal and web-site pages (lower case, no duplicates).
    static QStringList pageHosts(const PeskSettings &settings);

    // Only an https page on one of those hosts may receive the login token.
    static bool mayCarryToken(const QString &link, const QStringList &hosts);

    // The link + "?ql_token=" (or "&ql_token=" when the link holds a "?") + token,
    // "&peskId=" + id, "&qpversion=" + version. The keys go behind whatever the link
    // ends with (a fragment included: the portal routes some pages by their fragment);
    // the values are percent-encoded. With `withToken` false the token key is left out.
    static QString build(const QString &link, const QString &token, const QString &peskId,
                         const QString &version, bool withToken = true);
};
