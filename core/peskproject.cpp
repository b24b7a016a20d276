#include "peskproject.h"

#include "base/appfolder.h"
#include "dirselectdialog.h"
#include "errormessage.h"
#include "errormessagedialog.h"
#include "linkcreator.h"
#include "base/pathguard.h"
#include "base/sametext.h"
#include "base/fileworkqueue.h"
#include "base/textfilecache.h"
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

#include <cstring>

using namespace jobdetail;

// The menu icons are compiled into the static core; a static library's resources
// must be registered explicitly (outside any namespace).
static void initCoreResources()
{
    // Once: every job asks, and registering again only counts up.
    static const bool registered = [] {
        Q_INIT_RESOURCE(core);
        return true;
    }();
    Q_UNUSED(registered)
}

QString humanReadableTransferspeed(double bytesPerSecond)
{
    const double bits = bytesPerSecond * 8.0;
    if (bits < 1024.0)
        return QString::number(bits, 'f', 0) + QStringLiteral(" b/s");
    if (bits < 1048576.0)
        return QString::number(bits / 1024.0, 'f', 0) + QStringLiteral(" Kb/s");
    return QString::number(bits / 1048576.0, 'f', 2) + QStringLiteral(" Mb/s");
}

PeskProject::PeskProject(PeskSettings *settings, QString name, QString id, QObject *parent)
    : QObject(parent)
    , peskSettings(settings)
    , name(name)
    , id(id)
{
    initCoreResources();
    // The rate signals name "__int64"; queued and spied connections need it known.
    registerTransferTypes();
    static const QString uploadingIcon = QString::fromLatin1(kIconUploadingOrange);
    m_uploadIconPath = uploadingIcon;
    uploadIcon = menuIcon(m_uploadIconPath);

    buildMenu();

    m_rateTimer.start();
    lastDownloadTickMs = clockNowMs();
    lastUploadTickMs = lastDownloadTickMs;
    // The settings hear of the job's notifications, link and delete requests from the
    // emitting functions, first, as from a connection made here: a job list of thousands
    // is spared three connections a job.
}

PeskProject::~PeskProject()
{
    // The last error dialog outlives the job while the user still reads it.
    if (errorDialog) {
        if (errorDialog->isVisible())
            errorDialog->setDeleteWhenHidden(true);
        else
            errorDialog->deleteLater();
    }
    delete jobMenu;
    // A job deleted in the middle of its download gives its pass back.
    endDownloadPass();
}

void PeskProject::log(const QString &text, int level)
{
    peskSettings->writeToLog(text, level);
}

void PeskProject::logJob(QLatin1String text, int level)
{
    if (peskSettings->writesToLog(level))
        peskSettings->writeToLog(name + text, level);
}

void PeskProject::logRefusedName(const QString &what)
{
    log(name + QStringLiteral(": job or user name leaves its folder, no ") + what + QStringLiteral(" made"), 0);
}

void PeskProject::notify(const QString &title, const QString &text, const QString &type)
{
    const QPointer<PeskProject> self(this);
    emit peskSettings->showMessageSignal(title, text, type, this);
    if (self)
        emit showMessageSignal(title, text, type, this);
}

void PeskProject::setTrayActivity(bool active)
{
    emit peskSettings->setIconActivitySignal(active);
}

void PeskProject::setRateClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    lastDownloadTickMs = clockNowMs();
    lastUploadTickMs = lastDownloadTickMs;
}

qint64 PeskProject::clockNowMs() const
{
    if (m_clock)
        return m_clock();
    return m_rateTimer.elapsed();
}

bool PeskProject::isUpdateJobName() const
{
    return name == QLatin1String("updateDownload");
}

bool PeskProject::hasTestJobName() const
{
    // The menu and the status counts ask for every job on each rebuild.
    if (!m_testNameKnown || !sameText(m_testNameOf, name)) {
        m_testNameOf = name;
        m_testName = name.contains(QLatin1String("testUpload_")) || name.contains(QLatin1String("testDownload_"));
        m_testNameKnown = true;
    }
    return m_testName;
}

QString PeskProject::userFolder() const
{
    return peskSettings->userFolder();
}

