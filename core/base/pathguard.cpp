#include "pathguard.h"

#include <QDir>
#include <QStringList>

QString PathGuard::childPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return QString();
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    const QString base = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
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
