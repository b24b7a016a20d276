#pragma once

#include <QString>
#include <QStringList>

// Removes the plug-in files of the maker's older desktop manager, Quilm Manager, from
// the hosts its configuration file (manager.ini) names in its "path" lines. Only files
// named on the older product's list are removed; folders stay.
class OrvexUninstaller
{
public:
    // 0, or 2 when a file found could not be removed. A missing file gives 0.
    int deleteOldPlugins(const QString &configurationFile) const;
    // The existing old plug-in folders the file names, in its order.
    QStringList findPluginFolders(const QString &configurationFile) const;
    // The old plug-in folder of one host path, or empty text.
    QString getProgramPluginFolder(const QString &hostPath) const;
    // Every file below the folder, at any depth, whose name is on the list.
    QStringList findPluginFiles(const QString &folder) const;

    // Host recognition, tried in this order on the lower-cased host path.
    static bool isC4DPath(const QString &path);
    static QString getC4DPath(const QString &path);
    static bool isMaxPath(const QString &path);
    static QString getMaxPath(const QString &path);
    static bool isMayaPath(const QString &path);
    static QString getMayaPath(const QString &path);
    static bool isXsiPath(const QString &path);
    static QString getXsiPath(const QString &path);
    static bool isLwvPath(const QString &path);
    static QString getLwvPath(const QString &path);
    static bool isModoPath(const QString &path);
    static QString getModoPath(const QString &path);
    static bool isBlenderPath(const QString &path);
    static QString getBlenderPath(const QString &path);

    // The list of old file names as the older product shipped them, comma-separated.
    static QString oldFileNames();

private:
    struct OldFolder
    {
        QString path;
        // Softimage's plug-in folder, which other makers' plug-ins share.
        bool shared = false;
    };
    QList<OldFolder> oldFolders(const QString &configurationFile) const;
    QStringList pluginFiles(const OldFolder &folder) const;
};
