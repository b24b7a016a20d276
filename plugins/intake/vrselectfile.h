/*
 * Ties the general scene file page to the V-Ray record by its template argument and the Vray
 * family value, adding no behaviour.
 */
#pragma once

#include "vrayprojectinfo.h"
#include "scenefilepageof.h"

// The V-Ray scene file page.
class VrSelectFile : public SceneFilePageOf<VrayProjectInfo>
{
    Q_OBJECT
public:
    explicit VrSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneFilePageOf<VrayProjectInfo>(settings, SceneFilePage::Vray, parent)
    {
    }
};
