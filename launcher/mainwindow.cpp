/*
 * Chooses the starter library, loads it and ties it to the launcher. The constructor settles the
 * path first, then loads, and makes the starter's connections only after a successful load; a
 * failure leaves m_starter null. Show-up and exit requests come in from the application object and
 * are relayed to the starter as signals. The starter's answer at the end of the exit handshake
 * comes back to exitApplication, which ends the process and, on request, starts a new one.
 */
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPluginLoader>
#include <QProcess>
#include <QSettings>

#include "base/appfolder.h"
#include "base/pathguard.h"
#include "pesksettings.h"
#include "base/platform.h"
#include "singleapplication.h"
#include "vanebootinterface.h"

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_ui(new Ui::MainWindow)
{
    m_ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral("://quilmpeskicon_weiss.png")));
    m_vaneBootFileName = starterPath();

    // The application's two notifications carry "show up" and "exit" from the
    // command server (the application object emits them, nothing else does).
    connect(qApp, &QCoreApplication::applicationVersionChanged, this, &MainWindow::appRefreshSignal);
    connect(qApp, &QCoreApplication::applicationNameChanged, this, &MainWindow::exitApplicationSignal);

    if (loadStarter())
        connectStarter();
}

MainWindow::~MainWindow()
{
    // Plug-ins are never unloaded: the loader object goes, the library stays.
    delete m_ui;
}

QString MainWindow::starterPath()
{
    const QString pluginsFolder = AppFolder::filePath(QStringLiteral("plugins"));
    const QString defaultPath = pluginsFolder + QLatin1Char('/') + Platform::launcherPluginFileName();

    // The marker file outranks the stored name, so a reinstall starts with the default library
    // whatever the settings hold.
    if (QFile::exists(AppFolder::filePath(QStringLiteral("reinstall.txt")))) {
        // Left in place: the starter deletes it.
        qDebug() << "reinstall.txt found";
        return defaultPath;
    }
    const QString name =
        PeskSettings::openSettingsFile()->value(QStringLiteral("plugins/vaneBoot")).toString();
    if (name.isEmpty())
        return defaultPath;
    // Loading a library runs its code, so a name taken from the settings file must stay inside the
    // plug-ins folder.
    const QString path = PathGuard::childPath(pluginsFolder, name);
    if (path.isEmpty()) {
        qWarning().noquote() << "plugins/vaneBoot leads out of the plugins folder, ignored:" << name;
        return defaultPath;
    }
    return path;
}

bool MainWindow::loadStarter()
{
    m_loader = new QPluginLoader(this);
    // With an absolute name QPluginLoader does not go looking for the file in the library search
    // paths.
    const QString absolute = QFileInfo(m_vaneBootFileName).absoluteFilePath();
    qDebug().noquote() << "VaneBootFileName: " + m_vaneBootFileName;
    qDebug().noquote() << "pluginFileAbsolute" << absolute;
    m_loader->setFileName(absolute);
    // Constructing the root instance loads and wires all other plug-ins.
    QObject *root = m_loader->load() ? m_loader->instance() : nullptr;
    // The cast compares interface identifiers, so a library that loads but does not offer this
    // interface also counts as a failure.
    m_starter = root ? qobject_cast<VaneBootInterface *>(root) : nullptr;
    if (!m_starter) {
        showLoadError(m_loader->errorString());
        return false;
    }
    return true;
}

void MainWindow::connectStarter()
{
    QObject *boot = m_starter->getObject();
    bool ok = connect(this, SIGNAL(unloadPluginsSignal()), boot, SLOT(unloadPlugins()));
    // The connect call stands before "&& ok" so that it still runs after an earlier one failed.
    // The slot matches without its argument because moc also registers the shorter forms of slots
    // with default arguments.
    ok = connect(this, SIGNAL(loadPluginsSignal()), boot, SLOT(loadAndConnectPlugins())) && ok;
    ok = connect(boot, SIGNAL(readyForExitSignalToLoader(bool)), this, SLOT(exitApplication(bool))) && ok;
    ok = connect(this, SIGNAL(appRefreshSignal()), boot, SIGNAL(appRefreshSignal())) && ok;
    ok = connect(this, SIGNAL(exitApplicationSignal()), boot, SIGNAL(exitSignal())) && ok;
    if (!ok)
        qWarning() << "the starter lacks a signal or slot the launcher connects";
}

void MainWindow::showLoadError(const QString &errorText)
{
    QMessageBox box(QMessageBox::Critical, tr("error"),
                    errorText + QLatin1Char('\n') + m_vaneBootFileName, QMessageBox::Ok, this);
    box.setObjectName(loadErrorBoxName());
    // Blocks in a nested event loop, so the constructor, and with it main's error exit, waits
    // until the user closes the box.
    box.exec();
}

void MainWindow::exitApplication(bool restart)
{
    qDebug() << "exitApplication loader" << (restart ? "true" : "false");
    if (restart) {
        // Our server removes the socket file by name when it closes; close it before
        // the new instance listens under that name.
        if (auto *app = qobject_cast<SingleApplication *>(qApp))
            app->stopCommandServer();
        const QString program = AppFolder::filePath(Platform::launcherExecutableName());
        if (!QProcess::startDetached(program, {QStringLiteral("updaterestart")}))
            qWarning().noquote() << "could not restart" << program;
    }
    // Reached even when the new process could not be started: the old instance quits either way.
    qApp->quit();
}
