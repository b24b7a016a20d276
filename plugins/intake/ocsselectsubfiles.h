#pragma once

#include "ocsprojectinfo.h"
#include "scenesubfilespageof.h"

// The Octane files and search paths page.
class OcsSelectSubfiles : public SceneSubfilesPageOf<OcsProjectInfo>
{
    Q_OBJECT
public:
    explicit OcsSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneSubfilesPageOf<OcsProjectInfo>(settings, "OcsSelectSubfiles", SceneParserTool::Octane, QStringLiteral("octanepaths"), 22, parent)
    {
    }

    // Checks one scene file with the tool; its results go to the record when it passes.
    bool validateOcsFile(const QString &file) { return validateFile(file); }
};
