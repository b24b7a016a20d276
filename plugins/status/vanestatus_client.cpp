// What concerns the client as a whole: the exit, the update restart, the language and
// the lost connection.
#include "vanestatus.h"

#include "base/appfolder.h"
#include "debugdialog.h"
#include "pesksettings.h"
#include "qplogindialog.h"
#include "traylayer.h"

#include <QAction>
#include <QCoreApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Settings/ProgramLanguage becomes part of a file name only as a plain locale name.
bool isPlainLocaleName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(name).hasMatch();
}

// Up to five minutes, computed in single precision as the client always did.
int reconnectDelayMs(int drawn)
{
    const float ms = static_cast<float>(drawn) * 4.656613e-10f * 300.0f * 1000.0f;
    return static_cast<int>(ms);
}

} // namespace

void VaneStatus::exitApplicationSlot()
{
    if (m_debugDialog)
        m_debugDialog->close();
    // Also closes a torn-off copy of the job list.
    m_renderJobsMenu->setTearOffEnabled(false);
    // From here on nothing is logged, and the jobs' menu entries are left alone.
    if (m_settings)
        m_settings->exitingApplication = true;
    // All plug-ins live in the GUI thread: each has run its exit slot when this returns.
    emit exitSignal();
    emit readyForExitSignal(QStringLiteral("VaneStatus"));
    disconnect(this, nullptr, nullptr, nullptr);
    m_tray->setVisible(false);
    // The object stays (the loader keeps its interface); what it would still do on its
    // own ends here, a pending delayed time-out among it.
    stopOwnTimers();
}

void VaneStatus::stopOwnTimers()
{
    m_animationTimer->stop();
    m_reconnectTimer->stop();
    if (restartCheckTimer)
        restartCheckTimer->stop();
}

void VaneStatus::updateReadyForInstallSlot(bool appPluginUpdate)
{
    if (appPluginUpdate)
        restartRequired = true;
    else if (!restartRequired)
        return; // only host plug-ins were updated
    if (m_restartAction)
        m_restartAction->setVisible(true);
    if (m_settings->runningJobDownloads == 0 && m_settings->runningJobUploads == 0
        && m_settings->autoProgramUpdate) {
        // Idle: the client restarts at once, without a question.
        exitApplicationSlot();
        return;
    }
    showMessageSlot(tr("Update ready"), tr("Application restart required"), QStringLiteral("UpdateRestart"),
                    nullptr);
    if (!restartCheckTimer) {
        restartCheckTimer = new QTimer(this);
        restartCheckTimer->setObjectName(QStringLiteral("restartCheckTimer"));
        restartCheckTimer->setSingleShot(true);
        connect(restartCheckTimer, &QTimer::timeout, this, [this] { updateReadyForInstallSlot(); });
    }
    restartCheckTimer->start(m_timings.restartReminderMs);
}

void VaneStatus::restartActionSlot()
{
    lastMessageType = QStringLiteral("UpdateRestart");
    messagClickedSlot();
}

void VaneStatus::showRestartQuestion()
{
    // No reminders until the auto-updater signals again.
    if (restartCheckTimer)
        restartCheckTimer->stop();
    auto *box = new QMessageBox;
    box->setObjectName(QStringLiteral("restartQuestion"));
    box->setWindowTitle(tr("Restart application"));
    box->setText(tr("Update ready to install. \nApplication restart required.\nRestart now?"));
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Ok);
    // A cancelled question goes with its window; each click asks anew.
    box->setAttribute(Qt::WA_DeleteOnClose);
    restartQuestion = box;
    connect(box->defaultButton(), &QPushButton::clicked, this, &VaneStatus::restartMessageBoxAcceptedSlot);
    // Shown without blocking, as every dialog of the client.
    box->show();
    box->activateWindow();
    box->raise();
}

void VaneStatus::restartMessageBoxAcceptedSlot()
{
    if (restartQuestion)
        restartQuestion->deleteLater();
    exitApplicationSlot();
}

void VaneStatus::loadLanguageSlot(QString localeLanguage)
{
    if (localeLanguage != currentLanguage) {
        currentLanguage = localeLanguage;
        const QLocale locale(localeLanguage);
        QLocale::setDefault(locale);
        logLine(QStringLiteral("languageName:") + QLocale::languageToString(locale.language()), 0);
        logLine(QStringLiteral("localLanguage: ") + localeLanguage, 0);
        // For de_DE quilmpesk_de_de.qm; Qt's loader then also tries quilmpesk_de.qm.
        const QString file =
            AppFolder::filePath(QStringLiteral("plugins/quilmpesk_%1.qm").arg(localeLanguage.toLower()));
        if (isPlainLocaleName(localeLanguage)) {
            switchTranslator(m_translator, file);
        } else {
            QCoreApplication::removeTranslator(&m_translator);
            logLine(QStringLiteral("error loading translator: ") + file, 0);
        }
    }
    renewTexts();
    refreshStatusInfo();
    if (m_settings)
        m_settings->loadLanguageSlot(localeLanguage);
}

void VaneStatus::switchTranslator(QTranslator &translator, const QString &filename)
{
    QCoreApplication::removeTranslator(&translator);
    if (translator.load(filename))
        QCoreApplication::installTranslator(&translator);
    else
        logLine(QStringLiteral("error loading translator: ") + filename, 0); // English stays
}

void VaneStatus::renewTexts()
{
    m_loginAction->setText(m_settings && m_settings->loggedIn ? tr("Logout") : tr("Login"));
    m_syncAction->setText(tr("Stop syncing"));
    if (m_preferencesAction)
        m_preferencesAction->setText(tr("Preferences..."));
    m_importMenu->setTitle(tr("Import Standalone..."));
    if (m_closeAction)
        m_closeAction->setText(tr("Close"));
    m_controlCenterAction->setText(tr("Open ControlCenter"));
    m_controlCenterJobsAction->setText(tr("Open ControlCenter"));
}

void VaneStatus::websocketTimeoutSlot()
{
    setTrayIcon(iconError);
    addTooltipMessage(tr("Connection timeout"));
    m_settings->loggedIn = false;
    m_syncAction->setEnabled(false);
    m_syncAction->setChecked(true);
    m_importMenu->setEnabled(false);
    m_loginAction->setText(tr("Login"));

    if (m_loginDialog->isVisible()) {
        // The user is at the window: it learns of the time-out at once.
        emit websocketTimeoutSignal();
        return;
    }
    // Spread the reconnects of all clients over five minutes; the optimizer's tests
    // need the connection back soon.
    int delay = 2000;
    if (!m_settings->transferTestRunning) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        const int drawn = m_timings.random ? m_timings.random() : qrand();
        QT_WARNING_POP
        delay = reconnectDelayMs(drawn);
    }
    logLine(QStringLiteral("randomTimeReconnect: ") + QString::number(delay), 3);
    m_settings->websocketTimedOut = true;
    m_reconnectTimer->start(delay);
}

void VaneStatus::openNetworkSettingsSlot()
{
    emit preferencesSignal();
}
