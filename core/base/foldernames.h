#pragma once

#include <QString>

// Whether a name is free in a folder, answered for a pass over many jobs from one listing
// of the folder instead of a look at every path. Only where the answer is the one a look
// would give: the folder's file system must compare names as they are written, which a
// probe with a listed name in the other case tells (on macOS the volume says so), and a
// listed name that one Unicode normalisation makes equal to the asked one counts as the
// name. Folders are listed once they are asked about often enough in the pass; names the
// client makes or removes during it are told with changed(), and those that the file work
// queue still had to make when the folder was listed are looked at. GUI thread only; each
// copy of the core keeps its own. Passes begin and end with TextFileCache::Pass.
class FolderNames
{
public:
    // True only when nothing at all, not even a dangling link, has the path's name in
    // its folder; false when something has or when the listing cannot tell.
    static bool surelyMissing(const QString &path);
    // The client made, removed or replaced something at the path during the pass.
    static void changed(const QString &path);

    static void beginPass();
    static void endPass();

    // Questions about one folder before it is listed, at the least (more for a large one).
    static constexpr int kAsksBeforeListing = 32;
};
