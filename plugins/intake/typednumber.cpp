/*
 * Tests the whole text against a pattern before converting it, so Qt's more lenient parsing never
 * decides what counts as a number.
 */
#include "typednumber.h"

#include <QRegularExpression>

bool TypedNumber::integer(const QString &text, int *value)
{
    // Nine digits reach 999999999 at most, which fits an int. \z also refuses a trailing line
    // break, which $ would let through.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,9}\\z"));
    if (!digits.match(text).hasMatch())
        return false;
    if (value)
        *value = text.toInt();
    return true;
}

bool TypedNumber::decimal(const QString &text, double *value)
{
    // "1.5" passes; "1." and ".5" do not.
    static const QRegularExpression number(QStringLiteral("\\A[0-9]{1,9}(\\.[0-9]{1,9})?\\z"));
    if (!number.match(text).hasMatch())
        return false;
    if (value)
        *value = text.toDouble();
    return true;
}

bool TypedNumber::integerIn(const QString &text, int low, int high)
{
    int value = 0;
    return integer(text, &value) && value >= low && value <= high;
}
