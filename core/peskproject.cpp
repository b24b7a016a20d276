#include "peskproject.h"

#include "base/appfolder.h"
#include "dirselectdialog.h"
#include "errormessage.h"
#include "errormessagedialog.h"
#include "linkcreator.h"
#include "base/pathguard.h"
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

// The menu icons are compiled into the static core; a static library's resources
// must be registered explicitly (outside any namespace).
static void initCoreResources()
{
    Q_INIT_RESOURCE(core);
}

namespace {

const char *const kIconUploadingOrange = "://menuicons/uploadingorange.png";
const char *const kIconUploadingGray = "://menuicons/uploadinggray.png";
const char *const kIconUploadedCloud = "://menuicons/uploadedcloud.png";
const char *const kIconRenderingGray = "://menuicons/renderinggray.png";
const char *const kIconRenderingOrange = "://menuicons/renderingorange.png";
const char *const kIconWaitingOrange = "://menuicons/waitingorange.png";
const char *const kIconWaitingRed = "://menuicons/waitingred.png";
const char *const kIconDownloadingGrey = "://menuicons/downloadinggrey.png";
const char *const kIconDownloadingOrange = "://menuicons/downloadingorange.png";
const char *const kIconCompleteOrange = "://menuicons/completeorange.png";

const char *const kMenuStyle =
    " * {background-color: #191919;color: white; border: 1px solid #ea7a14;} "
    "QPushButton {background-color: red;} "
    "QMenu::item::selected {background-color: #ea7a14; color:#191919;}";

const int kUploadTickMs = 5000;
const int kDownloadTickMs = 2000;
const int kDownloadRestartMs = 60000;
const int kMaxCollisionPasses = 500;

// A folder that does not exist or holds no entries at all.
bool isFreeFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isDir())
        return false;
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString percentText(double percent)
{
    return QString::number(percent, 'f', 0);
}

double percentOf(qint64 part, qint64 total)
{
    if (total == 0)
        return 0.0;
    return double(part) / double(total) * 100.0;
}

} // namespace

QString humanReadableTransferspeed(double bytesPerSecond)
{
    const double bits = bytesPerSecond * 8.0;
    if (bits < 1024.0)
        return QString::number(bits, 'f', 0) + QStringLiteral(" b/s");
    if (bits < 1048576.0)
        return QString::number(bits / 1024.0, 'f', 0) + QStringLiteral(" Kb/s");
    return QString::number(bits / 1048576.0, 'f', 2) + QStringLiteral(" Mb/s");
}

PeskProject::PeskProject(PeskSettings *settings, QString name, QString id, QObject *parent)
    : QObject(parent)
    , peskSettings(settings)
    , name(name)
    , id(id)
{
    initCoreResources();
    // The rate signals name "__int64"; queued and spied connections need it known.
    registerTransferTypes();
    m_uploadIconPath = QString::fromLatin1(kIconUploadingOrange);
    uploadIcon = QIcon(m_uploadIconPath);

    buildMenu();

    m_rateTimer.start();
    lastDownloadTickMs = clockNowMs();
    lastUploadTickMs = lastDownloadTickMs;

    connect(this, &PeskProject::deleteLocalJobSignal, peskSettings, &PeskSettings::deleteLocalJobSignal);
    connect(this, &PeskProject::openLinkWithTokenSignal, peskSettings, &PeskSettings::openLinkWithTokenSlot);
    connect(this, &PeskProject::showMessageSignal, peskSettings, &PeskSettings::showMessageSignal);
}

PeskProject::~PeskProject()
{
    // The last error dialog outlives the job while the user still reads it.
    if (errorDialog) {
        if (errorDialog->isVisible())
            errorDialog->setDeleteWhenHidden(true);
        else
            errorDialog->deleteLater();
    }
    delete jobMenu;
}

// ---------------------------------------------------------------------------------
// Menu

QAction *PeskProject::addMenuAction(const QString &text)
{
    QAction *action = new QAction(text, jobAction);
    jobMenu->addAction(action);
    return action;
}

void PeskProject::buildMenu()
{
    jobAction = new QAction(name, this);
    jobMenu = new QMenu();
    jobMenu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    jobAction->setMenu(jobMenu);

    const bool old = peskSettings->oldMenu;

    openFolderAction = addMenuAction(old ? tr("Open download folder") : name);
    openFolderAction->setVisible(false);
    connect(openFolderAction, &QAction::triggered, this, [this] { openJobDir(); });

    changeDestinationAction = addMenuAction(old ? tr("Change download destination") : name);
    connect(changeDestinationAction, &QAction::triggered, this, [this] { dirSelectSlot(false); });

    uploadPriorityAction = addMenuAction(tr("High upload priority"));
    uploadPriorityAction->setCheckable(true);
    uploadPriorityAction->setVisible(false);
    connect(uploadPriorityAction, &QAction::triggered, this, [this] { setUploadPriorityUp(false); });

    downloadPriorityAction = addMenuAction(old ? tr("High download priority") : name);
    downloadPriorityAction->setCheckable(true);
    connect(downloadPriorityAction, &QAction::triggered, this, [this] { setDownloadPriorityUp(false); });

    pauseUploadAction = addMenuAction(tr("Pause upload"));
    pauseUploadAction->setCheckable(true);
    pauseUploadAction->setChecked(false);
    pauseUploadAction->setVisible(false);
    connect(pauseUploadAction, &QAction::triggered, this, [this] { uploadPausedSwitchSlot(); });

    autostartAction = addMenuAction(tr("Autostart render"));
    autostartAction->setCheckable(true);
    autostartAction->setChecked(false);
    connect(autostartAction, &QAction::triggered, this, [this] { setAutostartSlot(true); });

    pauseDownloadAction = addMenuAction(tr("Pause download"));
    pauseDownloadAction->setCheckable(true);
    pauseDownloadAction->setChecked(false);
    pauseDownloadAction->setVisible(false);
    connect(pauseDownloadAction, &QAction::triggered, this, [this] { downloadPausedSwitchSlot(false); });

    deleteAction = addMenuAction(tr("Delete Job..."));
    connect(deleteAction, &QAction::triggered, this, [this] { deleteClickedSlot(); });

    ticketAction = addMenuAction(tr("Support Ticket..."));
    connect(ticketAction, &QAction::triggered, this, [this] { createSupportTicketSlot(); });

    restartUploadAction = addMenuAction(tr("Restart upload"));
    connect(restartUploadAction, &QAction::triggered, this, [this] { retryUploadSlot(0); });

    restartDownloadAction = addMenuAction(old ? tr("Restart download") : name);
    restartDownloadAction->setVisible(false);
    connect(restartDownloadAction, &QAction::triggered, this, [this] { restartDownloadSlotMenuClick(); });
}

