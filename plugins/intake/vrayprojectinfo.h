#pragma once

#include <QString>
#include <QStringList>

// Shared by the two V-Ray pages of one wizard.
struct VrayProjectInfo
{
    QString projectName;
    QStringList sceneFiles;
    QStringList foundFiles;
    QStringList enabledFiles;
};
