#include "linkcreator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

LinkCreator::LinkCreator(QObject *parent)
    : QObject(parent)
{
}

bool LinkCreator::createLink(QString linkPath, QString targetPath, QString iconPath)
{
    Q_UNUSED(iconPath)
    if (linkPath.isEmpty() || targetPath.isEmpty())
        return false;
    const QFileInfo link(linkPath);
    // exists() is false for a dangling link, so ask isSymLink() as well.
    if (link.exists() || link.isSymLink())
        return false;
    QDir().mkpath(link.absolutePath());
    // symlink() refuses an existing name, so a file that appears meanwhile stays too.
    return QFile::link(targetPath, linkPath);
}

void LinkCreator::deleteAfterFinish(int status)
{
    Q_UNUSED(status)
    deleteLater();
}
