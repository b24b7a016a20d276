#pragma once

#include "assprojectinfo.h"
#include "sceneselectsettings.h"

// The Arnold settings page (16), last of its import: job name and download path; an
// ASCII scene is sent only after a question.
class AssSelectSettings : public RecordSelectSettings<AssProjectInfo>
{
    Q_OBJECT
public:
    explicit AssSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : RecordSelectSettings(settings, SceneParserTool::Arnold, parent)
    {
    }
};
