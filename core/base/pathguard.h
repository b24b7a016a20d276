#pragma once

#include <QString>

// Names that come from the server (job names) become parts of local paths only
// through this check.
class PathGuard
{
public:
    // folder + "/" + name, cleaned; empty when the name is empty, holds a control
    // character (a line break would also split a .cfg line), or the result is not
    // strictly inside folder.
    static QString childPath(const QString &folder, const QString &name);
    // childPath for a relative name taken from a file or the server (a job name, a
    // .cfg file entry): refused as well when any of its components is "..", even one
    // that would land inside again. Dots inside a component ("shot..v2.max") are fine.
    static QString strictChildPath(const QString &folder, const QString &name);
    // QDir::cleanPath, without its work for a path that is clean already (a job's
    // download folder, asked for again and again in a pass over the job list).
    static QString cleanPath(const QString &path);
};
