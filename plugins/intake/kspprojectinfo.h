#pragma once

#include "sceneprojectinfo.h"

// Shared by the three KeyShot pages of one wizard.
struct KspProjectInfo : SceneProjectInfo
{
    QString outputName;
};
