/*
 * Finds the per-user folders of installed 3D applications by looking on the disk, without asking
 * the applications. Each getter takes a base folder from PlatformLocations for the system and home
 * set at construction, then either probes a fixed range of names or lists the subfolders and
 * filters them by name. The results are full paths, and an empty list means nothing was found.
 * Nothing is cached, so each call sees the disk as it is. Links are followed unless they lead back
 * to their own folder or above it.
 */
#include "pluginpathfinder.h"

#include "base/platformlocations.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const int kFirstMayaYear = 2009;
const int kFirstMaxYear = 2011;
const int kFirstXsiYear = 2009;
// The upper end for the year probes of 3ds Max, Maya and Softimage. A later 3ds Max or Softimage
// folder is not found until this is raised; Maya also lists its base folder and does not depend on
// it.
const int kLastYear = 2024;

// A link that resolves to the folder it lies in or to one above it is no version of
// its own (it would list the base, or loop); a link elsewhere (another disk) is.
bool linksBack(const QFileInfo &info)
{
    if (!info.isSymLink())
        return false;
    // The canonical path is empty when the link's target does not exist, so the test below drops
    // dangling links too.
    const QString target = info.canonicalFilePath();
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (target.isEmpty() || parent.isEmpty())
        return true;
    // The added slash makes the prefix end at a folder name: a target "/d/may" is not taken for a
    // parent of "/d/maya". For a link in "/d/maya" to "/d", "/d/maya" starts with "/d/" and the
    // link is dropped. The root already ends in a slash and gets no second one.
    return parent == target || parent.startsWith(target.endsWith(QLatin1Char('/')) ? target : target + QLatin1Char('/'));
}

bool isFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && !linksBack(info);
}

// The folders in base, sorted by name ignoring case; none when base is missing.
QStringList subFolders(const QString &base)
{
    QStringList names;
    const QDir dir(base);
    // The listing includes links to folders, hence the filter below, and leaves out hidden
    // folders, as QDir::Hidden is not set.
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (!linksBack(QFileInfo(dir.filePath(name))))
            names << name;
    }
    return names;
}

QString childOf(const QString &base, const QString &name)
{
    // Some bases end in a slash; cleanPath removes the doubled one, so that paths come out in one
    // form.
    return QDir::cleanPath(base + QLatin1Char('/') + name);
}

bool containsNumbered(const QString &name, const char *prefix, int from, int to)
{
    for (int n = from; n <= to; ++n) {
        // A plain, case-sensitive substring test: with "R" and 15 to 29, "CINEMA 4D R20_x" matches
        // at 20, while "r20" does not.
        if (name.contains(QLatin1String(prefix) + QString::number(n)))
            return true;
    }
    return false;
}

// The digit after "2." of a Blender folder name; 0 when missing or not a digit.
int blenderSubVersion(const QString &name)
{
    if (name.size() < 3 || !name.at(2).isDigit())
        return 0;
    // Only one digit is read: "2.79" gives 7 and "2.83" gives 8, which is enough to split at 2.8.
    return name.at(2).digitValue();
}

} // namespace

PluginPathFinder::PluginPathFinder(QObject *parent)
    : PluginPathFinder(Platform::os(), QDir::homePath(), parent)
{
}

PluginPathFinder::PluginPathFinder(Platform::Os os, const QString &home, QObject *parent)
    : QObject(parent)
    , m_os(os)
    , m_home(home)
{
}

QString PluginPathFinder::location(int kind) const
{
    return PlatformLocations::path(PlatformLocations::Kind(kind), m_os, m_home);
}

QString PluginPathFinder::blenderBase(Platform::Os os, const QString &home)
{
    return PlatformLocations::path(PlatformLocations::GenericData, os, home) + QStringLiteral("/Blender/");
}

QStringList PluginPathFinder::getInstalledMaxVersions() const
{
    const QString data = location(PlatformLocations::GenericData);
    QStringList found;
    for (const char *product : {"/Autodesk/3dsMax", "/Autodesk/3dsMaxDesign"}) {
        const QString base = data + QLatin1String(product);
        // Fixes the order of the result: by product, then by year, with 64 bit before 32 bit.
        // Names outside this pattern are not seen.
        for (int year = kFirstMaxYear; year <= kLastYear; ++year) {
            for (const char *bits : {" - 64bit", " - 32bit"}) {
                const QString candidate = base + QLatin1Char('/') + QString::number(year) + QLatin1String(bits);
                if (isFolder(candidate))
                    found << candidate;
            }
        }
    }
    return found;
}

QStringList PluginPathFinder::getInstalledMayaVersions() const
{
    const QString base = location(PlatformLocations::Configuration) + QStringLiteral("/Autodesk/maya");
    QStringList candidates;
    for (int year = kFirstMayaYear; year <= kLastYear; ++year) {
        candidates << base + QLatin1Char('/') + QString::number(year) + QStringLiteral("-x64")
                   << base + QLatin1Char('/') + QString::number(year) + QStringLiteral("-x32");
    }
    // Adds folders whose names lack the bit suffix, such as a plain "2020".
    for (const QString &name : subFolders(base))
        candidates << childOf(base, name);

    QStringList found;
    for (const QString &candidate : qAsConst(candidates)) {
        // A folder counts as a Maya version only if it holds Maya.env, which keeps out other
        // subfolders that the listing brings in.
        if (isFolder(candidate) && QFileInfo(candidate + QStringLiteral("/Maya.env")).isFile())
            found << candidate;
    }
    return found;
}

