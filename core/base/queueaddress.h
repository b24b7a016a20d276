#pragma once

#include <QString>

// The queue server's address for a sub-domain named by the server. The sub-domain
// decides which host receives the password next, so only one plain DNS label is taken.
class QueueAddress
{
public:
    // One DNS label: 1 to 63 ASCII letters, digits and hyphens, no hyphen at either end.
    static bool isValidSubdomain(const QString &label);
    // "wss://<label>.<serviceDomain>", the form PeskSettings::resetServerWss builds;
    // empty when the label is not valid or the result is no plain host address.
    static QString serverAddress(const QString &label, const QString &serviceDomain);
};
