// The tray object, its start and its menu, and the simple entries.
#include "vanestatus.h"

#include "debugdialog.h"
#include "mystylebig.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "qplogindialog.h"
#include "systemtraylayer.h"
#include "transferdialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <memory>

// These are resource paths, not files on disk, and setTrayIcon reads them as Latin-1, so a new
// name has to stay within that character set.
const char *const VaneStatus::iconNormal = "://quilmpeskicon_weiss.png";
const char *const VaneStatus::iconLoggedOut = "://quilmpeskicon_weiss_grau.png";
const char *const VaneStatus::iconRendering = "://quilmpesk-render-active.png";
const char *const VaneStatus::iconDownloading = "://quilmpesk-download-active.png";
const char *const VaneStatus::iconDownloadFrames[4] = {
    "://quilmpesk-download-active-1.png", "://quilmpesk-download-active-2.png",
    "://quilmpesk-download-active-3.png", "://quilmpesk-download-active-4.png"};
const char *const VaneStatus::iconError = "://quilmpesk-download-error.png";
const char *const VaneStatus::iconWaiting = "://icons/waitingred.png";
const char *const VaneStatus::statusFileName = "orvex_qzlm_status_info.txt";

namespace {

const char *const kMenuStyle =
    " * {background-color: #191919;color: white;} QPushButton {background-color: red;} "
    "QMenu::item::selected {background-color: #ea7a14; color:#191919;}";

} // namespace

// The three constructors chain: this one supplies the desktop's tray layer, the next one default
// timings, and only the third does any work. The new layer has no owner until that body gives it a
// parent.
VaneStatus::VaneStatus()
    : VaneStatus(new SystemTrayLayer)
{
}

VaneStatus::VaneStatus(TrayLayer *tray)
    : VaneStatus(tray, Timings())
{
}

