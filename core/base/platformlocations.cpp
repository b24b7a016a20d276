/*
 * Maps a folder kind and a platform to a path by joining strings alone: the disk is not asked, so
 * a returned folder may not exist. The one-argument form fills in the running platform and home
 * folder and leaves the choice to the other.
 */
#include "platformlocations.h"

#include <QDir>

QString PlatformLocations::path(Kind kind)
{
    return path(kind, Platform::os(), QDir::homePath());
}

QString PlatformLocations::path(Kind kind, Platform::Os os, const QString &home)
{
    // Cleaned before anything is joined on: a home of "/home/x/" gives "/home/x/Documents",
    // without a double slash.
    const QString h = QDir::cleanPath(home);
    switch (kind) {
    case Home:
        return h;
    case Documents:
        return h + QStringLiteral("/Documents");
    case GenericData:
    case Runtime:
        // One folder for both on macOS; $XDG_RUNTIME_DIR holds no application data.
        if (os == Platform::Os::MacOs)
            return h + QStringLiteral("/Library/Application Support");
        // Runtime is the home folder itself here, while GenericData lies below it.
        if (os == Platform::Os::Windows)
            return kind == Runtime ? h : h + QStringLiteral("/AppData/Local");
        return h + QStringLiteral("/.local/share");
    case Configuration:
        if (os == Platform::Os::MacOs)
            return h + QStringLiteral("/Library/Preferences");
        if (os == Platform::Os::Windows)
            return h + QStringLiteral("/AppData/Local");
        return h + QStringLiteral("/.config");
    case Applications:
        if (os == Platform::Os::MacOs)
            return QStringLiteral("/Applications");
        if (os == Platform::Os::Windows)
            return h + QStringLiteral("/AppData/Roaming/Microsoft/Windows/Start Menu/Programs");
        return h + QStringLiteral("/.local/share/applications");
    }
    return h;
}