QStringList PluginPathFinder::getInstalledXSIVersions() const
{
    const QString base = location(PlatformLocations::Home) + QStringLiteral("/Autodesk");
    QStringList found;
    for (int year = kFirstXsiYear; year <= kLastYear; ++year) {
        const QString candidate = base + QStringLiteral("/Softimage_") + QString::number(year);
        if (isFolder(candidate)) {
            qDebug().noquote() << "XSI found: " + candidate;
            found << candidate;
        }
    }
    return found;
}

QStringList PluginPathFinder::getInstalledCinema4D12to14Versions() const
{
    const QString base = location(PlatformLocations::Configuration) + QStringLiteral("/MAXON/");
    QStringList found;
    for (const QString &name : subFolders(base)) {
        // These names belong to R15 and later.
        if (name.contains(QLatin1String("Maxon Cinema 4D")) || containsNumbered(name, "c4d", 15, 29)
            || containsNumbered(name, "R", 15, 29))
            continue;
        qDebug().noquote() << "MAXON path:" << name;
        const QString lower = name.toLower();
        // A name without a version number, such as plain "CINEMA 4D", passes this filter and also
        // that of getInstalledCinema4DVersions, so it is in both lists.
        if (lower.startsWith(QLatin1String("cinema 4d")) || lower.startsWith(QLatin1String("c4d"))) {
            const QString path = childOf(base, name);
            qDebug().noquote() << "CINEMA 4D version <= R14 Rfound in: " + path;
            found << path;
        }
    }
    return found;
}

QStringList PluginPathFinder::getInstalledCinema4DVersions() const
{
    const QString base = location(PlatformLocations::Configuration) + QStringLiteral("/MAXON/");
    QStringList found;
    for (const QString &name : subFolders(base)) {
        qDebug().noquote() << "MAXON path:" << name;
        if (containsNumbered(name, "c4d", 12, 14) || containsNumbered(name, "R", 12, 14))
            continue;
        const QString lower = name.toLower();
        // Searches the whole name, not just its start, so that "Maxon Cinema 4D R21" is found; the
        // older-version getter leaves such names out.
        if (lower.contains(QLatin1String("cinema 4d")) || lower.startsWith(QLatin1String("c4d"))) {
            const QString path = childOf(base, name);
            qDebug().noquote() << "CINEMA 4D version >= R15 found in: " + path;
            found << path;
        }
    }
    return found;
}

QStringList PluginPathFinder::getInstalledBlenderVersions() const
{
    return blenderVersions(false);
}

QStringList PluginPathFinder::getInstalledBlender28Versions() const
{
    return blenderVersions(true);
}

QStringList PluginPathFinder::blenderVersions(bool from28) const
{
    const QString base = blenderBase(m_os, m_home);
    const char *tag = from28 ? "208" : "177";
    QStringList found;
    for (const QString &name : subFolders(base)) {
        qDebug().noquote() << "Blender path:" << name;
        QString kind;
        if (name.startsWith(QLatin1String("2."))) {
            const int subVersion = blenderSubVersion(name);
            qDebug().noquote() << tag << (from28 ? "at(3): " : "at(2): ") << name.mid(2, 1) << tag << "subVersion: "
                               << subVersion;
            // Compares two booleans so that one line serves both lists: "2.79" gives 7, which is
            // below 8 and matches only from28 == false; "2.80" gives 8 and matches only true. A
            // missing digit reads as 0 and lands in the older list.
            if ((subVersion >= 8) == from28)
                kind = from28 ? QStringLiteral(">= 2.8") : QStringLiteral("< 2.8");
        } else if (from28 && name.startsWith(QLatin1String("3."))) {
            kind = QStringLiteral(">= 3.0");
        }
        // kind also acts as the match flag: it stays empty for names of the other list and for
        // names that are no known version.
        if (kind.isEmpty())
            continue;
        const QString path = childOf(base, name);
        qDebug().noquote() << "Blender " + kind + " version found in: " + path;
        found << path;
    }
    return found;
}

QStringList PluginPathFinder::getInstalledLightwaveVersions() const
{
    const QString base = location(PlatformLocations::Home) + QStringLiteral("/.NewTek/LightWave/");
    QStringList found;
    // No name filter here: each folder below the base counts as a version.
    for (const QString &name : subFolders(base)) {
        qDebug().noquote() << "Lightwave path:" << name;
        const QString path = childOf(base, name);
        qDebug().noquote() << "Lightwave version found in: " + path;
        found << path;
    }
    return found;
}

QStringList PluginPathFinder::getInstalledModoVersions() const
{
    const QString base = location(PlatformLocations::Runtime) + QStringLiteral("/Luxology");
    // Modo gives at most one entry, the base folder itself, with no split by version.
    return isFolder(base) ? QStringList{base} : QStringList();
}
