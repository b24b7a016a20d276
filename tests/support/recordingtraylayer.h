#pragma once

#include "traylayer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QMenu;

// A tray that shows nothing and keeps what the user would see: the icon now and every
// icon set, visibility, tool tip, balloons and the context menu. clickBalloon() and
// activate() play the user.
class RecordingTrayLayer : public TrayLayer
{
    Q_OBJECT
public:
    struct Balloon
    {
        QString title;
        QString text;
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        int durationMs = 0;
    };

    explicit RecordingTrayLayer(bool available = true, QObject *parent = nullptr);

    void setIcon(const QString &resourceName) override;
    void setVisible(bool visible) override;
    void setToolTip(const QString &text) override;
    void showMessage(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon,
                     int durationMs) override;
    void setContextMenu(QMenu *menu) override;
    bool isSystemTrayAvailable() const override { return available; }

    bool available;
    QString icon;          // the icon shown now
    QStringList iconsSet;  // every setIcon, in order
    bool visible = false;
    QString toolTip;
    QList<Balloon> balloons;
    QPointer<QMenu> contextMenu;

    void clickBalloon() { emit messageClicked(); }
    void activate(QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Trigger) { emit activated(reason); }
};
