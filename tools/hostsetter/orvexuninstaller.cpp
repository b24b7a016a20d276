/*
 * Finds and deletes the files that an older product left in the plug-in folders of several 3D
 * programs. deleteOldPlugins() drives it: oldFolders() reads host paths from a configuration file
 * and maps each to the folder where the older plug-in lived, then pluginFiles() searches that
 * folder and its subfolders for names from a fixed list. Both steps only look; deletion happens in
 * deleteOldPlugins() alone, so the two find methods can show what would be affected. Files are
 * matched by name, not by content, which is why the list and the rule for shared folders decide
 * what may be lost.
 */
#include "orvexuninstaller.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

namespace {

// The older product's own name, which its files carry (all but the two generic ones).
const char *const kOlderProductName = "QuilmManager";

// The pieces are joined by the compiler into one string that is later split at the commas. Each
// piece except the last must therefore end in a comma, or two names would fuse into one that
// matches nothing, and no spaces may be added because the names are not trimmed. Repeats such as
// manager.cfg do no harm, since the names end up in a set.
const char *const kOldFileNames =
    // 3ds Max
    "manager.cfg,QuilmManager.ms,QuilmManagerExport.ms,QuilmManagerMenu.ms,QuilmManager.mse,"
    "QuilmManagerExport.mse,QuilmManagerProxy.vrmesh,QuilmManagerLogo.jpg,"
    // Cinema 4D
    "manager.cfg,QuilmManager.cdl,QuilmManagerExport.cdl,QuilmManager.cdl64,QuilmManagerExport.cdl64,"
    "QuilmManager.dylib,QuilmManager.res,QuilmManagerDialog.res,QuilmManagerPrefs.res,QuilmManager.str,"
    "QuilmManagerDialog.str,QuilmManagerPrefs.str,QuilmManagerSymbols.h,QuilmManagerDialog.h,"
    // Maya
    "manager.cfg,QuilmManagerMaya.py,QuilmManagerMaya.pyc,__init__.py,QuilmManager.pyc,QuilmManager_old.pyc,"
    "QuilmManager_old2.pyc,QuilmManagerExport.pyc,QuilmManagerExport_old.pyc,QuilmManagerExport_old2.pyc,"
    "QuilmManagerUpload.pyc,QuilmManagerUpload_old.pyc,QuilmManagerUpload_old2.pyc,QuilmManagerUI.pyc,"
    "QuilmManagerUI_old.pyc,QuilmManagerUI_old2.pyc,QuilmManagerSettings.pyc,QuilmManagerSettings_old.pyc,"
    "QuilmManagerSettings_old2.pyc,QuilmManagerScene.pyc,QuilmManagerScene_old.pyc,QuilmManagerScene_old2.pyc,"
    "QuilmManagerTextures.pyc,QuilmManagerTextures_old.pyc,QuilmManagerTextures_old2.pyc,"
    "QuilmManagerCamera.pyc,QuilmManagerCamera_old.pyc,QuilmManagerCamera_old2.pyc,QuilmManagerRender.pyc,"
    "QuilmManagerRender_old.pyc,QuilmManagerRender_old2.pyc,QuilmManagerJob.pyc,QuilmManagerJob_old.pyc,"
    "QuilmManagerJob_old2.pyc,QuilmManagerUtils.pyc,QuilmManagerUtils_old.pyc,QuilmManagerUtils_old2.pyc,"
    "QuilmManagerLogin.pyc,QuilmManagerLogin_old.pyc,QuilmManagerLogin_old2.pyc,QuilmManagerMenu.pyc,"
    "QuilmManagerMenu_old.pyc,QuilmManagerMenu_old2.pyc,QuilmManagerPanel.pyc,QuilmManagerPanel_old.pyc,"
    "QuilmManagerPanel_old2.pyc,"
    // Softimage XSI
    "manager.cfg,QuilmManagerXsi.js,QuilmManagerXsiMenu.js,QuilmManagerXsi.py,__init__.py,"
    // LightWave
    "manager.cfg,QuilmManager.p,QuilmManagerExport.p,QuilmManagerIcon.xpm,"
    // Modo
    "manager.cfg,QuilmManagerModo.py,__init__.py,QuilmManager.pyc,QuilmManagerExport.pyc,"
    "QuilmManagerUpload.pyc,QuilmManagerUI.pyc,QuilmManagerUtils.pyc,QuilmManagerJob.pyc,"
    // Blender
    "manager.cfg,QuilmManagerBlender.py,QuilmManagerBlender.pyc,__init__.py,QuilmManager.pyc,"
    "QuilmManagerExport.pyc,QuilmManagerUpload.pyc,QuilmManagerUI.pyc,QuilmManagerSettings.pyc,"
    "QuilmManagerScene.pyc,QuilmManagerTextures.pyc,QuilmManagerCamera.pyc,QuilmManagerRender.pyc,"
    "QuilmManagerJob.pyc,QuilmManagerUtils.pyc,QuilmManagerLogin.pyc,QuilmManagerMenu.pyc,"
    "QuilmManagerPanel.pyc";

// Minor numbers behind "2.", so the folders tried run from 2.99 down to 2.58.
const int kNewestBlender = 99;
const int kOldestBlender = 58;

QString folderOf(const QString &path)
{
    // Drops the last part of the path, the program file: C:/Apps/Maya/bin.exe gives C:/Apps/Maya.
    // The folders built from it below are relative to the program, not to the user's documents.
    return QFileInfo(path).absolutePath();
}

bool carriesProductName(const QString &name)
{
    return name.contains(QLatin1String(kOlderProductName), Qt::CaseInsensitive);
}

} // namespace

