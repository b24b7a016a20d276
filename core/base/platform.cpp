/*
 * Answers which file names and folders belong to the operating system the code was compiled for,
 * and builds the text of the entry that starts the program at login. Nothing is stored: each
 * answer is computed anew, most of them by branching at run time on os(), whose value the
 * preprocessor fixes. Library names are built in layers, from the suffix through the plug-in file
 * name and its versioned form to the archive name, so a change to a lower layer shows in those
 * above. The login entry comes in three parts, folder, file name and content, which the caller
 * puts together; no file is written here.
 */
#include "platform.h"

#include <QBuffer>
#include <QDir>
#include <QXmlStreamWriter>

Platform::Os Platform::os()
{
#if defined(Q_OS_MACOS)
    return Os::MacOs;
#elif defined(Q_OS_WIN)
    return Os::Windows;
#else
    // Every system that is neither macOS nor Windows lands here and gets the Linux answers.
    return Os::Linux;
#endif
}

QString Platform::librarySuffix()
{
    switch (os()) {
    case Os::MacOs: return QStringLiteral(".dylib");
    case Os::Windows: return QStringLiteral(".dll");
    // Linux leaves the switch for the return below it, so there is a result on every path; without
    // a default label a compiler can warn when a new Os value has no case.
    case Os::Linux: break;
    }
    return QStringLiteral(".so");
}

