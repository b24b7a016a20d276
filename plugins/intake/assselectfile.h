#pragma once

#include "assprojectinfo.h"
#include "scenefilepageof.h"

// The Arnold scene file page.
class AssSelectFile : public SceneFilePageOf<AssProjectInfo>
{
    Q_OBJECT
public:
    explicit AssSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneFilePageOf<AssProjectInfo>(settings, SceneFilePage::Arnold, parent)
    {
    }
};
