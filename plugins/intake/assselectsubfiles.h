#pragma once

#include "assprojectinfo.h"
#include "scenesubfilespageof.h"

// The Arnold files and search paths page.
class AssSelectSubfiles : public SceneSubfilesPageOf<AssProjectInfo>
{
    Q_OBJECT
public:
    explicit AssSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneSubfilesPageOf<AssProjectInfo>(settings, "AssSelectSubfiles", SceneParserTool::Arnold, QStringLiteral("arnoldpaths"), 16, parent)
    {
    }

    // Checks one scene file with the tool; its results go to the record when it passes.
    bool validateAssFile(const QString &file) { return validateFile(file); }
};