namespace {

// <user folder>/<subfolder>, the same for every job: joined once for the user folder.
QString folderBelow(const QString &user, QLatin1String subfolder)
{
    if (subfolder.isEmpty())
        return user;
    constexpr int kKept = 2;
    thread_local QString users[kKept];
    thread_local QLatin1String subfolders[kKept];
    thread_local QString folders[kKept];
    thread_local int next = 0;
    for (int i = 0; i < kKept; ++i) {
        if (!folders[i].isEmpty() && subfolders[i] == subfolder && sameText(users[i], user))
            return folders[i];
    }
    const int slot = next;
    next = (next + 1) % kKept;
    users[slot] = user;
    subfolders[slot] = subfolder;
    folders[slot] = user + QLatin1Char('/') + subfolder;
    return folders[slot];
}

} // namespace

QString PeskProject::pathInUserFolder(KeptPath &kept, QLatin1String subfolder, QLatin1String suffix) const
{
    const QString user = userFolder();
    if (kept.made && sameText(kept.userFolder, user) && sameText(kept.jobName, name))
        return kept.path;
    kept.path.clear();
    if (!user.isEmpty()) {
        // The job name may come from the server: no ".." in it, even one that lands inside.
        kept.path = PathGuard::strictChildPath(folderBelow(user, subfolder), name, suffix);
    }
    kept.userFolder = user;
    kept.jobName = name;
    kept.made = true;
    return kept.path;
}

QByteArray jobdetail::cfgLineBytes(QLatin1String before, QStringView text, QLatin1String after)
{
    const char16_t *chars = text.utf16();
    const int size = int(text.size());
    QByteArray bytes(before.size() + size + after.size(), Qt::Uninitialized);
    char *at = bytes.data() + before.size();
    std::memcpy(bytes.data(), before.data(), size_t(before.size()));
    int i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Four characters at a time: each one's low byte, when none is above 0x7F.
    for (; i + 4 <= size; i += 4) {
        quint64 word;
        std::memcpy(&word, chars + i, sizeof word);
        if (word & 0xFF80FF80FF80FF80ULL)
            break;
        const quint32 narrow = quint32((word & 0xFFu) | ((word >> 8) & 0xFF00u) | ((word >> 16) & 0xFF0000u)
                                       | ((word >> 24) & 0xFF000000u));
        std::memcpy(at + i, &narrow, sizeof narrow);
    }
#endif
    for (; i < size; ++i) {
        if (chars[i] >= 0x80)
            return QByteArray(before.data(), before.size()) + text.toUtf8() + QByteArray(after.data(), after.size());
        at[i] = char(chars[i]);
    }
    std::memcpy(at + size, after.data(), size_t(after.size()));
    return bytes;
}

QString PeskProject::cfgFilePath() const
{
    return pathInUserFolder(m_cfgPath, QLatin1String(), QLatin1String(".cfg"));
}

bool PeskProject::cfgAppendable(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).size() > maxCfgBytes) {
        log(name + QStringLiteral(": .cfg larger than any job description, nothing appended"), 0);
        return false;
    }
    return true;
}

namespace {

// The state a "key=value" line sets: lines of the same state follow the last of them.
QStringView cfgStateKey(QStringView line)
{
    const QStringView key = line.left(line.indexOf(QLatin1Char('=')));
    if (key == QLatin1String("restartDownload"))
        return QStringView(u"downloaded");
    return key;
}

} // namespace

