#pragma once

// Constants and small helpers that the files of PeskProject share.

#include "base/foldernames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

namespace jobdetail {

constexpr const char * kIconUploadingOrange = "://menuicons/uploadingorange.png";
constexpr const char * kIconUploadingGray = "://menuicons/uploadinggray.png";
constexpr const char * kIconUploadedCloud = "://menuicons/uploadedcloud.png";
constexpr const char * kIconRenderingGray = "://menuicons/renderinggray.png";
constexpr const char * kIconRenderingOrange = "://menuicons/renderingorange.png";
constexpr const char * kIconWaitingOrange = "://menuicons/waitingorange.png";
constexpr const char * kIconWaitingRed = "://menuicons/waitingred.png";
constexpr const char * kIconDownloadingGrey = "://menuicons/downloadinggrey.png";
constexpr const char * kIconDownloadingOrange = "://menuicons/downloadingorange.png";
constexpr const char * kIconCompleteOrange = "://menuicons/completeorange.png";

constexpr const char * kMenuStyle =
    " * {background-color: #191919;color: white; border: 1px solid #ea7a14;} "
    "QPushButton {background-color: red;} "
    "QMenu::item::selected {background-color: #ea7a14; color:#191919;}";

constexpr int kUploadTickMs = 5000;
constexpr int kDownloadTickMs = 2000;
constexpr int kDownloadRestartMs = 60000;
constexpr int kMaxCollisionPasses = 500;
constexpr int kMaxNameBytes = 255; // of one path component

// The UTF-8 bytes of before + text + after, in one allocation for ASCII text (every
// appended .cfg line is).
QByteArray cfgLineBytes(QLatin1String before, QStringView text, QLatin1String after);

// A folder that does not exist or holds no entries at all; `missing` says that nothing,
// not even a dangling link, has the name.
inline bool isFreeFolder(const QString &path, bool *missing)
{
    *missing = false;
    // In a pass over many jobs: from one listing of the parent, where it can tell.
    if (FolderNames::surelyMissing(path)) {
        *missing = true;
        return true;
    }
#ifdef Q_OS_UNIX
    // One look for the usual case, a name nothing has.
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT) {
        *missing = true;
        return true;
    }
#endif
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isDir())
        return false;
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The menu icons, each read once (GUI thread only): reading one decodes its file, and
// a long job list sets thousands of them.
inline QIcon menuIcon(const QString &path)
{
    // Never freed: no icon may outlive the application object at exit.
    static auto *icons = new QHash<QString, QIcon>;
    auto it = icons->constFind(path);
    if (it == icons->constEnd())
        it = icons->insert(path, QIcon(path));
    return *it;
}

inline QString percentText(double percent)
{
    return QString::number(percent, 'f', 0);
}

inline double percentOf(qint64 part, qint64 total)
{
    if (total == 0)
        return 0.0;
    return double(part) / double(total) * 100.0;
}

} // namespace jobdetail
