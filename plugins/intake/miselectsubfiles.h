#pragma once

#include "miprojectinfo.h"
#include "scenesubfilespageof.h"

// The mental ray files and search-paths page (10): the scene files to send, the search
// folders ("mentalraypaths"), and on Next the tool's check of every enabled file with
// the rule that several files hold one render statement each.
class MiSelectSubfiles : public SceneSubfilesPageOf<MiProjectInfo>
{
    Q_OBJECT
public:
    explicit MiSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneSubfilesPageOf<MiProjectInfo>(settings, "MiSelectSubfiles", SceneParserTool::MentalRay,
                                             QStringLiteral("mentalraypaths"), 11, parent)
    {
    }

    // The tool's check of one scene file; its results go into the record when it passes.
    bool validateMiFile(const QString &file) { return validateFile(file); }

protected:
    bool passAccepted() override;
};