namespace {

enum class Says { No, Yes, NotAscii };

// Where the line that ends at `end` starts: after the last "\n" before it, or `begin`.
const char *lineStart(const char *begin, const char *end)
{
#ifdef __GLIBC__
    // Many bytes a step, where the C library has it.
    if (const void *newline = end > begin ? memrchr(begin, '\n', size_t(end - begin)) : nullptr)
        return static_cast<const char *>(newline) + 1;
    return begin;
#else
    while (end > begin && end[-1] != '\n')
        --end;
    return end;
#endif
}

// cfgLastSays on the bytes themselves when the text looked at is ASCII, each line seen
// as splitLines and the reader see it; NotAscii for other text.
Says cfgLastSaysAscii(const QByteArray &bytes, qint64 tail, QStringView line, QStringView key)
{
    // The tail of a large file is split at "\n" only: one "\r" less taken off.
    const bool cut = bytes.size() > tail;
    const char *begin = bytes.constData() + (cut ? bytes.size() - tail : 0);
    const char *end = bytes.constData() + bytes.size();
    if (!TextFileCache::isAscii(begin, end - begin))
        return Says::NotAscii;
    for (;;) {
        const char *start = lineStart(begin, end);
        const bool found = start > begin;
        const char *stop = end;
        for (int chops = cut ? 1 : 2; chops > 0 && stop > start && stop[-1] == '\r'; --chops)
            --stop;
        const char *equals = static_cast<const char *>(std::memchr(start, '=', size_t(stop - start)));
        if (equals) {
            QLatin1String earlierKey(start, int(equals - start));
            if (earlierKey == QLatin1String("restartDownload"))
                earlierKey = QLatin1String("downloaded");
            if (key == earlierKey)
                return QLatin1String(start, int(stop - start)) == line ? Says::Yes : Says::No;
        }
        if (!found)
            return Says::No;
        end = start - 1;
    }
}

} // namespace

bool PeskProject::cfgLastSays(const QString &path, const QString &line)
{
    if (path.isEmpty() || !line.contains(QLatin1Char('=')))
        return false;
    // Appended lines sit at the end: the tail is enough, and a key not met there is
    // appended as before.
    constexpr qint64 tail = 64 * 1024;
    QByteArray bytes;
    if (TextFileCache::read(path, maxCfgBytes, nullptr, &bytes) != TextFileCache::Read::Read)
        return false;
    const QStringView key = cfgStateKey(line);
    // Mostly ASCII: looked at where it lies, without lines made of the whole file.
    const Says ascii = cfgLastSaysAscii(bytes, tail, line, key);
    if (ascii != Says::NotAscii)
        return ascii == Says::Yes;
    const QStringList lines = bytes.size() > tail
        ? QString::fromUtf8(bytes.constData() + bytes.size() - tail, int(tail)).split(QLatin1Char('\n'))
        : TextFileCache::splitLines(bytes);
    for (int i = lines.size() - 1; i >= 0; --i) {
        QStringView earlier(lines.at(i));
        if (earlier.endsWith(QLatin1Char('\r')))
            earlier.chop(1);
        if (earlier.contains(QLatin1Char('=')) && cfgStateKey(earlier) == key)
            return earlier == QStringView(line);
    }
    return false;
}

bool PeskProject::appendCfgBytes(const QString &path, const QByteArray &data, bool *opened)
{
    // After the lines that still wait, never before them.
    FileWorkQueue::instance().settle(path);
    QFile file(path);
    *opened = cfgAppendable(path) && file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (!*opened)
        return false;
    const bool written = file.write(data) == data.size();
    file.flush();
    file.close();
    if (written)
        TextFileCache::appended(path, data);
    else
        TextFileCache::appended(path, QByteArray()); // whatever landed: read again
    return written;
}

void PeskProject::queueCfgBytes(const QString &path, const QByteArray &data, CfgAppendNote note, const QString &text)
{
    // One callback with what its log line needs: a pass appends thousands of lines.
    TextFileCache::appendQueued(
        path, data, maxCfgBytes,
        [settings = QPointer<PeskSettings>(peskSettings), jobName = name, note, text](FileWorkQueue::Appended appended) {
            if (!settings)
                return;
            if (appended.tooLarge)
                settings->writeToLog(jobName + QStringLiteral(": .cfg larger than any job description, nothing appended"), 0);
            if (!appended.opened)
                settings->writeToLog(QStringLiteral("Could not open file for appending new dir"), 0);
            else if (note == CfgAppendNote::DownloadPath)
                settings->writeToLog(QStringLiteral("writing new path to config: ") + text, 0);
            else if (settings->writesToLog(3))
                settings->writeToLog(jobName + QStringLiteral(": appending line to cfg: ") + text, 3);
        });
}

QString PeskProject::defaultDownloadBase() const
{
    return pathInUserFolder(m_downloadBase, QLatin1String("QuilmPesk/Download/output"), QLatin1String());
}

QString PeskProject::linkFilePath() const
{
    return pathInUserFolder(m_linkPath, QLatin1String("QuilmPesk/Download"), QLatin1String(".lnk"));
}

