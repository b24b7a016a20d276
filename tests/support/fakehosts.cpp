/*
 * Turns a list of Linux-style paths into a tree of empty files and folders below a test's home.
 * Reading the list, creating the tree and looking up one path share the same prefix mapping, so a
 * looked-up path matches what was laid out for the same platform.
 */
#include "fakehosts.h"

#include "testappfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString moved(QString path, Platform::Os layout)
{
    if (layout != Platform::Os::MacOs)
        return path;
    // The prefix has 8 characters, so ".config/app/x" becomes "Library/Preferences/app/x"; the
    // longer prefix below has 13.
    if (path.startsWith(QLatin1String(".config/")))
        return QStringLiteral("Library/Preferences/") + path.mid(8);
    if (path.startsWith(QLatin1String(".local/share/")))
        return QStringLiteral("Library/Application Support/") + path.mid(13);
    return path;
}

} // namespace

QStringList FakeHosts::paths(const QString &listName, Platform::Os layout)
{
    QFile list(TestAppFolder::dataPath(QStringLiteral("hosts/") + listName));
    QStringList result;
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return result;
    for (const QString &raw : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            result << moved(line, layout);
    }
    return result;
}

bool FakeHosts::layOut(const QString &home, const QString &listName, Platform::Os layout)
{
    const QStringList all = paths(listName, layout);
    // A list holding only blank lines and "#" lines fails like a missing one, so a test can't pass
    // on an empty home.
    if (all.isEmpty())
        return false;
    for (const QString &path : all) {
        const QString full = home + QLatin1Char('/') + path;
        if (path.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(full))
                return false;
            continue;
        }
        // Opening for writing creates the file and would empty an existing one; a failure leaves
        // the earlier paths in place.
        QFile file(full);
        if (!QDir().mkpath(QFileInfo(full).absolutePath()) || !file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

QString FakeHosts::place(const QString &home, const QString &linuxPath, Platform::Os layout)
{
    return QDir::cleanPath(home + QLatin1Char('/') + moved(linuxPath, layout));
}
