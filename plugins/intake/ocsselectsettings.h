#pragma once

#include "ocsprojectinfo.h"
#include "sceneselectsettings.h"

// The Octane settings page (22), last of its import: job name and download path; the
// job renders on GPUs.
class OcsSelectSettings : public RecordSelectSettings<OcsProjectInfo>
{
    Q_OBJECT
public:
    explicit OcsSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : RecordSelectSettings(settings, SceneParserTool::Octane, parent)
    {
    }
};
