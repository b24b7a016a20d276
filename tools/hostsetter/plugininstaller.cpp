/*
 * Copies a plug-in tree into a host folder and records each copied file in uninstall.ini, the list
 * PluginUninstaller later works from. The recursion of copyFolder shares one open list file, which
 * the outermost call opens and closes. readCPUinfo has to run before writeConfig, because the
 * probe output becomes one of the config lines and is empty until then. Both small text files go
 * through StatusFile::write, and the config is compared first so that an unchanged one is not
 * rewritten.
 */
#include "plugininstaller.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include "base/statusfile.h"

namespace {

// The tool's own version number, for the log.
const int pluginVersion = 28;

// Bounds both the comparison and the writing; configLine answers the numbers 0 to 6.
const int kConfigLines = 7;

} // namespace

PluginInstaller::PluginInstaller(const QString &applicationFolder, const QString &userName,
                                 const QString &localProjectsFolder, bool onlyWriteConfig, bool copyTexFiles,
                                 int probeTimeoutMs)
    : userName(userName)
    , applicationFolder(applicationFolder)
    , localProjectsFolder(localProjectsFolder)
    , onlyWriteConfig(onlyWriteConfig)
    , copyTexFiles(copyTexFiles)
    , probeTimeoutMs(probeTimeoutMs)
{
    qDebug() << "version:" << pluginVersion;
}

void PluginInstaller::readCPUinfo()
{
    QProcess probe;
    probe.setProgram(applicationFolder + QStringLiteral("/hwprobe"));
    probe.start(QIODevice::ReadWrite);
    // waitForFinished also returns false when the program did not start, so the state decides
    // whether there is anything to kill.
    if (!probe.waitForFinished(probeTimeoutMs) && probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished(5000);
    }
    cpuInfo = probe.readAllStandardOutput();
}

// "/m/2024/scripts/quilm" gives "/m/2024/prefs/shelves/shelf_QuilmFarm.mel". Without "/scripts"
// the suffix goes onto the folder itself. The uninstaller compares listed lines with this result,
// so the copier and the uninstaller depend on the same rule.
QString PluginInstaller::mayaShelfPath(const QString &folder)
{
    const int scripts = folder.lastIndexOf(QLatin1String("/scripts"));
    return (scripts < 0 ? folder : folder.left(scripts)) + QStringLiteral("/prefs/shelves/shelf_QuilmFarm.mel");
}

int PluginInstaller::copyFolder(const QString &source, const QString &destination, bool nested)
{
    // Returning before the list is opened keeps an existing uninstall.ini from being truncated.
    if (onlyWriteConfig) {
        qDebug() << "only write config, do not copy files";
        return 0;
    }
    // An empty source never stands for the working folder.
    if (source.isEmpty() || !QFileInfo(source).isDir())
        return 4;
    QDir().mkpath(destination);

    // A nested call writes into the list its caller opened; opening it again would truncate what
    // is already recorded.
    if (!nested) {
        uninstallFile.setFileName(destination + QStringLiteral("/uninstall.ini"));
        qDebug() << "open file:" << uninstallFile.fileName();
        if (!uninstallFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qDebug() << "cannot open " + uninstallFile.fileName() + " for writing";
            return 1;
        }
    }
    QTextStream list(&uninstallFile);
    list.setCodec("UTF-8");

    int result = 0;
    const QDir sourceDir(source);
    const QStringList files = sourceDir.entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : files) {
        const QString s = source + QLatin1Char('/') + name;
        const QString d = destination + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so the old file has to go first. One that cannot be
        // removed is skipped and not listed, and the loop goes on with the next file.
        if (QFileInfo::exists(d) && !QFile::remove(d)) {
            qDebug() << "Could not remove file" << d;
            result = 1;
            continue;
        }
        // Only a successful copy is listed. A destination path containing "quilm_uninstall" is
        // copied but left out, so uninstalling does not remove it.
        if (QFile::copy(s, d)) {
            if (!d.contains(QLatin1String("quilm_uninstall")))
                list << d << '\n';
            list.flush();
        } else {
            qDebug() << "Could not copy file " + s + " to " + d;
            result = 2;
        }
        // Only opens what is there: a missing file must not turn into an empty one.
        QFile check(d);
        if (!check.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
            qDebug() << "exist check failed - rights problem" << d;
            result = 2;
        }
    }

    // Nested folders repeat this test, so the shelf line can appear several times; the uninstaller
    // skips a line whose file is already gone.
    if (source.contains(QLatin1String("plugins/maya")))
        list << mayaShelfPath(destination) << '\n';
    // Each recursion level has its own stream buffer over the shared file, so this one is emptied
    // before the nested calls write theirs.
    list.flush();

    const QStringList folders = sourceDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : folders) {
        // A failing subfolder stops the remaining ones and its code replaces the earlier result,
        // whereas a clean subfolder leaves an earlier file error standing.
        const int nestedResult = copyFolder(source + QLatin1Char('/') + name, destination + QLatin1Char('/') + name, true);
        if (nestedResult > 0) {
            result = nestedResult;
            break;
        }
    }

    if (!nested) {
        list.flush();
        uninstallFile.close();
    }
    return result;
}

// The numbers are the line positions in the file. Base64 keeps a probe output of several lines on
// one line.
QString PluginInstaller::configLine(int number, const QString &version) const
{
    switch (number) {
    case 0: return userName;
    case 1: return localProjectsFolder;
    case 2: return applicationFolder + QStringLiteral("/QuilmPesk");
    case 3: return version;
    case 4: return QString::fromLatin1(cpuInfo.toBase64(QByteArray::Base64UrlEncoding));
    case 5: return QStringLiteral("1");
    default: return copyTexFiles ? QStringLiteral("1") : QStringLiteral("0");
    }
}

// Line ends do not count in the comparison, so a file that differs only in "\n" against "\r\n"
// stays untouched; crlf matters only when writing. Text after the seventh line is not compared
// either.
int PluginInstaller::writeConfig(const QString &configPath, const QString &version, bool crlf)
{
    QStringList expected;
    for (int i = 0; i < kConfigLines; ++i)
        expected << configLine(i, version);

    QFile existing(configPath);
    if (existing.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&existing);
        in.setCodec("UTF-8");
        bool same = true;
        for (int i = 0; i < kConfigLines; ++i) {
            // A line beyond the end reads as empty.
            if (in.readLine() != expected.at(i))
                same = false;
        }
        existing.close();
        if (same) {
            qDebug() << "not necessary to write cfg";
            return 0;
        }
    } else {
        qDebug() << "cannot read config file, create new";
    }

    qDebug() << "161 write cfg file...";
    // Host plug-ins read this file at any time: they must never see half of it.
    const QString separator = crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    if (!StatusFile::write(configPath, expected.join(separator).toUtf8()))
        return 3;
    return 0;
}

// The text is written without an added line end; readVersionTxt accepts it with or without one.
int PluginInstaller::writeVersionFile(const QString &folder, const QString &text)
{
    if (!StatusFile::write(folder + QStringLiteral("/version.txt"), text.toUtf8())) {
        qDebug() << "error writing version file:" << folder;
        return 3;
    }
    return 0;
}
