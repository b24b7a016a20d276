#pragma once

#include <QObject>
#include <QString>

// Removes an installed plug-in from one target folder: the files its uninstall.ini
// lists, then that list and manager.cfg. The list lies in a host folder where others
// can write, so a line is followed only inside the target (or to the one Maya shelf
// file the copier lists), and a symbolic link is removed itself, never its target.
class PluginUninstaller : public QObject
{
    Q_OBJECT
public:
    explicit PluginUninstaller(QObject *parent = nullptr);

    // 0, or 2 when a listed file that exists could not be removed; the list then keeps
    // the lines of those files, so a later run can finish.
    int uninstallPlugin(const QString &folder);

private:
    static bool mayRemove(const QString &listedPath, const QString &folder);
};

// What the tool calls per target: a folder text without "/" (a bare key) is left alone.
int uninstallPluginFunction(const QString &folder);