void PeskProject::translateStrings()
{
    if (!peskSettings->oldMenu)
        return;
    openFolderAction->setText(tr("Open download folder"));
    changeDestinationAction->setText(tr("Change download destination"));
    uploadPriorityAction->setText(tr("High upload priority"));
    downloadPriorityAction->setText(tr("High download priority"));
    pauseUploadAction->setText(tr("Pause upload"));
    autostartAction->setText(tr("Autostart render"));
    pauseDownloadAction->setText(tr("Pause download"));
    deleteAction->setText(tr("Delete Job..."));
    ticketAction->setText(tr("Support Ticket..."));
    restartUploadAction->setText(tr("Restart upload"));
    restartDownloadAction->setText(tr("Restart download"));
}

void PeskProject::setMenuIcon(const QString &path)
{
    m_menuIconPath = path;
    jobAction->setIcon(QIcon(path));
}

void PeskProject::setEntryText(const QString &stateText)
{
    jobAction->setText(name + stateText);
}

void PeskProject::showQueuedSubmenu()
{
    restartDownloadAction->setVisible(true);
    openFolderAction->setVisible(true);
    pauseDownloadAction->setVisible(true);
    autostartAction->setVisible(false);
    pauseUploadAction->setVisible(false);
    deleteAction->setVisible(false);
    restartUploadAction->setVisible(false);
}

void PeskProject::showUploadingSubmenu()
{
    restartDownloadAction->setVisible(false);
    openFolderAction->setVisible(false);
    pauseDownloadAction->setVisible(false);
    deleteAction->setVisible(false);
    restartUploadAction->setVisible(false);
    autostartAction->setVisible(true);
    pauseUploadAction->setVisible(true);
    pauseUploadAction->setChecked(false);
}

void PeskProject::ensureErrorAction(const QString &text, bool *created)
{
    *created = false;
    if (errorAction)
        return;
    jobMenu->addSection(tr("Error"));
    errorAction = addMenuAction(text);
    *created = true;
}

// ---------------------------------------------------------------------------------
// Small services

void PeskProject::log(const QString &text, int level)
{
    peskSettings->writeToLog(text, level);
}

void PeskProject::logRefusedName(const QString &what)
{
    log(name + QStringLiteral(": job or user name leaves its folder, no ") + what + QStringLiteral(" made"), 0);
}

void PeskProject::notify(const QString &title, const QString &text, const QString &type)
{
    emit showMessageSignal(title, text, type, this);
}

void PeskProject::setTrayActivity(bool active)
{
    emit peskSettings->setIconActivitySignal(active);
}

void PeskProject::setRateClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    lastDownloadTickMs = clockNowMs();
    lastUploadTickMs = lastDownloadTickMs;
}

qint64 PeskProject::clockNowMs() const
{
    if (m_clock)
        return m_clock();
    return m_rateTimer.elapsed();
}

bool PeskProject::isUpdateJobName() const
{
    return name == QLatin1String("updateDownload");
}

QString PeskProject::userFolder() const
{
    return peskSettings->userFolder();
}

QString PeskProject::pathInUserFolder(const QString &subfolder, const QString &fileName) const
{
    const QString user = userFolder();
    if (user.isEmpty())
        return QString();
    return PathGuard::childPath(subfolder.isEmpty() ? user : user + QLatin1Char('/') + subfolder, fileName);
}

QString PeskProject::cfgFilePath() const
{
    return pathInUserFolder(QString(), name + QStringLiteral(".cfg"));
}

QString PeskProject::defaultDownloadBase() const
{
    return pathInUserFolder(QStringLiteral("QuilmPesk/Download/output"), name);
}

QString PeskProject::linkFilePath() const
{
    return pathInUserFolder(QStringLiteral("QuilmPesk/Download"), name + QStringLiteral(".lnk"));
}

QString PeskProject::effectiveDownloadDir() const
{
    return localDownloadDirCustom.isEmpty() ? localDownloadDir : localDownloadDirCustom;
}

bool PeskProject::mayLinkDownloadDir() const
{
    return !isDeletedLocal && !isUpdateJobName() && !isUpdateDownloadJob;
}

bool PeskProject::createDownloadLink(const QString &target, bool finished)
{
    if (target.isEmpty() || !mayLinkDownloadDir())
        return false;
    const QString link = linkFilePath();
    if (link.isEmpty()) {
        logRefusedName(QStringLiteral("link"));
        return false;
    }
    const QString icon = AppFolder::filePath(peskSettings->pluginFolder + QLatin1Char('/')
                                             + (finished ? QStringLiteral("quilmfoldericon_finished.ico")
                                                         : QStringLiteral("quilmfoldericon_downloading.ico")));
    LinkCreator creator;
    creator.createLink(link, target, icon);
    const QFileInfo info(link);
    return info.isSymLink() || info.exists();
}

// ---------------------------------------------------------------------------------
// Support tickets and error dialogs

