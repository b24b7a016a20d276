#include "plugincopier.h"

#include "base/appfolder.h"
#include "base/platform.h"
#include "filechooser.h"
#include "hostsettertool.h"
#include "pesksettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTextEdit>

PluginCopier::PluginCopier(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

QStringList PluginCopier::hostsetterArguments(bool onlyWriteConfig)
{
    if (onlyWriteConfig) {
        settings->writeToLog(QStringLiteral("only write config"), 0);
        return {QStringLiteral("onlyWriteConfig")};
    }
    if (settings->forceReinstall || !settings->firstRunDone || settings->reinstallPending) {
        settings->writeToLog(QStringLiteral("force Reinstall"), 0);
        // A forced re-install is one run, not every later one.
        settings->forceReinstall = false;
        return {QStringLiteral("reinstall")};
    }
    return {};
}

void PluginCopier::updateReadySlot(bool onlyWriteConfig)
{
    settings->writeToLog(onlyWriteConfig ? QStringLiteral("updateReadySlot, only write config...")
                                         : QStringLiteral("updateReadySlot, copy plugin files..."),
                         0);
    const QStringList arguments = hostsetterArguments(onlyWriteConfig);
    if (toolRunning() || (otherRunCheck && otherRunCheck())) {
        // Two runs would write the same host folders at once: this one follows. Of
        // several waiting requests a re-install beats an installation, which beats a
        // configuration-only run.
        qDebug() << "Hostsetter still runs, the request waits for its end";
        const auto rank = [](const QStringList &args) {
            return args.contains(QLatin1String("reinstall")) ? 2 : args.isEmpty() ? 1 : 0;
        };
        if (!queued || rank(arguments) > rank(queuedArguments))
            queuedArguments = arguments;
        queuedOnlyWriteConfig = (queued ? queuedOnlyWriteConfig : true) && onlyWriteConfig;
        queued = true;
        return;
    }
    startRun(arguments, onlyWriteConfig);
}

void PluginCopier::startRun(const QStringList &arguments, bool onlyWriteConfig)
{
    this->onlyWriteConfig = onlyWriteConfig;
    const QString program = HostsetterTool::program();
    HostsetterTool::nextProcess(process, this, settings, QStringLiteral("121 copyProcess: "),
                                &PluginCopier::processFinishedSlot, &PluginCopier::startFailedSlot);
    settings->writeToLog(QStringLiteral("151 copyProcess->state(): ") + QString::number(process->state()), 3);
    unstartedProgram.clear();
    settings->writeToLog(QStringLiteral("exe: ") + program, 3);
    settings->pluginInstallRunning = true;
    // The tool reads settings.ini itself: every writer of the file syncs it after its
    // write, so what was saved before this point is on disk.
    process->start(program, arguments, QIODevice::ReadWrite);
    settings->writeToLog(QStringLiteral("169 copyProcess->state(): ") + QString::number(process->state()), 3);
}

void PluginCopier::startFailedSlot(QProcess::ProcessError error)
{
    if (!HostsetterTool::failedToStart(process, error, settings))
        return;
    settings->pluginInstallRunning = false;
    unstartedProgram = process->program();
    // A waiting request is asked for again: it could no more start than this one.
    queued = false;
    // Nothing was installed: the first run stays open, no restart, the flags stay.
    emit copyReadySignal(-1);
    showErrorDialog();
}

void PluginCopier::processFinishedSlot(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "174 processFinishedSlot" << settings->firstRunDone;
    // In memory; the next save of the settings writes it.
    if (!settings->firstRunDone)
        settings->firstRunDone = true;
    settings->writeToLog(QStringLiteral("exitCode: ") + QString::number(exitCode), 0);
    settings->writeToLog(QStringLiteral("exitStatus: ") + QString::number(exitStatus), 0);
    settings->pluginInstallRunning = false;

    const int code = HostsetterTool::resultCode(exitCode, exitStatus);
    settings->writeToLog(QStringLiteral("run ended with ") + QString::number(code), 0);
    if (startQueuedRun())
        return;
    // Read before the report: what the report starts (a generation switch that waited
    // for this run) must not restart the application on this run's end.
    const bool switching = settings->switchingBeta;
    emit copyReadySignal(code);
    if (switching) {
        qDebug() << "187 updateReadyForInstallSignal";
        emit restartAppSignal();
    }
    if (code > 0) {
        showErrorDialog();
    } else if (code == 0) {
        settings->hostPathsChanged = false;
        settings->reinstallPending = false;
        if (settings->preferencesSaved)
            emit closeAfterSaveSignal();
    }
}

bool PluginCopier::toolRunning() const
{
    return process && process->state() != QProcess::NotRunning;
}

bool PluginCopier::startQueuedRun()
{
    if (!queued || (otherRunCheck && otherRunCheck()))
        return false;
    // The waiting run does again what an ended one did: its end is the one reported.
    settings->writeToLog(QStringLiteral("the waiting run starts"), 0);
    queued = false;
    const QStringList arguments = queuedArguments;
    queuedArguments.clear();
    startRun(arguments, queuedOnlyWriteConfig);
    return true;
}

void PluginCopier::otherRunEndedSlot()
{
    if (!toolRunning())
        startQueuedRun();
}

void PluginCopier::loginSuccessSlot(int result)
{
    qDebug() << "321 loginSuccessSlot" << result;
    if (result == 0 && settings->firstRunDone) {
        qDebug() << "loginSuccessSlot(); 221";
        updateReadySlot(false);
    }
}

void PluginCopier::logoutSlot()
{
    qDebug() << "330 logoutSlot";
    updateReadySlot(true);
}

QString PluginCopier::errorMessage() const
{
    QString message;
    if (onlyWriteConfig)
        message += tr("If you did not log in with a different account since last time using QuilmPesk you can ignore this message!");
    message += tr("One of your plugin paths could not be written to.\n") + tr("Make sure all 3d applications are closed.\n\n")
        + tr("If necessary try to install again with admininistrator privileges.\n");
    if (onlyWriteConfig)
        return message + tr("Please confirm to install with administrator privileges in the following dialog.");
    return message + tr("Please confirm to install with administrator privileges in the following dialog.\n") + tr("\n");
}

void PluginCopier::showErrorDialog()
{
    const QString message = errorMessage();
    QString details;
    QStringList lines = HostsetterTool::errorFileLines();
    if (!unstartedProgram.isEmpty())
        lines << tr("Could not start ") + unstartedProgram;
    // Shown as rich text: a path holding "<" or "&" must still read as it is.
    for (const QString &line : qAsConst(lines))
        details += QStringLiteral("\r\n") + line.toHtmlEscaped() + QStringLiteral("<br>");

    QMessageBox box;
    box.setObjectName(QStringLiteral("pluginErrorBox"));
    box.setText(message);
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        auto *label = new QLabel(message, &box);
        label->setObjectName(QStringLiteral("labelPluginError"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, 0, 1);
        auto *field = new QTextEdit(&box);
        field->setObjectName(QStringLiteral("textEditPluginError"));
        field->setReadOnly(true);
        field->setLineWrapMode(QTextEdit::NoWrap);
        field->setAcceptRichText(true);
        field->setHtml(details);
        grid->addWidget(field, 1, 1);
    }

    enum { Retry, RetryAdmin, SupportTicket, Ignore };
    const int answer = HostsetterTool::ask(
        box, {tr("Retry"), tr("Retry with admin privileges"), tr("Support Ticket"), tr("Ignore")});
    switch (answer) {
    case Retry:
        // An installation run, also after a configuration-only one.
        updateReadySlot(false);
        break;
    case RetryAdmin:
        // No elevated run exists here: the box only closes.
        break;
    case SupportTicket:
        emit settings->openLinkWithTokenSignal(settings->supportTicketUrl(
            QStringLiteral("Plugin install error"),
            QStringLiteral("Hi Quilmfarm Support,\n\nthe following error occured during plugin installation:\n") + message));
        break;
    case Ignore:
        settings->hostPathsChanged = false;
        if (settings->preferencesSaved)
            emit closeAfterSaveSignal();
        break;
    }
}

void PluginCopier::createDirsAndIconSlot()
{
    if (!settings->localProjectsFolder.isEmpty()) {
        while (!QFileInfo(settings->localProjectsFolder).isDir()) {
            if (QDir().mkpath(settings->localProjectsFolder))
                break;
            const QString chosen = FileChooser::current()->existingDirectory(
                nullptr, tr("Open Directory"), QDir::homePath(), FileChooser::folderOptions());
            if (chosen.isEmpty()) {
                // Not "." (the working folder): without a folder nothing is made or saved.
                settings->writeToLog(QStringLiteral("no local projects folder: ") + settings->localProjectsFolder
                                         + QStringLiteral(" cannot be created, none chosen"),
                                     0);
                return;
            }
            settings->localProjectsFolder = chosen;
        }
        qDebug() << "49 savetoini";
        settings->saveToIni();
        qDebug() << "inisaved";
    }

    // Never below "/": no projects folder, or a user name that would leave it, makes
    // no folder and no link.
    const QString user = settings->localProjectsFolder.isEmpty() ? QString() : settings->userFolder();
    if (user.isEmpty()) {
        settings->writeToLog(QStringLiteral("no user folder below: ") + settings->localProjectsFolder, 0);
    } else {
        const QString quilm = user + QStringLiteral("/QuilmPesk");
        if (!QFileInfo::exists(quilm)) {
            QDir().mkpath(quilm);
            qDebug().noquote() << "created path: " + quilm;
        }
        for (const QString &folder : {quilm + QStringLiteral("/Download"), quilm + QStringLiteral("/Upload"),
                                      user + QStringLiteral("/tex")}) {
            if (!QFileInfo::exists(folder))
                QDir().mkpath(folder);
        }
    }
    updateDownloadLink(user);
}

void PluginCopier::updateDownloadLink(const QString &userFolder)
{
    const QString link = QDir::homePath() + QStringLiteral("/Links/QuilmPesk.lnk");
    const QString target = userFolder + QStringLiteral("/QuilmPesk/Download");
    if (!settings->createShortcuts) {
        QFile::remove(link);
        return;
    }
    if (userFolder.isEmpty())
        return;
    const QFileInfo existing(link);
    // exists() is false for a dangling link. The Links folder is not made.
    if (!existing.exists() && !existing.isSymLink())
        QFile::link(target, link);

    if (Platform::os() != Platform::Os::Windows)
        return;
    const QString icon = AppFolder::filePath(QStringLiteral("plugins/quilmfoldericon.ico"));
    const QStringList arguments{AppFolder::filePath(QStringLiteral("createPeskLink.vbs")), QStringLiteral("0"),
                                QDir::toNativeSeparators(link), QDir::toNativeSeparators(target),
                                QDir::toNativeSeparators(icon)};
    qDebug() << "ARG: " << arguments;
    QProcess::startDetached(QStringLiteral("cscript.exe"), arguments);
}
