#pragma once

#include "pluginpathstruct.h"

#include <QList>
#include <QString>

// The install entries of one host of settings.ini's "pluginpaths" array: six for
// 3ds Max (one per language), one for every other key. Never empty; a key without a
// row in the host table gives one entry with the defaults.
QList<PluginPathStruct> getPluginInfoList(const QString &application, const QString &path);

// <application folder>/plugins/, with the trailing separator.
QString hostPluginsFolder();