VaneStatus::VaneStatus(TrayLayer *tray, const Timings &timings)
    : m_tray(tray)
    , m_mainMenu(new QMenu)
    , m_timings(timings)
    , m_reconnectTimer(new QTimer(this))
    , m_animationTimer(new QTimer(this))
{
    // The icons live in the core's resources, which a static core does not register
    // by itself.
    Q_INIT_RESOURCE(core);
    // Takes ownership: the tray layer is now a child and is deleted with this object, so the
    // caller must not delete it. The two timers were made as children in the initializer list for
    // the same reason.
    m_tray->setParent(this);
    m_animationTimer->setObjectName(QStringLiteral("animationTimer"));
    m_reconnectTimer->setObjectName(QStringLiteral("reconnectTimer"));
    m_reconnectTimer->setSingleShot(true);
    // The timer only passes its time-out on as websocketTimeoutSignal. websocketTimeoutSlot starts
    // it while the login window is hidden and emits the same signal directly while the window is
    // visible, so the login window has one path for both cases.
    connect(m_reconnectTimer, &QTimer::timeout, this, &VaneStatus::websocketTimeoutSignal);
    m_mainMenu->setObjectName(QStringLiteral("trayMenu"));
    // Both submenus are children of the main menu, so the destructor's delete of m_mainMenu takes
    // them along and they need no delete of their own.
    m_renderJobsMenu = new QMenu(m_mainMenu);
    m_renderJobsMenu->setObjectName(QStringLiteral("renderJobsMenu"));
    m_importMenu = new QMenu(m_mainMenu);
    m_importMenu->setObjectName(QStringLiteral("importMenu"));

    // These entries are made here rather than in fillMainMenu because renewTexts and
    // websocketTimeoutSlot use some of them without a null check. The folder, preferences, close
    // and restart entries stay null until createMenu has run.
    m_loginAction = newAction(tr("Login"), "loginAction");
    m_transfersAction = newAction(tr("Show transfers"), "transfersAction");
    m_syncAction = newAction(tr("Stop syncing"), "syncAction");
    m_controlCenterAction = newAction(tr("Open ControlCenter"), "controlCenterAction");
    // A second entry with the same text and target as the one above: this one goes into the jobs
    // submenu and gets an icon there, which would also show in the main menu if the two shared one
    // action.
    m_controlCenterJobsAction = newAction(tr("Open ControlCenter"), "controlCenterJobsAction");
    m_feedbackAction = newAction(tr("Send Feedback"), "feedbackAction");
    m_outOfRenderPointsAction = newAction(tr("Out of Render Points"), "outOfRenderPointsAction");
    m_outOfRenderPointsAction->setToolTip(tr("Click here to purchase render points"));

    // Each row joins an entry, the slot it triggers and whether it is listed. fillImportMenu
    // connects all rows but adds only those marked true, so the .ass and .rib entries exist and
    // are connected without appearing in the submenu.
    m_imports = {
        {newAction(tr("Maxwell Still Image..."), "importMaxwellAction"), &VaneStatus::importMaxwellSlot, true},
        {newAction(tr("Maxwell Sequence..."), "importMaxwellSequenceAction"), &VaneStatus::importMaxwellSequenceSlot,
         true},
        {newAction(tr("Indigo..."), "importIndigoAction"), &VaneStatus::importIndigoSlot, true},
        {newAction(tr("Indigo Sequence..."), "importIndigoSequenceAction"), &VaneStatus::importIndigoSequenceSlot,
         true},
        {newAction(tr("Beta: .mi File(s)..."), "importMiAction"), &VaneStatus::importMiSlot, true},
        {newAction(tr("Beta: .vrscene File(s)..."), "importVrayAction"), &VaneStatus::importVraySlot, true},
        {newAction(tr("Beta: .ass File(s)..."), "importArnoldAction"), &VaneStatus::importArnoldSlot, false},
        {newAction(tr("Beta: .ocs File(s)..."), "importOctaneAction"), &VaneStatus::importOctaneSlot, true},
        {newAction(tr("Beta: .ksp File(s)..."), "importKeyshotAction"), &VaneStatus::importKeyshotSlot, true},
        {newAction(tr("Beta: .rib File(s)..."), "importRendermanAction"), &VaneStatus::importRendermanSlot, false},
    };

    m_normalIcon = QIcon(QString::fromLatin1(iconNormal));
    m_waitingIcon = QIcon(QString::fromLatin1(iconWaiting));
}

VaneStatus::~VaneStatus()
{
    // The windows and the menu have no parent; in the client the object lives as
    // long as the process, elsewhere they go with it. A plug-in's root object is
    // destroyed after the application object at process exit, when widgets can no
    // longer be deleted: then they are left to the end of the process.
    if (!QCoreApplication::instance())
        return;
    // The window goes before the menu it displays: a menu bar does not own a menu added to it, so
    // m_mainMenu still needs its own delete. Pointers never set, such as the debug window's
    // without its setting, are null, and deleting null does nothing.
    delete m_menuWindow;
    delete m_debugDialog;
    delete m_loginDialog;
    delete m_transferDialog;
    delete m_mainMenu;
}

QAction *VaneStatus::newAction(const QString &text, const char *objectName)
{
    // The action belongs to this object, not to a menu. Menus only refer to it, so one action may
    // sit in a menu or in none, and deleting a menu leaves it alive.
    auto *action = new QAction(text, this);
    action->setObjectName(QString::fromLatin1(objectName));
    return action;
}

void VaneStatus::logLine(const QString &text, int level)
{
    // Before SetPeskSettings there is no log to write to, and the line is dropped silently.
    if (m_settings)
        m_settings->writeToLog(text, level);
}

int VaneStatus::getVersion()
{
    return 17;
}

