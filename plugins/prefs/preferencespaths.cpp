#include "preferencespaths.h"

#include "filechooser.h"
#include "hostapplications.h"
#include "oldpluginremover.h"
#include "pesksettings.h"
#include "pluginversionkeys.h"
#include "pluginpathfinder.h"
#include "selectappdialog.h"
#include "ui_preferencespaths.h"
#include "updatingpluginsprogress.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QSettings>

#include <memory>

namespace {

const char *const kArray = "pluginpaths";
const int kHostsetterVersionAfterSwitch = 19;

QString onOff(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An OK/Cancel question without parent, OK the default; whether OK was chosen.
bool confirmed(const QString &text)
{
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(QCoreApplication::translate("PreferencesPaths", "Please close all 3D applications before continuing."));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

// The list keeps its entries in the locale's order of their texts.
class HostListItem : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem &other) const override
    {
        return QString::localeAwareCompare(text(), other.text()) < 0;
    }
};

struct HandleHolder
{
    std::unique_ptr<QSettings> settings;
    QString path;
};

// An entry the detection of another family finds again: judged by its version folder
// (the last part of the path) alone, since any other folder of the path may hold
// "2.8" or "R12" as well.
bool belongsElsewhere(const QString &key, const QString &path)
{
    const QString folder = QDir::cleanPath(path).section(QLatin1Char('/'), -1);
    if (key == QLatin1String("blender"))
        return folder.startsWith(QLatin1String("2.8"));
    if (key == QLatin1String("c4d")) {
        // The names the R12 to R14 detection takes and the later one leaves.
        for (const char *version : {"R12", "R13", "R14", "c4d12", "c4d13", "c4d14"}) {
            if (folder.contains(QLatin1String(version)))
                return true;
        }
    }
    return false;
}

} // namespace

QSettings *PreferencesPaths::settingsHandle()
{
    static HandleHolder holder;
    const QString path = PeskSettings::settingsFilePath();
    if (!holder.settings || holder.path != path) {
        holder.settings = PeskSettings::openSettingsFile(path);
        holder.path = path;
    }
    return holder.settings.get();
}

PreferencesPaths::PreferencesPaths(PeskSettings *settings, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PreferencesPaths)
    , m_settings(settings)
{
    ui->setupUi(this);
    // Until the first installation has run, the window's Save must start one.
    if (!m_settings->firstRunDone)
        m_settings->hostPathsChanged = true;
    m_settings->preferencesSaved = false;

    ui->listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);

    if (m_settings->localProjectsFolder.isEmpty())
        m_settings->localProjectsFolder = QDir::homePath() + QStringLiteral("/QuilmPesk/Projects");
    ui->lineEditLocalProjectsFolder->setText(m_settings->localProjectsFolder);

    readPluginPaths();
    if (ui->listWidget->count() == 0)
        on_buttonAutoAdd_clicked();

    setBetaSwitchText(false);
    connect(ui->buttonReinstall, &QPushButton::clicked, this, [this] { on_buttonReinstall_clicked(true); });
    // Queued: the runner finishes its own end first.
    connect(this, &PreferencesPaths::copyReadySignal, this, &PreferencesPaths::installerRunEnded,
            Qt::QueuedConnection);
}

PreferencesPaths::~PreferencesPaths()
{
    delete ui;
}

void PreferencesPaths::readPluginPaths()
{
    QSettings *ini = settingsHandle();
    ini->sync(); // what the file holds now
    const int n = ini->beginReadArray(QString::fromLatin1(kArray));
    for (int i = 0; i < n; ++i) {
        ini->setArrayIndex(i);
        const QString text = HostApplications::entry(ini->value(QStringLiteral("application")).toString(),
                                                     ini->value(QStringLiteral("path")).toString());
        ui->listWidget->addItem(new HostListItem(text));
    }
    ini->endArray();
}

QStringList PreferencesPaths::entries() const
{
    QStringList texts;
    for (int i = 0; i < ui->listWidget->count(); ++i)
        texts << ui->listWidget->item(i)->text();
    return texts;
}

bool PreferencesPaths::hasEntry(const QString &text) const
{
    return entries().contains(text);
}

bool PreferencesPaths::addEntry(const QString &text)
{
    if (hasEntry(text))
        return false;
    ui->listWidget->addItem(new HostListItem(text));
    m_settings->hostPathsChanged = true;
    return true;
}

void PreferencesPaths::saveUiValuesToPeskSettings()
{
    savePluginPaths(false);
    emit createDirsAndIconSignal();
    // The installer runner may have replaced a projects folder it could not create;
    // the next Save must not write the old one back.
    ui->lineEditLocalProjectsFolder->setText(m_settings->localProjectsFolder);
}

