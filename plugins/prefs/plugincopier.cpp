#include "plugincopier.h"

#include "base/appfolder.h"
#include "pesksettings.h"
#include "base/platform.h"

#include <QDebug>
#include <QDir>

PluginCopier::PluginCopier(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

QString PluginCopier::hostsetterPath()
{
    return AppFolder::filePath(Platform::executableName(QStringLiteral("Hostsetter")));
}

QStringList PluginCopier::hostsetterArguments(bool onlyWriteConfig)
{
    if (onlyWriteConfig)
        return {QStringLiteral("onlyWriteConfig")};
    if (m_settings->forceReinstall || m_settings->reinstallPending || !m_settings->firstRunDone) {
        // A forced re-install is one run, not every later one.
        m_settings->forceReinstall = false;
        return {QStringLiteral("reinstall")};
    }
    return {};
}

void PluginCopier::updateReadySlot(bool onlyWriteConfig)
{
    this->onlyWriteConfig = onlyWriteConfig;
    m_settings->pluginInstallRunning = true;

    // One process per run, so a second request never meets a busy QProcess.
    auto *process = new QProcess(this);
    process->setProgram(hostsetterPath());
    process->setArguments(hostsetterArguments(onlyWriteConfig));
    process->setWorkingDirectory(AppFolder::path());

    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                process->deleteLater();
                processFinishedSlot(exitCode, status);
            });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Only a tool that never started ends here; a crash also ends in finished().
        if (error != QProcess::FailedToStart)
            return;
        qDebug() << "Hostsetter could not be started:" << process->program();
        process->deleteLater();
        // Nothing was installed, so the first run stays open.
        reportEnd(-1);
    });
    process->start();
}

void PluginCopier::processFinishedSlot(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "174 processFinishedSlot" << m_settings->firstRunDone;
    // In memory; the next save of the settings writes it.
    if (!m_settings->firstRunDone)
        m_settings->firstRunDone = true;
    m_settings->writeToLog(QStringLiteral("exitCode: ") + QString::number(exitCode), 0);
    m_settings->writeToLog(QStringLiteral("exitStatus: ") + QString::number(exitStatus), 0);
    // A crashed tool reports its signal number, so it counts as a failure.
    reportEnd(exitCode);
}

void PluginCopier::reportEnd(int exitCode)
{
    m_settings->pluginInstallRunning = false;
    emit copyReadySignal(exitCode);
    if (m_settings->switchingBeta) {
        qDebug() << "187 updateReadyForInstallSignal";
        emit restartAppSignal();
    }
    if (exitCode > 0) {
        showErrorDialog();
    } else if (exitCode == 0) {
        m_settings->hostPathsChanged = false;
        m_settings->reinstallPending = false;
        if (m_settings->preferencesSaved)
            emit closeAfterSaveSignal();
    }
}

void PluginCopier::loginSuccessSlot(int code)
{
    qDebug() << "321 loginSuccessSlot" << code;
    if (code == 0 && m_settings->firstRunDone) {
        qDebug() << "loginSuccessSlot(); 221";
        updateReadySlot(false);
    }
}

void PluginCopier::logoutSlot()
{
    qDebug() << "330 logoutSlot";
    updateReadySlot(true);
}

void PluginCopier::showErrorDialog()
{
    // The installer's error dialog comes with the host-application pages.
}

void PluginCopier::createDirsAndIconSlot()
{
    if (!m_settings->localProjectsFolder.isEmpty())
        QDir().mkpath(m_settings->localProjectsFolder);
    m_settings->saveToIni();
}
