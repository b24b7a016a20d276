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

QStringList PluginCopier::hostsetterArguments(bool onlyWriteConfig) const
{
    if (onlyWriteConfig)
        return {QStringLiteral("onlyWriteConfig")};
    if (m_settings->forceReinstall || m_settings->reinstallPending || !m_settings->firstRunDone)
        return {QStringLiteral("reinstall")};
    return {};
}

void PluginCopier::updateReadySlot(bool onlyWriteConfig)
{
    m_settings->pluginInstallRunning = true;

    // One process per run, so a second request never meets a busy QProcess.
    auto *process = new QProcess(this);
    process->setProgram(hostsetterPath());
    process->setArguments(hostsetterArguments(onlyWriteConfig));
    process->setWorkingDirectory(AppFolder::path());

    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, process](int exitCode, QProcess::ExitStatus status) {
                process->deleteLater();
                runFinished(status == QProcess::NormalExit ? exitCode : -1);
            });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Only a tool that never started ends here; a crash also ends in finished().
        if (error != QProcess::FailedToStart)
            return;
        qDebug() << "Hostsetter could not be started:" << process->program();
        process->deleteLater();
        runFinished(-1);
    });
    process->start();
}

void PluginCopier::runFinished(int exitCode)
{
    m_settings->pluginInstallRunning = false;
    m_settings->reinstallPending = false;
    m_settings->hostPathsChanged = false;
    emit copyReadySignal(exitCode);
    emit restartAppSignal();
}

void PluginCopier::loginSuccessSlot(int code)
{
    qDebug() << "321 loginSuccessSlot" << code;
    if (code == 0 && m_settings->firstRunDone)
        updateReadySlot(false);
}

void PluginCopier::logoutSlot()
{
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
