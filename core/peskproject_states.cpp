// Job states as the server reports them.
#include "peskproject.h"
#include "base/debugoutput.h"

#include "base/appfolder.h"
#include "dirselectdialog.h"
#include "errormessage.h"
#include "errormessagedialog.h"
#include "linkcreator.h"
#include "base/pathguard.h"
#include "peskproject_p.h"
#include "pesksettings.h"
#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QUuid>

using namespace jobdetail;

// Maps one server word to the method that shows it. The tests run one after another, not as an
// else chain, so their order counts: the else of the QUEUED test clears isQueued for every other
// word, after the RENDERING branch has run and before the branches below it. A word that no test
// knows still sets stateReceived and clears isQueued.
void PeskProject::assignState(QString newState)
{
    stateReceived = true;
    qCDebug(DebugOutput::category) << "1077 assignState: " << name << newState;

    if (newState == QLatin1String("UPLOADING")) {
        // Only an idle local job takes this word as a start. A job that is paused, already
        // uploading or ready for upload keeps its state when the word comes in.
        if (!isUploadPaused && !isUploading && runningUploadsOfJob == 0 && !isReadyForUpload && isLocal) {
            logJob(QLatin1String(": 885 setUploading"), 3);
            setUploading();
        }
    }
    if (newState == QLatin1String("RENDERABLE")) {
        isRenderable = true;
        if (isLocal)
            qDebug() << name + QStringLiteral(": 839 setUploaded");
        else
            qDebug() << "929 not isLocal";
        setUploaded();
    }
    if (newState == QLatin1String("RENDERING")) {
        isRenderable = false;
        // setRendering still sees the isQueued left by the previous report, because the next test
        // is the one that clears it.
        setRendering();
    }
    if (newState == QLatin1String("QUEUED")) {
        isRenderable = false;
        setQueued();
    } else {
        isQueued = false;
    }
    if (newState == QLatin1String("RENDERED")) {
        isRenderable = false;
        setRendered(true);
    }
    if (newState == QLatin1String("PAUSED")) {
        isRenderable = false;
        setPaused();
    }
    // This word only withdraws isRenderable; setErrorUpload is not called from here.
    if (newState == QLatin1String("ERROR_UPL")) {
        isRenderable = false;
        logJob(QLatin1String(": 907 setErrorUpload deactivated"), 0);
    }
    if (newState == QLatin1String("ERROR_REND")) {
        isRenderable = false;
        setErrorRendering();
    }
    if (newState == QLatin1String("NONE"))
        qDebug() << name + QStringLiteral(" jobStauts: NONE");
}

// True when the branch of assignState for this word would find its flags just as it leaves them. A
// flag added to setRendered or setErrorRendering belongs here too, or a report that would change
// it passes for a repeat. RENDERED also needs isDownloaded to be false, since setRendered would
// otherwise run setDownloadFinished.
bool PeskProject::stateRepeatChangesNothing(const QString &state) const
{
    // The others log at the default level, notify, link or set flags the first left.
    if (state == QLatin1String("RENDERED"))
        return isRenderComplete && isUploaded && !isRenderable && !isRendering && !isPaused && !isUnknown && !isQueued
            && !isDownloaded;
    if (state == QLatin1String("ERROR_REND"))
        return renderErrorShown && errorAction && isRenderComplete && !isRenderable && !isRendering && !isPaused
            && !isUnknown && !isQueued;
    return false;
}

void PeskProject::setUploadIdle()
{
    setEntryText(tr(" UPLOAD IDLE"));
    setMenuIcon(QLatin1String(kIconUploadingGray));
    uploadPriorityAction->setVisible(true);
}

// Changes the text but keeps the icon of the state before.
void PeskProject::setUploadWaiting()
{
    setEntryText(tr(" UPLOAD WAITING"));
    uploadPriorityAction->setVisible(true);
}

// Shows the upload and starts its tick. isUploading is left alone, so a repeated UPLOADING word
// can lead here again; startUploadTimer leaves a running timer as it is.
void PeskProject::setUploading()
{
    logJob(QLatin1String(": setUploading"), 3);
    setMenuIcon(QLatin1String(kIconUploadingOrange));
    showUploadingSubmenu();
    startUploadTimer();
}

// Starts no rate timer, because uploadRateTimerSlot would replace this text with one made from
// this machine's own byte counters.
void PeskProject::setUploadingOnOtherMachine()
{
    setEntryText(tr(" REMOTE UPLOAD "));
    setMenuIcon(QLatin1String(kIconUploadingOrange));
    showUploadingSubmenu();
}

