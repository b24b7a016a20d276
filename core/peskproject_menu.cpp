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
#include <QStringBuilder>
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

namespace {

// One row of the menu table. A row's index is also its index in m_entries, so the rows and
// PeskProject::MenuEntry must change together.
struct EntrySpec
{
    // The untranslated source text. The table only marks it for translation; tr() looks it up at
    // each use, so a change of language can take effect.
    const char *text;
    // The new menu shows the job's name in place of the text.
    bool named;
    // The table is shared by all jobs, so the job comes in as an argument; menu() binds it when it
    // connects the entry.
    void (*click)(PeskProject *);
};

// In menu order, as PeskProject::MenuEntry counts them (the error entry apart).
const EntrySpec kEntries[PeskProject::ErrorEntry] = {
    {QT_TRANSLATE_NOOP("PeskProject", "Open download folder"), true, [](PeskProject *j) { j->openJobDir(); }},
    {QT_TRANSLATE_NOOP("PeskProject", "Change download destination"), true, [](PeskProject *j) { j->dirSelectSlot(false); }},
    {QT_TRANSLATE_NOOP("PeskProject", "High upload priority"), false, [](PeskProject *j) { j->setUploadPriorityUp(false); }},
    {QT_TRANSLATE_NOOP("PeskProject", "High download priority"), true, [](PeskProject *j) { j->setDownloadPriorityUp(false); }},
    {QT_TRANSLATE_NOOP("PeskProject", "Pause upload"), false, [](PeskProject *j) { j->uploadPausedSwitchSlot(); }},
    {QT_TRANSLATE_NOOP("PeskProject", "Autostart render"), false, [](PeskProject *j) { j->setAutostartSlot(true); }},
    {QT_TRANSLATE_NOOP("PeskProject", "Pause download"), false, [](PeskProject *j) { j->downloadPausedSwitchSlot(false); }},
    {QT_TRANSLATE_NOOP("PeskProject", "Delete Job..."), false, [](PeskProject *j) { j->deleteClickedSlot(); }},
    {QT_TRANSLATE_NOOP("PeskProject", "Support Ticket..."), false, [](PeskProject *j) { j->createSupportTicketSlot(); }},
    {QT_TRANSLATE_NOOP("PeskProject", "Restart upload"), false, [](PeskProject *j) { j->retryUploadSlot(0); }},
    {QT_TRANSLATE_NOOP("PeskProject", "Restart download"), true, [](PeskProject *j) { j->restartDownloadSlotMenuClick(); }},
};

} // namespace

// Makes only the job's own entry; the submenu waits for menu(). This must run first, since menu(),
// setMenuIcon() and setEntryText() use jobAction without a test.
void PeskProject::buildMenu()
{
    jobAction = new QAction(name, this);
}

QString PeskProject::defaultEntryText(int entry) const
{
    // The error entry has no row in the table, so its index gives an empty string as well; its
    // text comes from ensureErrorAction().
    if (entry < 0 || entry >= ErrorEntry)
        return QString();
    const EntrySpec &spec = kEntries[entry];
    if (spec.named && !peskSettings->oldMenu)
        return name;
    return tr(spec.text);
}

// Builds the submenu on the first call and returns the same one afterwards. The entries in
// m_entries exist before it and are attached to real actions here.
QMenu *PeskProject::menu()
{
    if (jobMenu)
        return jobMenu;
    jobMenu = new QMenu();
    // A style sheet costs each menu its parse and polish: a list of thousands of jobs
    // pays it only for the menus that are opened.
    connect(jobMenu, &QMenu::aboutToShow, this, [this] {
        if (jobMenu->styleSheet().isEmpty())
            jobMenu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    });
    // QAction::setMenu() does not take ownership and the menu has no parent, so deleting jobAction
    // does not delete the menu.
    jobAction->setMenu(jobMenu);
    for (int i = 0; i < ErrorEntry; ++i) {
        QAction *action = new QAction(jobAction);
        m_entries[i].attach(action);
        jobMenu->addAction(action);
        const auto click = kEntries[i].click;
        connect(action, &QAction::triggered, this, [this, click] { click(this); });
    }
    // An error reported before the menu existed has only its entry so far; its action is made now
    // and lands at the end.
    if (errorAction)
        makeErrorAction();
    return jobMenu;
}

// Needs both jobMenu and errorAction. The action is attached before connectErrorAction() runs,
// which looks it up through the entry.
void PeskProject::makeErrorAction()
{
    jobMenu->addSection(tr("Error"));
    QAction *action = new QAction(jobAction);
    errorAction->attach(action);
    jobMenu->addAction(action);
    connectErrorAction();
}

// Ties the error entry to the reaction in m_errorClick and can be run again when that changes. The
// old connection goes first, or one click would fire two reactions. Without a made action it does
// nothing; makeErrorAction() calls it once there is one.
void PeskProject::connectErrorAction()
{
    QAction *action = errorAction ? errorAction->madeAction() : nullptr;
    if (!action)
        return;
    // Only this job's reactions: the submenu keeps its own connection to the entry.
    disconnect(action, &QAction::triggered, this, nullptr);
    switch (m_errorClick) {
    case ErrorClick::Readme:
        connect(action, &QAction::triggered, this, [this] { showErrorReadme(); });
        break;
    case ErrorClick::DownloadError:
        connect(action, &QAction::triggered, this, &PeskProject::showDownloadErrorMessageSlot);
        break;
    case ErrorClick::Nothing:
        break;
    }
}

void PeskProject::translateStrings()
{
    // A menu not made yet takes the texts of the language it is made in.
    if (!peskSettings->oldMenu || !jobMenu)
        return;
    // Stops short of the error entry, whose text is not in the table.
    for (int i = 0; i < ErrorEntry; ++i)
        m_entries[i].setText(tr(kEntries[i].text));
}

void PeskProject::setMenuIcon(QLatin1String path)
{
    // The same icon again changes nothing the menu shows: no change is sent for it.
    if (m_menuIconPath == path)
        return;
    m_menuIconPath = path;
    jobAction->setIcon(menuIcon(m_menuIconPath));
}

void PeskProject::setMenuIcon(const QString &path)
{
    if (m_menuIconPath == path)
        return;
    m_menuIconPath = path;
    jobAction->setIcon(menuIcon(path));
}

void PeskProject::setEntryText(const QString &stateText)
{
    // Nothing is put between the two parts, so the state text brings its own separator: "scene"
    // and " 40%" give "scene 40%".
    jobAction->setText(name % stateText);
}

// Sets the same seven entries as showUploadingSubmenu(), so either call fully undoes the other. An
// entry added to one belongs in both.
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
    // The entry appears unchecked, whatever mark it had before.
    pauseUploadAction->setChecked(false);
}

// Sets created to true only on the call that brings the entry in. Later calls leave the text as it
// is, so a caller with a new text has to set it itself.
void PeskProject::ensureErrorAction(const QString &text, bool *created)
{
    *created = false;
    if (errorAction)
        return;
    // Points into m_entries and is not a separate allocation, so it must not be deleted.
    errorAction = &m_entries[ErrorEntry];
    errorAction->setText(text);
    // Without a menu the entry just keeps its text until menu() makes the action.
    if (jobMenu)
        makeErrorAction();
    *created = true;
}
