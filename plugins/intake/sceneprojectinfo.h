#pragma once

#include <QString>
#include <QStringList>

// The fields that the Arnold, RenderMan, Octane and KeyShot records have in common;
// each family has a record type of its own on top.
struct SceneProjectInfo
{
    QString projectName;
    QStringList sceneFiles;
    QStringList foundFiles;
    QStringList enabledFiles;
    QString outputPath;
    bool isBinary = false;
};
