#pragma once

#include "kspprojectinfo.h"
#include "sceneselectsettings.h"

// The KeyShot settings page (25), last of its import: job name, output name and
// download path.
class KspSelectSettings : public RecordSelectSettings<KspProjectInfo>
{
    Q_OBJECT
public:
    explicit KspSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : RecordSelectSettings(settings, SceneParserTool::KeyShot, parent)
    {
    }
};
