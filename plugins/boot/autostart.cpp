/*
 * Turns the start at login on or off by creating or deleting one file in the platform's login item
 * folder, and does nothing where that folder is empty.
 */
#include "autostart.h"

#include "base/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

void autostart(bool enable)
{
    const QString folder = Platform::loginItemFolder();
    if (folder.isEmpty())
        return;
    const QString path = folder + QLatin1Char('/') + Platform::loginItemFileName();
    if (!enable) {
        if (QFile::exists(path))
            QFile::remove(path);
        return;
    }
    QDir().mkpath(folder);
    // With a link in this place, the link goes and its target stays unwritten.
    if (QFile::exists(path))
        QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(Platform::loginItemContent(QCoreApplication::applicationFilePath(),
                                          QCoreApplication::applicationDirPath()));
    file.close();
}
