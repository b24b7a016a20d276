#pragma once

#include <QString>

// Names that come from the server (job names) become parts of local paths only
// through this check.
class PathGuard
{
    // The name (then the suffix) holds no separator and no control character, and
    // together they are not "." or "..": one name below the folder.
    static bool plainName(const QString &name, QLatin1String suffix);
    // Relative components joined by "/", none empty, "." or "..", and no control
    // character or backslash: a path that cleaning leaves as it is.
    static bool plainRelativePath(const QString &name);

public:
    // folder + "/" + name, cleaned; empty when the name is empty, holds a control
    // character (a line break would also split a .cfg line), or the result is not
    // strictly inside folder.
    static QString childPath(const QString &folder, const QString &name);
    // childPath for a relative name taken from a file or the server (a job name, a
    // .cfg file entry): refused as well when any of its components is "..", even one
    // that would land inside again. Dots inside a component ("shot..v2.max") are fine.
    static QString strictChildPath(const QString &folder, const QString &name);
    // strictChildPath(folder, name + suffix), joined in one allocation for a plain name.
    static QString strictChildPath(const QString &folder, const QString &name, QLatin1String suffix);
    // !strictChildPath(folder, name).isEmpty(), without the path made for a plain name.
    static bool hasStrictChildPath(const QString &folder, const QString &name);
    // QDir::cleanPath, without its work for a path that is clean already (a job's
    // download folder, asked for again and again in a pass over the job list).
    static QString cleanPath(const QString &path);
};
