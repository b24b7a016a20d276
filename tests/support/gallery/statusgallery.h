#pragma once

#include "settingsfixture.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QWidget;
class VaneStatus;

// Builds the real status menu on a fixture store with a few jobs, opens each view in
// turn and saves the whole screen under <folder>/<view>.png. Meant for a display with
// a system tray (Xvfb and trayer); without one the menu lives in its menu-bar window.
class StatusGallery
{
public:
    explicit StatusGallery(const QString &folder);
    ~StatusGallery();

    // 0 when every view was saved.
    int run();

private:
    struct View
    {
        QString name;
        std::function<void()> open;
    };

    VaneStatus *makeStatus(bool oldMenu, bool trayMenu);
    void dropStatus();
    void addJobs();
    void addTransfers();
    void showLogin(bool german);
    void showCentred(QWidget *window, const QPoint &at);
    void popUpMainMenu();
    void openSubmenu(QMenu *parent, QMenu *submenu);
    void closePopups();
    void settle(int ms);
    bool shoot(const QString &name);

    QString m_folder;
    SettingsFixture m_fixture;
    VaneStatus *m_status = nullptr;
    QList<View> m_views;
    QStringList m_failed;
};
