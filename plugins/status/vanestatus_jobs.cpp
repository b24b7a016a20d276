// The job entries of the "Render Jobs" submenu.
#include "vanestatus.h"

#include "jobrules.h"
#include "peskproject.h"
#include "pesksettings.h"

#include <QAction>
#include <QMenu>
#include <QPair>
#include <QVector>

namespace {

bool listedNow(const PeskProject *job)
{
    if (!job->isUnknown || JobRules::isWaitingOnFarm(job))
        return true;
    if (job->teamid == 0)
        return false;
    return !job->isUploaded || job->stateReceived;
}

} // namespace

void VaneStatus::buildRenderJobSubmenuSlot()
{
    logLine(QStringLiteral("557 buildRenderJobSubmenuSlot"), 3);
    if (m_settings->exitingApplication)
        return;
    QMenu *menu = m_renderJobsMenu;
    if (m_settings->jobList.isEmpty()) {
        // The fixed entries belong to this object: clearing only takes them out.
        forgetWaitingEntries();
        menu->clear();
        if (m_settings->oldMenu)
            menu->addAction(m_controlCenterJobsAction);
        menu->addAction(m_outOfRenderPointsAction);
    }
    m_outOfRenderPointsAction->setVisible(!m_settings->isPaid);
    menu->setTearOffEnabled(true);
    if (!m_jobsMenuConnected) {
        m_jobsMenuConnected = true;
        using Triggered = void (VaneStatus::*)(QAction *);
        using Shown = void (VaneStatus::*)();
        connect(menu, &QMenu::triggered, this, static_cast<Triggered>(&VaneStatus::downloadQueueMenuTriggeredSlot));
        connect(menu, &QMenu::aboutToShow, this, static_cast<Shown>(&VaneStatus::downloadQueueMenuTriggeredSlot));
        connect(menu, &QMenu::hovered, this, static_cast<Triggered>(&VaneStatus::downloadQueueMenuTriggeredSlot));
        connect(menu, &QMenu::aboutToShow, this, &VaneStatus::insertWaitingEntries);
        connect(menu, &QMenu::aboutToShow, this, &VaneStatus::makeJobSubmenusSlot);
    }

    int counted = 0;
    const QList<PeskProject *> jobs = m_settings->jobList;
    // The new entries, in order, and whether each leads to its submenu at once.
    QVector<QPair<PeskProject *, bool>> added;
    for (PeskProject *job : jobs) {
        // Torn off, more than 16 entries would not fit on the screen.
        if (counted >= 16)
            menu->setTearOffEnabled(false);
        if (job->isDeleted) {
            menu->removeAction(job->jobAction);
            dropWaitingEntry(job->jobAction);
            continue;
        }
        if (!job->downloadEnabled || job->isInTrayMenuList || job->isUpdateDownloadJob) {
            ++counted;
            continue;
        }
        if (JobRules::isTestOrLiveJob(job) || !listedNow(job))
            continue;

        job->isInTrayMenuList = true;
        QAction *entry = job->jobAction;
        // The entry stays in the menu when the job object goes.
        entry->setParent(this);
        // Downloaded, uploading and uploaded jobs keep the text they set themselves.
        if (job->isDownloaded) {
        } else if (job->isDownloading) {
            entry->setText(job->name + QStringLiteral(" (") + QString::number(job->progressPercent, 'g', 6)
                           + QStringLiteral(")"));
        } else if (job->isUploading) {
            logLine(job->name + QStringLiteral(": 679 not setuploading"), 3);
        } else if (!job->isUploaded) {
            entry->setText(job->name + QStringLiteral(" ..."));
        }
        entry->setToolTip(QStringLiteral("click to move up in the queue"));
        // Shown or torn off, the menu's entries lead to their submenus at once.
        added.append({job, menu->isVisible() || menu->isTearOffMenuVisible()});
        ++counted;
    }
    bool shown = menu->isVisible() || menu->isTearOffMenuVisible();
    for (const auto &entry : qAsConst(added)) {
        // A relisted entry moves to the end, as an insertion would move it.
        dropWaitingEntry(entry.first->jobAction);
        m_waitingEntries.append(entry.first->jobAction);
        m_waiting.insert(entry.first->jobAction);
        shown = shown || entry.second;
    }
    if (shown)
        insertWaitingEntries();
    for (const auto &entry : qAsConst(added)) {
        if (entry.second)
            entry.first->menu();
    }
    refreshStatusInfo();
}

QMenu *VaneStatus::renderJobsMenu() const
{
    insertWaitingEntries();
    return m_renderJobsMenu;
}

void VaneStatus::insertWaitingEntries() const
{
    if (m_waitingEntries.isEmpty())
        return;
    const QVector<QPointer<QAction>> entries = std::move(m_waitingEntries);
    forgetWaitingEntries();
    // Added last first, each before the one after it: Qt looks for the entry to insert
    // before from the top of the list, which finds it at once, instead of walking the
    // whole list for the end on each of thousands of entries.
    QAction *before = nullptr;
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (QAction *entry = entries.at(i)) {
            m_renderJobsMenu->insertAction(before, entry);
            before = entry;
        }
    }
}

void VaneStatus::dropWaitingEntry(QAction *entry) const
{
    if (!m_waiting.remove(entry))
        return;
    for (QPointer<QAction> &waiting : m_waitingEntries) {
        if (waiting == entry)
            waiting = nullptr;
    }
}

void VaneStatus::forgetWaitingEntries() const
{
    m_waitingEntries.clear();
    m_waiting.clear();
}

void VaneStatus::makeJobSubmenusSlot()
{
    for (PeskProject *job : qAsConst(m_settings->jobList)) {
        if (job->isInTrayMenuList && !job->isDeleted)
            job->menu();
    }
}

void VaneStatus::downloadQueueMenuTriggeredSlot(QAction *action)
{
    Q_UNUSED(action)
    downloadQueueMenuTriggeredSlot();
}

void VaneStatus::downloadQueueMenuTriggeredSlot()
{
    // The entry is for the torn-off window only.
    m_controlCenterJobsAction->setVisible(m_renderJobsMenu->isTearOffMenuVisible());
}
