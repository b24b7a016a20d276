#pragma once

#include <QString>

// The folder of the executable, where settings.ini, the logs and plugins/ live.
// In-process tests point every copy of the core at a temporary folder through the
// environment variable QUILMPESK_APP_DIR (each plug-in links its own core, so a
// setter would reach only one copy).
class AppFolder
{
public:
    static QString path();
    // path() + "/" + name
    static QString filePath(const QString &name);
};
