#pragma once

#include "ribprojectinfo.h"
#include "sceneselectsettings.h"

// The RenderMan settings page (19), last of its import: job name and download path.
class RibSelectSettings : public RecordSelectSettings<RibProjectInfo>
{
    Q_OBJECT
public:
    explicit RibSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : RecordSelectSettings(settings, SceneParserTool::RenderMan, parent)
    {
    }
};