// Has to run before createMenu, which returns at once without settings. It also creates the login
// and transfer windows, which other slots use without a null check, and wires them to this object
// in both directions.
void VaneStatus::SetPeskSettings(PeskSettings *settings)
{
    m_settings = settings;
    // Neither window gets a parent, so both are independent top-level windows and the destructor
    // deletes them.
    m_loginDialog = new QPLoginDialog(settings, nullptr, m_timings.loginRetryMs);
    m_transferDialog = new TransferDialog(settings, nullptr);
    QPLoginDialog *login = m_loginDialog;

    connect(login, &QPLoginDialog::preferencesSignal, this, &VaneStatus::preferencesSignal);
    connect(login, &QPLoginDialog::loginSignal, this, &VaneStatus::loginSignal);
    connect(this, &VaneStatus::loginSuccessSignal, login, &QPLoginDialog::loginSuccessSlot);
    connect(login, &QPLoginDialog::loginSwitchSignal, this, &VaneStatus::loginSwitchMenuSlot);
    connect(this, &VaneStatus::submitLogin, login, &QPLoginDialog::on_pushButtonLogin_clicked);
    connect(this, &VaneStatus::websocketTimeoutSignal, login, &QPLoginDialog::websocketTimeoutSlot);
    connect(this, &VaneStatus::websocketFailedSignal, login, &QPLoginDialog::websocketFailedSlot);
    connect(login, &QPLoginDialog::openNetworkSettingsSignal, this, &VaneStatus::openNetworkSettingsSlot);
    connect(settings, &PeskSettings::setIconActivitySignal, this, &VaneStatus::setIconActivitySlot);
    connect(this, &VaneStatus::clearUsernameAndPasswordSignal, login, &QPLoginDialog::clearUsernameAndPasswordSlot);
    // When the user closes the transfer window itself, this runs the same slot as the menu entry,
    // so the entry's text changes back to the one for showing.
    connect(m_transferDialog, &TransferDialog::dialogClosed, this, &VaneStatus::hideTransfersSlot);
}

// The order matters: the debug window comes before the menu, the settings before the login that
// needs the password, and the language last, when the menu entries it renames exist.
void VaneStatus::createMenu()
{
    if (!m_settings)
        return;
    // Created before buildTrayMenu, because fillMainMenu connects the close entry to this window
    // only if it already exists.
    if (m_settings->showDebugWindow) {
        m_debugDialog = new DebugDialog(m_settings, nullptr);
        m_debugDialog->show();
    }
    buildTrayMenu();
    readStartSettings();

    // readStartSettings has just had the password loaded. If there is one, it is handed to
    // openLoginSlot; if there is none and nobody is logged in, the slot gets an empty text
    // instead.
    if (!m_settings->password.isEmpty())
        openLoginSlot(m_settings->password);
    if (!m_settings->loggedIn && m_settings->password.isEmpty())
        openLoginSlot(QString());

    // Only the interval is set here, 200 ms or five ticks a second; the timer is not started.
    m_animationTimer->setInterval(200);
    connect(m_animationTimer, &QTimer::timeout, this, &VaneStatus::timerTrayIconSlot);

    m_mainMenu->setStyleSheet(QString::fromLatin1(kMenuStyle));

    // The user's choice wins; an empty or missing value falls back to the system's locale name,
    // for example "de_DE".
    const QString language =
        PeskSettings::openSettingsFile()->value(QStringLiteral("Settings/ProgramLanguage")).toString();
    loadLanguageSlot(language.isEmpty() ? QLocale::system().name() : language);
}

void VaneStatus::readStartSettings()
{
    const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
    m_settings->username = ini->value(QStringLiteral("UserData/username")).toString();
    // The settings plug-in answers in this thread: the password is in place afterwards.
    emit m_settings->loadPasswordSignal();
    m_settings->localProjectsFolder = ini->value(QStringLiteral("PathOptions/localProjectsFolder")).toString();
    m_settings->indigoPath = ini->value(QStringLiteral("PathOptions/indigoPath")).toString();

    const QString defaultProjects = QDir::homePath() + QStringLiteral("/QuilmPesk/Projects");
    if (m_settings->localProjectsFolder.isEmpty())
        m_settings->localProjectsFolder = defaultProjects;
    // Covers a configured folder that has gone as well as a default that was never created. In the
    // second case the same path is assigned again: nothing here creates the folder, so the path
    // may still not exist afterwards.
    if (!QFileInfo::exists(m_settings->localProjectsFolder)) {
        logLine(QStringLiteral("localProjectsFolder does not exist, use default"), 0);
        m_settings->localProjectsFolder = defaultProjects;
    }

    // No host application configured yet: a first run, which installs before it syncs.
    const int hostApplications = ini->beginReadArray(QStringLiteral("pluginpaths"));
    // Closes the group that beginReadArray opened; until then, keys would be looked up inside the
    // array. Only its size is wanted, and that is 0 when the array is missing.
    ini->endArray();
    if (hostApplications == 0) {
        m_settings->hostPathsEmptyAtStart = true;
        m_settings->syncActive = false;
    }
}

