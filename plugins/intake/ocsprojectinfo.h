#pragma once

#include "sceneprojectinfo.h"

// Shared by the three Octane pages of one wizard.
struct OcsProjectInfo : SceneProjectInfo
{
};
