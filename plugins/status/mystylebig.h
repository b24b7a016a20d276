#pragma once

#include <QProxyStyle>

// The application style with 32-pixel small icons, for the job entries' state icons.
class MyStyleBig : public QProxyStyle
{
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};