void VaneStatus::buildTrayMenu()
{
    // The window is an addition, not a replacement: the tray layer is set up below in either case,
    // and both show the same m_mainMenu, so the menu is filled only once.
    if (!m_tray->isSystemTrayAvailable() || !m_settings->useTrayMenu)
        showMenuBarWindow();

    setTrayIcon(iconLoggedOut);
    m_tray->setVisible(true);
    connect(m_mainMenu, &QMenu::aboutToHide, this, &VaneStatus::iconRepaint);
    connect(m_tray, &TrayLayer::activated, this, &VaneStatus::iconActivated);
    connect(m_tray, &TrayLayer::messageClicked, this, &VaneStatus::messagClickedSlot);
    m_tray->setContextMenu(m_mainMenu);

    connect(m_controlCenterAction, &QAction::triggered, this, &VaneStatus::openWebsite);
    connect(m_controlCenterJobsAction, &QAction::triggered, this, &VaneStatus::openWebsite);
    connect(m_feedbackAction, &QAction::triggered, this, &VaneStatus::openFeedbackLink);
    connect(m_outOfRenderPointsAction, &QAction::triggered, this, &VaneStatus::buyRenderpoints);

    fillMainMenu();
}

void VaneStatus::showMenuBarWindow()
{
    logLine(QStringLiteral("no system tray available, use mainwindow"), 0);
    m_menuWindow = new QMainWindow;
    m_menuWindow->setObjectName(QStringLiteral("trayMenuWindow"));
    m_menuWindow->setWindowTitle(QStringLiteral("QuilmPesk ") + m_settings->quilmPeskVersion);
    // A menu bar shows a menu under its title, so without this the entry in the window would have
    // no text.
    m_mainMenu->setTitle(QStringLiteral("QuilmPesk"));
    m_menuWindow->menuBar()->addMenu(m_mainMenu);
    m_menuWindow->show();
}

