/*
 * Fixes small icons at 32 pixels; other metrics come from the base style.
 */
#include "mystylebig.h"

int MyStyleBig::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == QStyle::PM_SmallIconSize)
        return 32;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
