#include "updatefileentry.h"

#include "base/pathguard.h"
#include "base/platform.h"

namespace {

const QString kZip = QStringLiteral(".zip");
const QString kTool = QStringLiteral("Hostsetter");

} // namespace

UpdateFileEntry::UpdateFileEntry(const QString &entry, const QString &pluginFolder, const QString &programFolder)
    : entry(entry)
{
    const int colon = entry.indexOf(QLatin1Char(':'));
    const QString filePart = colon < 0 ? entry : entry.left(colon);
    bool ok = false;
    expectedSize = colon < 0 ? 0 : entry.mid(colon + 1).toLongLong(&ok);
    if (!ok)
        expectedSize = 0;

    downloadedName = filePart.section(QLatin1Char('?'), 0, 0);
    localName = downloadedName;
    // A library archive is named after the library it holds, with this platform's suffix.
    if (localName.endsWith(Platform::librarySuffix() + kZip)) {
        localName = localName.left(localName.indexOf(kZip));
        m_installedFile = true;
    }
    if (localName.startsWith(QStringLiteral("HostsetterMac"))) {
        localName = Platform::executableName(kTool);
        m_installedFile = true;
    }
    m_tool = localName.startsWith(kTool);
    localCopy = PathGuard::strictChildPath(m_tool ? programFolder : pluginFolder, localName);

    const int zip = filePart.indexOf(kZip);
    targetBeforeCut = pluginFolder + QLatin1Char('/') + (zip < 0 ? filePart : filePart.left(zip));
    const int beta = targetBeforeCut.indexOf(QStringLiteral("_QF3"));
    target = beta < 0 ? targetBeforeCut : targetBeforeCut.left(beta);
    if (target.contains(kTool))
        target = programFolder + QLatin1Char('/') + Platform::executableName(kTool);
    else
        target = PathGuard::strictChildPath(pluginFolder, target.mid(pluginFolder.size() + 1));

    downloadedFile = PathGuard::strictChildPath(pluginFolder, downloadedName);
    if (!downloadedFile.isEmpty())
        downloadMarker = downloadedFile + QStringLiteral(".dlstarted");
}
