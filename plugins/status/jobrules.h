#pragma once

#include "peskproject.h"

// What the job entries and the job counts agree on.
namespace JobRules {

// The optimizer's test jobs and live uploads have no entry and no count.
inline bool isTestOrLiveJob(const PeskProject *job)
{
    return job->isUploadTest || job->isDownloadTest || job->isLiveUploadJob || job->hasTestJobName();
}

// Uploaded and on the server, before any render state came for it.
inline bool isWaitingOnFarm(const PeskProject *job)
{
    return job->isUploaded && job->stateReceived && !job->isRenderComplete && !job->isQueued && !job->isRendering;
}

} // namespace JobRules
