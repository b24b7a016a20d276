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
};
