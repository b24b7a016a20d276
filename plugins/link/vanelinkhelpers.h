#pragma once

// Small helpers that the files of VaneLink share.

#include "base/secretfilter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <cmath>
#include <limits>

namespace linkjson {

inline QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The compact text with its secrets masked, filtered as parsed: no text to parse again.
inline QString filteredJson(const QJsonDocument &document)
{
    return QString::fromUtf8(SecretFilter::filterDocument(document).toJson(QJsonDocument::Compact));
}

// A key that is missing or holds JSON null counts as absent.
inline bool isPresent(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return !value.isUndefined() && !value.isNull();
}

// QStringView::toInt, which makes a string of the digits first: the plain digits that
// the client and the server write are read where they lie, anything else as before.
inline int toInt(QStringView value)
{
    const int size = int(value.size());
    if (size == 0 || size > 9)
        return value.toInt();
    int number = 0;
    for (const QChar c : value) {
        const ushort digit = ushort(c.unicode() - '0');
        if (digit > 9)
            return value.toInt();
        number = number * 10 + digit;
    }
    return number;
}

// Values are read as text; anything but a JSON string reads as the empty text.
inline QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// A JSON number with a whole value that fits a counter; anything else is 0.
inline int wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(number);
}

// A listed number as bytes, rounded to the nearest whole; a value that does not fit
// stays at the type's limit (*saturated then true), NaN reads 0.
inline qint64 saturatedBytes(double value, bool *saturated)
{
    *saturated = false;
    if (std::isnan(value))
        return 0;
    // 2^63 as a double; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit || value < -limit) {
        *saturated = true;
        return value > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return qRound64(value);
}

// folder/name, or the empty text while the folder is not known: a file is never
// written into the working directory.
inline QString fileInFolder(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

// Recreated to tell the folder watching (ours and the host plug-ins') that the
// projects folder changed.
inline QString refreshMarkerName()
{
    return QStringLiteral("orvex_qzlm_refresh.txt");
}

} // namespace linkjson
