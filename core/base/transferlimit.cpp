/*
 * Reads a JSON value as an int limit: 2.9 gives 2, -0.5 gives 0, a string gives 0.
 */
#include "transferlimit.h"

#include <QtGlobal>

#include <cmath>
#include <limits>

int TransferLimit::fromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (std::isnan(number))
        return 0;
    // Held within range before the cast, since casting an out-of-range double to int is undefined:
    // 1e12 gives the int maximum.
    return static_cast<int>(qBound(double(std::numeric_limits<int>::min()), number,
                                   double(std::numeric_limits<int>::max())));
}
