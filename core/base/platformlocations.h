#pragma once

#include "platform.h"

#include <QString>

// The per-user folders in which host applications keep their version folders, by the
// kinds the detection and the manual host choice start from. Only the first folder of
// each kind counts: system-wide places are never searched.
class PlatformLocations
{
public:
    enum Kind {
        GenericData,   // macOS ~/Library/Application Support, Linux ~/.local/share
        Configuration, // macOS ~/Library/Preferences, Linux ~/.config
        Home,
        Runtime,       // macOS ~/Library/Application Support, Linux ~/.local/share
        Applications,  // macOS /Applications, Linux ~/.local/share/applications
        Documents
    };

    // For the running platform and the user's home folder.
    static QString path(Kind kind);
    // For any platform's table and a given home folder (tests check every row).
    static QString path(Kind kind, Platform::Os os, const QString &home);
};