QString PeskProject::effectiveDownloadDir() const
{
    return localDownloadDirCustom.isEmpty() ? localDownloadDir : localDownloadDirCustom;
}

bool PeskProject::mayLinkDownloadDir() const
{
    return !isDeletedLocal && !isUpdateJobName() && !isUpdateDownloadJob;
}

namespace {

// <plug-in folder>/<the link's icon>: the same two names for every job's link, joined
// once for the folder (and then the very strings the application folder's memo keeps).
QString linkIconName(const QString &pluginFolder, bool finished)
{
    thread_local QString folder;
    thread_local QString names[2];
    thread_local bool made = false;
    if (!made || !sameText(folder, pluginFolder)) {
        folder = pluginFolder;
        names[0] = pluginFolder % QLatin1String("/quilmfoldericon_downloading.ico");
        names[1] = pluginFolder % QLatin1String("/quilmfoldericon_finished.ico");
        made = true;
    }
    return names[finished ? 1 : 0];
}

} // namespace

bool PeskProject::createDownloadLink(const QString &target, bool finished)
{
    if (target.isEmpty() || !mayLinkDownloadDir())
        return false;
    const QString link = linkFilePath();
    if (link.isEmpty()) {
        logRefusedName(QStringLiteral("link"));
        return false;
    }
    const QString icon = AppFolder::filePath(linkIconName(peskSettings->pluginFolder, finished));
    FileWorkQueue &queue = FileWorkQueue::instance();
    if (!finished && queue.deferring()) {
        // Nobody reads the outcome of the downloading link: it follows the folder.
        queue.run(link, [link, target, icon] {
            LinkCreator creator;
            creator.createLink(link, target, icon);
            const QFileInfo info(link);
            return info.isSymLink() || info.exists();
        }, nullptr);
        return true;
    }
    queue.settle(link);
    queue.settle(target);
    LinkCreator creator;
    creator.createLink(link, target, icon);
    const QFileInfo info(link);
    return info.isSymLink() || info.exists();
}

QString PeskProject::supportTicketUrl(const QString &subject, const QString &message) const
{
    return peskSettings->supportTicketUrl(subject, message);
}

QString PeskProject::uploadErrorTicketUrl()
{
    return supportTicketUrl(tr("ERROR_UPL: ") + name,
                            QStringLiteral("Hi Quilmfarm Support,\n\nthe upload of my render job failed\n")
                                + QStringLiteral("The error message is: ") + errorMessage
                                + QStringLiteral("\nPlease check what is causing this problem.\n")
                                + errorInfos());
}

QString PeskProject::supportRequestTicketUrl(bool translated)
{
    const QString subject = translated ? tr("Support Request ") : QStringLiteral("Support Request ");
    return supportTicketUrl(subject + name,
                            QStringLiteral("Hi Quilmfarm Support,\n\nmy username is ") + peskSettings->username
                                + QStringLiteral("\nThe name of the job is: ") + name + QStringLiteral("\n\n")
                                + errorInfos() + QStringLiteral("\n\n"));
}

QString PeskProject::errorInfos()
{
    const PeskSettings *s = peskSettings;
    auto mode = [s](bool sftp, bool https, bool expedat, bool ftps) -> QString {
        if (sftp)
            return QStringLiteral("SFTP");
        if (https)
            return QStringLiteral("HTTPS");
        if (expedat)
            return QStringLiteral("EXPEDAT");
        QString text = ftps ? QStringLiteral("FTPS") : QStringLiteral("FTP");
        if (s->ftpCCC)
            text += QStringLiteral(" (CCC)");
        return text;
    };
    return QStringLiteral("\r\nVersion: ") + s->quilmPeskVersion + QString::number(s->quilmPeskVersionSub)
        + QStringLiteral("\r\nUpload mode: ") + mode(s->useSftpUp, s->useHttpsUp, s->useExpedatUp, s->ftpEncryptionUp)
        + QStringLiteral("\r\nDownload mode: ")
        + mode(s->useSftpDown, s->useHttpsDown, s->useExpedatDown, s->ftpEncryptionDown)
        + QStringLiteral("\r\nOS: ") + QStringLiteral("MacOS");
}

