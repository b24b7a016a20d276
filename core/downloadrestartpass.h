#pragma once

#include <QtGlobal>

class PeskSettings;

// A pass over many jobs (a project-states reply, a download-list pass). Within it a
// job's full download restart that repeats one made earlier in the same pass, with the
// job's download state unchanged since, only links and asks for the sync again: its
// resets and its .cfg line would change nothing. Nested passes share the outer one.
class DownloadRestartPass
{
public:
    explicit DownloadRestartPass(PeskSettings *settings);
    ~DownloadRestartPass();
    DownloadRestartPass(const DownloadRestartPass &) = delete;
    DownloadRestartPass &operator=(const DownloadRestartPass &) = delete;

    // The pass running for the settings, 0 outside one; each pass has its own number.
    static quint64 current(const PeskSettings *settings);

private:
    PeskSettings *settings;
    bool outer = false;
};
