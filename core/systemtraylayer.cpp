/*
 * Carries out the TrayLayer interface by forwarding to one QSystemTrayIcon, and passes the icon's
 * clicks back out as the layer's own signals.
 */
#include "systemtraylayer.h"

#include <QIcon>

SystemTrayLayer::SystemTrayLayer(QObject *parent)
    : TrayLayer(parent)
    , m_icon(new QSystemTrayIcon(this))
{
    // Signal to signal: listeners connect to the layer and never need the Qt icon.
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayLayer::activated);
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayLayer::messageClicked);
}

void SystemTrayLayer::setIcon(const QString &resourceName)
{
    m_icon->setIcon(QIcon(resourceName));
}

void SystemTrayLayer::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

void SystemTrayLayer::setToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void SystemTrayLayer::showMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                                  int durationMs)
{
    m_icon->showMessage(title, text, icon, durationMs);
}

void SystemTrayLayer::setContextMenu(QMenu *menu)
{
    // The Qt icon does not take ownership of the menu, so the caller must keep it alive while it
    // is set.
    m_icon->setContextMenu(menu);
}

bool SystemTrayLayer::isSystemTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QRect SystemTrayLayer::geometry() const
{
    return m_icon->geometry();
}
