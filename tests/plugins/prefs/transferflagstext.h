/*
 * Translates between a short text and four bool members of PeskSettings, addressed through
 * pointers to members so that one pair of functions serves uploads and downloads alike.
 */
#pragma once

// The transport flags of one direction as the preferences tests write them:
// "sftp,tls,https,expedat", the names of the flags that are set.

#include "pesksettings.h"

#include <QString>
#include <QStringList>

namespace prefstest {

struct Direction
{
    bool PeskSettings::*sftp;
    bool PeskSettings::*tls;
    bool PeskSettings::*https;
    bool PeskSettings::*expedat;
};
const Direction kUp{&PeskSettings::useSftpUp, &PeskSettings::ftpEncryptionUp, &PeskSettings::useHttpsUp,
                    &PeskSettings::useExpedatUp};
const Direction kDown{&PeskSettings::useSftpDown, &PeskSettings::ftpEncryptionDown,
                      &PeskSettings::useHttpsDown, &PeskSettings::useExpedatDown};

// Overwrites all four flags: "tls" sets ftpEncryption and clears the other three. Names must match
// exactly, without spaces, and an unknown name is ignored.
inline void setFlags(PeskSettings &s, const Direction &d, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    s.*d.sftp = parts.contains(QLatin1String("sftp"));
    s.*d.tls = parts.contains(QLatin1String("tls"));
    s.*d.https = parts.contains(QLatin1String("https"));
    s.*d.expedat = parts.contains(QLatin1String("expedat"));
}

// The order is fixed whatever order setFlags was given, so "https,sftp" reads back as
// "sftp,https". With no flag set the result is empty.
inline QString describe(const PeskSettings &s, const Direction &d)
{
    QStringList parts;
    if (s.*d.sftp)
        parts << QStringLiteral("sftp");
    if (s.*d.tls)
        parts << QStringLiteral("tls");
    if (s.*d.https)
        parts << QStringLiteral("https");
    if (s.*d.expedat)
        parts << QStringLiteral("expedat");
    return parts.join(QLatin1Char(','));
}

} // namespace prefstest
