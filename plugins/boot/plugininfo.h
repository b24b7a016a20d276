#pragma once

#include <QString>

// One host plug-in row of the update list builder, read afresh for every update data.
class PluginInfo
{
public:
    PluginInfo(QString name, int currentVersion, QString folder, QString archiveName);

    void set(QString name, int currentVersion, QString folder, QString archiveName);

    QString name;           // its key in "path2"
    int currentVersion = 0; // the installed version when the record was built
    QString folder;         // its folder in the plug-in folder
    QString archiveName;    // set where the archive is not <folder>.zip
};
