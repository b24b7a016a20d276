/*
 * Ties the shared scene file page to Octane's record type and the Octane row of its table.
 */
#pragma once

#include "ocsprojectinfo.h"
#include "scenefilepageof.h"

// The Octane scene file page.
class OcsSelectFile : public SceneFilePageOf<OcsProjectInfo>
{
    Q_OBJECT
public:
    explicit OcsSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneFilePageOf<OcsProjectInfo>(settings, SceneFilePage::Octane, parent)
    {
    }
};
