#include "pathguard.h"

#include <QDir>
#include <QRegularExpression>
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
    // Both separators: a name written on Windows reaches macOS and Linux unchanged.
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (parts.contains(QStringLiteral("..")))
        return QString();
    return childPath(folder, name);
}