void PreferencesPaths::on_buttonAutoAdd_clicked()
{
    emit showStatusBarMessageSignal(tr("Auto detecting plugins..."), 2000);

    PluginPathFinder finder;
    const struct
    {
        const char *key;
        QStringList found;
    } families[] = {
        {"3dsmax", finder.getInstalledMaxVersions()},
        {"maya", finder.getInstalledMayaVersions()},
        {"xsi", finder.getInstalledXSIVersions()},
        {"c4d14", finder.getInstalledCinema4D12to14Versions()},
        {"c4d", finder.getInstalledCinema4DVersions()},
        {"blender", finder.getInstalledBlenderVersions()},
        {"blender28", finder.getInstalledBlender28Versions()},
        {"lightwave", finder.getInstalledLightwaveVersions()},
        {"modo", finder.getInstalledModoVersions()},
    };
    for (const auto &family : families) {
        for (const QString &path : family.found)
            addEntry(HostApplications::entry(QLatin1String(family.key), path));
    }
}

void PreferencesPaths::on_buttonFolderSelect_clicked()
{
    const QString folder = FileChooser::current()->existingDirectory(
        this, tr("Select Folder for storing render project data"), QDir::homePath(), FileChooser::folderOptions());
    if (!folder.isEmpty())
        ui->lineEditLocalProjectsFolder->setText(folder);
    window()->activateWindow();
    window()->raise();
}

void PreferencesPaths::applicationManualAddSlot(AppType type, QString location)
{
    if (QString *rendererPath = HostApplications::rendererPath(m_settings, type))
        *rendererPath = location;
    const QString key = HostApplications::key(type);
    // A type without a key (the sequence types) has no plug-in of its own.
    if (location.isEmpty() || key.isEmpty())
        return;
    addEntry(HostApplications::entry(key, location));
}

void PreferencesPaths::savePluginPaths(bool again)
{
    QSettings *ini = settingsHandle();
    bool removed = false;

    ini->beginWriteArray(QString::fromLatin1(kArray));
    int index = 0;
    for (int row = 0; row < ui->listWidget->count();) {
        const QString text = ui->listWidget->item(row)->text();
        QString key;
        QString path;
        HostApplications::split(text, &key, &path);
        if (belongsElsewhere(key, path)) {
            // Saved under the label of the family whose detection finds it.
            qDebug().noquote() << "423 old " + key + " detected: " + text;
            delete ui->listWidget->takeItem(row);
            removed = true;
            continue;
        }
        if (key == QLatin1String("blender")) {
            qDebug().noquote() << "423 not detected: " + text;
            qDebug() << "429 add";
        }
        ini->setArrayIndex(index++);
        ini->setValue(QStringLiteral("application"), key);
        ini->setValue(QStringLiteral("path"), path);
        ++row;
    }
    ini->endArray();

    m_settings->localProjectsFolder = ui->lineEditLocalProjectsFolder->text();
    ini->setValue(QStringLiteral("PathOptions/localProjectsFolder"), m_settings->localProjectsFolder);
    // The installer tool reads the file from its own process.
    ini->sync();
    if (ini->status() != QSettings::NoError)
        m_settings->writeToLog(QStringLiteral("529 could not write ") + PeskSettings::settingsFilePath(), 0);
    qDebug() << "529 ready";

    if (removed && !again) {
        on_buttonAutoAdd_clicked();
        savePluginPaths(true);
    }
}

void PreferencesPaths::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The form's own text names one generation; the button names the other.
        setBetaSwitchText(true);
    }
    QWidget::changeEvent(event);
}

void PreferencesPaths::setBetaSwitchText(bool translated)
{
    if (translated)
        ui->pushButtonBetaSwitch->setText(m_settings->use30plugins ? tr("Go back to 2.0") : tr("Switch to 3.0"));
    else
        ui->pushButtonBetaSwitch->setText(m_settings->use30plugins ? QStringLiteral("Go back to 2.0")
                                                                  : QStringLiteral("Switch to 3.0"));
}

void PreferencesPaths::on_buttonAddPath_clicked()
{
    SelectAppDialog dialog(nullptr);
    connect(&dialog, &SelectAppDialog::appNameLocation, this, &PreferencesPaths::applicationManualAddSlot);
    dialog.exec();
}

void PreferencesPaths::pluginAddSlot(AppType type)
{
    qDebug() << "110 pluginAddSlot";
    applicationManualAddSlot(type, m_settings->appNames.value(type));
    installPlugins(false);
}

