#include "preferencesdialog.h"

#include "pesksettings.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

PreferencesDialog::PreferencesDialog(PeskSettings *settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_pages(new QStackedWidget(this))
    , m_settingsPage(new QWidget(m_pages))
    , m_proxyPage(new QWidget(m_pages))
{
    setWindowTitle(tr("Preferences"));
    m_pages->setObjectName(QStringLiteral("stackedWidgetPages"));
    m_settingsPage->setObjectName(QStringLiteral("pageSettings"));
    m_proxyPage->setObjectName(QStringLiteral("pageProxy"));
    m_pages->addWidget(m_settingsPage);
    m_pages->addWidget(m_proxyPage);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("pushButtonSave"));
    connect(save, &QPushButton::clicked, this, &PreferencesDialog::on_pushButtonSave_clicked);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
}

void PreferencesDialog::on_pushButtonSave_clicked()
{
    m_settings->preferencesSaved = true;
    // Before the installation, which switches syncing on for its own run.
    m_settings->syncActive = false;
    if (m_settings->loggedIn && (m_settings->hostPathsChanged || m_settings->reinstallPending)) {
        m_settings->reinstallPending = false;
        m_settings->hostPathsEmptyAtStart = false;
        installPlugins(true);
    } else if (m_settings->loggedIn) {
        m_settings->firstRunDone = true;
    }
    m_settings->saveToIni();
    emit setSyncStateSignal();
    emit settingsSavedSignal();
}

void PreferencesDialog::on_actionProxy_triggered()
{
    m_pages->setCurrentWidget(m_proxyPage);
}

void PreferencesDialog::installPlugins(bool force)
{
    m_settings->forceReinstall = force;
    m_settings->updateRunning = true;
    m_settings->syncActive = true;
    m_settings->pluginUpdateCancelled = false;
    emit m_settings->updateReadySignal();
}
