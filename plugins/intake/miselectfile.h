/*
 * Sets the shared scene file page to its mental ray kind, with the mental ray record as project
 * data.
 */
#pragma once

#include "miprojectinfo.h"
#include "scenefilepageof.h"

// The mental ray scene file page.
class MiSelectFile : public SceneFilePageOf<MiProjectInfo>
{
    Q_OBJECT
public:
    explicit MiSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneFilePageOf<MiProjectInfo>(settings, SceneFilePage::MentalRay, parent)
    {
    }
};
