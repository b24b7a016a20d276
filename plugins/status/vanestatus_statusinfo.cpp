// The tool tip and the status file the host plug-ins read.
#include "vanestatus.h"

#include "base/statusfile.h"
#include "jobrules.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "traylayer.h"

namespace {

// Sorts the jobs into groups, counts them and publishes the counts twice, as the tray's tool tip
// and as a status file in the user's folder. refreshStatusInfo is the way in: it recounts the
// whole list on each call, with groupOf placing a job in one group at most, and hands the same
// numbers to both writers.
enum class JobGroup { None, Finished, Queued, Running, Paused };

JobGroup groupOf(const PeskProject *job)
{
    if (!job->downloadEnabled)
        return JobGroup::None;
    if (job->isDeleted || job->isUpdateDownloadJob || JobRules::isTestOrLiveJob(job))
        return JobGroup::None;
    // Decides for unknown jobs alone: the flags tested below no longer matter for them.
    if (job->isUnknown)
        return JobRules::isWaitingOnFarm(job) ? JobGroup::Paused : JobGroup::None;
    // The first match wins, so the order of these tests is the ranking: a job both complete and
    // paused counts as finished.
    if (job->isRenderComplete)
        return JobGroup::Finished;
    if (job->isQueued)
        return JobGroup::Queued;
    if (job->isRendering)
        return JobGroup::Running;
    if (job->isPaused || job->isRenderable || (job->isUploaded && job->stateReceived))
        return JobGroup::Paused;
    return JobGroup::None;
}

QString renderPointsText(double renderPoints)
{
    // Six significant digits without trailing zeros: 12.50 gives "12.5", while 1234567 gives
    // "1.23457e+06".
    return QString::number(renderPoints, 'g', 6);
}

} // namespace

void VaneStatus::refreshStatusInfo()
{
    int finished = 0;
    int queued = 0;
    int running = 0;
    int paused = 0;
    for (const PeskProject *job : qAsConst(m_settings->jobList)) {
        switch (groupOf(job)) {
        case JobGroup::Finished: ++finished; break;
        case JobGroup::Queued: ++queued; break;
        case JobGroup::Running: ++running; break;
        case JobGroup::Paused: ++paused; break;
        case JobGroup::None: break;
        }
    }
    // Both writers take running before queued; all four are plain ints, so a swap would compile
    // unnoticed.
    updateTooltipValues(finished, running, queued, paused);
    writeStatusInfo(finished, running, queued, paused);
}

void VaneStatus::updateTooltipValues(int ready, int running, int queued, int paused)
{
    const QString text = renderPointsText(m_settings->renderPoints) + QLatin1Char(' ') + tr("Renderpoints")
        + QLatin1Char('\n') + QString::number(ready) + tr(" jobs finished") + QLatin1Char('\n')
        + QString::number(running) + tr(" jobs running") + QLatin1Char('\n') + QString::number(queued)
        + tr(" jobs queued") + QLatin1Char('\n') + QString::number(paused) + tr(" jobs paused") + QLatin1Char('\n');
    m_tray->setToolTip(text);
}

void VaneStatus::writeStatusInfo(int ready, int running, int queued, int paused)
{
    // The keys stay untranslated, unlike the tool tip's words, because programs read them.
    const QString content = QStringLiteral("rp:") + renderPointsText(m_settings->renderPoints)
        + QStringLiteral("\r\njobsReadyCount:") + QString::number(ready) + QStringLiteral("\r\njobsQueuedCount:")
        + QString::number(queued) + QStringLiteral("\r\njobsRunningCount:") + QString::number(running)
        + QStringLiteral("\r\njobsPausedCount:") + QString::number(paused) + QStringLiteral("\r\n");
    const QString fileName = QString::fromLatin1(statusFileName);
    // The user name comes from the login form and settings.ini: only a folder inside
    // the projects folder gets the file.
    const QString folder = m_settings->userFolder();
    // With no user folder this path serves only the log line: the test below then skips the write.
    const QString path = folder.isEmpty()
        ? m_settings->localProjectsFolder + QLatin1Char('/') + m_settings->username + QLatin1Char('/') + fileName
        : folder + QLatin1Char('/') + fileName;
    if (folder.isEmpty() || !StatusFile::write(path, content.toUtf8(), StatusFile::Sync::Skipped))
        logLine(QStringLiteral("Could not open file ") + path, 0);
}
