#pragma once

#include <QString>

// One entry of the update list, "<file part>:<size>", as the installation sees it on
// disk: the copy the download side left (the library or tool it installed, or the host
// plug-in archive), the size the server announced, and what the archive fills.
class UpdateFileEntry
{
public:
    UpdateFileEntry(const QString &entry, const QString &pluginFolder, const QString &programFolder);

    QString entry;
    // The file part up to "?": the name the download side stored the file under.
    QString downloadedName;
    // downloadedName, a library archive named as its library, the tool as "Hostsetter".
    QString localName;
    // Where localName lies: the program folder for the tool, else the plug-in folder.
    // Empty when the name would leave its folder.
    QString localCopy;
    qint64 expectedSize = 0;
    // The folder (or file) the archive fills; targetBeforeCut without the "_QF3" cut.
    QString target;
    QString targetBeforeCut;
    // The downloaded file in the plug-in folder and its marker while it is incomplete.
    QString downloadedFile;
    QString downloadMarker;

    bool isTool() const { return m_tool; }
    // A library or the tool: already installed by the download side, no archive.
    bool isInstalledFile() const { return m_installedFile; }

private:
    bool m_tool = false;
    bool m_installedFile = false;
};