void PeskProject::closeErrorDialog()
{
    if (!errorDialog)
        return;
    ErrorMessageDialog *old = errorDialog;
    errorDialog.clear();
    old->close();
    old->deleteLater();
}

void PeskProject::connectErrorDialog(ErrorMessageDialog *dialog)
{
    connect(dialog, &ErrorMessageDialog::OpenNetworkSettingsSignal, peskSettings,
            &PeskSettings::openNetworkSettingsSlot);
    connect(dialog, &ErrorMessageDialog::openLinkWithTokenSignal, peskSettings, &PeskSettings::openLinkWithTokenSlot);
    connect(dialog, &ErrorMessageDialog::RetrySignal, this, [this] { retryUploadSlot(0); });
    connect(dialog, &ErrorMessageDialog::uploadLogFilesSignal, peskSettings, &PeskSettings::uploadLogFilesSignal);
}

void PeskProject::showErrorText(QString title, QString message, QString ticketUrl, bool retryButton)
{
    closeErrorDialog();
    auto *dialog = new ErrorMessageDialog(title, message, ticketUrl, retryButton, nullptr, peskSettings->logFilesUploaded);
    errorDialog = dialog;
    connectErrorDialog(dialog);
    dialog->show();
    dialog->raise();
}

void PeskProject::showErrorReadme()
{
    qDebug() << "showErrorReadme " + name + " " + errorMessage;
    closeErrorDialog();
    QString url = supportRequestTicketUrl(false);
    bool retry = false;
    if (errorMessage.startsWith(QLatin1String("File not"))) {
        url = uploadErrorTicketUrl();
        retry = true;
    }
    auto *dialog = new ErrorMessageDialog(tr("Error: ") + name, errorMessage, url, retry, nullptr, false);
    errorDialog = dialog;
    connectErrorDialog(dialog);
    dialog->show();
    dialog->raise();
}

void PeskProject::createSupportTicketSlot()
{
    const QString url = supportRequestTicketUrl(true);
    qDebug() << "ticket URL: " + url;
    peskSettings->openLinkWithTokenSlot(url);
}

void PeskProject::messageClickedSlot(QString messageType)
{
    if (messageType == QLatin1String("DownloadEnd") || messageType == QLatin1String("DownloadStart")) {
        openJobDir();
    } else if (messageType == QLatin1String("UploadEnd")) {
        const QPointer<PeskProject> self(this);
        const QString url = peskSettings->urlControlCenter;
        peskSettings->openLinkWithTokenSlot(url);
        if (self)
            emit openLinkWithTokenSignal(url);
    } else if (messageType == QLatin1String("DownloadError")) {
        if (downloadRestartTimer)
            downloadRestartTimer->stop();
        new DirSelectDialog(peskSettings, this, true, nullptr, true);
    }
}

void PeskProject::deleteClickedSlot()
{
    // Not exec(): the server may delete the job while the question is open. Modal for
    // the user all the same (open() would be window-modal, which blocks nothing for a
    // box without a parent).
    auto *box = new QMessageBox(QMessageBox::Information, tr("Delete"), tr("Delete local files of job?"),
                                QMessageBox::Yes | QMessageBox::No);
    box->setObjectName(QStringLiteral("deleteJobQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [this](int result) {
        if (result == QMessageBox::Yes) {
            qDebug() << "delete...";
            const QPointer<PeskProject> self(this);
            emit peskSettings->deleteLocalJobSignal(this);
            if (self)
                emit deleteLocalJobSignal(this);
        } else {
            qDebug() << "not delete";
        }
    });
    connect(this, &QObject::destroyed, box, &QObject::deleteLater);
    box->show();
}

void PeskProject::setDownloadPriorityUp(bool setHigh)
{
    logJob(QLatin1String(": setDownloadPriorityUp"), 3);
    const bool high = setHigh || downloadPriority == 0;
    downloadPriority = high ? 100 : 0;
    downloadPriorityAction->setChecked(high);
}

void PeskProject::setUploadPriorityUp(bool setHigh)
{
    logJob(QLatin1String(": setUploadPriorityUp"), 3);
    const bool high = setHigh || uploadPriority == 0;
    uploadPriority = high ? 100 : 0;
    uploadPriorityAction->setChecked(high);
}
