/*
 * Photographs a sequence of views of the status menu and its windows. The constructor only fills
 * m_views with closures; run() calls them in list order, waits and grabs the screen after each.
 * The closures share m_status and m_fixture, and several build on what the one before left open,
 * so their order matters. makeStatus() is where a fresh menu and job list replace the old ones,
 * and dropStatus() takes both down.
 */
#include "statusgallery.h"

#include "debugdialog.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "qplogindialog.h"
#include "statustestsupport.h"
#include "systemtraylayer.h"
#include "transferdialog.h"
#include "vanestatus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

StatusGallery::StatusGallery(const QString &folder)
    : m_folder(folder)
    , m_fixture(QStringLiteral("anna"))
{
    PeskSettings &s = m_fixture.settings;
    s.firstRunDone = true;
    s.quilmPeskVersion = QStringLiteral("1.4.");
    s.quilmPeskVersionSub = 17;
    // The settings plug-in's answer at the start: a stored password, so the login runs
    // in the background and its window stays hidden.
    QObject::connect(&s, &PeskSettings::loadPasswordSignal, [&s] { s.password = QStringLiteral("gallery"); });
    // The German translation where the menu looks for it, beside the fixture's "executable".
    QDir().mkpath(m_fixture.folder.filePath(QStringLiteral("plugins")));
    QFile::copy(QStringLiteral(PESK_PLUGIN_DIR "/quilmpesk_de.qm"),
                m_fixture.folder.filePath(QStringLiteral("plugins/quilmpesk_de.qm")));

    // m_status is still null here; the closures reach it through this when run() calls them. The
    // render jobs view needs the menu opened by the view before it, and the failed and German
    // logins need the menu object made for status_login_window.
    m_views = {
        {QStringLiteral("status_menu"),
         [this] {
             makeStatus(true, true);
             popUpMainMenu();
         }},
        {QStringLiteral("status_menu_render_jobs"),
         [this] { openSubmenu(m_status->mainMenu(), m_status->renderJobsMenu()); }},
        {QStringLiteral("status_balloon"),
         [this] {
             // The views before left the menu open, so it has to close first. The connection below
             // ends with m_status and does not carry over to the menus made for later views.
             closePopups();
             // A job finishes rendering: its notification reaches the menu as in the client.
             QObject::connect(&m_fixture.settings, &PeskSettings::showMessageSignal, m_status,
                              &VaneStatus::showMessageSlot);
             for (PeskProject *job : qAsConst(m_fixture.settings.jobList)) {
                 if (job->name == QLatin1String("street_night.ma"))
                     job->setRendered(true);
             }
         }},
        {QStringLiteral("status_menu_new_layout"),
         [this] {
             makeStatus(false, true);
             popUpMainMenu();
         }},
        {QStringLiteral("status_menu_window"),
         [this] {
             makeStatus(true, false);
             popUpMainMenu();
         }},
        {QStringLiteral("status_login_window"), [this] { showLogin(false); }},
        {QStringLiteral("status_login_window_failed"),
         [this] {
             // A typed login whose connection failed: the status text and the proxy link.
             QPLoginDialog *login = m_status->loginDialog();
             // The fields are found by object name, which must match the dialog's, as findChild()
             // gives null for an unknown name.
             login->findChild<QLineEdit *>(QStringLiteral("lineEditUsername"))->setText(QStringLiteral("anna"));
             login->findChild<QLineEdit *>(QStringLiteral("lineEditPassword"))->setText(QStringLiteral("typed"));
             login->on_pushButtonLogin_clicked();
             // Called by hand right after the click, so that no real connection has to fail first.
             login->websocketFailedSlot();
         }},
        {QStringLiteral("status_login_window_german"), [this] { showLogin(true); }},
        {QStringLiteral("status_transfers_window"),
         [this] {
             // The German view left its window open and its language loaded on this same menu
             // object; both are undone before the transfers are shown.
             m_status->loginDialog()->hide();
             m_status->loadLanguageSlot(QStringLiteral("en_US"));
             addTransfers();
             TransferDialog *transfers = m_status->transferDialog();
             m_status->findChild<QAction *>(QStringLiteral("transfersAction"))->trigger();
             transfers->resize(520, 230);
             showCentred(transfers, QPoint(440, 330));
             transfers->updateDetailsSlot();
         }},
        {QStringLiteral("status_diagnostics_window"),
         [this] {
             // The flag is on only while makeStatus() builds the menu, and off again for
             // everything after it.
             m_fixture.settings.showDebugWindow = true;
             makeStatus(true, true);
             m_fixture.settings.showDebugWindow = false;
             // Queues to show: a download list over three lines and marked uploads.
             for (PeskProject *job : qAsConst(m_fixture.settings.jobList)) {
                 if (job->name == QLatin1String("teaser_anim.blend")) {
                     for (int i = 1; i <= 24; ++i) {
                         DownloadFile file;
                         // The number is padded to four digits, so the list runs from
                         // teaser_anim_0001.exr to teaser_anim_0024.exr.
                         file.serverFile = QStringLiteral("teaser_anim_%1.exr").arg(i, 4, 10, QLatin1Char('0'));
                         job->downloadList.push_back(file);
                     }
                     job->runningDownloadsOfJob = 2;
                 } else if (job->name == QLatin1String("interior_v3.max")) {
                     // A job that is still uploading, as its queue says.
                     job->isRendering = false;
                     // addJobs() put this job in the rendering state, so its flags are moved over
                     // to uploading one by one.
                     job->isUploaded = false;
                     job->isUploading = true;
                     job->isLocal = true;
                     job->isMarkedForUpload = true;
                     job->isReadyForUpload = true;
                     UploadFile resumed;
                     resumed.fileName = QStringLiteral("textures/oak_floor_diffuse_8k.tif");
                     resumed.resume = true;
                     resumed.alreadyUploading = true;
                     UploadFile found;
                     found.fileName = QStringLiteral("interior_v3.max");
                     found.alreadyFinished = true;
                     job->uploadList = {resumed, found};
                 }
             }
             // The counts agree with the jobs: one uploading, one downloading.
             m_fixture.settings.runningJobUploads = 1;
             m_fixture.settings.runningJobDownloads = 1;
             // Folders as on a user's machine, not the fixture's temporary ones.
             m_fixture.settings.localProjectsFolder = QStringLiteral("/Users/anna/QuilmPesk/Projects");
             m_fixture.settings.pluginFolder = QStringLiteral("/Applications/QuilmPesk.app/Contents/MacOS/plugins");
             DebugDialog *debug = m_status->debugDialog();
             debug->resize(980, 600);
             showCentred(debug, QPoint(20, 20));
             // Comes last, after the queues, counts and folders above are set.
             debug->refreshValues();
         }},
    };
}

