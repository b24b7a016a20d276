// The auto-updater's two questions: the retry dialog after repeated failed downloads and
// the offer of a newer installer, with the settings backup it makes first.
#include "autoupdater.h"

#include "base/appfolder.h"
#include "pesksettings.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Writes a new file that only its owner may read (it holds the stored passwords); an
// existing file, or a link in its place, is left as it is.
bool writeOwnerOnlyCopy(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    QFile out;
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
#else
    QFile out(destination);
    if (out.exists() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    const QByteArray content = in.readAll();
    const bool ok = out.write(content) == content.size() && out.flush();
    out.close();
    if (!ok)
        QFile::remove(destination);
    return ok;
}

} // namespace

void AutoUpdater::showRetryDialog()
{
    retryDialogOpen = true;
    QMessageBox box;
    box.setObjectName(QStringLiteral("updateRetryDialog"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(tr("Cannot download update files.\nTry again?"));
    QPushButton *retry = box.addButton(tr("Retry"), QMessageBox::ActionRole);
    QPushButton *network = box.addButton(tr("Open Network Settings"), QMessageBox::ActionRole);
    QPushButton *ticket = box.addButton(tr("Create Support Ticket"), QMessageBox::ActionRole);
    QPushButton *abort = box.addButton(QMessageBox::Abort);
    box.exec();

    const QAbstractButton *clicked = box.clickedButton();
    if (clicked == ticket) {
        // The user name is the user's own text: as query values, "&" or "#" in it add no keys.
        QUrl url(settings->urlSupportTicket);
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("subject"),
                           QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("CONNECTION ERROR: ")
                                                                       + settings->username)));
        query.addQueryItem(QStringLiteral("text"),
                           QString::fromLatin1(QUrl::toPercentEncoding(
                               QStringLiteral("Hi Quilmfarm Support,\n\nthe connection to the server failed several "
                                              "times\nPlease check what is causing this problem. My IP-address is: "))));
        url.setQuery(query);
        QDesktopServices::openUrl(url);
    } else if (clicked == abort) {
        settings->pluginUpdateCancelled = true;
    } else if (clicked == retry) {
        retryCount = 0;
    } else if (clicked == network) {
        emit openNetworkSettingsSignal();
    }
    retryDialogOpen = false;
}

void AutoUpdater::backUpSettings()
{
    // Not reported when it fails: the prompt matters more than the copy.
    if (!QDir().mkpath(applicationDataFolder))
        return;
    const QString backup = applicationDataFolder + QStringLiteral("/settings_quilmpesk_bak.ini");
    const QFileInfo existing(backup);
    if (existing.exists() || existing.isSymLink()) {
        // A backup from before keeps its content but no longer its wider permissions.
        if (existing.isFile() && !existing.isSymLink())
            QFile::setPermissions(backup, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return;
    }
    writeOwnerOnlyCopy(PeskSettings::settingsFilePath(), backup);
}

void AutoUpdater::showInstallerPrompt()
{
    backUpSettings();
    if (installerPromptOpen)
        return;
    installerPromptOpen = true;

    QMessageBox box;
    box.setObjectName(QStringLiteral("installerUpdatePrompt"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(tr("Update for QuilmPesk is available."));
    box.setInformativeText(tr("Please download and install the new version with improved stability and features."));
    QPushButton *download = box.addButton(tr(" Open Download Page "), QMessageBox::ActionRole);
    QPushButton *later = box.addButton(tr("Later"), QMessageBox::ActionRole);

    const qint64 now = currentMsecs();
    debugLine(QStringLiteral("only time: ") + QString::number(settings->installerUpdateUntil));
    debugLine(QStringLiteral("only since: ") + QString::number(now));
    if (now > settings->installerUpdateUntil) {
        later->setEnabled(false);
        box.setText(box.text() + tr("\nUpdate is mandatory."));
    }
    // Once the box is filled: filling it resets its window flags.
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.exec();
    if (box.clickedButton() == download) {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        url.setHost(downloadPageHost);
        url.setPath(QStringLiteral("/en/lets-go/download"));
        url.setQuery(QStringLiteral("source=qpmac"));
        QDesktopServices::openUrl(url);
    }
    installerPromptOpen = false;
}
