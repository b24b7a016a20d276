#pragma once

#include "apptype.h"

#include <QString>

class PeskSettings;

// The application keys of the host list: which plug-in an entry
// "(" + key + ") " + path is for. The installer tool, the update check and the tray
// menu read these keys from the "pluginpaths" array.
class HostApplications
{
public:
    // The key of an application type ("3dsmax", "vray" …); empty for a type without one.
    static QString key(AppType type);
    // "(" + key + ") "
    static QString label(const QString &key);
    // "(" + key + ") " + path
    static QString entry(const QString &key, const QString &path);
    // Splits an entry at its label. A text that starts with no known label gives an
    // empty key and the whole text as path; "() x", the form such an entry is read
    // back in, gives an empty key and "x", so it keeps its text over any number of
    // saves.
    static void split(const QString &entry, QString *key, QString *path);

    // An entry for a downloaded renderer plug-in, not for a host application folder.
    static bool isRendererEntry(const QString &entry);

    // The renderer's path value in the store ("PathOptions/arnoldPath" …); null for
    // host applications and Redshift.
    static QString *rendererPath(PeskSettings *settings, AppType type);
    // What removing an entry clears in the store: the path and installed version of
    // Maxwell, V-Ray, mental ray, KeyShot and Octane, the path of Indigo. False for
    // every other entry.
    static bool clearRemovedRenderer(PeskSettings *settings, const QString &entry);
};
