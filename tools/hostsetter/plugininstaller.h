#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The installer's worker: copies a plug-in folder into its host and lists what it
// copied in the target's uninstall.ini, writes the target's manager.cfg (read by the
// host plug-ins, so its seven lines are fixed), runs the hardware probe and writes the
// tool's version file. Operations return 0 for success and a positive code per failure.
class PluginInstaller
{
public:
    // The probe limit is shortened only by tests.
    PluginInstaller(const QString &applicationFolder, const QString &userName, const QString &localProjectsFolder,
                    bool onlyWriteConfig, bool copyTexFiles, int probeTimeoutMs = 30000);

    // Runs <application folder>/hwprobe once and keeps its standard output; a probe
    // that outlives the limit is stopped and what it wrote so far is kept.
    void readCPUinfo();
    // 0, or 1 (list file not writable, a destination not removable), 2 (a file not
    // copied or not writable afterwards), 4 (no source folder).
    int copyFolder(const QString &source, const QString &destination, bool nested);
    // 0 when the file holds the seven lines afterwards (untouched when it did already),
    // 3 when it could not be written.
    int writeConfig(const QString &configPath, const QString &version, bool crlf);
    // text into folder + "/version.txt"; 0, or 3 when it cannot be written.
    int writeVersionFile(const QString &folder, const QString &text);

    // Merges the Maya plug-in's start-up template into the userSetup.py of the folder
    // above the target (Maya's scripts folder): its block is updated where the marker
    // and a path line are found, appended otherwise (after a one-time backup). 0, or 1.
    int copyMayaUserSetup(const QString &templatePath, const QString &targetFolder);
    // Keeps one HOUDINI_PATH line for pluginPath after the "#quilm_installed" marker of
    // houdini.env, appending a block where there is none. 0, or 1.
    int editHoudiniEnv(const QString &pluginPath, const QString &envFilePath);

    // Maya's shelf file for a folder of the Maya plug-in tree: the folder up to its
    // last "/scripts", then "/prefs/shelves/shelf_QuilmFarm.mel".
    static QString mayaShelfPath(const QString &folder);

    QByteArray probeOutput() const { return cpuInfo; }

private:
    QString configLine(int number, const QString &version) const;

    QString userName;
    QString applicationFolder;
    QString localProjectsFolder;
    bool onlyWriteConfig;
    QByteArray cpuInfo;
    bool copyTexFiles;
    QFile uninstallFile;
    int probeTimeoutMs;
};
