#pragma once

#include <QString>
#include <QStringList>

// What the scene probe reported of a Maxwell scene; shared by the three Maxwell pages
// of one wizard, which the dialog creates and frees.
struct MaxwellProjectInfo
{
    QStringList textures;          // "tex": bare names beside the scene or checked paths
    QStringList cameras;           // "cam"
    QStringList errors;            // "err", "extensions"
    QStringList cameraResolutions; // "camres_…", entry i belongs to camera i
    QString activeCamera;          // "activecam"
    QString rgbFile;               // "rgbfile": the output image path stored in the scene
    float samplingLevel = 0;       // "sl"
    qint32 xRes = 0;               // "xres"
    qint32 yRes = 0;               // "yres"
    QString version;               // "version", as text
    bool gpu = false;              // "gpu"
    bool success = false;          // "success"
    qint32 sequenceDigits = 0;     // frame digits of a sequence, set by the scene page

    // Ready for a new probe run: a sequence has four digits until the page says otherwise.
    void clear();
};
