#pragma once

#include "pluginpathstruct.h"

#include <QList>
#include <QString>
#include <QStringList>

class PluginInstaller;

// One run of the tool after start-up: the mode chosen by the first argument, the
// settings, the uninstall and install phases and the exit code, which is the code of
// the last failure (0 when nothing failed).
class HostsetterRun
{
public:
    // The tool's version, written into every manager.cfg and into version.txt.
    static QString toolVersion();

    // The command-line arguments without the program name.
    explicit HostsetterRun(const QStringList &arguments);

    int exec();

private:
    void readMode(const QString &mode);
    void readSettings();
    int uninstallOneHost(const QString &hostText);
    void uninstallEntry(const PluginPathStruct &entry);
    void installEntries();
    void installEntry(PluginInstaller &installer, const PluginPathStruct &entry);
    static void removeOldCinema4dFiles(const PluginPathStruct &entry);
    // False when a step failed; it is recorded in pluginError.txt and the result.
    bool runHostSteps(PluginInstaller &installer, const PluginPathStruct &entry);
    void hostStepFailed(const QString &message, int code);
    static void registerRhinoPlugin(const QString &target);
    // The add-in manifest that the Revit install puts into the host folder.
    static QString revitManifest(const PluginPathStruct &entry);
    int removeOlderProduct(const QString &configurationFile);

    QStringList m_arguments;
    QString m_userName;
    QString m_localProjectsFolder;
    bool m_copyTexFiles = true;
    bool m_onlyWriteConfig = false;
    bool m_forceReinstall = false;
    bool m_uninstallAll = false;
    int m_result = 0;
    QList<PluginPathStruct> m_entries;
};
