#pragma once

// The auto-updater's tables that the update list and the installation share.

#include "autoupdater.h"
#include "pesksettings.h"
#include "vanebootinterface.h"
#include "vanefetchinterface.h"
#include "vaneintakeinterface.h"
#include "vanelinkinterface.h"
#include "vaneprefsinterface.h"
#include "vanesendinterface.h"
#include "vanestatusinterface.h"

namespace autoupdater {

// One of the seven plug-ins of the client, in the order their versions are recorded.
struct OwnPlugin
{
    enum class Detail { None, NewFileName, RunningVersion };

    const char *key;      // in the channel object
    const char *baseName; // of the library
    int PeskSettings::*running;
    QString AutoUpdater::*file;     // the newest announced build's file name
    QString PeskSettings::*stored;  // the file name the next start loads
    const char *storedKey;          // its settings key
    Detail detail;                  // what the "updated" debug line adds
    bool showsStored;               // a second debug line with the stored name
    const char *iid;                // the interface its library's metadata names
};

inline const OwnPlugin kOwnPlugins[] = {
    {"vaneFetch", "VaneFetch", &PeskSettings::versionVaneFetch, &AutoUpdater::vaneFetchFile,
     &PeskSettings::vaneFetch, "plugins/vaneFetch", OwnPlugin::Detail::NewFileName, false, VaneFetchInterface_iid},
    {"vaneIntake", "VaneIntake", &PeskSettings::versionVaneIntake, &AutoUpdater::vaneIntakeFile,
     &PeskSettings::vaneIntake, "plugins/vaneIntake", OwnPlugin::Detail::None, false, VaneIntakeInterface_iid},
    {"vaneLink", "VaneLink", &PeskSettings::versionVaneLink, &AutoUpdater::vaneLinkFile, &PeskSettings::vaneLink,
     "plugins/vaneLink", OwnPlugin::Detail::None, false, VaneLinkInterface_iid},
    {"vanePrefs", "VanePrefs", &PeskSettings::versionVanePrefs, &AutoUpdater::vanePrefsFile,
     &PeskSettings::vanePrefs, "plugins/vanePrefs", OwnPlugin::Detail::None, false, VanePrefsInterface_iid},
    {"vaneBoot", "VaneBoot", &PeskSettings::versionVaneBoot, &AutoUpdater::vaneBootFile, &PeskSettings::vaneBoot,
     "plugins/vaneBoot", OwnPlugin::Detail::RunningVersion, false, VaneBootInterface_iid},
    {"vaneStatus", "VaneStatus", &PeskSettings::versionVaneStatus, &AutoUpdater::vaneStatusFile,
     &PeskSettings::vaneStatus, "plugins/vaneStatus", OwnPlugin::Detail::None, true, VaneStatusInterface_iid},
    {"vaneSend", "VaneSend", &PeskSettings::versionVaneSend, &AutoUpdater::vaneSendFile, &PeskSettings::vaneSend,
     "plugins/vaneSend", OwnPlugin::Detail::NewFileName, true, VaneSendInterface_iid},
};

} // namespace autoupdater
