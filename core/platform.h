#pragma once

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
};
