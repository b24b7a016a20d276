/*
 * Sets the shared scene file page to its KeyShot kind, with the KeyShot record as its project
 * data.
 */
#pragma once

#include "kspprojectinfo.h"
#include "scenefilepageof.h"

// The KeyShot scene file page.
class KspSelectFile : public SceneFilePageOf<KspProjectInfo>
{
    Q_OBJECT
public:
    explicit KspSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : SceneFilePageOf<KspProjectInfo>(settings, SceneFilePage::KeyShot, parent)
    {
    }
};
