#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Shared by the three mental ray pages of one wizard.
struct MiProjectInfo
{
    QString projectName;
    QStringList sceneFiles;
    QStringList foundFiles;
    QStringList enabledFiles;
    QList<int> frameCounts;
    QString minVersion;
    QString outputPath;
    bool isBinary = false;
};