StatusGallery::~StatusGallery()
{
    // m_status was given a pointer to m_fixture.settings, so it has to go before the members are
    // destroyed. After a full run() there is nothing left to drop.
    dropStatus();
}

// A view that cannot be saved does not stop the others: its name is collected and the result is 1
// at the end. A folder that cannot be made gives 1 as well, before any view opens.
int StatusGallery::run()
{
    if (!QDir().mkpath(m_folder)) {
        QTextStream(stderr) << "cannot create " << m_folder << "\n";
        return 1;
    }
    for (const View &view : qAsConst(m_views)) {
        view.open();
        // Windows and popups are laid out and painted by the event loop, so they get 700 ms of it
        // before the grab.
        settle(700);
        if (!shoot(view.name))
            m_failed << view.name;
    }
    closePopups();
    dropStatus();
    if (!m_failed.isEmpty()) {
        QTextStream(stderr) << "not saved: " << m_failed.join(QStringLiteral(", ")) << "\n";
        return 1;
    }
    return 0;
}

// Replaces the current menu by a new one in the given layout, with a fresh set of jobs. Pointers
// to the former menu object or its jobs are dead after this call.
VaneStatus *StatusGallery::makeStatus(bool oldMenu, bool trayMenu)
{
    closePopups();
    dropStatus();
    PeskSettings &s = m_fixture.settings;
    // Each menu starts as the client does: logged out, the account in settings.ini.
    s.loggedIn = false;
    s.loggedOut = false;
    // The handler connected in the constructor fills this in again when loadPasswordSignal is
    // emitted.
    s.password.clear();
    writeStartSettings(m_fixture);
    // The layout flags have to be in the store before createMenu() builds the menu from it.
    s.oldMenu = oldMenu;
    s.useTrayMenu = trayMenu;
    s.isPaid = false; // shows "Out of Render Points" in the job list
    s.renderPoints = -12.5;
    m_status = new VaneStatus;
    m_status->SetPeskSettings(&s);
    m_status->createMenu();
    m_status->loginSwitchMenuSlot(true);
    addJobs();
    // addJobs() appends to the list directly, so the submenu is rebuilt by hand afterwards.
    m_status->buildRenderJobSubmenuSlot();
    // The tray host embeds the icon asynchronously.
    auto *tray = m_status->findChild<SystemTrayLayer *>();
    QElapsedTimer clock;
    clock.start();
    // Looks every 50 ms whether the icon has a place yet and gives up after about 5 s. Without a
    // tray layer or a system tray there is nothing to wait for. popUpMainMenu() later uses this
    // geometry to place the menu.
    while (tray && tray->isSystemTrayAvailable() && tray->geometry().isEmpty() && clock.elapsed() < 5000)
        settle(50);
    settle(300);
    return m_status;
}

