// Download folder, link and .cfg lines.
#include "peskproject.h"
#include "base/debugoutput.h"

#include "base/appfolder.h"
#include "base/fileworkqueue.h"
#include "dirselectdialog.h"
#include "downloadfolderindex.h"
#include "errormessage.h"
#include "errormessagedialog.h"
#include "linkcreator.h"
#include "base/pathguard.h"
#include "base/sametext.h"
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

// A folder path as QFileInfo makes it absolute, its parent and its name; a clean
// absolute path, as a job's default folder is, is split where it stands.
struct FolderParts
{
    QString path;
    QString parent;
    QString name;
};

// The name's bytes on disk fit one path component: an ASCII name has a byte a
// character in every local encoding, others are encoded to tell.
bool fitsOneComponent(const QString &name)
{
    // Each UTF-16 unit takes at least a byte on disk, so a name with more units than kMaxNameBytes
    // is turned down without encoding it.
    if (name.size() > kMaxNameBytes)
        return false;
    for (const QChar c : name) {
        // The first character outside ASCII settles the answer: the whole name is encoded once and
        // its real byte count decides, so the loop never goes on past it.
        if (c.unicode() >= 0x80)
            return QFile::encodeName(name).size() <= kMaxNameBytes;
    }
    return true;
}

// Takes the path and its cleaned form. When both are equal and absolute, the split is plain string
// work; otherwise QFileInfo makes the path absolute first.
FolderParts folderParts(const QString &path, const QString &clean)
{
#ifdef Q_OS_UNIX
    // The root alone has no name to split off, so it goes the QFileInfo way. For "/home/a/job" the
    // last slash is at 7, giving parent "/home/a" and name "job"; for "/job" it is at 0 and the
    // parent must be "/" rather than an empty string.
    if (path == clean && path.startsWith(QLatin1Char('/')) && path.size() > 1) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        return {path, slash == 0 ? QStringLiteral("/") : path.left(slash), path.mid(slash + 1)};
    }
#else
    Q_UNUSED(clean)
#endif
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    const QFileInfo made(absolute);
    return {absolute, QFileInfo(made.absolutePath()).absoluteFilePath(), made.fileName()};
}

} // namespace

