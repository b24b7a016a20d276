/*
 * Looks a host key up in a fixed table to work out where plug-in files go, where they come from
 * and which version the settings record. One entry is filled step by step and then copied into the
 * result, so all returned entries share the same application and path. 3ds Max is answered before
 * the table is searched, and Maya adjusts its source folder after its row has matched.
 */
#include "plugininfolist.h"

#include "base/appfolder.h"
#include "base/settingsfile.h"

#include <QDebug>

namespace {

struct HostRow
{
    const char *application;
    // Appended to the host path as it stands; the empty one puts the files straight into that
    // path.
    const char *subfolder;
    // Folder name below hostPluginsFolder(), spelled independently of the key: "c4d14" reads from
    // "Cinema4D14".
    const char *sourceName;
    const char *versionKey;
};

// 3ds Max has a row of its own below: one entry per language.
const HostRow kHostRows[] = {
    {"c4d", "/plugins/quilm", "Cinema4D", "plugins/versionCinema4d"},
    {"c4d14", "/plugins/quilm", "Cinema4D14", "plugins/versionCinema4d14"},
    {"c4d21", "/plugins/quilm", "Cinema4D21", "plugins/versionCinema4d21"},
    {"blender", "/scripts/startup/aquilm", "Blender", "plugins/versionBlender"},
    {"blender28", "/scripts/startup/aquilm", "Blender28", "plugins/versionBlender28"},
    {"blender30", "/scripts/startup/aquilm", "Blender30", "plugins/versionBlender30"},
    {"xsi", "/Application/Plugins/quilm", "xsi", "plugins/versionXSI"},
    {"lightwave", "/Plugins/quilm", "lightwave", "plugins/versionLightwave"},
    {"maya", "/scripts/quilm", "maya", "plugins/versionMaya"},
    {"modo", "/Scripts/quilm", "modo", "plugins/versionModo"},
    {"rhino", "/Plug-ins/Quilm", "rhino", "plugins/versionRhino"},
    {"revit", "/Plugins/quilm", "revit", "plugins/versionRevit"},
    {"houdini", "/Plugins/quilm", "houdini", "plugins/versionHoudini"},
    {"sketchup", "", "sketchup", "plugins/versionSketchup"},
    {"clarisse", "/quilm", "clarisse", "plugins/versionClarisse"},
};

const char *const kMaxLanguages[] = {"CHS", "DEU", "ENU", "FRA", "JPN", "KOR"};

// Maya plug-ins per host year, the last year found in the host path winning.
const int kFirstMayaYear = 2022;
const int kLastMayaYear = 2030;

// A missing or non-numeric setting gives 0, which stays distinct from the -9999 of an entry that
// matched no row.
int versionValue(QSettings &settings, const char *key)
{
    bool ok = false;
    const int version = settings.value(QString::fromLatin1(key)).toInt(&ok);
    return ok ? version : 0;
}

} // namespace

QString hostPluginsFolder()
{
    return AppFolder::filePath(QStringLiteral("plugins/"));
}

QList<PluginPathStruct> getPluginInfoList(const QString &application, const QString &path)
{
    const auto settings = SettingsFile::open();
    PluginPathStruct entry;
    entry.application = application;
    entry.path = path;
    qDebug() << "applicationName" << application;
    qDebug() << "path" << path;

    QList<PluginPathStruct> entries;
    if (application == QLatin1String("3dsmax")) {
        entry.sourceFolder = hostPluginsFolder() + QStringLiteral("3ds");
        // Written with a leading "/", which QSettings ignores.
        entry.version = versionValue(*settings, "/plugins/version3ds");
        // Source and version stay the same and only the subfolder changes, so "C:/max" gives
        // "C:/max/ENU/scripts/startup/quilm" for ENU.
        for (const char *language : kMaxLanguages) {
            entry.subfolder = QLatin1Char('/') + QLatin1String(language) + QStringLiteral("/scripts/startup/quilm");
            entries.append(entry);
        }
        return entries;
    }

    for (const HostRow &row : kHostRows) {
        if (application != QLatin1String(row.application))
            continue;
        entry.subfolder = QString::fromLatin1(row.subfolder);
        entry.sourceFolder = hostPluginsFolder() + QLatin1String(row.sourceName);
        entry.version = versionValue(*settings, row.versionKey);
        if (application == QLatin1String("maya")) {
            // There is no break, so a path holding both 2022 and 2024 ends with "maya2024".
            // Without a year in the path the row's plain "maya" folder stays.
            for (int year = kFirstMayaYear; year <= kLastMayaYear; ++year) {
                if (path.contains(QString::number(year), Qt::CaseInsensitive))
                    entry.sourceFolder = hostPluginsFolder() + QStringLiteral("maya") + QString::number(year);
            }
        }
        break;
    }
    // Reached without a match too; the source folder is then empty and hasHostRow() is false.
    entries.append(entry);
    return entries;
}
