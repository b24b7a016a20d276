#pragma once

#include "ribprojectinfo.h"
#include "scenesubfilespageof.h"

// The RenderMan files and search paths page.
class RibSelectSubfiles : public SceneSubfilesPageOf<RibProjectInfo>
{
    Q_OBJECT
public:
    explicit RibSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneSubfilesPageOf<RibProjectInfo>(settings, "RibSelectSubfiles", SceneParserTool::RenderMan, QStringLiteral("rendermanpaths"), 19, parent)
    {
    }

    // Checks one scene file with the tool; its results go to the record when it passes.
    bool validateRibFile(const QString &file) { return validateFile(file); }
};