void VaneStatus::fillMainMenu()
{
    // Chooses between two layouts. The old one lists the jobs submenu, then the sync and transfers
    // entries above the imports; the new one leaves out jobs and transfers and puts sync below the
    // imports. The sync entry is added once in either.
    const bool old = m_settings->oldMenu;
    QMenu *menu = m_mainMenu;

    menu->addAction(m_controlCenterAction);
    if (m_settings->use30plugins) {
        menu->addAction(m_feedbackAction);
        menu->addSeparator();
    }
    m_folderAction = newAction(tr("QuilmPesk Folder"), "folderAction");
    connect(m_folderAction, &QAction::triggered, this, &VaneStatus::openFolder);
    menu->addAction(m_folderAction);
#ifdef Q_OS_MACOS
    menu->setAsDockMenu();
#endif
    // Runs in both layouts, although only the old one attaches the submenu, so its entries and
    // style are in place regardless.
    fillRenderJobsMenu();
    if (old)
        menu->addMenu(m_renderJobsMenu);
    menu->addSeparator();

    connect(m_syncAction, &QAction::triggered, this, &VaneStatus::syncSlot);
    m_syncAction->setCheckable(true);
    // setChecked does not emit triggered, so setting the initial state does not run syncSlot; only
    // a click does.
    m_syncAction->setChecked(true);
    connect(m_transfersAction, &QAction::triggered, this, &VaneStatus::openTransfersSlot);
    if (old) {
        menu->addAction(m_syncAction);
        menu->addAction(m_transfersAction);
    }
    menu->addSeparator();

    fillImportMenu();
    menu->addMenu(m_importMenu);
    if (!old) {
        menu->addSeparator();
        menu->addAction(m_syncAction);
    }
    // Checked means stopped or unavailable: before the first run it is unavailable.

    m_preferencesAction = newAction(tr("Preferences..."), "preferencesAction");
    connect(m_preferencesAction, &QAction::triggered, this, &VaneStatus::preferencesSignal);
    menu->addAction(m_preferencesAction);
    menu->addSeparator();

    // The lambda drops the checked flag that triggered carries and passes an empty password.
    connect(m_loginAction, &QAction::triggered, this, [this] { openLoginSlot(QString()); });
    menu->addAction(m_loginAction);
    m_closeAction = newAction(tr("Close"), "closeAction");
    connect(m_closeAction, &QAction::triggered, this, &VaneStatus::closeButtonSlot);
    if (m_debugDialog)
        connect(m_closeAction, &QAction::triggered, m_debugDialog, &QWidget::close);
    menu->addAction(m_closeAction);
    m_restartAction = newAction(tr("Update: Restart required"), "restartAction");
    connect(m_restartAction, &QAction::triggered, this, &VaneStatus::restartActionSlot);
    menu->addAction(m_restartAction);
    // Stays hidden until updateReadyForInstallSlot makes it visible for an update that needs a
    // restart.
    m_restartAction->setVisible(false);
}

void VaneStatus::fillRenderJobsMenu()
{
    QMenu *jobs = m_renderJobsMenu;
    jobs->setTitle(tr("Render Jobs"));
    jobs->setToolTipsVisible(false);
    // Lets the user keep the job list open as a separate window; exitApplicationSlot turns this
    // off again to close such a copy.
    jobs->setTearOffEnabled(true);
    auto *style = new MyStyleBig;
    // setStyle does not take ownership, so the style becomes a child of this object. The
    // destructor deletes the menus in its body, before the children go, so the style outlives the
    // menu that uses it.
    style->setParent(this);
    jobs->setStyle(style);
    if (m_settings->oldMenu) {
        m_controlCenterJobsAction->setIcon(m_normalIcon);
        jobs->addAction(m_controlCenterJobsAction);
    }
    m_outOfRenderPointsAction->setIcon(m_waitingIcon);
    QFont bold = m_outOfRenderPointsAction->font();
    bold.setWeight(75);
    m_outOfRenderPointsAction->setFont(bold);
    jobs->addAction(m_outOfRenderPointsAction);
    // Reads the paid state once, while the menu is built; a later change of isPaid does not reach
    // the entry through this line.
    m_outOfRenderPointsAction->setVisible(!m_settings->isPaid);
}

void VaneStatus::fillImportMenu()
{
    m_importMenu->setTitle(tr("Import Standalone"));
    for (const ImportEntry &entry : qAsConst(m_imports)) {
        connect(entry.action, &QAction::triggered, this, entry.slot);
        if (entry.inSubmenu)
            m_importMenu->addAction(entry.action);
    }
}

void VaneStatus::setTrayIcon(const char *resourceName)
{
    m_tray->setIcon(QString::fromLatin1(resourceName));
}

void VaneStatus::openWebsite()
{
    emit openLinkWithTokenSignal(m_settings->urlControlCenter);
}

void VaneStatus::openFeedbackLink()
{
    // The preset is appended as the start of a query, so urlSupportTicket must not contain a "?"
    // already.
    emit openLinkWithTokenSignal(m_settings->urlSupportTicket + QStringLiteral("?subPreset=FEEDBACK"));
}

void VaneStatus::buyRenderpoints()
{
    emit openLinkWithTokenSignal(m_settings->urlPayments);
}

void VaneStatus::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A click opens the context menu by itself.
    Q_UNUSED(reason)
}

