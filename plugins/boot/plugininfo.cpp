/*
 * Fills a plain record: the constructor passes its arguments to set(), which overwrites all four
 * fields and checks nothing.
 */
#include "plugininfo.h"

PluginInfo::PluginInfo(QString name, int currentVersion, QString folder, QString archiveName)
{
    set(name, currentVersion, folder, archiveName);
}

void PluginInfo::set(QString name, int currentVersion, QString folder, QString archiveName)
{
    this->name = name;
    this->currentVersion = currentVersion;
    this->folder = folder;
    this->archiveName = archiveName;
}