void PreferencesPaths::installPlugins(bool reinstall)
{
    m_settings->pluginUpdateCancelled = false;
    m_settings->updateRunning = true;
    m_settings->syncActive = true;
    m_settings->forceReinstall = reinstall;
    emit showStatusBarMessageSignal(tr("Installing plugins..."), 2000);
    savePluginPaths(false);
    emit requestUpdateSignal();

    auto *progress = new UpdatingPluginsProgress(m_settings, this);
    updatingPluginsProgress = progress;
    connect(this, &PreferencesPaths::updateReadySignal, progress, &UpdatingPluginsProgress::updateReadySlot);
    connect(this, &PreferencesPaths::copyReadySignal, progress, &UpdatingPluginsProgress::copyReadySlot);
    connect(m_settings, &PeskSettings::updateDownloadProgressSignal, progress,
            &UpdatingPluginsProgress::downloadProgressSlot);
    qDebug() << "154 updatingPluginsProgress->exec()";
    progress->show();
    progress->activateWindow();
    progress->raise();

    ui->pushButtonBetaSwitch->setEnabled(true);
}

void PreferencesPaths::beginSequence()
{
    sequenceRunning = true;
    ui->buttonRemove->setEnabled(false);
    ui->buttonReinstall->setEnabled(false);
}

void PreferencesPaths::endSequence(bool startWaiting)
{
    sequenceRunning = false;
    uninstallQueue.clear();
    ui->buttonRemove->setEnabled(true);
    ui->buttonReinstall->setEnabled(true);
    // An installer run that waited for the uninstall runs goes first; what waits here
    // then waits for it in turn.
    emit uninstallRunsEndedSignal();
    const bool waiting = reinstallWaiting;
    reinstallWaiting = false;
    if (waiting && startWaiting)
        on_buttonReinstall_clicked(reinstallWaitingAsks);
}

void PreferencesPaths::on_buttonRemove_clicked()
{
    if (sequenceRunning)
        return;
    qDebug() << "ui->listWidget->selectedItems().size(): " << ui->listWidget->selectedItems().size();
    removalSelection.clear();
    uninstallQueue.clear();
    // In list order, whatever order they were selected in.
    for (int row = 0; row < ui->listWidget->count(); ++row) {
        if (!ui->listWidget->item(row)->isSelected())
            continue;
        const QString text = ui->listWidget->item(row)->text();
        qDebug().noquote() << "uninstall: " + text;
        removalSelection << text;
        // Saved with the list at the end, through the store's save.
        HostApplications::clearRemovedRenderer(m_settings, text);
        if (!HostApplications::isRendererEntry(text))
            uninstallQueue << text;
    }
    if (uninstallQueue.isEmpty()) {
        uninstallFinished(true, QString());
        return;
    }
    beginSequence();
    if (m_settings->pluginInstallRunning) {
        // The installer runs in the same host folders: the removal follows its end.
        removalWaiting = true;
        return;
    }
    uninstallNext(false);
}

void PreferencesPaths::uninstallNext(bool reinstall)
{
    qDebug() << "281 uninstallNext" << uninstallQueue.size() << onOff(reinstall);
    if (uninstallQueue.isEmpty())
        return;
    auto *remover = new OldPluginRemover(m_settings, uninstallQueue.takeFirst(), true, nullptr);
    // The run's end comes through the event loop, after these connections.
    connect(remover, &OldPluginRemover::uninstallFinished, this,
            reinstall ? &PreferencesPaths::uninstallFinishedReinstall : &PreferencesPaths::uninstallFinished);
    connect(remover, &OldPluginRemover::uninstallStopped, this, &PreferencesPaths::uninstallStoppedSlot);
}

void PreferencesPaths::uninstallFinished(bool ok, QString entry)
{
    qDebug().noquote() << "268 uninstall finished" << onOff(ok) << entry;
    if (!uninstallQueue.isEmpty()) {
        uninstallNext(false);
        return;
    }
    for (int row = ui->listWidget->count() - 1; row >= 0; --row) {
        if (removalSelection.contains(ui->listWidget->item(row)->text()))
            delete ui->listWidget->takeItem(row);
    }
    removalSelection.clear();
    m_settings->saveToIni();
    savePluginPaths(false);
    endSequence(true);
}

void PreferencesPaths::uninstallStoppedSlot(QString entry)
{
    qDebug().noquote() << "uninstall stopped at" << entry;
    // Nothing is deleted or saved; a later removal starts from an empty queue.
    removalSelection.clear();
    endSequence(true);
}

