#pragma once

#include "traylayer.h"

#include <QRect>

// The tray layer on the desktop's system tray.
class SystemTrayLayer : public TrayLayer
{
    Q_OBJECT
public:
    explicit SystemTrayLayer(QObject *parent = nullptr);

    void setIcon(const QString &resourceName) override;
    void setVisible(bool visible) override;
    void setToolTip(const QString &text) override;
    void showMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                     int durationMs) override;
    void setContextMenu(QMenu *menu) override;
    bool isSystemTrayAvailable() const override;

    // Where the icon stands on the screen (empty when the desktop does not tell).
    QRect geometry() const;

private:
    QSystemTrayIcon *m_icon;
};
