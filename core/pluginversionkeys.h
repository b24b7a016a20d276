#pragma once

#include "pesksettings.h"

// The settings.ini keys of the installed plug-in versions and the fields of the store
// they fill, in one list. Each use takes its own set of them.
struct PluginVersionKey
{
    enum Use {
        ReadByUpdateCheck = 1,    // read into the store before each update check
        ZeroedByGenerationSwitch = 2, // set to 0 when the plug-in generation changes
    };
    const char *key;
    int PeskSettings::*member;
    int uses;

    bool usedBy(Use use) const { return (uses & use) != 0; }
};

// for (const PluginVersionKey &version : PluginVersionKeys()), in the file's order.
class PluginVersionKeys
{
public:
    const PluginVersionKey *begin() const;
    const PluginVersionKey *end() const;
};