QString PeskProject::supportTicketUrl(const QString &subject, const QString &message) const
{
    QUrl url(peskSettings->urlSupportTicket);
    // Every reserved character of the two texts is encoded ('+' too, which a form
    // decoder would read as a blank).
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += QStringLiteral("subPreset=") + QString::fromLatin1(QUrl::toPercentEncoding(subject))
        + QStringLiteral("&msgPreset=") + QString::fromLatin1(QUrl::toPercentEncoding(message));
    url.setQuery(query, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QString PeskProject::uploadErrorTicketUrl()
{
    return supportTicketUrl(tr("ERROR_UPL: ") + name,
                            QStringLiteral("Hi Quilmfarm Support,\n\nthe upload of my render job failed\n")
                                + QStringLiteral("The error message is: ") + errorMessage
                                + QStringLiteral("\nPlease check what is causing this problem.\n")
                                + errorInfos());
}

QString PeskProject::supportRequestTicketUrl(bool translated)
{
    const QString subject = translated ? tr("Support Request ") : QStringLiteral("Support Request ");
    return supportTicketUrl(subject + name,
                            QStringLiteral("Hi Quilmfarm Support,\n\nmy username is ") + peskSettings->username
                                + QStringLiteral("\nThe name of the job is: ") + name + QStringLiteral("\n\n")
                                + errorInfos() + QStringLiteral("\n\n"));
}

QString PeskProject::errorInfos()
{
    const PeskSettings *s = peskSettings;
    auto mode = [s](bool sftp, bool https, bool expedat, bool ftps) -> QString {
        if (sftp)
            return QStringLiteral("SFTP");
        if (https)
            return QStringLiteral("HTTPS");
        if (expedat)
            return QStringLiteral("EXPEDAT");
        QString text = ftps ? QStringLiteral("FTPS") : QStringLiteral("FTP");
        if (s->ftpCCC)
            text += QStringLiteral(" (CCC)");
        return text;
    };
    return QStringLiteral("\r\nVersion: ") + s->quilmPeskVersion + QString::number(s->quilmPeskVersionSub)
        + QStringLiteral("\r\nUpload mode: ") + mode(s->useSftpUp, s->useHttpsUp, s->useExpedatUp, s->ftpEncryptionUp)
        + QStringLiteral("\r\nDownload mode: ")
        + mode(s->useSftpDown, s->useHttpsDown, s->useExpedatDown, s->ftpEncryptionDown)
        + QStringLiteral("\r\nOS: ") + QStringLiteral("MacOS");
}

void PeskProject::closeErrorDialog()
{
    if (!errorDialog)
        return;
    ErrorMessageDialog *old = errorDialog;
    errorDialog.clear();
    old->close();
    old->deleteLater();
}

void PeskProject::connectErrorDialog(ErrorMessageDialog *dialog)
{
    connect(dialog, &ErrorMessageDialog::OpenNetworkSettingsSignal, peskSettings,
            &PeskSettings::openNetworkSettingsSlot);
    connect(dialog, &ErrorMessageDialog::openLinkWithTokenSignal, peskSettings, &PeskSettings::openLinkWithTokenSlot);
    connect(dialog, &ErrorMessageDialog::RetrySignal, this, [this] { retryUploadSlot(0); });
    connect(dialog, &ErrorMessageDialog::uploadLogFilesSignal, peskSettings, &PeskSettings::uploadLogFilesSignal);
}

void PeskProject::showErrorText(QString title, QString message, QString ticketUrl, bool retryButton)
{
    closeErrorDialog();
    auto *dialog = new ErrorMessageDialog(title, message, ticketUrl, retryButton, nullptr, peskSettings->logFilesUploaded);
    errorDialog = dialog;
    connectErrorDialog(dialog);
    dialog->show();
    dialog->raise();
}

void PeskProject::showErrorReadme()
{
    qDebug() << "showErrorReadme " + name + " " + errorMessage;
    closeErrorDialog();
    QString url = supportRequestTicketUrl(false);
    bool retry = false;
    if (errorMessage.startsWith(QLatin1String("File not"))) {
        url = uploadErrorTicketUrl();
        retry = true;
    }
    auto *dialog = new ErrorMessageDialog(tr("Error: ") + name, errorMessage, url, retry, nullptr, false);
    errorDialog = dialog;
    connectErrorDialog(dialog);
    dialog->show();
    dialog->raise();
}

void PeskProject::createSupportTicketSlot()
{
    const QString url = supportRequestTicketUrl(true);
    qDebug() << "ticket URL: " + url;
    peskSettings->openLinkWithTokenSlot(url);
}

void PeskProject::messageClickedSlot(QString messageType)
{
    if (messageType == QLatin1String("DownloadEnd") || messageType == QLatin1String("DownloadStart")) {
        openJobDir();
    } else if (messageType == QLatin1String("UploadEnd")) {
        emit openLinkWithTokenSignal(peskSettings->urlControlCenter);
    } else if (messageType == QLatin1String("DownloadError")) {
        if (downloadRestartTimer)
            downloadRestartTimer->stop();
        new DirSelectDialog(peskSettings, this, true, nullptr, true);
    }
}

void PeskProject::deleteClickedSlot()
{
    // Not exec(): the server may delete the job while the question is open. Modal for
    // the user all the same (open() would be window-modal, which blocks nothing for a
    // box without a parent).
    auto *box = new QMessageBox(QMessageBox::Information, tr("Delete"), tr("Delete local files of job?"),
                                QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("deleteJobQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [this](int result) {
        if (result == QMessageBox::Yes) {
            qDebug() << "delete...";
            emit deleteLocalJobSignal(this);
        } else {
            qDebug() << "not delete";
        }
    });
    connect(this, &QObject::destroyed, box, &QObject::deleteLater);
    box->show();
}

void PeskProject::setDownloadPriorityUp(bool setHigh)
{
    log(name + QStringLiteral(": setDownloadPriorityUp"), 3);
    const bool high = setHigh || downloadPriority == 0;
    downloadPriority = high ? 100 : 0;
    downloadPriorityAction->setChecked(high);
}

void PeskProject::setUploadPriorityUp(bool setHigh)
{
    log(name + QStringLiteral(": setUploadPriorityUp"), 3);
    const bool high = setHigh || uploadPriority == 0;
    uploadPriority = high ? 100 : 0;
    uploadPriorityAction->setChecked(high);
}

// ---------------------------------------------------------------------------------
// Job states

void PeskProject::assignState(QString newState)
{
    stateReceived = true;
    qDebug() << "1077 assignState: " << name << newState;

    if (newState == QLatin1String("UPLOADING")) {
        if (!isUploadPaused && !isUploading && runningUploadsOfJob == 0 && !isReadyForUpload && isLocal) {
            log(name + QStringLiteral(": 885 setUploading"), 3);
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
    if (newState == QLatin1String("ERROR_UPL")) {
        isRenderable = false;
        log(name + QStringLiteral(": 907 setErrorUpload deactivated"), 0);
    }
    if (newState == QLatin1String("ERROR_REND")) {
        isRenderable = false;
        setErrorRendering();
    }
    if (newState == QLatin1String("NONE"))
        qDebug() << name + QStringLiteral(" jobStauts: NONE");
}

void PeskProject::setUploadIdle()
{
    setEntryText(tr(" UPLOAD IDLE"));
    setMenuIcon(QString::fromLatin1(kIconUploadingGray));
    uploadPriorityAction->setVisible(true);
}

void PeskProject::setUploadWaiting()
{
    setEntryText(tr(" UPLOAD WAITING"));
    uploadPriorityAction->setVisible(true);
}

void PeskProject::setUploading()
{
    log(name + QStringLiteral(": setUploading"), 3);
    setMenuIcon(QString::fromLatin1(kIconUploadingOrange));
    showUploadingSubmenu();
    startUploadTimer();
}

void PeskProject::setUploadingOnOtherMachine()
{
    setEntryText(tr(" REMOTE UPLOAD "));
    setMenuIcon(QString::fromLatin1(kIconUploadingOrange));
    showUploadingSubmenu();
}

void PeskProject::setUploaded()
{
    log(name + QStringLiteral(": setUploaded"), 3);
    isUploaded = true;
    isMarkedForUpload = false;
    isUploading = false;
    uploadPriority = -1;
    setEntryText(tr(" UPLOADED"));
    setMenuIcon(QString::fromLatin1(kIconUploadedCloud));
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

void PeskProject::setQueued()
{
    log(name + QStringLiteral(": setQueued"), 3);
    const bool wasQueued = isQueued;
    isUnknown = false;
    isUploaded = true;
    isQueued = true;
    isRendering = true;
    setEntryText(tr(" QUEUED"));
    log(name + QStringLiteral(": setText QUEUD 361"), 0);
    showQueuedSubmenu();
    if (!wasQueued)
        notify(tr("Rendering queued"), name + QStringLiteral("\n"), QStringLiteral("RenderingQueued"));
}

void PeskProject::setRendering()
{
    log(name + QStringLiteral(": setRendering"), 3);
    const bool wasRendering = isRendering;
    const bool wasPausedOrUnknown = isPaused || isUnknown;
    isRenderable = false;
    if (peskSettings->syncActive) {
        isRendering = true;
        isPaused = false;
        isUnknown = false;
        isUploaded = true;
        if (wasPausedOrUnknown && !isDownloading)
            checkForFilesToDownload = true;
    }
    if (isQueued) {
        setEntryText(tr(" QUEUED (%1%)").arg(renderProgress));
        setMenuIcon(QString::fromLatin1(kIconRenderingGray));
        log(name + QStringLiteral(": setText QUEUD 380"), 0);
    } else {
        setEntryText(tr(" RENDERING (%1%)").arg(renderProgress));
        setMenuIcon(QString::fromLatin1(kIconRenderingOrange));
        log(name + QStringLiteral(": setText RENDERING 383 "), 0);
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

void PeskProject::setRendered(bool showMessage)
{
    log(name + QStringLiteral(": setRendered"), 3);
    const bool wasComplete = isRenderComplete;
    isRenderComplete = true;
    isRendering = false;
    isPaused = false;
    isUnknown = false;
    isQueued = false;
    isUploaded = true;
    log(name + QStringLiteral(": data == RENDERED"), 3);
    showQueuedSubmenu();
    if (isDownloaded) {
        setDownloadFinished();
        log(QStringLiteral("227: setDownloadFinished: ") + name, 3);
    } else if (!isDownloading) {
        setEntryText(tr(" RENDERED (100%)"));
        setMenuIcon(QString::fromLatin1(kIconWaitingOrange));
    }
    if (!wasComplete && showMessage) {
        if (cfgRead)
            notify(tr("Render complete"), name + QStringLiteral("\n"), QStringLiteral("RenderingEnd"));
        appendToCfgFile(QStringLiteral("rendercomplete=true"));
    }
}

void PeskProject::setPaused()
{
    log(name + QStringLiteral(": setPaused"), 3);
    const bool wasPaused = isPaused;
    isPaused = true;
    isRendering = false;
    isUnknown = false;
    isUploaded = true;
    log(name + QStringLiteral(": setPaused()"), 0);
    setEntryText(tr(" PAUSED "));
    setMenuIcon(QString::fromLatin1(kIconRenderingGray));
    showQueuedSubmenu();
    if (!wasPaused && cfgRead)
        notify(tr("Render paused"), name + QStringLiteral("\n"), QStringLiteral("RenderingPause"));
    if (!localDownloadDir.isEmpty() && mayLinkDownloadDir())
        createDownloadLink(getLinkFileName(false), false);
}

void PeskProject::setErrorRendering()
{
    log(name + QStringLiteral(": setErrorRendering"), 3);
    const bool wasShown = renderErrorShown;
    const bool wasUnknown = isUnknown;
    renderErrorShown = true;
    isRenderComplete = true;
    isRendering = false;
    isPaused = false;
    isUnknown = false;
    log(name + QStringLiteral(": data == ERROR_REND: ") + errorMessage, 3);
    setEntryText(tr(" ERROR README"));
    setMenuIcon(QString::fromLatin1(kIconWaitingRed));
    restartUploadAction->setVisible(true);
    bool created = false;
    ensureErrorAction(tr("ee!"), &created);
    if (!wasShown && !wasUnknown)
        notify(tr("Render Error"), tr("Render job has error, please check ControlCenter"), QStringLiteral("RenderError"));
}

void PeskProject::setErrorUpload(bool showDialog)
{
    log(name + QStringLiteral(": setErrorUpload ") + (showDialog ? QStringLiteral("1") : QStringLiteral("0")), 3);
    if (peskSettings->exitingApplication)
        return;
    uploadError = true;
    log(name + QStringLiteral(": data == ERROR_UPL: ") + errorMessage, 0);
    setEntryText(tr(" ERROR README"));
    setMenuIcon(QString::fromLatin1(kIconWaitingRed));
    stopUploadTimer();
    bool created = false;
    ensureErrorAction(tr("Read me!"), &created);
    if (created)
        connect(errorAction, &QAction::triggered, this, [this] { showErrorReadme(); });
    if (showDialog) {
        notify(tr("Upload Error"), tr("Upload of job files failed several times"), QStringLiteral("UploadError"));
        showErrorText(tr("Upload Error"),
                      tr("Upload of job ") + name + tr(" failed:\nTry again?\n\n") + errorMessage + errorInfos(),
                      uploadErrorTicketUrl(), true);
    }
}

void PeskProject::setDeleted()
{
    log(name + QStringLiteral(": setDeleted"), 3);
    isDeleted = true;
}

void PeskProject::setOutOfRenderPoints()
{
    if (isRendering)
        setPaused();
    if (isDownloading) {
        setDownloadPaused(false);
        isOutOfRenderPoints = true;
    }
    setEntryText(tr(" PAUSED - Out of render points"));
    emit peskSettings->showMessageSignal(tr("Out of render points"), tr("Out of render points"),
                                         QStringLiteral("OutOfRenderPoints"), this);
}

void PeskProject::resetStateAfterReconnect()
{
    log(name + QStringLiteral(": resetStateAfterReconnect"), 3);
    waitingForCheckFiles = false;
    createDirsRequested = false;
}

// ---------------------------------------------------------------------------------
// Transfer counters and ticks

void PeskProject::startUploadTimer()
{
    if (!uploadSpeedTimer) {
        uploadSpeedTimer = new QTimer(this);
        connect(uploadSpeedTimer, &QTimer::timeout, this, &PeskProject::uploadRateTimerSlot, Qt::DirectConnection);
    }
    if (!uploadSpeedTimer->isActive())
        uploadSpeedTimer->start(kUploadTickMs);
}

void PeskProject::stopUploadTimer()
{
    if (uploadSpeedTimer)
        uploadSpeedTimer->stop();
}

void PeskProject::stopDownloadTimer()
{
    if (downloadSpeedTimer)
        downloadSpeedTimer->stop();
}

void PeskProject::downloadRateSlot(int currentDownloadNumber, unsigned long BytesPerSec, long long ByteCount)
{
    Q_UNUSED(currentDownloadNumber)
    if (!peskSettings->syncActive)
        return;
    if (ByteCount < 0) {
        qDebug() << "----------------------344 ByteCount < 0! " << ByteCount;
        return;
    }
    downloadBytesSinceTick += ByteCount;
    downloadedBytes += ByteCount;
    if (isUpdateDownloadJob || isDownloadTest)
        emit downloadRateSignal(BytesPerSec, ByteCount);
}

void PeskProject::uploadRateSlot(int currentUploadNumber, unsigned long BytesPerSec, long long ByteCount)
{
    Q_UNUSED(currentUploadNumber)
    if (!peskSettings->syncActive)
        return;
    if (ByteCount < 0) {
        qDebug() << "----------------------344 ByteCount < 0! " << ByteCount;
        return;
    }
    if (bytesSentTotal < 0) {
        qDebug() << "----------------------344 bytesSentTotal < 0! " << bytesSentTotal;
        return;
    }
    uploadBytesSinceTick += ByteCount;
    bytesSentTotal += ByteCount;
    if (isUploadTest)
        emit uploadRateSignal(BytesPerSec, ByteCount);
}

void PeskProject::downloadRateTimerSlot()
{
    if (!peskSettings->syncActive || isDownloaded)
        return;
    if (runningDownloadsOfJob != 0)
        setTrayActivity(true);
    pauseDownloadAction->setVisible(true);
    openFolderAction->setVisible(true);

    const double percent = percentOf(downloadedBytes, downloadBytesTotal);

    const qint64 now = clockNowMs();
    const qint64 elapsed = now - lastDownloadTickMs;
    lastDownloadTickMs = now;
    qint64 rate = 0;
    if (qAbs(elapsed) >= 1000)
        rate = downloadBytesSinceTick / (elapsed / 1000);
    downloadBytesSinceTick = 0;

    const QString speed = humanReadableTransferspeed(double(rate));
    if (isRenderComplete && downloadBytesTotal > 0)
        setEntryText(tr(" DOWNLOADING ") + percentText(percent) + QStringLiteral("% (") + speed + QStringLiteral(")"));
    else
        setEntryText(tr(" DOWNLOADING ") + QStringLiteral("(") + speed + QStringLiteral(")"));

    if (isUpdateDownloadJob) {
        emit downloadProgressSignal(float(percent));
        return;
    }

    if (percent <= 100.0 && percent > downloadPercentSent + 1) {
        downloadPercentSent = int(percent);
        QJsonObject data;
        data.insert(QStringLiteral("scene"), name);
        data.insert(QStringLiteral("progress"), downloadPercentSent);
        emit peskSettings->makeRequest(QStringLiteral("setDownloadProgress"), data, this, QString());
    }
}

void PeskProject::uploadRateTimerSlot()
{
    if (!peskSettings->syncActive || isUploaded) {
        qDebug() << "282 return " << (isUploaded ? "true" : "false") << (isUploadPaused ? "true" : "false");
        stopUploadTimer();
        return;
    }
    if (runningUploadsOfJob != 0)
        setTrayActivity(true);
    pauseUploadAction->setVisible(true);

    double percent = percentOf(bytesSentTotal, uploadBytesTotal);
    qDebug() << "bytesSentTotal" << bytesSentTotal << "uploadBytesTotal" << uploadBytesTotal;
    if (percent > 100.0 && percent < 105.0) {
        qDebug() << "393 uploadPercent: " << percent << name;
        percent = 100.0;
    }

    const qint64 now = clockNowMs();
    const qint64 elapsed = now - lastUploadTickMs;
    lastUploadTickMs = now;
    const qint64 divisor = qAbs(elapsed) < 1000 ? 1 : elapsed / 1000;
    const qint64 rate = uploadBytesSinceTick / divisor;
    uploadBytesSinceTick = 0;

    const QString pct = percentText(percent);
    if (uploadBytesTotal > 0) {
        if (rate != 0 || !waitingForUploadFromOtherJob)
            setEntryText(tr(" UPLOADING ") + pct + QStringLiteral("% (") + humanReadableTransferspeed(double(rate))
                         + QStringLiteral(")"));
        else
            setEntryText(tr(" UPLOAD WAITING (") + pct + QStringLiteral("%)"));
        setMenuIcon(m_uploadIconPath);
    }
    if (rate == 0 && zipsRunning != 0) {
        setEntryText(tr(" PREPARING UPLOAD ") + pct + QStringLiteral("%"));
        setMenuIcon(m_uploadIconPath);
    }

    if (percent > uploadPercentSent + 1) {
        uploadPercentSent = int(percent);
        QJsonObject data;
        data.insert(QStringLiteral("scene"), name);
        data.insert(QStringLiteral("progress"), uploadPercentSent);
        emit peskSettings->makeRequest(QStringLiteral("setUploadProgress"), data, this, QString());
    }
    if (percent >= 100.0)
        stopUploadTimer();
}

void PeskProject::writeZipBeginSlot()
{
    ++zipsRunning;
}

void PeskProject::writeZipEndSlot()
{
    --zipsRunning;
}

// ---------------------------------------------------------------------------------
// Transfer states

void PeskProject::setUploadStarted()
{
    isUnknown = false;
    if (!peskSettings->syncActive)
        return;
    restartDownloadAction->setVisible(false);
    openFolderAction->setVisible(false);
    pauseDownloadAction->setVisible(false);
    deleteAction->setVisible(false);
    restartUploadAction->setVisible(false);
    uploadPriorityAction->setVisible(true);
    autostartAction->setVisible(true);
    pauseUploadAction->setVisible(true);
    pauseUploadAction->setChecked(false);
    uploadPercentSent = 0;
    log(name + QStringLiteral(": setUploadStarted()"), 3);
    setTrayActivity(true);
    startUploadTimer();
}

void PeskProject::setDownloadStarted()
{
    if (!peskSettings->syncActive)
        return;
    autostartAction->setVisible(false);
    restartUploadAction->setVisible(false);
    deleteAction->setVisible(false);
    openFolderAction->setVisible(true);
    setTrayActivity(true);
    if (!downloadSpeedTimer) {
        downloadSpeedTimer = new QTimer(this);
        connect(downloadSpeedTimer, &QTimer::timeout, this, &PeskProject::downloadRateTimerSlot, Qt::DirectConnection);
        qDebug() << "start timer 1";
    }
    if (!downloadSpeedTimer->isActive()) {
        downloadSpeedTimer->start(kDownloadTickMs);
        qDebug() << "start timer";
    }
    if (!isDownloading) {
        if (!localDownloadDir.isEmpty() || !localDownloadDirCustom.isEmpty())
            createDownloadLink(getLinkFileName(true), false);
        setEntryText(tr(" DOWNLOADING "));
        setMenuIcon(QString::fromLatin1(isPaused ? kIconDownloadingGrey : kIconDownloadingOrange));
    }
    isDownloading = true;
    isUnknown = false;
    isUploaded = true;
}

void PeskProject::setNoActiveDownloads()
{
    log(name + QStringLiteral(": setNoActiveDownloads"), 3);
    setTrayActivity(false);
    stopDownloadTimer();
    qDebug() << "1157 downloadSpeedTimer->stop();";
    isDownloading = false;
    if (isRendering) {
        if (isQueued) {
            setEntryText(tr(" QUEUED (%1%)").arg(renderProgress));
            log(name + QStringLiteral(": setText QUEUD 817"), 0);
            setMenuIcon(QString::fromLatin1(kIconRenderingGray));
        } else {
            setEntryText(tr(" RENDERING (%1%)").arg(renderProgress));
            log(name + QStringLiteral(": setText RENDERING 383"), 0);
            setMenuIcon(QString::fromLatin1(kIconRenderingOrange));
        }
    }
    if (isPaused) {
        setEntryText(tr(" PAUSED"));
        setMenuIcon(QString::fromLatin1(kIconRenderingGray));
    }
}

void PeskProject::setNoActiveUploads()
{
    log(name + QStringLiteral(": setNoActiveUploads"), 3);
    uploadPriorityAction->setVisible(true);
    restartUploadAction->setVisible(true);
    setTrayActivity(false);
    stopUploadTimer();
    isUploading = false;
    setEntryText(tr(" UPLOAD IDLE"));
    setMenuIcon(QString::fromLatin1(kIconUploadingGray));
}

void PeskProject::setDownloadPaused(bool forTest)
{
    log(name + QStringLiteral(": setDownloadPaused"), 3);
    emit pauseDownloadSignal();
    stopDownloadTimer();
    qDebug() << "1090 downloadSpeedTimer->stop();";
    if (forTest)
        downloadPausedForTest = true;
    isDownloadPaused = true;
    isDownloading = false;
    isDownloaded = false;
    checkForFilesToDownload = true;
    if (!peskSettings->exitingApplication)
        setEntryText(tr(" DOWNLOAD PAUSED ") + percentText(percentOf(downloadedBytes, downloadBytesTotal))
                     + QStringLiteral("%"));
    setTrayActivity(false);
}

void PeskProject::setUploadPaused(bool forTest)
{
    log(name + QStringLiteral(": setUploadPaused"), 3);
    isMarkedForUpload = false;
    isUploading = false;
    isUploaded = false;
    isUploadPaused = true;
    if (forTest)
        uploadPausedForTest = true;
    setEntryText(tr(" UPLOAD PAUSED ") + percentText(percentOf(bytesSentTotal, uploadBytesTotal)) + QStringLiteral("%"));
    pauseUploadAction->setChecked(true);
    stopUploadTimer();
    emit pauseUploadSignal();
    setTrayActivity(false);
}

void PeskProject::uploadPausedSwitchSlot()
{
    if (!isUploadPaused) {
        qDebug() << "1670 setUploadPaused()";
        setUploadPaused(false);
        return;
    }
    setEntryText(tr(" UPLOAD IDLE"));
    uploadError = false;
    isUploadPaused = false;
    retryUploadSlot(0);
    pauseUploadAction->setChecked(false);
}

void PeskProject::downloadPausedSwitchSlot(bool resume)
{
    if (isDownloadPaused || resume) {
        isDownloadPaused = false;
        restartDownloadSlot(false, true);
        pauseDownloadAction->setChecked(false);
    } else {
        setDownloadPaused(false);
    }
}

void PeskProject::setDownloadFinished()
{
    log(name + QStringLiteral(": setDownloadFinished"), 3);
    qDebug() << "testType: " << testType << "istest: " << isUploadTest << "d: " << isDownloadTest;

    if (!downloadFinishedSent && !peskSettings->adminMode) {
        downloadFinishedSent = true;
        if (isUploadTest || isDownloadTest) {
            qDebug() << "testjob finished";
            emit testFinishedSignal(testType, hasDownloadError);
        } else if (isUpdateDownloadJob) {
            qDebug() << "422 UPDATE";
        } else {
            QJsonObject data;
            data.insert(QStringLiteral("scene"), name);
            data.insert(QStringLiteral("progress"), 100);
            data.insert(QStringLiteral("server_download"), serverNumber);
            emit peskSettings->makeRequest(QStringLiteral("setDownloadProgress"), data, this, QString());
            emit peskSettings->makeRequest(QStringLiteral("setDownloadComplete"), data, this, QString());
            appendToCfgFile(QStringLiteral("downloadFinishedSent=true"));
        }
    }

    restartDownloadAction->setVisible(true);
    openFolderAction->setVisible(true);
    autostartAction->setVisible(false);
    deleteAction->setVisible(false);
    restartUploadAction->setVisible(false);
    pauseDownloadAction->setVisible(false);
    pauseUploadAction->setVisible(false);
    pauseUploadAction->setChecked(false);

    if (!isDownloaded)
        appendToCfgFile(QStringLiteral("restartDownload=false"));

    isDownloaded = true;
    isRenderComplete = true;
    isDownloading = false;
    isUnknown = false;
    isUploaded = true;
    checkForFilesToDownload = false;
    stopDownloadTimer();

    log(name + QStringLiteral(": setDownloadFinished - set DOWNLOADED (100%)"), 3);

    if ((!localDownloadDir.isEmpty() || !localDownloadDirCustom.isEmpty()) && mayLinkDownloadDir() && !linkCreated) {
        // Only a link that is really there is recorded in the .cfg.
        if (createDownloadLink(getLinkFileName(false), true)) {
            linkCreated = true;
            appendToCfgFile(QStringLiteral("linkCreated=true"));
        }
    }

    setEntryText(tr(" DOWNLOADED (100%)"));
    log(name + QStringLiteral(": setText Downloaded in jobObject"), 3);
    setMenuIcon(QString::fromLatin1(kIconCompleteOrange));
    connect(jobAction, &QAction::triggered, this, &PeskProject::openJobDir, Qt::UniqueConnection);
    setTrayActivity(false);
}

void PeskProject::setDownloadError()
{
    log(name + QStringLiteral(": setDownloadError"), 0);
    setMenuIcon(QString::fromLatin1(kIconWaitingRed));
    qDebug() << name << " hasDownloadError = false 1604";
    hasDownloadError = true;
    downloadErrorMessageShown = true;
    isDownloadPaused = true;
    isDownloading = false;
    isDownloaded = false;
    notify(tr("Download Error"), tr("Download of job output failed several times"), QStringLiteral("DownloadError"));
    setEntryText(tr(" DOWNLOAD ERROR..."));

    bool created = false;
    ensureErrorAction(tr("Download Error"), &created);
    // Only this job's reactions: the submenu keeps its own connection to the entry.
    disconnect(errorAction, &QAction::triggered, this, nullptr);
    connect(errorAction, &QAction::triggered, this, &PeskProject::showDownloadErrorMessageSlot);
    errorAction->setText(tr("Download Error"));

    if (!downloadRestartTimer) {
        downloadRestartTimer = new QTimer(this);
        downloadRestartTimer->setSingleShot(true);
        connect(downloadRestartTimer, &QTimer::timeout, this, [this] { restartDownloadSlot(true, true); });
    }
    downloadRestartTimer->start(kDownloadRestartMs);
}

void PeskProject::showDownloadErrorMessageSlot()
{
    if (downloadRestartTimer)
        downloadRestartTimer->stop();
    new DirSelectDialog(peskSettings, this, true, nullptr, true);
}

void PeskProject::restartDownloadSlot(bool resetConfirmations, bool resetDownloadErrors)
{
    if (resetConfirmations) {
        overwriteAll = false;
        skipAll = false;
        overwriteNoList.clear();
        overwriteyeslist.clear();
    }
    qDebug() << "overwriteyeslist: " << overwriteyeslist;

    isDownloadPaused = false;
    isOutOfRenderPoints = false;
    isDownloaded = false;
    appendToCfgFile(QStringLiteral("downloaded=false"));
    isDownloading = false;
    downloadPriority = 0;
    checkForFilesToDownload = true;
    downloadPercentSent = 0;
    downloadedBytes = 0;

    if (resetDownloadErrors) {
        qDebug() << name + QStringLiteral(": resetDownloadErrors");
        hasDownloadError = false;
        downloadErrorMessageShown = false;
        downloadJobErrorCount = 0;
        downloadJobErrorRestartCount = 0;
        failedDownloads.clear();
        downloadList.clear();
    } else {
        qDebug() << name + QStringLiteral(": not resetDownloadErrors");
    }

    if ((!localDownloadDir.isEmpty() || !localDownloadDirCustom.isEmpty()) && mayLinkDownloadDir())
        createDownloadLink(getLinkFileName(true), false);

    peskSettings->sendSyncSignal();
}

void PeskProject::restartDownloadSlotMenuClick()
{
    appendToCfgFile(QStringLiteral("restartDownload=true"));
    restartDownloadSlot(true, true);
}

void PeskProject::retryUploadSlot(int errorCount)
{
    uploadError = false;
    alreadyUploadingFilesHash.clear();
    uploadStartedList.clear();
    uploadFinishedList.clear();
    uploadList.clear();
    qDebug() << "retryUploadSlot() " << name;
    qDebug() << "bytesSentTotal = 0";
    isUploadPaused = false;
    isReadyForUpload = false;
    bytesSentTotal = 0;
    uploadPriority = 0;
    waitingForCheckFiles = false;
    isRestartUpload = true;
    uploadErrorCount = errorCount;
    isLocal = true;
    isMarkedForUpload = false;
    isUploading = false;
    isUploaded = false;
    emit peskSettings->getProjectFolderContentsSignal(serverNumberUpload);
}

// ---------------------------------------------------------------------------------
// Download folder and link

void PeskProject::openJobDir()
{
    QString folder;
    if (!localDownloadDirCustom.isEmpty() || !QFileInfo::exists(localDownloadDir)) {
        if (localDownloadDirCustom.isEmpty() || !QFileInfo::exists(localDownloadDirCustom))
            setDefaultDownloadPath(false);
        folder = localDownloadDirCustom;
        log(name + QStringLiteral(": openJobDir custom: ") + folder, 0);
    } else {
        folder = localDownloadDir;
        log(name + QStringLiteral(": openJobDir: ") + folder, 0);
    }
    if (!folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString PeskProject::getLinkFileName(bool restartAfterwards)
{
    if (isUpdateJobName())
        return QString();
    if (localDownloadDirCustom.isEmpty()) {
        const QFileInfo dir(localDownloadDir);
        if (!localDownloadDir.isEmpty() && dir.isDir())
            log(name + QStringLiteral(": dir exists: ") + dir.absoluteFilePath(), 3);
        else
            setDefaultDownloadPath(restartAfterwards);
    }
    return effectiveDownloadDir();
}

void PeskProject::setDefaultDownloadPath(bool restartAfterwards)
{
    const QString base = defaultDownloadBase();
    if (base.isEmpty()) {
        logRefusedName(QStringLiteral("download folder"));
        return;
    }
    localDownloadDirCustom = base;
    QString candidate = base;
    auto suffixed = [&base](qint64 n) { return base + QLatin1Char('_') + QString::number(n); };

    for (qint64 u = 1; !isFreeFolder(candidate); ++u)
        candidate = suffixed(u);

    // Do not take a folder that another job downloads into.
    const QList<PeskProject *> jobs = peskSettings->jobList;
    qint64 w = 1;
    int passes = 0;
    bool again = true;
    while (again) {
        if (passes >= kMaxCollisionPasses) {
            log(QStringLiteral("1969 emergency exit"), 0);
            break;
        }
        ++passes;
        bool moved = false;
        bool existing = false;
        bool clean = false;
        for (PeskProject *other : jobs) {
            if (!other || (other->name == name && !other->isDeleted))
                continue;
            const QString cleanCandidate = QDir::cleanPath(candidate);
            const bool taken = (!other->localDownloadDir.isEmpty()
                                && QDir::cleanPath(other->localDownloadDir) == cleanCandidate)
                || (!other->localDownloadDirCustom.isEmpty()
                    && QDir::cleanPath(other->localDownloadDirCustom) == cleanCandidate);
            if (taken) {
                do {
                    ++w;
                    candidate = suffixed(w);
                } while (!isFreeFolder(candidate));
                moved = true;
                existing = QFileInfo::exists(candidate);
            } else {
                clean = true;
                if (QFileInfo::exists(candidate)) {
                    existing = true;
                    while (!isFreeFolder(candidate)) {
                        ++w;
                        candidate = suffixed(w);
                        clean = false;
                    }
                }
            }
        }
        again = (moved || existing) && !clean;
    }

    localDownloadDirCustom = QFileInfo(candidate).absoluteFilePath();
    if (!QFileInfo::exists(localDownloadDirCustom)) {
        QDir().mkpath(localDownloadDirCustom);
        log(name + QStringLiteral(": dir created: ") + localDownloadDirCustom, 1);
    }

    const QString cfg = cfgFilePath();
    QFile file(cfg);
    if (cfg.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log(QStringLiteral("Could not open file for appending new dir"), 0);
    } else {
        log(QStringLiteral("writing new path to config: ") + localDownloadDirCustom, 0);
        file.write((QStringLiteral("\r\ndownloadpath=") + localDownloadDirCustom).toUtf8());
        file.close();
    }

    if (restartAfterwards)
        restartDownloadSlot(true, true);
}

void PeskProject::dirSelectSlot(bool restartAfterSelect)
{
    if (isDeleted)
        return;
    dirDialogOpen = true;
    // Not the blocking static chooser: the job may be deleted while it is open.
    auto *chooser = new QFileDialog(nullptr, QString(), effectiveDownloadDir());
    chooser->setObjectName(QStringLiteral("downloadFolderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::ApplicationModal);
    connect(chooser, &QFileDialog::finished, this, [this, chooser, restartAfterSelect](int result) {
        QString folder;
        if (result == QDialog::Accepted && !chooser->selectedFiles().isEmpty())
            folder = chooser->selectedFiles().constFirst();
        applyChosenFolder(folder, restartAfterSelect);
    });
    connect(this, &QObject::destroyed, chooser, &QObject::deleteLater);
    chooser->show();
}

void PeskProject::applyChosenFolder(const QString &folder, bool restartAfterSelect)
{
    if (!folder.isEmpty() && folder != localDownloadDirCustom) {
        localDownloadDirCustom = folder;
        restartDownloadSlot(true, true);
        if (!isDeleted)
            appendToCfgFile(QStringLiteral("downloadpath=") + folder);
        changeDestinationAction->setToolTip(folder);
        if (restartAfterSelect)
            restartDownloadSlot(true, true);
    }
    dirDialogOpen = false;
}

// ---------------------------------------------------------------------------------
// .cfg lines

bool PeskProject::appendToCfgFile(QString line)
{
    const QString path = cfgFilePath();
    if (path.isEmpty()) {
        logRefusedName(QStringLiteral(".cfg path"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log(QStringLiteral("Could not open file for appending new dir"), 0);
        return false;
    }
    log(name + QStringLiteral(": appending line to cfg: ") + line, 3);
    const QByteArray data = (QStringLiteral("\r\n") + line + QStringLiteral("\r\n")).toUtf8();
    const bool written = file.write(data) == data.size();
    file.flush();
    file.close();
    return written;
}

void PeskProject::setAutostartSlot(bool writeConfig)
{
    if (autostart) {
        autostart = false;
        autostartAction->setChecked(false);
        if (writeConfig)
            appendToCfgFile(QStringLiteral("autostart=0"));
    } else {
        autostart = true;
        autostartAction->setChecked(true);
        if (writeConfig)
            appendToCfgFile(QStringLiteral("autostart=1"));
    }
}

void PeskProject::setDirsCreated(bool flag)
{
    log(name + QStringLiteral(": setDirsCreated"), 3);
    dirsCreated = flag;
    createDirsRequested = false;
}

QString PeskProject::generateJobUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void PeskProject::createJobLocalId()
{
    appendToCfgFile(QStringLiteral("jobLocalId=") + generateJobUid());
}

void PeskProject::setRestartDownloadCount(int count)
{
    qDebug() << "1899 setRestartDownloadCount: " << count;
    restartDownloadCount = count;
    appendToCfgFile(QStringLiteral("restartDownloadCount=") + QString::number(count));
}

// ---------------------------------------------------------------------------------
// Overwrite questions

void PeskProject::addOverwriteDownload(const QString &fileName)
{
    DownloadFile file;
    file.serverFile = fileName;
    downloadList.push_back(file);
    if (isDownloaded && overwriteQuestionList.isEmpty())
        restartDownloadSlot(false, true);
}

void PeskProject::confirmOverwriteClickedSlot(bool confirm, bool all, bool ignore)
{
    Q_UNUSED(ignore)
    overwriteQuestionBusy = false;
    confirmOverwriteSlot(confirm, all, false);
}

void PeskProject::confirmOverwriteSlot(bool confirm, bool all, bool ignore)
{
    Q_UNUSED(ignore)
    if (overwriteQuestionBusy)
        return;
    overwriteQuestionBusy = true;

    if (!pendingOverwriteFile.isEmpty()) {
        const QString file = pendingOverwriteFile;
        pendingOverwriteFile.clear();
        if (confirm) {
            overwriteyeslist.insert(file);
            if (all)
                overwriteAll = true;
            addOverwriteDownload(file);
        } else {
            overwriteNoList.insert(file);
            if (all)
                skipAll = true;
        }
    }

    if (skipAll) {
        overwriteQuestionList.clear();
        overwriteQuestionBusy = false;
        peskSettings->sendSyncSignal();
    }

    if (overwriteQuestionList.isEmpty()) {
        overwriteQuestionBusy = false;
        return;
    }

    bool boxShown = false;
    while (!overwriteQuestionList.isEmpty()) {
        const QString file = overwriteQuestionList.takeFirst();
        if (overwriteNoList.contains(file)) {
            if (!isDownloading && overwriteQuestionList.isEmpty()) {
                overwriteQuestionBusy = false;
                peskSettings->sendSyncSignal();
            }
            continue;
        }
        if (overwriteyeslist.contains(file))
            continue;
        if (overwriteAll) {
            addOverwriteDownload(file);
            continue;
        }
        auto *question = new ErrorMessage(
            tr("Overwrite File? ") + QStringLiteral("(Job: ") + name + QStringLiteral(")"),
            file + QStringLiteral("\n")
                + tr("A file with the same filename but a different filesize is already in the target folder. Overwrite?"),
            false, false, false, false, this);
        connect(question, &ErrorMessage::confirmOverwriteSignal, this, &PeskProject::confirmOverwriteClickedSlot);
        pendingOverwriteFile = file;
        question->show();
        boxShown = true;
        break;
    }

    // The loop ends with a box shown or with the list empty.
    if (!boxShown)
        overwriteQuestionBusy = false;
}