// A second call changes nothing: the list is empty by then, and deleting a null m_status has no
// effect.
void StatusGallery::dropStatus()
{
    // The jobs first: their entries belong to the menu object, which goes next.
    qDeleteAll(m_fixture.settings.jobList);
    // qDeleteAll() leaves the dead pointers in the list, so it is emptied before the menu object
    // is deleted.
    m_fixture.settings.jobList.clear();
    delete m_status;
    m_status = nullptr;
}

// The jobs stay in the list until dropStatus() deletes them. Views look up interior_v3.max,
// teaser_anim.blend and street_night.ma by name, so a rename here has to be made there too;
// otherwise the view silently finds no job to change.
void StatusGallery::addJobs()
{
    PeskSettings &s = m_fixture.settings;
    const auto job = [&s](const char *name) {
        // The third argument is the name up to its first dot: interior_v3.max gives interior_v3.
        auto *j = new PeskProject(&s, QString::fromLatin1(name), QString::fromLatin1(name).section('.', 0, 0));
        j->cfgRead = true;
        s.jobList.append(j);
        return j;
    };
    PeskProject *rendering = job("interior_v3.max");
    rendering->renderProgress = 42;
    rendering->setRendering();
    job("product_shot.c4d")->setQueued();
    PeskProject *downloading = job("teaser_anim.blend");
    downloading->setRendered(false);
    downloading->setDownloadStarted();
    downloading->progressPercent = 100;
    PeskProject *waiting = job("street_night.ma");
    waiting->renderProgress = 97;
    waiting->setRendering();
    job("facade_010.max")->setPaused();
    PeskProject *team = job("team_review.skp");
    team->teamid = 4; // a team member's job, listed before any state arrives
}

// The German window reuses the present menu object and only switches its language, so an English
// view must have made one before. The English window starts from a new menu.
void StatusGallery::showLogin(bool german)
{
    if (german)
        m_status->loadLanguageSlot(QStringLiteral("de_DE"));
    else
        makeStatus(true, true);
    QPLoginDialog *login = m_status->loginDialog();
    // As the menu's login entry shows it after a logout: empty fields.
    login->clearUsernameAndPasswordSlot();
    // The German view follows the failed login on the same dialog, so what that left behind is
    // cleared too.
    login->clearBackgrounds();
    login->clearProxyLabel();
    showCentred(login, QPoint(372, 110));
}

