#pragma once

#include "miprojectinfo.h"
#include "sceneselectsettings.h"

// The mental ray settings page (11), last of its import: job name, the version
// (preselected from the scene's minimum) and download path; an ASCII scene is sent
// only after a question.
class MiSelectSettings : public RecordSelectSettings<MiProjectInfo>
{
    Q_OBJECT
public:
    explicit MiSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : RecordSelectSettings(settings, SceneParserTool::MentalRay, parent)
    {
    }
};
