#pragma once

#include "sceneprojectinfo.h"

// Shared by the three Arnold pages of one wizard.
struct AssProjectInfo : SceneProjectInfo
{
};