// Puts the window's top-left corner at the given screen point; nothing is centred.
void StatusGallery::showCentred(QWidget *window, const QPoint &at)
{
    window->show();
    // Moved after show(), since a window manager may choose a place of its own when the window
    // first appears.
    window->move(at);
    window->raise();
    window->activateWindow();
    settle(200);
}

void StatusGallery::addTransfers()
{
    PeskSettings &s = m_fixture.settings;
    const auto state = [](const char *name, qint64 done, qint64 size, qint64 rate, bool active = true) {
        TransferState t;
        t.active = active;
        t.fileName = QString::fromLatin1(name);
        t.bytesDone = done;
        t.fileSize = size;
        t.bytesPerSecond = rate;
        return t;
    };
    // The first upload has 40 of 128 MiB done at 2.5 MiB/s, which is 31.25 % with about 35 s to
    // go. The second slot is inactive but still has a name. The third has 67 MiB done of a 66.5
    // MiB file, so its count runs past the size.
    s.uploadStates = {state("interior_v3/textures/oak_floor_diffuse_8k.tif", 41943040, 134217728, 2621440),
                      state("interior_v3/interior_v3.max", 0, 0, 0, false),
                      state("product_shot/product_shot_scene_with_a_very_long_descriptive_name_v12.c4d",
                            70254592, 69730304, 1310720)};
    // One fast and one slow download: 9 of 12 MiB at 6.25 MiB/s, and 1 of 12 MiB at 96 KiB/s,
    // which leaves almost two minutes. The last slot is idle.
    s.downloadStates = {state("output/teaser_anim//frames/teaser_anim_0042.exr", 9437184, 12582912, 6553600),
                        state("output/teaser_anim//frames/teaser_anim_0043.exr", 1048576, 12582912, 98304),
                        state("output/idle", 0, 0, 0, false)};
}

// Opens the main menu where it lives: in the bar of a visible trayMenuWindow if there is one,
// otherwise as a popup at the tray icon.
void StatusGallery::popUpMainMenu()
{
    auto *tray = m_status->findChild<SystemTrayLayer *>();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *menuWindow = qobject_cast<QMainWindow *>(w)) {
            if (menuWindow->objectName() == QLatin1String("trayMenuWindow") && menuWindow->isVisible()) {
                menuWindow->resize(420, 80);
                menuWindow->move(40, 60);
                // The new size and position must have taken effect before the menu opens, because
                // it is placed by its entry in the bar.
                settle(300);
                menuWindow->menuBar()->setActiveAction(m_status->mainMenu()->menuAction());
                return;
            }
        }
    }
    const QRect icon = tray ? tray->geometry() : QRect();
    // An icon at x 900 whose lowest pixel row is 23 puts the menu at (900, 27). Without an icon
    // geometry it opens at (600, 40).
    m_status->mainMenu()->popup(icon.isEmpty() ? QPoint(600, 40) : icon.bottomLeft() + QPoint(0, 4));
}

// Making the submenu's entry the active one is what opens it. The parent must be on screen
// already, and the wait in run() gives the submenu time to appear.
void StatusGallery::openSubmenu(QMenu *parent, QMenu *submenu)
{
    parent->setActiveAction(submenu->menuAction());
}

// Closing a submenu can leave its parent as the active popup, so this repeats until none is left.
// The limit of ten rounds keeps a popup that will not close from holding up the gallery.
void StatusGallery::closePopups()
{
    for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) {
        QApplication::activePopupWidget()->close();
        settle(50);
    }
}

// Unlike a sleep, this keeps painting, timers and queued slots going for the given time, so the
// state of the windows may change during the call.
void StatusGallery::settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool StatusGallery::shoot(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window 0 stands for the whole screen, so popups and the tray get into the picture too. No
    // screen or an empty grab counts as a failure, and then no file is written.
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = !shot.isNull() && shot.save(path);
    QTextStream(stdout) << (saved ? "saved " : "FAILED ") << path << "\n";
    return saved;
}
