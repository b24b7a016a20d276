/*
 * Translates between application types, their text keys and list entries of the form "(key) path",
 * and links renderers to the settings that hold their path and version. One constant table drives
 * it all, searched from the top by type or by the label an entry starts with. Its pointers to
 * members name a settings field without an instance, so the caller passes the PeskSettings to read
 * or clear.
 */
#include "hostapplications.h"

#include "pesksettings.h"

namespace {

struct Row
{
    const char *key;
    AppType type;
    bool renderer;
    QString PeskSettings::*path;   // the renderer's path value, if it has one
    // True only in rows that have a path: clearRemovedRenderer() follows the path pointer without
    // testing it.
    bool clearedOnRemoval;
    int PeskSettings::*version;    // cleared with the path on removal
};

const Row kRows[] = {
    {"3dsmax", App3dsMax, false, nullptr, false, nullptr},
    {"maya", AppMaya, false, nullptr, false, nullptr},
    {"xsi", AppSoftimageXSI, false, nullptr, false, nullptr},
    {"c4d", AppCinema4D, false, nullptr, false, nullptr},
    {"c4d14", AppCinema4D14, false, nullptr, false, nullptr},
    {"blender", AppBlender, false, nullptr, false, nullptr},
    {"blender28", AppBlender28, false, nullptr, false, nullptr},
    {"blender30", AppBlender30, false, nullptr, false, nullptr},
    {"lightwave", AppLightWave, false, nullptr, false, nullptr},
    {"modo", AppModo, false, nullptr, false, nullptr},
    {"rhino", AppRhino, false, nullptr, false, nullptr},
    {"revit", AppRevit, false, nullptr, false, nullptr},
    {"houdini", AppHoudini, false, nullptr, false, nullptr},
    {"sketchup", AppSketchUp, false, nullptr, false, nullptr},
    {"clarisse", AppClarisse, false, nullptr, false, nullptr},
    {"maxwell", AppMaxwell, true, &PeskSettings::maxwellPath, true, &PeskSettings::versionMaxwell},
    {"indigo", AppIndigo, true, &PeskSettings::indigoPath, true, nullptr},
    {"mentalray", AppMentalRay, true, &PeskSettings::mentalrayPath, true, &PeskSettings::versionMentalray},
    {"vray", AppVRay, true, &PeskSettings::vrayPath, true, &PeskSettings::versionVray},
    {"arnold", AppArnold, true, &PeskSettings::arnoldPath, false, nullptr},
    {"octane", AppOctane, true, &PeskSettings::octanePath, true, &PeskSettings::versionOctane},
    {"keyshot", AppKeyShot, true, &PeskSettings::keyshotPath, true, &PeskSettings::versionKeyshot},
    {"renderman", AppRenderMan, true, &PeskSettings::rendermanPath, false, nullptr},
    {"redshift", AppRedshift, true, nullptr, false, nullptr},
};

const Row *rowOf(AppType type)
{
    for (const Row &row : kRows) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

// The row whose label the entry starts with.
const Row *rowOfEntry(const QString &entry)
{
    for (const Row &row : kRows) {
        // The closing bracket in the label keeps similar keys apart: "(c4d14) /x" does not start
        // with "(c4d) ".
        if (entry.startsWith(HostApplications::label(QLatin1String(row.key))))
            return &row;
    }
    return nullptr;
}

} // namespace

QString HostApplications::key(AppType type)
{
    const Row *row = rowOf(type);
    return row ? QString::fromLatin1(row->key) : QString();
}

QString HostApplications::label(const QString &key)
{
    return QLatin1Char('(') + key + QStringLiteral(") ");
}

QString HostApplications::entry(const QString &key, const QString &path)
{
    return label(key) + path;
}

void HostApplications::split(const QString &entry, QString *key, QString *path)
{
    const Row *row = rowOfEntry(entry);
    const QString found = row ? QString::fromLatin1(row->key) : QString();
    // Without a row the prefix is "() ", so "(foo) /x" gives an empty key and keeps its whole text
    // as the path.
    const QString prefix = label(found);
    *key = found;
    *path = entry.startsWith(prefix) ? entry.mid(prefix.size()) : entry;
}

bool HostApplications::isRendererEntry(const QString &entry)
{
    // The label without its blank, as the list has always been tested.
    for (const Row &row : kRows) {
        // Looser than split(): "(vray)/x" counts as a renderer here, though split() finds no key
        // in it.
        if (row.renderer && entry.startsWith(QLatin1Char('(') + QLatin1String(row.key) + QLatin1Char(')')))
            return true;
    }
    return false;
}

QString *HostApplications::rendererPath(PeskSettings *settings, AppType type)
{
    const Row *row = rowOf(type);
    // Null for a type without a row and for a row without a path, such as redshift, so callers
    // test the result. Otherwise it points into settings, and writing through it changes the
    // setting.
    return row && row->path ? &(settings->*(row->path)) : nullptr;
}

bool HostApplications::clearRemovedRenderer(PeskSettings *settings, const QString &entry)
{
    for (const Row &row : kRows) {
        // Arnold and renderman entries are skipped here although they have a path: their setting
        // stays and the result is false.
        if (!row.clearedOnRemoval || !entry.startsWith(QLatin1Char('(') + QLatin1String(row.key) + QLatin1Char(')')))
            continue;
        (settings->*(row.path)).clear();
        // Indigo has a path but no version member, so only its path is cleared.
        if (row.version)
            settings->*(row.version) = 0;
        return true;
    }
    return false;
}