void PeskProject::openJobDir()
{
    // The folder may still wait in the queue.
    FileWorkQueue::instance().drain();
    QString folder;
    // A custom folder wins over the default one. With neither a custom folder nor a default one on
    // disk, or with the custom one gone, a new folder is chosen first.
    if (!localDownloadDirCustom.isEmpty() || !QFileInfo::exists(localDownloadDir)) {
        if (localDownloadDirCustom.isEmpty() || !QFileInfo::exists(localDownloadDirCustom))
            setDefaultDownloadPath(false);
        // Read only now, because setDefaultDownloadPath() may have just replaced it.
        folder = localDownloadDirCustom;
        log(name + QStringLiteral(": openJobDir custom: ") + folder, 0);
    } else {
        folder = localDownloadDir;
        log(name + QStringLiteral(": openJobDir: ") + folder, 0);
    }
    // Empty when no custom folder was set and the choice of a new one was refused.
    if (!folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Returns the folder the job downloads into, and chooses one as a side effect when no custom
// folder is set and the default is neither on disk nor queued. An update job gets an empty string
// and no folder is chosen for it.
QString PeskProject::getLinkFileName(bool restartAfterwards)
{
    if (isUpdateJobName())
        return QString();
    if (localDownloadDirCustom.isEmpty()) {
        const QFileInfo dir(localDownloadDir);
        // A folder still waiting in the queue counts as present. By the disk alone it would look
        // missing and the job would be given a second folder.
        if (!localDownloadDir.isEmpty() && (FileWorkQueue::instance().folderPending(localDownloadDir) || dir.isDir()))
            log(name + QStringLiteral(": dir exists: ") + dir.absoluteFilePath(), 3);
        else
            setDefaultDownloadPath(restartAfterwards);
    }
    return effectiveDownloadDir();
}

// Finds a name that is free on disk and not claimed by another job, makes or queues the folder,
// records it in the .cfg and restarts on request. A refused name or a folder that cannot be made
// returns early, so neither the .cfg line nor the restart follows.
void PeskProject::setDefaultDownloadPath(bool restartAfterwards)
{
    const QString base = defaultDownloadBase();
    if (base.isEmpty()) {
        logRefusedName(QStringLiteral("download folder"));
        return;
    }
    localDownloadDirCustom = base;
    QString candidate = base;
    auto suffixed = [&base](qint64 n) { return base + QLatin1Char('_') + QString::number(n); };

    bool missing = false;
    // Tries the base as it is, then base_1, base_2 and so on. The flag is handed to each test
    // anew, so after the loop it speaks of the candidate that was kept.
    for (qint64 u = 1; !isFreeFolder(candidate, &missing); ++u)
        candidate = suffixed(u);

    // Do not take a folder that another job downloads into. The folders of the other
    // jobs come from one index: the pass's, or one for this choice alone.
    DownloadFolderIndex single(peskSettings);
    DownloadFolderIndex *index = peskSettings->downloadFolderIndex ? peskSettings->downloadFolderIndex : &single;
    // Raised before its first use, so a base that is free on disk but taken by another job is
    // followed by base_2.
    qint64 w = 1;
    int passes = 0;
    QString clean = PathGuard::cleanPath(candidate);
    while (index->takenByOther(clean, this)) {
        // Bounds the search: once the limit of passes is reached, the last candidate is kept.
        if (passes >= kMaxCollisionPasses) {
            log(QStringLiteral("1969 emergency exit"), 0);
            break;
        }
        ++passes;
        do {
            ++w;
            candidate = suffixed(w);
        } while (!isFreeFolder(candidate, &missing));
        // The index is asked by clean path, so this must be renewed with every new candidate.
        clean = PathGuard::cleanPath(candidate);
    }

    const FolderParts parts = folderParts(candidate, clean);
    localDownloadDirCustom = parts.path;
    // Both calls get only the job, not the path, so localDownloadDirCustom has to be set before
    // the index is told.
    if (sameText(parts.path, clean))
        index->updateCleanCustom(this);
    else
        index->update(this);
    const QString folder = localDownloadDirCustom;
    FileWorkQueue &queue = FileWorkQueue::instance();
    bool queued = queue.folderPending(folder);
    if (!queued && (missing || !QFileInfo::exists(folder))) {
        // Deferred only when the name fits and the parent is known. In other cases the folder is
        // made at once, so that a failure shows here, before the path goes into the .cfg.
        if (queue.deferring() && fitsOneComponent(parts.name)
            && queue.knownFolder(parts.parent)) {
            // In a writable folder a new one is as good as made; should it fail all
            // the same, the download error says so then.
            QPointer<PeskProject> self(this);
            QPointer<PeskSettings> settings(peskSettings);
            const QString jobName = name;
            // Runs later, when the job or the settings may be gone: hence the guarded pointers,
            // and the job's name copied so that success can be logged without the job.
            queue.makeFolder(folder, [self, settings, jobName, folder](bool made) {
                if (made && settings)
                    settings->writeToLog(jobName % QLatin1String(": dir created: ") % folder, 1);
                else if (!made && self)
                    self->failDownloadFolder(folder);
            });
            FolderNames::changed(folder);
            queued = true;
        } else {
            QDir().mkpath(folder);
            FolderNames::changed(folder);
            log(name + QStringLiteral(": dir created: ") + folder, 1);
        }
    }
    // Catches a failed mkpath() as well as a plain file standing under that name. A queued folder
    // is not on disk yet and reports through its callback instead.
    if (!queued && !QFileInfo(folder).isDir()) {
        // A restart would only ask the server again and find the folder missing again.
        failDownloadFolder(folder);
        return;
    }

    const QString cfg = cfgFilePath();
    bool opened = false;
    if (cfgLastSays(cfg, QLatin1String("downloadpath=") % localDownloadDirCustom)) {
        log(QStringLiteral("download folder already in the config: ") + localDownloadDirCustom, 3);
    } else if (queue.deferring() && !cfg.isEmpty()) {
        // The line break goes in front, so the entry starts on its own line even if the file does
        // not end with one.
        queueCfgBytes(cfg, cfgLineBytes(QLatin1String("\r\ndownloadpath="), folder, QLatin1String()),
                      CfgAppendNote::DownloadPath, folder);
    } else {
        appendCfgBytes(cfg, cfgLineBytes(QLatin1String("\r\ndownloadpath="), localDownloadDirCustom, QLatin1String()),
                       &opened);
        if (opened)
            log(QStringLiteral("writing new path to config: ") + localDownloadDirCustom, 0);
        else
            log(QStringLiteral("Could not open file for appending new dir"), 0);
    }

    if (restartAfterwards)
        restartDownloadSlot(true, true);
}

void PeskProject::failDownloadFolder(const QString &folder)
{
    log(name + QStringLiteral(": download folder cannot be made (too long a name, a full disk or no rights): ")
            + folder,
        0);
    // Set before the early return, so the checks stop even when the job already shows an error;
    // that earlier error keeps its message.
    checkForFilesToDownload = false;
    if (hasDownloadError)
        return;
    errorMessage = tr("The download folder cannot be made: ") + folder;
    setDownloadError();
}

// Returns while the chooser is still open; the choice is applied from its finished signal. A job
// has one chooser at a time, and a further request only brings it to the front.
void PeskProject::dirSelectSlot(bool restartAfterSelect)
{
    if (isDeleted)
        return;
    dirDialogOpen = true;
    if (folderChooser) {
        // A restart asked for by any of the requests still happens.
        folderChooserRestarts = folderChooserRestarts || restartAfterSelect;
        folderChooser->show();
        folderChooser->raise();
        folderChooser->activateWindow();
        return;
    }
    folderChooserRestarts = restartAfterSelect;
    // Not the blocking static chooser: the job may be deleted while it is open.
    auto *chooser = new QFileDialog(nullptr, QString(), effectiveDownloadDir());
    folderChooser = chooser;
    chooser->setObjectName(QStringLiteral("downloadFolderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::ApplicationModal);
    // The signal comes on cancel too. The folder is then empty, and applyChosenFolder() still has
    // to run to clear dirDialogOpen.
    connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
        QString folder;
        if (result == QDialog::Accepted && !chooser->selectedFiles().isEmpty())
            folder = chooser->selectedFiles().constFirst();
        // Cleared before the choice is applied, so a request made meanwhile opens a new chooser
        // instead of raising the one that is closing.
        folderChooser = nullptr;
        applyChosenFolder(folder, folderChooserRestarts);
    });
    // The dialog has no parent. It deletes itself on close, and this connection removes it if the
    // job goes first.
    connect(this, &QObject::destroyed, chooser, &QObject::deleteLater);
    chooser->show();
}

void PeskProject::applyChosenFolder(const QString &folder, bool restartAfterSelect)
{
    if (!folder.isEmpty() && folder != localDownloadDirCustom) {
        localDownloadDirCustom = folder;
        restartDownloadSlot(true, true);
        // A job marked as deleted gets no further .cfg line.
        if (!isDeleted)
            appendToCfgFile(QStringLiteral("downloadpath=") + folder);
        changeDestinationAction->setToolTip(folder);
        if (restartAfterSelect)
            restartDownloadSlot(true, true);
    }
    dirDialogOpen = false;
}

// Adds a line instead of editing the old one. True means the file already says it, the line is
// queued, or it was written; a queued line is not on disk yet. False means no path, a file that
// did not open or a failed write.
bool PeskProject::appendToCfgFile(QString line)
{
    const QString path = cfgFilePath();
    if (path.isEmpty()) {
        logRefusedName(QStringLiteral(".cfg path"));
        return false;
    }
    // Done ahead of the duplicate test, so the pass ends even if the line is already there. The
    // equals sign matters: "restartDownloadCount=" does not match.
    if (m_restartPass != 0
        && (line.startsWith(QLatin1String("downloaded=")) || line.startsWith(QLatin1String("restartDownload="))))
        m_restartPass = 0;
    // The reader takes the last line of a key: one that says it already changes nothing.
    if (cfgLastSays(path, line))
        return true;
    if (FileWorkQueue::instance().deferring()) {
        queueCfgBytes(path, cfgLineBytes(QLatin1String("\r\n"), line, QLatin1String("\r\n")), CfgAppendNote::Line,
                      line);
        return true;
    }
    bool opened = false;
    const bool written =
        appendCfgBytes(path, cfgLineBytes(QLatin1String("\r\n"), line, QLatin1String("\r\n")), &opened);
    if (!opened) {
        log(QStringLiteral("Could not open file for appending new dir"), 0);
        return false;
    }
    log(name + QStringLiteral(": appending line to cfg: ") + line, 3);
    return written;
}

// Flips the state rather than setting it; the argument only decides whether the .cfg is told.
void PeskProject::setAutostartSlot(bool writeConfig)
{
    if (autostart) {
        autostart = false;
        autostartAction->setChecked(false);
        if (writeConfig)
            appendToCfgFile(QStringLiteral("autostart=0"));
    } else {
        autostart = true;
        autostartAction->setChecked(true);
        if (writeConfig)
            appendToCfgFile(QStringLiteral("autostart=1"));
    }
}

void PeskProject::setDirsCreated(bool flag)
{
    logJob(QLatin1String(": setDirsCreated"), 3);
    dirsCreated = flag;
    // Either answer ends the request, a false one too.
    createDirsRequested = false;
}

QString PeskProject::generateJobUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void PeskProject::createJobLocalId()
{
    // Every call makes a new id, and as the last line of a key counts, it replaces the earlier
    // one.
    appendToCfgFile(QStringLiteral("jobLocalId=") + generateJobUid());
}

void PeskProject::setRestartDownloadCount(int count)
{
    qCDebug(DebugOutput::category) << "1899 setRestartDownloadCount: " << count;
    restartDownloadCount = count;
    // The digits written where the line is made: one string for the line.
    char digits[12];
    char *end = digits + sizeof digits;
    char *at = end;
    // Negated as unsigned, because the lowest int has no positive counterpart.
    unsigned magnitude = count < 0 ? 0u - unsigned(count) : unsigned(count);
    // Filled from the end backwards: -42 stores 2, then 4, then the minus sign. The body runs at
    // least once, so 0 gives "0".
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (count < 0)
        *--at = '-';
    appendToCfgFile(QLatin1String("restartDownloadCount=") % QLatin1String(at, int(end - at)));
}
