#include "pathguard.h"

#include <QDir>
#include <QStringBuilder>
#include <QStringList>

namespace {

// The folders are nearly always the few of the calls before (the user folder and its
// download folders, for every job of a list): each is cleaned once.
QString cleanFolder(const QString &folder)
{
    constexpr int kKept = 4;
    thread_local QString folders[kKept];
    thread_local QString cleaned[kKept];
    thread_local int next = 0;
    for (int i = 0; i < kKept; ++i) {
        if (!cleaned[i].isEmpty() && folders[i] == folder)
            return cleaned[i];
    }
    const int slot = next;
    next = (next + 1) % kKept;
    folders[slot] = folder;
    cleaned[slot] = QDir::cleanPath(folder);
    return cleaned[slot];
}

} // namespace

QString PathGuard::childPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return QString();
    bool plain = name != QLatin1String(".") && name != QLatin1String("..");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            plain = false;
    }
    const QString base = cleanFolder(folder);
    const bool rooted = base.endsWith(QLatin1Char('/'));
    // One name below a clean folder is clean already: joined in one allocation.
    if (plain && base != QLatin1String("."))
        return rooted ? QString(base % name) : QString(base % QLatin1Char('/') % name);
    const QString prefix = rooted ? base : base + QLatin1Char('/');
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (!path.startsWith(prefix) || path.length() <= prefix.length())
        return QString();
    return path;
}

QString PathGuard::strictChildPath(const QString &folder, const QString &name)
{
    // Both separators: a name written on Windows reaches macOS and Linux unchanged. A
    // plain scan: listings run this for every one of thousands of names.
    int part = 0;
    for (int i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name.at(i) == QLatin1Char('/') || name.at(i) == QLatin1Char('\\')) {
            if (i - part == 2 && name.at(part) == QLatin1Char('.') && name.at(part + 1) == QLatin1Char('.'))
                return QString();
            part = i + 1;
        }
    }
    return childPath(folder, name);
}

bool PathGuard::plainName(const QString &name, QLatin1String suffix)
{
    const int size = name.size() + suffix.size();
    if (size == 0)
        return false;
    if (size <= 2) {
        const QString whole = name + suffix;
        if (whole == QLatin1String(".") || whole == QLatin1String(".."))
            return false;
    }
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == '/' || u == '\\')
            return false;
    }
    for (const char c : suffix) {
        const uchar u = uchar(c);
        if (u < 0x20 || u == 0x7f || u == '/' || u == '\\')
            return false;
    }
    return true;
}

QString PathGuard::strictChildPath(const QString &folder, const QString &name, QLatin1String suffix)
{
    if (!folder.isEmpty() && plainName(name, suffix)) {
        const QString base = cleanFolder(folder);
        if (base != QLatin1String("."))
            return base.endsWith(QLatin1Char('/')) ? QString(base % name % suffix)
                                                   : QString(base % QLatin1Char('/') % name % suffix);
    }
    return strictChildPath(folder, suffix.isEmpty() ? name : QString(name % suffix));
}

bool PathGuard::plainRelativePath(const QString &name)
{
    // Names of one or more components, none empty, "." or "..", without a control
    // character or a backslash: below a clean folder they need no cleaning.
    const int size = name.size();
    int part = 0;
    for (int i = 0; i <= size; ++i) {
        const ushort u = i < size ? name.at(i).unicode() : ushort('/');
        if (u < 0x20 || u == 0x7f || u == '\\')
            return false;
        if (u != '/')
            continue;
        const int length = i - part;
        const bool dots = length <= 2 && name.at(part) == QLatin1Char('.')
            && (length == 1 || name.at(part + 1) == QLatin1Char('.'));
        if (length == 0 || dots)
            return false;
        part = i + 1;
    }
    return true;
}

bool PathGuard::hasStrictChildPath(const QString &folder, const QString &name)
{
    // A .cfg's entries ("tex/<name>/<file>") are checked for every job of a scan; a
    // plain name is a plain path of one component.
    if (!folder.isEmpty() && plainRelativePath(name))
        return cleanFolder(folder) != QLatin1String(".");
    return !strictChildPath(folder, name).isEmpty();
}

QString PathGuard::cleanPath(const QString &path)
{
#ifdef Q_OS_UNIX
    // Clean for sure: no "//", no component that starts with "." (which covers "." and
    // "..", and sends a hidden folder the long way), no "/" at the end.
    const int size = path.size();
    const ushort *chars = path.utf16();
    if (size < 2 || chars[0] == '.' || chars[size - 1] == '/')
        return QDir::cleanPath(path);
    for (int i = 0; i < size - 1; ++i) {
        if (chars[i] == '/' && (chars[i + 1] == '/' || chars[i + 1] == '.'))
            return QDir::cleanPath(path);
    }
    return path;
#else
    return QDir::cleanPath(path);
#endif
}
