/*
 * Judges a probed scene in two separate steps. The text of refusals is built from the record's
 * success flag, its camera names and the probe's errors, and stays empty when nothing is wrong.
 * The textures are then looked up on disk and split into found and missing; the missing ones feed
 * the message and the targets of their placeholders. Nothing here changes the record or writes a
 * file.
 */
#include "maxwellscenecheck.h"

#include "base/pathguard.h"
#include "maxwellprojectinfo.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kCameraNameCharacters =
    QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-()+ ");

} // namespace

// For "Cam", "cam", "CAM" the result is "Cam", "cam": each has a later match, while the last has
// none after it.
QStringList MaxwellSceneCheck::duplicateCameras(const QStringList &cameras)
{
    QStringList duplicates;
    for (int i = 0; i + 1 < cameras.size(); ++i) {
        const QString &camera = cameras.at(i);
        if (duplicates.contains(camera))
            continue;
        for (int j = i + 1; j < cameras.size(); ++j) {
            if (camera.compare(cameras.at(j), Qt::CaseInsensitive) == 0) {
                duplicates << camera;
                break;
            }
        }
    }
    return duplicates;
}

QStringList MaxwellSceneCheck::invalidCameras(const QStringList &cameras)
{
    QStringList invalid;
    for (const QString &camera : cameras) {
        for (const QChar c : camera) {
            // Letters beyond ASCII count as invalid too, so "Küche" is listed; the break lists a
            // name once however many such characters it has.
            if (!kCameraNameCharacters.contains(c)) {
                invalid << camera;
                break;
            }
        }
    }
    return invalid;
}

QString MaxwellSceneCheck::listText(const QStringList &entries)
{
    QString text = QStringLiteral("\r\n");
    for (int i = 0; i < entries.size() && i < 3; ++i)
        text += QStringLiteral("- ") + entries.at(i) + QStringLiteral("\r\n");
    if (entries.size() > 3)
        text += QStringLiteral("...");
    return text;
}

QString MaxwellSceneCheck::errorHeading()
{
    return QStringLiteral("The given Maxwell scene can not be imported. The following errors were detected in the scene:");
}

QString MaxwellSceneCheck::errorText(const MaxwellProjectInfo &info)
{
    QString text;
    // The flag is set only by a "success" line, so a reply that ended without one is refused even
    // if it names no error.
    if (!info.success)
        text += QStringLiteral("\n\nUnknown error during the checks of your mxs file. Please contact Quilm!");
    const QStringList duplicates = duplicateCameras(info.cameras);
    if (!duplicates.isEmpty())
        text += QStringLiteral("\n\nPlease give every camera a unique name. Duplicate camera names found:")
                + listText(duplicates);
    const QStringList invalid = invalidCameras(info.cameras);
    if (!invalid.isEmpty())
        text += QStringLiteral("\r\n\r\nRemove special chars in camera names. Cameras with invalid characters found:")
                + listText(invalid);
    if (!info.errors.isEmpty())
        text += QStringLiteral("\r\n\r\nOther errors:") + listText(info.errors);
    return text;
}

QString MaxwellSceneCheck::textureFileName(const QString &reference)
{
    QString path = reference;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and a bare name stays whole; a
    // reference ending in a slash gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

MaxwellSceneCheck::TextureCheck MaxwellSceneCheck::checkTextures(const QStringList &textures,
                                                                 const QString &sceneFolder)
{
    // Read once for all textures; the list also supplies the real spelling of a name that differs
    // in case.
    const QStringList entries = QDir(sceneFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    TextureCheck check;
    for (const QString &texture : textures) {
        const QString name = textureFileName(texture);
        QString entry;
        if (!name.isEmpty()) {
            // The exact name goes first, because a case-sensitive disk may hold both "Wood.png"
            // and "wood.png". The loop below runs only while no entry has been found.
            if (entries.contains(name))
                entry = name;
            for (int i = 0; entry.isEmpty() && i < entries.size(); ++i) {
                if (entries.at(i).compare(name, Qt::CaseInsensitive) == 0)
                    entry = entries.at(i);
            }
        }
        // A file beside the scene wins over the reported path, so a scene moved together with its
        // textures still finds them.
        if (!entry.isEmpty())
            check.found << entry;
        else if (QFileInfo(texture).isFile())
            check.found << texture;
        else
            check.missing << texture;
    }
    return check;
}

QString MaxwellSceneCheck::missingTexturesText(const QStringList &missing, const QString &sceneFolder)
{
    QString text = QStringLiteral("Cannot find textures:\r\n");
    for (const QString &texture : missing)
        text += QStringLiteral("- ") + texture + QStringLiteral("\r\n");
    text += QStringLiteral("\nPlease search the files on your computer and copy to:\n") + sceneFolder
            + QStringLiteral("\n\nPress \"Ignore\" if you want to use dummy files instead.");
    return text;
}

QString MaxwellSceneCheck::placeholderTarget(const QString &reference, const QString &folder)
{
    const QString name = textureFileName(reference);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    // Only the file name is used, so "D:\maps\wood.png" becomes "wood.png" directly in the folder.
    return PathGuard::childPath(folder, name);
}
