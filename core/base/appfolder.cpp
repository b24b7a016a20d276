#include "appfolder.h"

#include "sametext.h"

#include <QCoreApplication>
#include <QDir>

namespace {

struct HeldFolder
{
    int depth = 0;
    bool held = false;
    QString path;
};

thread_local HeldFolder passFolder;

QString keptForPass(const QString &found)
{
    if (passFolder.depth > 0) {
        passFolder.held = true;
        passFolder.path = found;
    }
    return found;
}

} // namespace

AppFolder::Pass::Pass()
{
    ++passFolder.depth;
}

AppFolder::Pass::~Pass()
{
    if (--passFolder.depth == 0) {
        passFolder.held = false;
        passFolder.path.clear();
    }
}

QString AppFolder::path()
{
    if (passFolder.held)
        return passFolder.path;
    // Every log line asks: the folder is worked out again only when the variable or the
    // application object changed (per thread: the log's own thread asks too).
    thread_local QByteArray lastRaw;
    thread_local const QCoreApplication *lastApp = nullptr;
    thread_local QString lastPath;
    thread_local bool known = false;
    const QByteArray raw = qgetenv("QUILMPESK_APP_DIR");
    const QCoreApplication *app = QCoreApplication::instance();
    if (known && raw == lastRaw && (!raw.isEmpty() || app == lastApp))
        return keptForPass(lastPath);
    QString found;
    if (!raw.isEmpty())
        found = QDir::cleanPath(QString::fromLocal8Bit(raw));
    else
        found = QCoreApplication::applicationDirPath();
    // Without an application object the executable's folder is not known yet.
    known = !raw.isEmpty() || app;
    lastRaw = raw;
    lastApp = app;
    lastPath = found;
    return known ? keptForPass(found) : found;
}

namespace {

// The few names asked for over and over (the logs, the plug-ins' icons), joined once
// for the folder; one thread-local object, found once per call (every log line asks).
struct JoinedNames
{
    static constexpr int kKept = 4;
    QString folders[kKept];
    QString names[kKept];
    QString files[kKept];
    int next = 0;
};

thread_local JoinedNames joinedNames;

} // namespace

QString AppFolder::filePath(const QString &name)
{
    JoinedNames &kept = joinedNames;
    const QString folder = path();
    for (int i = 0; i < JoinedNames::kKept; ++i) {
        if (!kept.files[i].isEmpty() && sameText(kept.names[i], name) && sameText(kept.folders[i], folder))
            return kept.files[i];
    }
    QString file;
    file.reserve(folder.size() + 1 + name.size());
    file.append(folder);
    file.append(QLatin1Char('/'));
    file.append(name);
    const int slot = kept.next;
    kept.next = (kept.next + 1) % JoinedNames::kKept;
    kept.folders[slot] = folder;
    kept.names[slot] = name;
    kept.files[slot] = file;
    return file;
}
