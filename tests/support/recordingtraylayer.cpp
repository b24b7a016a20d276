/*
 * Stores what the tray is told in fields a test can read: icon names and balloons pile up in call
 * order, the rest keeps the latest value.
 */
#include "recordingtraylayer.h"

#include <QMenu>

RecordingTrayLayer::RecordingTrayLayer(bool available, QObject *parent)
    : TrayLayer(parent)
    , available(available)
{
}

void RecordingTrayLayer::setIcon(const QString &resourceName)
{
    icon = resourceName;
    iconsSet << resourceName;
}

void RecordingTrayLayer::setVisible(bool visible)
{
    this->visible = visible;
}

void RecordingTrayLayer::setToolTip(const QString &text)
{
    toolTip = text;
}

void RecordingTrayLayer::showMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                                     int durationMs)
{
    balloons.append({title, text, icon, durationMs});
}

void RecordingTrayLayer::setContextMenu(QMenu *menu)
{
    // The QPointer turns null when the menu is deleted elsewhere.
    contextMenu = menu;
}
