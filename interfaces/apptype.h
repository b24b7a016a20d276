#pragma once

#include <QMetaType>

// Host applications and renderers. The numbers travel between plug-ins and into
// debug lines and job files, so they are fixed; never renumber.
enum AppType : int {
    AppArnold = 1,
    AppBlender = 2,
    AppBlender28 = 3,
    AppBlender30 = 4,
    AppCinema4D = 5,
    AppCinema4D14 = 6,
    AppClarisse = 7,
    AppHoudini = 8,
    AppIndigo = 9,
    AppIndigoSequence = 10,
    AppKeyShot = 11,
    AppLightWave = 12,
    AppMaya = 13,
    App3dsMax = 14,
    AppMaxwell = 15,
    AppMaxwellSequence = 16,
    AppMentalRay = 17,
    AppModo = 18,
    AppOctane = 19,
    AppRedshift = 20,
    AppRenderMan = 21,
    AppRevit = 22,
    AppRhino = 23,
    AppSketchUp = 24,
    AppSoftimageXSI = 25,
    AppVRay = 26
};

constexpr int AppTypeFirst = AppArnold;
constexpr int AppTypeLast = AppVRay;

constexpr bool isValidAppType(int value)
{
    return value >= AppTypeFirst && value <= AppTypeLast;
}

Q_DECLARE_METATYPE(AppType)
