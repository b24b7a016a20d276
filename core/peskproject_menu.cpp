// The job's menu and its entries.
#include "peskproject.h"

#include "base/appfolder.h"
#include "dirselectdialog.h"
#include "errormessage.h"
#include "errormessagedialog.h"
#include "linkcreator.h"
#include "base/pathguard.h"
#include "peskproject_p.h"
#include "pesksettings.h"
#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QUuid>

using namespace jobdetail;

QAction *PeskProject::addMenuAction(const QString &text)
{
    QAction *action = new QAction(text, jobAction);
    jobMenu->addAction(action);
    return action;
}

void PeskProject::buildMenu()
{
    jobAction = new QAction(name, this);
    jobMenu = new QMenu();
    // A style sheet costs each menu its parse and polish: a list of thousands of jobs
    // pays it only for the menus that are opened.
    connect(jobMenu, &QMenu::aboutToShow, this, [this] {
        if (jobMenu->styleSheet().isEmpty())
            jobMenu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    });
    jobAction->setMenu(jobMenu);

    const bool old = peskSettings->oldMenu;

    openFolderAction = addMenuAction(old ? tr("Open download folder") : name);
    openFolderAction->setVisible(false);
    connect(openFolderAction, &QAction::triggered, this, [this] { openJobDir(); });

    changeDestinationAction = addMenuAction(old ? tr("Change download destination") : name);
    connect(changeDestinationAction, &QAction::triggered, this, [this] { dirSelectSlot(false); });

    uploadPriorityAction = addMenuAction(tr("High upload priority"));
    uploadPriorityAction->setCheckable(true);
    uploadPriorityAction->setVisible(false);
    connect(uploadPriorityAction, &QAction::triggered, this, [this] { setUploadPriorityUp(false); });

    downloadPriorityAction = addMenuAction(old ? tr("High download priority") : name);
    downloadPriorityAction->setCheckable(true);
    connect(downloadPriorityAction, &QAction::triggered, this, [this] { setDownloadPriorityUp(false); });

    pauseUploadAction = addMenuAction(tr("Pause upload"));
    pauseUploadAction->setCheckable(true);
    pauseUploadAction->setChecked(false);
    pauseUploadAction->setVisible(false);
    connect(pauseUploadAction, &QAction::triggered, this, [this] { uploadPausedSwitchSlot(); });

    autostartAction = addMenuAction(tr("Autostart render"));
    autostartAction->setCheckable(true);
    autostartAction->setChecked(false);
    connect(autostartAction, &QAction::triggered, this, [this] { setAutostartSlot(true); });

    pauseDownloadAction = addMenuAction(tr("Pause download"));
    pauseDownloadAction->setCheckable(true);
    pauseDownloadAction->setChecked(false);
    pauseDownloadAction->setVisible(false);
    connect(pauseDownloadAction, &QAction::triggered, this, [this] { downloadPausedSwitchSlot(false); });

    deleteAction = addMenuAction(tr("Delete Job..."));
    connect(deleteAction, &QAction::triggered, this, [this] { deleteClickedSlot(); });

    ticketAction = addMenuAction(tr("Support Ticket..."));
    connect(ticketAction, &QAction::triggered, this, [this] { createSupportTicketSlot(); });

    restartUploadAction = addMenuAction(tr("Restart upload"));
    connect(restartUploadAction, &QAction::triggered, this, [this] { retryUploadSlot(0); });

    restartDownloadAction = addMenuAction(old ? tr("Restart download") : name);
    restartDownloadAction->setVisible(false);
    connect(restartDownloadAction, &QAction::triggered, this, [this] { restartDownloadSlotMenuClick(); });
}

void PeskProject::translateStrings()
{
    if (!peskSettings->oldMenu)
        return;
    openFolderAction->setText(tr("Open download folder"));
    changeDestinationAction->setText(tr("Change download destination"));
    uploadPriorityAction->setText(tr("High upload priority"));
    downloadPriorityAction->setText(tr("High download priority"));
    pauseUploadAction->setText(tr("Pause upload"));
    autostartAction->setText(tr("Autostart render"));
    pauseDownloadAction->setText(tr("Pause download"));
    deleteAction->setText(tr("Delete Job..."));
    ticketAction->setText(tr("Support Ticket..."));
    restartUploadAction->setText(tr("Restart upload"));
    restartDownloadAction->setText(tr("Restart download"));
}

void PeskProject::setMenuIcon(const QString &path)
{
    m_menuIconPath = path;
    jobAction->setIcon(menuIcon(path));
}

void PeskProject::setEntryText(const QString &stateText)
{
    jobAction->setText(name + stateText);
}

void PeskProject::showQueuedSubmenu()
{
    restartDownloadAction->setVisible(true);
    openFolderAction->setVisible(true);
    pauseDownloadAction->setVisible(true);
    autostartAction->setVisible(false);
    pauseUploadAction->setVisible(false);
    deleteAction->setVisible(false);
    restartUploadAction->setVisible(false);
}

void PeskProject::showUploadingSubmenu()
{
    restartDownloadAction->setVisible(false);
    openFolderAction->setVisible(false);
    pauseDownloadAction->setVisible(false);
    deleteAction->setVisible(false);
    restartUploadAction->setVisible(false);
    autostartAction->setVisible(true);
    pauseUploadAction->setVisible(true);
    pauseUploadAction->setChecked(false);
}

void PeskProject::ensureErrorAction(const QString &text, bool *created)
{
    *created = false;
    if (errorAction)
        return;
    jobMenu->addSection(tr("Error"));
    errorAction = addMenuAction(text);
    *created = true;
}