QString Platform::pluginFileName(const QString &baseName)
{
    // Only Windows goes without the "lib" prefix: "Foo" gives "Foo.dll" there, "libFoo.dylib" on
    // macOS and "libFoo.so" on Linux.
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

QString Platform::launcherExecutableName()
{
    return executableName(QStringLiteral("QuilmPesk"));
}

QString Platform::sshClientFileName()
{
    if (os() == Os::Linux)
        return QStringLiteral("sshbridge");
    return QStringLiteral("sshbridge.exe");
}

QString Platform::maxwellProbeRelativePath()
{
    return QStringLiteral("maxwell/") + executableName(QStringLiteral("mxsprobe"));
}

QString Platform::indigoConsoleRelativePath()
{
    return QStringLiteral("Indigo.app/Contents/MacOS/IndigoConsole");
}

QString Platform::versionedPluginFileName(const QString &baseName, int version)
{
    // The number joins the base name with no separator: "Foo" and 12 give "libFoo12.so" on Linux.
    return pluginFileName(baseName + QString::number(version));
}

QString Platform::versionedPluginArchiveName(const QString &baseName, int version)
{
    // The library suffix stays in front of the archive's: "libFoo12.so.zip".
    return versionedPluginFileName(baseName, version) + QStringLiteral(".zip");
}

QString Platform::installerArchivePrefix()
{
    switch (os()) {
    case Os::MacOs: return QStringLiteral("HostsetterMac");
    case Os::Windows: return QStringLiteral("HostsetterWin");
    case Os::Linux: break;
    }
    return QStringLiteral("HostsetterLinux");
}

QString Platform::installerToolName()
{
    return executableName(QStringLiteral("Hostsetter"));
}

QString Platform::osLogName()
{
    switch (os()) {
    case Os::MacOs: return QStringLiteral("MACOS");
    case Os::Windows: return QStringLiteral("WINDOWS");
    case Os::Linux: break;
    }
    return QStringLiteral("LINUX");
}

QString Platform::loginItemFolder()
{
    switch (os()) {
    case Os::MacOs:
        return QDir::homePath() + QStringLiteral("/Library/LaunchAgents");
    case Os::Windows:
        // Empty means no folder, so a caller has to test for it before appending a file name.
        return QString();
    case Os::Linux:
        break;
    }
    // The XDG base directory rules: only an absolute XDG_CONFIG_HOME counts.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Cleaning drops a trailing slash, so "/home/u/cfg/" gives "/home/u/cfg/autostart"; a relative
    // "cfg" is passed over for the default below.
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return QDir::cleanPath(configHome) + QStringLiteral("/autostart");
    return QDir::homePath() + QStringLiteral("/.config/autostart");
}

QString Platform::loginItemFileName()
{
    // The same test as in loginItemContent, so that the extension and the format agree; change
    // both together.
    if (os() == Os::Linux)
        return QStringLiteral("com.quilm.quilmpesk.desktop");
    return QStringLiteral("com.quilm.quilmpesk.plist");
}

QByteArray Platform::loginItemContent(const QString &executable, const QString &workingDirectory)
{
    if (os() == Os::Linux)
        return xdgAutostartEntry(executable, workingDirectory);
    return launchAgentPlist(executable, workingDirectory);
}

QByteArray Platform::launchAgentPlist(const QString &executable, const QString &workingDirectory)
{
    // Written through an XML writer so that "&" or "<" in a path stays a valid list.
    // One element a line, no indentation, no line feed after the closing element.
    QByteArray out;
    // The buffer writes straight into out, which is complete only once the document has ended.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    // Set before the document starts, because the XML declaration names the encoding.
    xml.setCodec("UTF-8");
    xml.setAutoFormatting(false);
    const QString nl = QStringLiteral("\n");
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeCharacters(nl);
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeCharacters(nl);
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeCharacters(nl);
    xml.writeStartElement(QStringLiteral("dict"));
    xml.writeCharacters(nl);
    // A plist dict is a flat run of keys and values, so each key() call must be followed by
    // exactly one value.
    auto key = [&](const char *name) {
        xml.writeTextElement(QStringLiteral("key"), QString::fromLatin1(name));
        xml.writeCharacters(nl);
    };
    auto boolean = [&](bool value) {
        xml.writeEmptyElement(value ? QStringLiteral("true") : QStringLiteral("false"));
        xml.writeCharacters(nl);
    };
    auto string = [&](const QString &value) {
        xml.writeTextElement(QStringLiteral("string"), value);
        xml.writeCharacters(nl);
    };
    // The array holds a single element: a path with spaces stays one program argument.
    auto stringArray = [&](const QString &value) {
        xml.writeStartElement(QStringLiteral("array"));
        xml.writeCharacters(nl);
        string(value);
        xml.writeEndElement();
        xml.writeCharacters(nl);
    };
    key("Disabled");
    boolean(false);
    // With false here, launchd does not start the program again after it quits.
    key("KeepAlive");
    boolean(false);
    key("Label");
    string(QStringLiteral("com.quilm.quilmpesk"));
    key("LimitLoadToSessionType");
    stringArray(QStringLiteral("Aqua"));
    key("ProgramArguments");
    stringArray(executable);
    key("RunAtLoad");
    boolean(true);
    key("WorkingDirectory");
    string(workingDirectory);
    xml.writeEndElement(); // dict
    xml.writeCharacters(nl);
    xml.writeEndElement(); // plist
    xml.writeEndDocument();
    buffer.close();
    // The writer ends the document with a line feed of its own; the list ends at </plist>.
    while (out.endsWith('\n'))
        out.chop(1);
    return out;
}

namespace {

// A value of type string in a desktop entry: backslash and control characters escaped.
QString desktopString(const QString &value)
{
    QString out;
    // One pass over the input, so the backslashes added for one character are not escaped again.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c; break;
        }
    }
    return out;
}

// One argument of an Exec line: always quoted, with the characters that are special
// inside quotes escaped, and "%" doubled so it is no field code.
QString desktopExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        switch (c.unicode()) {
        case '"': case '`': case '$': case '\\':
            quoted += QLatin1Char('\\');
            quoted += c;
            break;
        case '%':
            quoted += QLatin1String("%%");
            break;
        default:
            quoted += c;
            break;
        }
    }
    // For example, a$b becomes "a\$b" here and "a\\$b" after desktopString; one backslash in the
    // path ends up as four.
    quoted += QLatin1Char('"');
    // The Exec value is itself a string value, so its backslashes are escaped again.
    return desktopString(quoted);
}

} // namespace

QByteArray Platform::xdgAutostartEntry(const QString &executable, const QString &workingDirectory)
{
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Name=QuilmPesk\n");
    text += QLatin1String("Exec=") + desktopExecArgument(executable) + QLatin1Char('\n');
    // Path is a plain string without quoting rules, so quotes here would count as part of the
    // folder's name. The escaped line breaks keep a path from starting a new line in the entry.
    text += QLatin1String("Path=") + desktopString(workingDirectory) + QLatin1Char('\n');
    text += QLatin1String("Terminal=false\n");
    text += QLatin1String("X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}
