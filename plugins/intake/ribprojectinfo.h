#pragma once

#include "sceneprojectinfo.h"

// Shared by the three RenderMan pages of one wizard.
struct RibProjectInfo : SceneProjectInfo
{
};
