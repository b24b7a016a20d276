#include "preferencespaths.h"

#include "filechooser.h"
#include "hostapplications.h"
#include "pesksettings.h"
#include "pluginpathfinder.h"
#include "ui_preferencespaths.h"

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QListWidgetItem>
#include <QSettings>

#include <memory>

namespace {

const char *const kArray = "pluginpaths";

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

// An entry the detection of another family finds again.
bool belongsElsewhere(const QString &key, const QString &entry)
{
    if (key == QLatin1String("blender"))
        return entry.contains(QLatin1String("2.8"));
    if (key == QLatin1String("c4d"))
        return entry.contains(QLatin1String("R14")) || entry.contains(QLatin1String("R13"))
               || entry.contains(QLatin1String("R12"));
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
        if (belongsElsewhere(key, text)) {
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
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

void PreferencesPaths::installPlugins(bool force)
{
    m_settings->forceReinstall = force;
    m_settings->updateRunning = true;
    m_settings->syncActive = true;
    m_settings->pluginUpdateCancelled = false;
    emit m_settings->updateReadySignal();
}

void PreferencesPaths::on_buttonReinstall_clicked(bool force)
{
    installPlugins(force);
}

// The manual choice, the removal and re-installation runs and the generation switch
// come with the host list's runs.
void PreferencesPaths::on_buttonAddPath_clicked() {}
void PreferencesPaths::pluginAddSlot(AppType) {}
void PreferencesPaths::on_buttonRemove_clicked() {}
void PreferencesPaths::uninstallFinished(bool, QString) {}
void PreferencesPaths::uninstallFinishedReinstall(bool, QString) {}
void PreferencesPaths::on_pushButtonBetaSwitch_clicked() {}