void VaneStatus::openFolder()
{
    // An empty result means there is no usable folder for this user name; the slot then logs and
    // opens nothing instead of opening a path built from an empty base.
    const QString userFolder = m_settings->userFolder();
    if (userFolder.isEmpty()) {
        logLine(QStringLiteral("user name leaves the projects folder, no folder opened"), 0);
        return;
    }
    // fromLocalFile, not "file:///" + the path: that doubled the slash on Unix and read
    // "#", "%" or "?" in a folder name as parts of the URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(userFolder + QStringLiteral("/QuilmPesk/Download")));
}

void VaneStatus::openTransfersSlot()
{
    // isHidden is true for a window not shown yet, so the first click shows it. A minimized window
    // does not count as hidden, so a click then hides it.
    const bool hidden = m_transferDialog->isHidden();
    qDebug().noquote() << QStringLiteral("665 openTransfersSlot()") << (hidden ? "true" : "false");
    if (hidden)
        showTransfersSlot();
    else
        hideTransfersSlot();
}

void VaneStatus::showTransfersSlot()
{
    qDebug() << "672 showTransfersSlot()";
    m_transfersAction->setText(tr("Hide Transfers"));
    m_transferDialog->show();
}

void VaneStatus::hideTransfersSlot()
{
    qDebug() << "679 hideTransferSlot()";
    m_transfersAction->setText(tr("Show Transfers"));
    m_transferDialog->hide();
}

void VaneStatus::closeButtonSlot()
{
    // Shown without blocking, as every dialog of the client: the event loop keeps
    // serving the server connection and the transfers while the question stands.
    auto *box = new QMessageBox(QMessageBox::Information, tr("Close QuilmPesk?"), tr("Close QuilmPesk?"),
                                QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("closeQuestion"));
    // The box has no parent and is not kept in a member, so it has to delete itself when it
    // closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // Only Yes leads to the exit. Escape or the window's close button counts as No, the box's only
    // rejecting button, and the client carries on.
    connect(box, &QMessageBox::finished, this, [this](int result) {
        if (result == QMessageBox::Yes)
            exitSlot();
    });
    // If this object goes first, the open question is removed with it.
    connect(this, &QObject::destroyed, box, &QObject::deleteLater);
    box->show();
}

void VaneStatus::addTooltipMessage(QString text)
{
    // Dropping the oldest before appending keeps the list at six: with six messages stored, the
    // first goes, five remain and the new one becomes the sixth.
    if (m_statusMessages.size() >= 6)
        m_statusMessages.removeFirst();
    m_statusMessages.append(text);
    qDebug() << "1535 refreshStatus";
    refreshStatusInfo();
}

void VaneStatus::exitSlot()
{
    // Must be cleared before exitApplicationSlot, which has the other plug-ins run their exit
    // slots before it returns. The restart paths call exitApplicationSlot directly and so leave
    // the flag as it is.
    if (m_settings)
        m_settings->restartAfterExit = false;
    exitApplicationSlot();
}

// The import slots take no arguments so that m_imports can hold them as one pointer type; each
// adds its own application constant to the shared signal. A new importer needs a slot here and a
// row in m_imports.
void VaneStatus::importMaxwellSlot() { emit openImporterSignal(AppMaxwell); }
void VaneStatus::importMaxwellSequenceSlot() { emit openImporterSignal(AppMaxwellSequence); }
void VaneStatus::importIndigoSlot() { emit openImporterSignal(AppIndigo); }
void VaneStatus::importIndigoSequenceSlot() { emit openImporterSignal(AppIndigoSequence); }
void VaneStatus::importMiSlot() { emit openImporterSignal(AppMentalRay); }
void VaneStatus::importVraySlot() { emit openImporterSignal(AppVRay); }
void VaneStatus::importArnoldSlot() { emit openImporterSignal(AppArnold); }
void VaneStatus::importOctaneSlot() { emit openImporterSignal(AppOctane); }
void VaneStatus::importKeyshotSlot() { emit openImporterSignal(AppKeyShot); }
void VaneStatus::importRendermanSlot() { emit openImporterSignal(AppRenderMan); }