// Closes the upload side of the job. The rate timer is not stopped here: its next tick finds
// isUploaded set and stops itself. For a test job this is also the end of the test, reported with
// uploadError as the result.
void PeskProject::setUploaded()
{
    logJob(QLatin1String(": setUploaded"), 3);
    isUploaded = true;
    isMarkedForUpload = false;
    isUploading = false;
    uploadPriority = -1;
    setEntryText(tr(" UPLOADED"));
    setMenuIcon(QLatin1String(kIconUploadedCloud));
    uploadPriorityAction->setVisible(false);
    autostartAction->setVisible(false);
    openFolderAction->setVisible(false);
    pauseUploadAction->setVisible(false);
    restartUploadAction->setVisible(false);
    deleteAction->setVisible(false);
    setTrayActivity(false);
    if (isUploadTest || isDownloadTest) {
        qDebug() << "testjob finished";
        emit testFinishedSignal(testType, uploadError);
    }
}

// A queued job counts as rendering too, so both flags are set; setRendering and
// setNoActiveDownloads then look at isQueued to choose the text. The old isQueued is read first,
// so that a repeated report does not notify again.
void PeskProject::setQueued()
{
    logJob(QLatin1String(": setQueued"), 3);
    const bool wasQueued = isQueued;
    isUnknown = false;
    isUploaded = true;
    isQueued = true;
    isRendering = true;
    setEntryText(tr(" QUEUED"));
    logJob(QLatin1String(": setText QUEUD 361"), 0);
    showQueuedSubmenu();
    if (!wasQueued)
        notify(tr("Rendering queued"), name + QStringLiteral("\n"), QStringLiteral("RenderingQueued"));
}

// The flags change only while sync is active, but text, icon and submenu are set in either case.
// The old flags are read before that, to tell a change from a repeat.
void PeskProject::setRendering()
{
    logJob(QLatin1String(": setRendering"), 3);
    const bool wasRendering = isRendering;
    const bool wasPausedOrUnknown = isPaused || isUnknown;
    isRenderable = false;
    if (peskSettings->syncActive) {
        isRendering = true;
        isPaused = false;
        isUnknown = false;
        isUploaded = true;
        // After a pause or an unknown state the files are checked again, unless a download is
        // already under way.
        if (wasPausedOrUnknown && !isDownloading)
            checkForFilesToDownload = true;
    }
    if (isQueued) {
        setEntryText(tr(" QUEUED (%1%)").arg(renderProgress));
        setMenuIcon(QLatin1String(kIconRenderingGray));
        logJob(QLatin1String(": setText QUEUD 380"), 0);
    } else {
        setEntryText(tr(" RENDERING (%1%)").arg(renderProgress));
        setMenuIcon(QLatin1String(kIconRenderingOrange));
        logJob(QLatin1String(": setText RENDERING 383 "), 0);
    }
    showQueuedSubmenu();
    if (!wasRendering) {
        if (isQueued)
            notify(tr("Rendering queued"), name + QStringLiteral("\n"), QStringLiteral("RenderingQueued"));
        else
            notify(tr("Rendering started"), name + QStringLiteral("\n"), QStringLiteral("RenderingStart"));
    }
    if (!localDownloadDir.isEmpty() && mayLinkDownloadDir())
        createDownloadLink(getLinkFileName(false), false);
}

// With showMessage false, flags and menu change but there is no notification and no .cfg line. A
// repeated call adds neither, because isRenderComplete was already set.
void PeskProject::setRendered(bool showMessage)
{
    logJob(QLatin1String(": setRendered"), 3);
    const bool wasComplete = isRenderComplete;
    isRenderComplete = true;
    isRendering = false;
    isPaused = false;
    isUnknown = false;
    isQueued = false;
    isUploaded = true;
    logJob(QLatin1String(": data == RENDERED"), 3);
    showQueuedSubmenu();
    // The download outranks the render in the menu: a finished one gets its text from
    // setDownloadFinished, and a running one keeps the text of its rate tick.
    if (isDownloaded) {
        setDownloadFinished();
        log(QStringLiteral("227: setDownloadFinished: ") + name, 3);
    } else if (!isDownloading) {
        setEntryText(tr(" RENDERED (100%)"));
        setMenuIcon(QLatin1String(kIconWaitingOrange));
    }
    if (!wasComplete && showMessage) {
        // Only the notification depends on cfgRead; the .cfg line is appended without it.
        if (cfgRead)
            notify(tr("Render complete"), name + QStringLiteral("\n"), QStringLiteral("RenderingEnd"));
        appendToCfgFile(QStringLiteral("rendercomplete=true"));
    }
}

