/*
 * Converts loosely typed JSON and settings values into plain C++ values, testing the stored type
 * first so that a wrong type ends in a neutral result. The functions share no state and can be
 * called in any order.
 */
#include "updatedatavalue.h"

#include <QStringList>

#include <cmath>
#include <limits>

bool UpdateDataValue::isPresent(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

QString UpdateDataValue::text(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

bool UpdateDataValue::flag(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

int UpdateDataValue::wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Fractions and out-of-range values are refused before the cast, which would be undefined for
    // the latter: 57.0 gives 57, 57.5 gives 0.
    if (std::trunc(number) != number || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(number);
}

qint64 UpdateDataValue::deadlineMs(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Held to where neither the conversion nor the seconds' multiplication overflows.
    if (std::trunc(number) != number || number < -9.2e15 || number >= 9.2e18)
        return 0;
    const qint64 whole = static_cast<qint64>(number);
    const qint64 secondsBelow = 100000000000LL; // 10^11 s lies some 1200 years ahead
    // 1700000000 is below the limit and becomes 1700000000000; 1700000000000 is above it and stays
    // as it is.
    return whole < secondsBelow ? whole * 1000 : whole;
}

int UpdateDataValue::versionNumber(const QString &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    return ok ? number : 0;
}

// QSettings splits an unquoted ini value at its commas, so "a,b" arrives as a list and comes back
// as "a, b".
QString UpdateDataValue::iniText(const QVariant &value)
{
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

bool UpdateDataValue::iniFlag(const QVariant &value)
{
    if (value.type() == QVariant::Bool)
        return value.toBool();
    const QString s = value.toString().trimmed();
    return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
}