void PreferencesPaths::on_buttonReinstall_clicked(bool ask)
{
    qDebug() << "135 on_buttonReinstall_clicked()" << onOff(m_settings->syncActive);
    qDebug() << "135 on_buttonReinstall_clicked()" << onOff(ask);
    if (sequenceRunning) {
        // One tool run at a time: this one follows the running sequence.
        reinstallWaiting = true;
        reinstallWaitingAsks = ask;
        return;
    }
    if (ask && !confirmed(tr("Re-Install all Tessolizer plugins")))
        return;
    if (m_settings->pluginInstallRunning) {
        // The tool runs already (the login's installation): its uninstall runs would
        // meet it in the same host folders. This one follows that run's end.
        qDebug() << "installer runs, the re-installation waits";
        reinstallWaiting = true;
        reinstallWaitingAsks = false;
        // The window's Save runs again after this re-installation, not after that run.
        saveAfterWaiting = m_settings->preferencesSaved;
        m_settings->preferencesSaved = false;
        return;
    }

    ui->pushButtonBetaSwitch->setEnabled(false);
    uninstalledCount = 0;
    uninstallQueue.clear();
    for (const QString &text : entries()) {
        if (HostApplications::isRendererEntry(text))
            continue;
        qDebug().noquote() << "258 uninstall" << text;
        // The whole entry: the tool needs the key as well as the path.
        uninstallQueue << text;
    }
    if (uninstallQueue.isEmpty()) {
        installPlugins(true);
        return;
    }
    beginSequence();
    uninstallNext(true);
}

void PreferencesPaths::uninstallFinishedReinstall(bool ok, QString entry)
{
    ++uninstalledCount;
    qDebug().noquote() << "284 uninstalled " << onOff(ok) << entry << uninstalledCount;
    if (!uninstallQueue.isEmpty()) {
        uninstallNext(true);
        return;
    }
    qDebug() << "311 installPlugins";
    // A re-installation that waited for this one is done by it.
    reinstallWaiting = false;
    endSequence(false);
    installPlugins(true);
}

void PreferencesPaths::on_pushButtonBetaSwitch_clicked()
{
    if (!confirmed(m_settings->use30plugins ? tr("QuilmPesk and Tessolizer Plugins will be switched back to 2.0 version")
                                            : tr("QuilmPesk and Tessolizer Plugins will be switched to 3.0 version")))
        return;
    if (m_settings->pluginInstallRunning) {
        // The running tool would end in the restart meant for the switch.
        qDebug() << "installer runs, the generation switch waits";
        switchWaiting = true;
        ui->pushButtonBetaSwitch->setEnabled(false);
        return;
    }
    switchGeneration();
}

void PreferencesPaths::installerRunEnded()
{
    if (m_settings->pluginInstallRunning)
        return;
    if (removalWaiting) {
        // A re-installation asked for meanwhile follows the removal.
        removalWaiting = false;
        uninstallNext(false);
        return;
    }
    if (sequenceRunning)
        return;
    if (switchWaiting) {
        switchWaiting = false;
        // The switch re-installs everything itself.
        reinstallWaiting = false;
        switchGeneration();
    } else if (reinstallWaiting) {
        reinstallWaiting = false;
        if (saveAfterWaiting)
            m_settings->preferencesSaved = true;
        saveAfterWaiting = false;
        on_buttonReinstall_clicked(false);
    }
}

void PreferencesPaths::switchGeneration()
{
    m_settings->use30plugins = !m_settings->use30plugins;
    m_settings->applyGenerationValues();
    setBetaSwitchText(true);
    ui->pushButtonBetaSwitch->setEnabled(false);

    {
        // Every installed version counts as none, so the next update fetches the new
        // generation's archives.
        const std::unique_ptr<QSettings> ini = PeskSettings::openSettingsFile();
        for (const PluginVersionKey &version : PluginVersionKeys()) {
            if (!version.usedBy(PluginVersionKey::ZeroedByGenerationSwitch))
                continue;
            m_settings->*(version.member) = 0;
            ini->setValue(QString::fromLatin1(version.key), 0);
        }
        m_settings->versionHostsetter = kHostsetterVersionAfterSwitch;
        ini->setValue(QStringLiteral("plugins/versionHostsetter"), kHostsetterVersionAfterSwitch);
        // On disk before the update check and the tool read it.
        ini->sync();
        if (ini->status() != QSettings::NoError)
            m_settings->writeToLog(QStringLiteral("could not write the plug-in versions to ")
                                       + PeskSettings::settingsFilePath(),
                                   0);
    }
    m_settings->saveToIni();
    m_settings->switchingBeta = true;
    on_buttonReinstall_clicked(false);
}
