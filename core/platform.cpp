/*
 * Picks the platform-specific file names; the operating system is fixed at compile time in os(),
 * and the naming functions branch on its answer.
 */
#include "platform.h"

Platform::Os Platform::os()
{
#if defined(Q_OS_MACOS)
    return Os::MacOs;
#elif defined(Q_OS_WIN)
    return Os::Windows;
#else
    // Everything that is neither macOS nor Windows counts as Linux and so gets the "lib" prefix
    // and ".so".
    return Os::Linux;
#endif
}

QString Platform::librarySuffix()
{
    switch (os()) {
    case Os::MacOs: return QStringLiteral(".dylib");
    case Os::Windows: return QStringLiteral(".dll");
    case Os::Linux: break;
    }
    return QStringLiteral(".so");
}

QString Platform::pluginFileName(const QString &baseName)
{
    if (os() == Os::Windows)
        return baseName + librarySuffix();
    return QStringLiteral("lib") + baseName + librarySuffix();
}

QString Platform::launcherPluginFileName()
{
    return pluginFileName(QStringLiteral("VaneBoot"));
}

QString Platform::executableName(const QString &baseName)
{
    if (os() == Os::Windows)
        return baseName + QStringLiteral(".exe");
    return baseName;
}