// isRenderComplete keeps its value here. The notification needs both a real change and cfgRead.
void PeskProject::setPaused()
{
    logJob(QLatin1String(": setPaused"), 3);
    const bool wasPaused = isPaused;
    isPaused = true;
    isRendering = false;
    isUnknown = false;
    isUploaded = true;
    logJob(QLatin1String(": setPaused()"), 0);
    setEntryText(tr(" PAUSED "));
    setMenuIcon(QLatin1String(kIconRenderingGray));
    showQueuedSubmenu();
    if (!wasPaused && cfgRead)
        notify(tr("Render paused"), name + QStringLiteral("\n"), QStringLiteral("RenderingPause"));
    if (!localDownloadDir.isEmpty() && mayLinkDownloadDir())
        createDownloadLink(getLinkFileName(false), false);
}

// Marks the render as complete, so a later RENDERED word brings neither the completion notice nor
// the rendercomplete line. isQueued is not touched, since assignState clears it before this call.
// There is no notification if the error was shown before or the job's state was unknown until now.
void PeskProject::setErrorRendering()
{
    logJob(QLatin1String(": setErrorRendering"), 3);
    const bool wasShown = renderErrorShown;
    const bool wasUnknown = isUnknown;
    renderErrorShown = true;
    isRenderComplete = true;
    isRendering = false;
    isPaused = false;
    isUnknown = false;
    log(name + QStringLiteral(": data == ERROR_REND: ") + errorMessage, 3);
    setEntryText(tr(" ERROR README"));
    setMenuIcon(QLatin1String(kIconWaitingRed));
    restartUploadAction->setVisible(true);
    bool created = false;
    ensureErrorAction(tr("ee!"), &created);
    if (!wasShown && !wasUnknown)
        notify(tr("Render Error"), tr("Render job has error, please check ControlCenter"), QStringLiteral("RenderError"));
}

// Does nothing but log while the application exits, so uploadError is not set then either. Without
// showDialog the menu still shows the error, but no notification or message box appears.
void PeskProject::setErrorUpload(bool showDialog)
{
    log(name + QStringLiteral(": setErrorUpload ") + (showDialog ? QStringLiteral("1") : QStringLiteral("0")), 3);
    if (peskSettings->exitingApplication)
        return;
    uploadError = true;
    log(name + QStringLiteral(": data == ERROR_UPL: ") + errorMessage, 0);
    setEntryText(tr(" ERROR README"));
    setMenuIcon(QLatin1String(kIconWaitingRed));
    stopUploadTimer();
    bool created = false;
    ensureErrorAction(tr("Read me!"), &created);
    // Only a new menu entry gets the Readme click; an existing one keeps the click it has.
    if (created) {
        m_errorClick = ErrorClick::Readme;
        connectErrorAction();
    }
    if (showDialog) {
        notify(tr("Upload Error"), tr("Upload of job files failed several times"), QStringLiteral("UploadError"));
        showErrorText(tr("Upload Error"),
                      tr("Upload of job ") + name + tr(" failed:\nTry again?\n\n") + errorMessage + errorInfos(),
                      uploadErrorTicketUrl(), true);
    }
}

void PeskProject::setDeleted()
{
    logJob(QLatin1String(": setDeleted"), 3);
    isDeleted = true;
}

// Pauses what is running: the render, the download or both. isOutOfRenderPoints is set only if a
// download was stopped, and restartDownloadSlot clears it.
void PeskProject::setOutOfRenderPoints()
{
    if (isRendering)
        setPaused();
    if (isDownloading) {
        setDownloadPaused(false);
        isOutOfRenderPoints = true;
    }
    // Set after the calls above, since setPaused and setDownloadPaused each write a text of their
    // own.
    setEntryText(tr(" PAUSED - Out of render points"));
    emit peskSettings->showMessageSignal(tr("Out of render points"), tr("Out of render points"),
                                         QStringLiteral("OutOfRenderPoints"), this);
}

// Drops only these two flags; byte counters, file lists and job states outlive the reconnect.
void PeskProject::resetStateAfterReconnect()
{
    logJob(QLatin1String(": resetStateAfterReconnect"), 3);
    waitingForCheckFiles = false;
    createDirsRequested = false;
}
