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

    // While one lives on this thread, path() keeps the folder it first found there: the
    // environment is read once per pass rather than once per log line. A change of the
    // variable shows once the outermost pass ends. Nested passes share the outer one.
    class Pass
    {
    public:
        Pass();
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
    };
};
