#include "statusgallery.h"

#include "peskproject.h"
#include "pesksettings.h"
#include "statustestsupport.h"
#include "systemtraylayer.h"
#include "vanestatus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
    };
}

StatusGallery::~StatusGallery()
{
    dropStatus();
}

int StatusGallery::run()
{
    if (!QDir().mkpath(m_folder)) {
        QTextStream(stderr) << "cannot create " << m_folder << "\n";
        return 1;
    }
    for (const View &view : qAsConst(m_views)) {
        view.open();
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

VaneStatus *StatusGallery::makeStatus(bool oldMenu, bool trayMenu)
{
    closePopups();
    dropStatus();
    PeskSettings &s = m_fixture.settings;
    // Each menu starts as the client does: logged out, the account in settings.ini.
    s.loggedIn = false;
    s.loggedOut = false;
    s.password.clear();
    writeStartSettings(m_fixture);
    s.oldMenu = oldMenu;
    s.useTrayMenu = trayMenu;
    s.isPaid = false; // shows "Out of Render Points" in the job list
    s.renderPoints = -12.5;
    m_status = new VaneStatus;
    m_status->SetPeskSettings(&s);
    m_status->createMenu();
    m_status->loginSwitchMenuSlot(true);
    addJobs();
    m_status->buildRenderJobSubmenuSlot();
    // The tray host embeds the icon asynchronously.
    auto *tray = m_status->findChild<SystemTrayLayer *>();
    QElapsedTimer clock;
    clock.start();
    while (tray && tray->isSystemTrayAvailable() && tray->geometry().isEmpty() && clock.elapsed() < 5000)
        settle(50);
    settle(300);
    return m_status;
}

void StatusGallery::dropStatus()
{
    // The jobs first: their entries belong to the menu object, which goes next.
    qDeleteAll(m_fixture.settings.jobList);
    m_fixture.settings.jobList.clear();
    delete m_status;
    m_status = nullptr;
}

void StatusGallery::addJobs()
{
    PeskSettings &s = m_fixture.settings;
    const auto job = [&s](const char *name) {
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

void StatusGallery::popUpMainMenu()
{
    auto *tray = m_status->findChild<SystemTrayLayer *>();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *menuWindow = qobject_cast<QMainWindow *>(w)) {
            if (menuWindow->objectName() == QLatin1String("trayMenuWindow") && menuWindow->isVisible()) {
                menuWindow->resize(420, 80);
                menuWindow->move(40, 60);
                settle(300);
                menuWindow->menuBar()->setActiveAction(m_status->mainMenu()->menuAction());
                return;
            }
        }
    }
    const QRect icon = tray ? tray->geometry() : QRect();
    m_status->mainMenu()->popup(icon.isEmpty() ? QPoint(600, 40) : icon.bottomLeft() + QPoint(0, 4));
}

void StatusGallery::openSubmenu(QMenu *parent, QMenu *submenu)
{
    parent->setActiveAction(submenu->menuAction());
}

void StatusGallery::closePopups()
{
    for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i) {
        QApplication::activePopupWidget()->close();
        settle(50);
    }
}

void StatusGallery::settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool StatusGallery::shoot(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    const QString path = m_folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool saved = !shot.isNull() && shot.save(path);
    QTextStream(stdout) << (saved ? "saved " : "FAILED ") << path << "\n";
    return saved;
}
