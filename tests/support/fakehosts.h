#pragma once

#include "base/platform.h"

#include <QString>
#include <QStringList>

// Fake host application installations below a home folder, laid out from a list file
// in tests/data/hosts/: one path a line in the Linux layout (".config/…",
// ".local/share/…"), folders ending in "/", anything else an empty file. Lines that
// are empty or start with "#" are skipped.
class FakeHosts
{
public:
    // The list's paths, moved to the given platform's folders (on macOS ".config/" is
    // "Library/Preferences/" and ".local/share/" "Library/Application Support/").
    static QStringList paths(const QString &listName, Platform::Os layout = Platform::Os::Linux);
    // Creates them below home; false when the list is missing or a path failed.
    static bool layOut(const QString &home, const QString &listName, Platform::Os layout = Platform::Os::Linux);
    // A Linux-layout path below home in the given layout, without a trailing "/".
    static QString place(const QString &home, const QString &linuxPath, Platform::Os layout = Platform::Os::Linux);
};