QString OrvexUninstaller::oldFileNames()
{
    return QString::fromLatin1(kOldFileNames);
}

// Like the tests for the other hosts, this searches the whole path without regard to case, so a
// parent folder's name can decide as well as the program's.
bool OrvexUninstaller::isC4DPath(const QString &path)
{
    const QString lower = path.toLower();
    return lower.contains(QLatin1String("cinema")) || lower.contains(QLatin1String("c4d"));
}

QString OrvexUninstaller::getC4DPath(const QString &path)
{
    return folderOf(path) + QStringLiteral("/Plugins/Quilm");
}

bool OrvexUninstaller::isMaxPath(const QString &path)
{
    return path.toLower().contains(QLatin1String("3ds"));
}

QString OrvexUninstaller::getMaxPath(const QString &path)
{
    return folderOf(path) + QStringLiteral("/scripts/startup/quilm");
}

bool OrvexUninstaller::isMayaPath(const QString &path)
{
    return path.toLower().contains(QLatin1String("maya"));
}

QString OrvexUninstaller::getMayaPath(const QString &path)
{
    return folderOf(path) + QStringLiteral("/scripts/Quilm");
}

bool OrvexUninstaller::isXsiPath(const QString &path)
{
    return path.toLower().contains(QLatin1String("xsi"));
}

// The host's general plug-in folder, with no subfolder of our own. For that reason oldFolders()
// marks it as shared and pluginFiles() is stricter there.
QString OrvexUninstaller::getXsiPath(const QString &path)
{
    return folderOf(path) + QStringLiteral("/Plugins");
}

bool OrvexUninstaller::isLwvPath(const QString &path)
{
    const QString lower = path.toLower();
    return lower.contains(QLatin1String("lightwav")) || lower.contains(QLatin1String("layout"));
}

QString OrvexUninstaller::getLwvPath(const QString &path)
{
    return folderOf(path) + QStringLiteral("/Plugins/Quilm");
}

bool OrvexUninstaller::isModoPath(const QString &path)
{
    return path.toLower().contains(QLatin1String("modo"));
}

QString OrvexUninstaller::getModoPath(const QString &path)
{
    return folderOf(path) + QStringLiteral("/quilm");
}

bool OrvexUninstaller::isBlenderPath(const QString &path)
{
    return path.toLower().contains(QLatin1String("blender"));
}

QString OrvexUninstaller::getBlenderPath(const QString &path)
{
    const QString folder = folderOf(path);
    // The highest version folder present wins and the search stops: with 2.79 and 2.80 side by
    // side, 2.80 is used. An existing folder is enough; whether the plug-in lies in it is tested
    // later by the caller.
    for (int minor = kNewestBlender; minor >= kOldestBlender; --minor) {
        const QString version = folder + QStringLiteral("/2.") + QString::number(minor);
        if (QFileInfo(version).isDir())
            return version + QStringLiteral("/scripts/startup/aquilm");
    }
    // Empty means no version folder was found; oldFolders() drops such a host.
    return QString();
}

