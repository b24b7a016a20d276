#pragma once

#include "base/updateverifier.h"

#include <QString>

// The one way an update archive is installed, by the download side right after its
// download and by the auto-updater: the signature first; then the archive is extracted
// into a fresh staging folder inside the plug-in folder, and only when all of it arrived
// intact are the files moved into place. A host archive's target folder loses its loose
// files first; the installer tool goes to the program folder under a temporary name,
// gets mode 0744 and is renamed over the old one. What the clean and the moves replace
// is first moved aside into a backup folder beside the staging folder and put back
// when any later step fails, so any failure leaves the installed files as they were;
// the staging and backup folders go either way.
class UpdateInstaller
{
public:
    enum class Kind { Library, Tool, HostArchive };
    enum class OnFailure { DeleteArchive, KeepArchive };

    UpdateInstaller(const QString &pluginFolder, const QString &programFolder,
                    const QString &extraKeyFile = QString());

    // By the archive's file name, without folder and "?v=" query: the tool (the
    // platform's prefix, or "Hostsetter" in the name: the lists name it
    // "HostsetterMac24.zip" everywhere), a library archive ("libVaneFetch18.so.zip"), or
    // a host plug-in archive ("maya.zip").
    static Kind kindOf(const QString &archiveName);
    // What the archive fills: "<plug-in folder>/maya" for "maya.zip", ".../3ds" for
    // "3ds_QF3.zip", ".../libVaneFetch18.so" for its archive, the program folder's tool
    // for the tool's archive. Empty for a name that would leave the plug-in folder.
    QString target(const QString &archiveName) const;
    QString toolPath() const;

    // "<archive>.sig" against the maker's key and the extra key file, for the name and
    // build of the update list's file part ("maya.zip?v=57"; empty: the archive's own
    // file name).
    bool verify(const QString &archivePath, const QString &listedFile, QString *error = nullptr) const;
    // Verifies, then installs by kind. On failure the archive and its signature are
    // deleted, or kept when asked.
    bool install(const QString &archivePath, const QString &listedFile, OnFailure onFailure = OnFailure::DeleteArchive,
                 QString *error = nullptr) const;

    // Files directly inside folder whose names hold a dot; subfolders and names without
    // a dot stay. Only for a folder strictly inside the plug-in folder.
    bool cleanLooseFiles(const QString &folder) const;

private:
    class Journal;

    bool installExtracted(const QString &archivePath, QString *error) const;
    bool installTool(const QString &stagedTool, QString *error) const;
    bool cleanAside(const QString &folder, Journal &journal) const;
    bool moveIntoPlace(const QString &staging, Journal &journal, QString *error) const;

    QString m_pluginFolder;
    QString m_programFolder;
    UpdateVerifier m_verifier;
};
