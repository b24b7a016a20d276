#pragma once

#include <QByteArray>
#include <QString>

// The one place for names that differ between platforms. Everything else in the
// client asks here, so the Linux build uses ".so" names while values that the farm
// or the host plug-ins read stay as the macOS build sends them.
class Platform
{
public:
    enum class Os { MacOs, Linux, Windows };

    static Os os();

    // ".dylib", ".so" or ".dll".
    static QString librarySuffix();
    // "libVaneLink.dylib" / "libVaneLink.so" / "VaneLink.dll" for the base name "VaneLink".
    static QString pluginFileName(const QString &baseName);
    // The launcher's starter plug-in file name.
    static QString launcherPluginFileName();
    // "Hostsetter" / "Hostsetter.exe".
    static QString executableName(const QString &baseName);
    // The launcher executable ("QuilmPesk"), which restarts itself by this name.
    static QString launcherExecutableName();
    // The licence tunnel's SSH client beside the executable: "sshbridge.exe" on macOS
    // and Windows (the name the client has always been started by), "sshbridge" on Linux.
    static QString sshClientFileName();
    // The Maxwell scene probe below the plug-in folder: "maxwell/mxsprobe"
    // ("maxwell/mxsprobe.exe" on Windows).
    static QString maxwellProbeRelativePath();
    // The Indigo console below the user's Indigo folder. The macOS place on every
    // platform, where the import has always looked for it.
    static QString indigoConsoleRelativePath();

    // A plug-in library as the auto-updater installs it, with its version in the name:
    // "libVaneFetch16.dylib" / "libVaneFetch16.so" / "VaneFetch16.dll".
    static QString versionedPluginFileName(const QString &baseName, int version);
    // Its update archive: the versioned library name + ".zip".
    static QString versionedPluginArchiveName(const QString &baseName, int version);

    // The installer tool's update archive begins with this prefix ("HostsetterMac24.zip"):
    // "HostsetterMac" / "HostsetterLinux" / "HostsetterWin".
    static QString installerArchivePrefix();
    // The installer tool in the program folder: "Hostsetter" / "Hostsetter.exe".
    static QString installerToolName();

    // "MACOS", "LINUX" or "WINDOWS", for the start-up line of the log.
    static QString osLogName();

    // The login item that starts the client when the user logs in: a launch agent in
    // ~/Library/LaunchAgents on macOS, an XDG autostart entry in ~/.config/autostart
    // (or $XDG_CONFIG_HOME/autostart) on Linux. Empty folder: no login item here.
    static QString loginItemFolder();
    static QString loginItemFileName();
    // The file content for this platform.
    static QByteArray loginItemContent(const QString &executable, const QString &workingDirectory);
    // Both formats, available on every platform so each can be checked anywhere.
    static QByteArray launchAgentPlist(const QString &executable, const QString &workingDirectory);
    static QByteArray xdgAutostartEntry(const QString &executable, const QString &workingDirectory);
};
