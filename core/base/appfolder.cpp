#include "appfolder.h"

#include <QCoreApplication>
#include <QDir>

QString AppFolder::path()
{
    const QString overridden = qEnvironmentVariable("QUILMPESK_APP_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    return QCoreApplication::applicationDirPath();
}

QString AppFolder::filePath(const QString &name)
{
    return path() + QLatin1Char('/') + name;
}
