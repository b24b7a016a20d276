/*
 * Ties the shared scene file page to RenderMan's record type and the RenderMan row of its table.
 */
#pragma once

#include "ribprojectinfo.h"
#include "scenefilepageof.h"

// The RenderMan scene file page.
class RibSelectFile : public SceneFilePageOf<RibProjectInfo>
{
    Q_OBJECT
public:
    explicit RibSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneFilePageOf<RibProjectInfo>(settings, SceneFilePage::RenderMan, parent)
    {
    }
};
