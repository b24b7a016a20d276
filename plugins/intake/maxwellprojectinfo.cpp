/*
 * Resets the record, so that a key missing from the next reply cannot keep an earlier scene's
 * value.
 */
#include "maxwellprojectinfo.h"

void MaxwellProjectInfo::clear()
{
    textures.clear();
    cameras.clear();
    errors.clear();
    cameraResolutions.clear();
    activeCamera.clear();
    rgbFile.clear();
    version.clear();
    samplingLevel = 0;
    xRes = 0;
    yRes = 0;
    gpu = false;
    success = false;
    sequenceDigits = 4;
}
