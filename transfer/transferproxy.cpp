/*
 * Names the FTP gateway methods, tells which of them are spoken, and compares two proxies field by
 * field.
 */
#include "transferproxy.h"

QString TransferProxy::ftpMethodName(int method)
{
    static const char *const names[] = {"General", "SITE site", "USER user @ site",
                                        "USER with login", "USER/PASS/ACCT", "OPEN site"};
    // The table holds six names, so 5 is the last valid index.
    if (method < 0 || method > 5)
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[method]);
}

bool TransferProxy::ftpMethodSpoken(int method)
{
    return method == 0 || method == 2 || method == 4;
}

bool operator==(const TransferProxy &a, const TransferProxy &b)
{
    return a.kind == b.kind && a.ftpMethod == b.ftpMethod && a.host == b.host
           && a.port == b.port && a.user == b.user && a.password == b.password;
}
