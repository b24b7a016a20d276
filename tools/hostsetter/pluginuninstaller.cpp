/*
 * Undoes an installation by walking the uninstall.ini that PluginInstaller::copyFolder wrote and
 * removing the listed files that pass mayRemove. Files that resist removal are written back as the
 * new list; otherwise the list itself goes. manager.cfg is removed in either case, and folders
 * stay.
 */
#include "pluginuninstaller.h"

#include "plugininstaller.h"
#include "base/statusfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

PluginUninstaller::PluginUninstaller(QObject *parent)
    : QObject(parent)
{
}

bool PluginUninstaller::mayRemove(const QString &listedPath, const QString &folder)
{
    // The shelf file lies outside the target, so the folder test below would refuse it.
    if (listedPath == PluginInstaller::mayaShelfPath(folder))
        return true;
    // The real folder of the listed file, so that neither ".." nor a linked folder
    // leads out of the target. The file itself may be a link: it is removed, not followed.
    const QString target = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(listedPath).absolutePath()).canonicalFilePath();
    if (target.isEmpty() || parent.isEmpty())
        return false;
    // The added "/" keeps "/h/quilm2" from counting as inside "/h/quilm". A root folder already
    // ends in one.
    return parent == target || parent.startsWith(target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/'));
}

int PluginUninstaller::uninstallPlugin(const QString &folder)
{
    qDebug() << "begin uninstall";
    const QString listPath = folder + QStringLiteral("/uninstall.ini");
    QFile list(listPath);
    const bool opened = list.open(QIODevice::ReadOnly | QIODevice::Text);
    if (!opened)
        qDebug() << "cannot open " + listPath + " for reading, ignore";
    qDebug() << listPath;

    int result = 0;
    QStringList remaining;
    if (opened) {
        QTextStream in(&list);
        in.setCodec("UTF-8");
        while (!in.atEnd()) {
            const QString line = in.readLine();
            const QFileInfo file(line);
            // exists() follows links and is false for a dangling one, so isSymLink() keeps such a
            // link in play.
            if (line.isEmpty() || (!file.exists() && !file.isSymLink()))
                continue;
            // A refused line neither changes the result nor enters the remaining lines.
            if (!mayRemove(line, folder)) {
                qDebug() << "not part of the plug-in, left alone:" << line;
                continue;
            }
            if (!QFile::remove(line)) {
                qDebug() << "could not delete" << line;
                remaining << line;
                result = 2;
            }
        }
        // Closed before the list is removed or replaced, since Windows refuses that for an open
        // file.
        list.close();
    }

    // Also taken when the list did not open; a failed removal is only logged and leaves the result
    // at 0.
    if (remaining.isEmpty()) {
        if (!QFile::remove(listPath))
            qDebug() << "could not delete" << listPath;
    } else if (!StatusFile::write(listPath, (remaining.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8())) {
        qDebug() << "could not rewrite" << listPath;
    }
    const QString configPath = folder + QStringLiteral("/manager.cfg");
    if (!QFile::remove(configPath))
        qDebug() << "could not delete" << configPath;
    return result;
}

int uninstallPluginFunction(const QString &folder)
{
    if (!folder.contains(QLatin1Char('/'))) {
        qDebug() << "nothing to uninstall for" << folder;
        return 0;
    }
    PluginUninstaller uninstaller;
    const int result = uninstaller.uninstallPlugin(folder);
    qDebug() << "uninstallPlugin" << result;
    return result;
}