QString OrvexUninstaller::getProgramPluginFolder(const QString &hostPath) const
{
    // The order of the tests matters, because a path can match several. /opt/maya/modo/modo
    // matches both Maya and Modo and is treated as Maya. A new host placed before Softimage must
    // also be added to the shared test in oldFolders().
    if (isC4DPath(hostPath))
        return getC4DPath(hostPath);
    if (isMaxPath(hostPath))
        return getMaxPath(hostPath);
    if (isMayaPath(hostPath))
        return getMayaPath(hostPath);
    if (isXsiPath(hostPath))
        return getXsiPath(hostPath);
    if (isLwvPath(hostPath))
        return getLwvPath(hostPath);
    if (isModoPath(hostPath))
        return getModoPath(hostPath);
    if (isBlenderPath(hostPath))
        return getBlenderPath(hostPath);
    return QString();
}

QList<OrvexUninstaller::OldFolder> OrvexUninstaller::oldFolders(const QString &configurationFile) const
{
    QList<OldFolder> folders;
    QFile file(configurationFile);
    // An unreadable file gives an empty list, so deleteOldPlugins() then removes nothing and
    // returns 0.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return folders;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Lines count by their beginning, so numbered keys are accepted too: "path3 =
        // C:/Maya/maya.exe" is cut behind the first equals sign and trimmed to C:/Maya/maya.exe. A
        // line without the sign is taken whole.
        if (!line.startsWith(QLatin1String("path")))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        const QString hostPath = (equals < 0 ? line : line.mid(equals + 1)).trimmed();
        OldFolder folder;
        folder.path = getProgramPluginFolder(hostPath);
        // Unknown hosts have an empty path and are dropped here, along with hosts where the older
        // plug-in's folder does not exist. The empty test must stay, because QFileInfo should not
        // be asked about a path that names nothing.
        if (folder.path.isEmpty() || !QFileInfo(folder.path).isDir())
            continue;
        // The rows before Softimage's win.
        folder.shared = isXsiPath(hostPath) && !isC4DPath(hostPath) && !isMaxPath(hostPath) && !isMayaPath(hostPath);
        folders.append(folder);
    }
    return folders;
}

QStringList OrvexUninstaller::findPluginFolders(const QString &configurationFile) const
{
    QStringList paths;
    for (const OldFolder &folder : oldFolders(configurationFile))
        paths << folder.path;
    return paths;
}

// Names are compared whole and with case. The full list applies to every folder, whichever host it
// belongs to, so a Maya name found below a Blender folder is taken as well.
QStringList OrvexUninstaller::pluginFiles(const OldFolder &folder) const
{
    const QStringList list = oldFileNames().split(QLatin1Char(','));
    const QSet<QString> names(list.cbegin(), list.cend());
    const QDir base(folder.path);
    QStringList found;
    // Hidden entries and folders behind links are not walked into; a link is taken as
    // the entry it is, and a folder bearing a listed name is found as well, since it is
    // in the place of one of the older product's files.
    QDirIterator it(folder.path, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The matches are gathered in a list and deleted by the caller afterwards, so the folder does
    // not change while it is being walked.
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (!names.contains(name))
            continue;
        // Other makers' plug-ins share Softimage's folder: there the generic names count
        // only inside a folder of the older product.
        if (folder.shared && !carriesProductName(name)
            && !carriesProductName(QFileInfo(base.relativeFilePath(path)).path()))
            continue;
        // In a shared folder the path is judged relative to that folder, so names above it have no
        // say. QuilmManager/__init__.py is taken because of its parent, Other/__init__.py is not,
        // and an __init__.py directly in the folder has "." as its parent and stays.
        found << path;
    }
    return found;
}

QStringList OrvexUninstaller::findPluginFiles(const QString &folder) const
{
    // The folder is searched with the default settings of OldFolder; no host path is known here
    // from which sharing could be worked out.
    OldFolder whole;
    whole.path = folder;
    return pluginFiles(whole);
}

int OrvexUninstaller::deleteOldPlugins(const QString &configurationFile) const
{
    int result = 0;
    for (const OldFolder &folder : oldFolders(configurationFile)) {
        // Each folder is searched only after the one before it has been dealt with. If two lines
        // lead to the same folder, the second search no longer finds what the first removed, so
        // this causes no false failure.
        for (const QString &path : pluginFiles(folder)) {
            // For a link this removes the link itself, not what it points to. A failure is logged
            // and remembered as 2, and the remaining files are still tried. Emptied folders are
            // left in place.
            if (!QFile::remove(path)) {
                qDebug() << "could not remove old plug-in file" << path;
                result = 2;
            }
        }
    }
    return result;
}
