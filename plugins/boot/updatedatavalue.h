#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

// How the auto-updater reads single values of the update data and of the "Debug/"
// keys in settings.ini. Nothing here fails: what does not convert gives the empty
// text, false or 0.
class UpdateDataValue
{
public:
    // The member exists and is not JSON null.
    static bool isPresent(const QJsonValue &value);
    // A JSON string, else empty.
    static QString text(const QJsonValue &value);
    // JSON true only.
    static bool flag(const QJsonValue &value);
    // A JSON number that is a whole number within the int range, else 0.
    static int wholeNumber(const QJsonValue &value);
    // The installer deadline in milliseconds since the epoch: a whole number below 10^11
    // is taken as seconds, a larger one as milliseconds; anything else gives 0.
    static qint64 deadlineMs(const QJsonValue &value);
    // A build number sent as decimal text (sign, leading zeros and blanks allowed); 0
    // when it is no 32-bit decimal number.
    static int versionNumber(const QString &text);

    // A value read from settings.ini: text (an unquoted list joined again) and switch
    // ("true" in any case or "1").
    static QString iniText(const QVariant &value);
    static bool iniFlag(const QVariant &value);
};
