#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;

// What the status menu needs of the system tray: one icon with its tool tip, balloon
// and context menu. The real layer sits on QSystemTrayIcon; tests put in a recording one.
class TrayLayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayLayer() override = default;

    // A resource name such as "://quilmpeskicon_weiss.png".
    virtual void setIcon(const QString &resourceName) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void showMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                             int durationMs) = 0;
    // Not owned.
    virtual void setContextMenu(QMenu *menu) = 0;
    // Whether the desktop offers a tray at all.
    virtual bool isSystemTrayAvailable() const = 0;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
};
