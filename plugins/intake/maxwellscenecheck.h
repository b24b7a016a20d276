#pragma once

#include <QString>
#include <QStringList>

struct MaxwellProjectInfo;

// What decides whether a probed Maxwell scene can be imported: camera names that the
// farm cannot tell apart or cannot take, the probe's own errors, and textures that
// are not where the scene says. Widget-free; the scene page shows the results.
class MaxwellSceneCheck
{
public:
    struct TextureCheck
    {
        QStringList found;   // bare names beside the scene, or paths that exist
        QStringList missing; // as reported
    };

    // Cameras that equal, ignoring case, a later one; each name once (compared exactly).
    static QStringList duplicateCameras(const QStringList &cameras);
    // Cameras with a character outside "a-zA-Z0-9._-()+ ".
    static QStringList invalidCameras(const QStringList &cameras);
    // "\r\n", then "- <entry>\r\n" for the first three entries, then "..." for more.
    static QString listText(const QStringList &entries);
    // The findings of the probe that refuse the scene, in the box's order; empty when
    // there are none.
    static QString errorText(const MaxwellProjectInfo &info);
    static QString errorHeading();

    // The file name a texture reference stands for: after its last "/" or "\".
    static QString textureFileName(const QString &reference);
    // A texture is found by name in the scene's folder (exactly, else ignoring case;
    // listed under the entry's real name), else at its path as reported.
    static TextureCheck checkTextures(const QStringList &textures, const QString &sceneFolder);
    // The box text for missing textures.
    static QString missingTexturesText(const QStringList &missing, const QString &sceneFolder);

    // Where the placeholder of a missing texture goes: its file name in the folder;
    // empty for a name that is empty, "." or "..", or would leave the folder.
    static QString placeholderTarget(const QString &reference, const QString &folder);
};
