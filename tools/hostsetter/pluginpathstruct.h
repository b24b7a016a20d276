#pragma once

#include <QString>

// One install entry of a host: where its plug-in goes, where the plug-in's files come
// from and which plug-in version the client has for it.
struct PluginPathStruct
{
    QString application;
    QString path;
    // Empty or beginning with "/": appended to path without a separator.
    QString subfolder;
    QString sourceFolder;
    int version = -9999;

    QString targetFolder() const { return path + subfolder; }
    // Only keys of the host table have a source folder. The others (renderer items,
    // some of which hold a folder of the user's) are never installed into or removed.
    bool hasHostRow() const { return !sourceFolder.isEmpty(); }
};
