/*
 * Marks a running pass on the settings with a number from a growing counter; only the guard that
 * set it puts 0 back, so nested guards change nothing.
 */
#include "downloadrestartpass.h"

#include "pesksettings.h"

namespace {
quint64 lastPass = 0; // GUI thread only
}

DownloadRestartPass::DownloadRestartPass(PeskSettings *settings)
    : settings(settings)
{
    if (settings->downloadRestartPass == 0) {
        settings->downloadRestartPass = ++lastPass;
        outer = true;
    }
}

DownloadRestartPass::~DownloadRestartPass()
{
    if (outer)
        settings->downloadRestartPass = 0;
}

quint64 DownloadRestartPass::current(const PeskSettings *settings)
{
    return settings ? settings->downloadRestartPass : 0;
}
