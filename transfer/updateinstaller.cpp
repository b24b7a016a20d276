/*
 * Installs a signed update archive in stages that can be undone. install() checks the signature,
 * and only then does installExtracted() unpack into a temporary folder and branch on the kind
 * derived from the archive's file name. The tool is copied beside the old one and swapped in by a
 * single rename. Other kinds are moved file by file through moveIntoPlace(), with each change
 * noted in a Journal that the caller rolls back on failure. The Journal's kept files live in a
 * temporary backup folder, so a roll-back has to run before installExtracted() returns.
 */
#include "updateinstaller.h"

#include "transfer/unpacker.h"

#include "base/pathguard.h"
#include "base/platform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <QVector>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const QString kZip = QStringLiteral(".zip");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Works only within one file system, which is why the staging folder, the backup folder and the
// tool's temporary file are all created beside what they replace.
bool renameOver(const QString &from, const QString &to)
{
    // rename(2): the old file keeps its inode, so a process that has it open or mapped
    // keeps the old content.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// What an installation changed in the plug-in folder, in order, so that a failure
// can take it all back: files moved aside into the backup folder, files placed, and
// folders made.
class UpdateInstaller::Journal
{
public:
    explicit Journal(const QString &backupFolder)
        : m_backup(backupFolder)
    {
    }

    // Moves an existing file out of the way, keeping it for the way back.
    bool moveAside(const QString &path)
    {
        // The step index serves as the kept file's name, so files of the same name from different
        // folders cannot collide. After two files moved aside ("0", "1") and one placed (step 2),
        // the next one kept is "3".
        const QString kept = m_backup + QLatin1Char('/') + QString::number(m_steps.size());
        if (!renameOver(path, kept))
            return false;
        // Recorded only after the rename succeeded; rollBack() would otherwise try to bring back a
        // file that never left.
        m_steps.append({Step::MovedAside, path, kept});
        return true;
    }
    void placed(const QString &path) { m_steps.append({Step::Placed, path, QString()}); }
    void madeFolder(const QString &path) { m_steps.append({Step::MadeFolder, path, QString()}); }

    // Every step undone, the last first.
    void rollBack()
    {
        // The reverse order matters: a placed file has to go before the old one returns to the
        // same path, and a folder can be removed only once the files placed in it are gone, since
        // rmdir takes only empty folders.
        for (int i = m_steps.size() - 1; i >= 0; --i) {
            const Step &step = m_steps.at(i);
            switch (step.kind) {
            case Step::Placed:
                QFile::remove(step.path);
                break;
            case Step::MadeFolder:
                QDir().rmdir(step.path);
                break;
            case Step::MovedAside:
                if (!renameOver(step.kept, step.path))
                    qDebug().noquote() << "update roll-back: cannot put back " + step.path;
                break;
            }
        }
        m_steps.clear();
    }

private:
    // kept is filled only for MovedAside; the other two kinds need just the path to undo
    // themselves.
    struct Step
    {
        enum Kind { MovedAside, Placed, MadeFolder } kind;
        QString path;
        QString kept;
    };
    QString m_backup;
    QVector<Step> m_steps;
};

// Both folders are stored absolute and cleaned, because later checks compare paths as text:
// cleanAside() tests for equality and moveIntoPlace() compares path lengths.
UpdateInstaller::UpdateInstaller(const QString &pluginFolder, const QString &programFolder,
                                 const QString &extraKeyFile)
    : m_pluginFolder(QDir::cleanPath(QDir(pluginFolder).absolutePath()))
    , m_programFolder(QDir::cleanPath(QDir(programFolder).absolutePath()))
    , m_verifier(extraKeyFile)
{
}

namespace {

// The name up to its first ".zip", cut at "_QF3" (the beta archives fill the same folder).
QString targetName(const QString &archiveName)
{
    // For "3ds_QF3.zip" the first cut at index 7 leaves "3ds_QF3" and the second at index 3 leaves
    // "3ds". A name with neither mark comes back unchanged.
    QString name = archiveName;
    const int zip = name.indexOf(kZip);
    if (zip >= 0)
        name.truncate(zip);
    const int beta = name.indexOf(QLatin1String("_QF3"));
    if (beta >= 0)
        name.truncate(beta);
    return name;
}

} // namespace

// The tool test comes first, so a tool archive that also ends like a library still counts as the
// tool. Whatever matches neither test is taken for a host archive, even a name without ".zip".
UpdateInstaller::Kind UpdateInstaller::kindOf(const QString &archiveName)
{
    // Any name of the tool: the update lists name its archive as the macOS build does.
    if (archiveName.startsWith(Platform::installerArchivePrefix())
        || targetName(archiveName).contains(QLatin1String("Hostsetter")))
        return Kind::Tool;
    if (archiveName.endsWith(Platform::librarySuffix() + kZip))
        return Kind::Library;
    return Kind::HostArchive;
}

QString UpdateInstaller::toolPath() const
{
    return m_programFolder + QLatin1Char('/') + Platform::installerToolName();
}

QString UpdateInstaller::target(const QString &archiveName) const
{
    if (kindOf(archiveName) == Kind::Tool)
        return toolPath();
    return PathGuard::strictChildPath(m_pluginFolder, targetName(archiveName));
}

bool UpdateInstaller::verify(const QString &archivePath, const QString &listedFile, QString *error) const
{
    const QString listed = listedFile.isEmpty() ? QFileInfo(archivePath).fileName() : listedFile;
    return m_verifier.verifyFile(archivePath, UpdateVerifier::signaturePath(archivePath), UpdateVerifier::identity(listed),
                                 error);
}

bool UpdateInstaller::install(const QString &archivePath, const QString &listedFile, OnFailure onFailure,
                              QString *error) const
{
    // Collected locally so that the log line has the reason even when the caller passed no error
    // string.
    QString problem;
    // The && keeps an archive that fails verification from being unpacked at all.
    const bool ok = verify(archivePath, listedFile, &problem) && installExtracted(archivePath, &problem);
    if (ok)
        return true;
    qDebug().noquote() << "update file not installed: " + archivePath + ": " + problem;
    setError(error, problem);
    // Applies to every failure, including one that has nothing to do with the archive itself, such
    // as a folder that cannot be created.
    if (onFailure == OnFailure::DeleteArchive) {
        QFile::remove(archivePath);
        QFile::remove(UpdateVerifier::signaturePath(archivePath));
    }
    return false;
}

bool UpdateInstaller::installExtracted(const QString &archivePath, QString *error) const
{
    const QString name = QFileInfo(archivePath).fileName();
    const Kind kind = kindOf(name);
    const QString targetPath = target(name);
    if (targetPath.isEmpty()) {
        setError(error, QStringLiteral("no target inside the plug-in folder for ") + name);
        return false;
    }
    // QTemporaryDir creates only the last level of its path, so the plug-in folder has to exist
    // first.
    if (!QDir().mkpath(m_pluginFolder)) {
        setError(error, QStringLiteral("cannot create the plug-in folder ") + m_pluginFolder);
        return false;
    }
    // Inside the plug-in folder, so the staged files are renamed, not copied, into place.
    QTemporaryDir staging(m_pluginFolder + QStringLiteral("/.update-staging-XXXXXX"));
    if (!staging.isValid()) {
        setError(error, QStringLiteral("cannot create a staging folder: ") + staging.errorString());
        return false;
    }
    // Stays false if the signal never comes, so a silent unpacker counts as a failure.
    bool unpacked = false;
    auto *unpacker = new Unpacker(archivePath, staging.path());
    QObject::connect(unpacker, &Unpacker::unpackingFinished, [&unpacked](bool ok) { unpacked = ok; });
    unpacker->doUnpack();
    // Fetched before the deferred delete below is delivered, after which the pointer must not be
    // used.
    const QString why = unpacker->errorString();
    // It deletes itself later; here at once, also in a thread that runs no event loop.
    QCoreApplication::sendPostedEvents(unpacker, QEvent::DeferredDelete);
    if (!unpacked) {
        setError(error, QStringLiteral("archive not extracted: ") + archivePath + QStringLiteral(": ") + why);
        return false;
    }
    // No journal is needed here: the old tool stays untouched until one final rename.
    if (kind == Kind::Tool)
        return installTool(staging.path() + QLatin1Char('/') + Platform::installerToolName(), error);
    // Goes out of scope on return and takes the kept files with it; on success that is what
    // finally discards the replaced files.
    QTemporaryDir backup(m_pluginFolder + QStringLiteral("/.update-backup-XXXXXX"));
    if (!backup.isValid()) {
        setError(error, QStringLiteral("cannot create a backup folder: ") + backup.errorString());
        return false;
    }
    Journal journal(backup.path());
    // Only a host archive whose folder already exists is cleaned. A first installation has nothing
    // to clean, and a library's target is a single file.
    if (kind == Kind::HostArchive && QFileInfo(targetPath).isDir() && !cleanAside(targetPath, journal)) {
        journal.rollBack();
        setError(error, QStringLiteral("cannot clean ") + targetPath);
        return false;
    }
    if (!moveIntoPlace(staging.path(), journal, error)) {
        journal.rollBack();
        return false;
    }
    return true;
}

bool UpdateInstaller::cleanAside(const QString &folder, Journal &journal) const
{
    const QString cleaned = QDir::cleanPath(QDir(folder).absolutePath());
    // The folder is expressed relative to the plug-in folder and resolved again; only a path that
    // comes back identical is accepted. isDir() follows links, so the link test is needed as well.
    const QString inside = PathGuard::strictChildPath(m_pluginFolder, QDir(m_pluginFolder).relativeFilePath(cleaned));
    const QFileInfo info(cleaned);
    if (inside != cleaned || !info.isDir() || info.isSymLink())
        return false;
    const QFileInfoList files = QDir(cleaned).entryInfoList({QStringLiteral("*.*")},
                                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        if (!journal.moveAside(file.absoluteFilePath()))
            return false;
    }
    return true;
}

bool UpdateInstaller::installTool(const QString &stagedTool, QString *error) const
{
    const QFileInfo staged(stagedTool);
    if (!staged.isFile() || staged.isSymLink()) {
        setError(error, QStringLiteral("the archive holds no ") + Platform::installerToolName());
        return false;
    }
    QFile in(stagedTool);
    // Removes itself on every early return, so a failed copy leaves no partial file beside the
    // tool.
    QTemporaryFile out(m_programFolder + QLatin1Char('/') + Platform::installerToolName()
                       + QStringLiteral(".new-XXXXXX"));
    if (!in.open(QIODevice::ReadOnly) || !out.open()) {
        setError(error, QStringLiteral("cannot write beside ") + toolPath() + QStringLiteral(": ")
                            + (in.isOpen() ? out.errorString() : in.errorString()));
        return false;
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 n = 0;
    // Ends with n at 0 at the end of the file or negative on a read error; the check after the
    // loop tells the two apart.
    while ((n = in.read(buffer.data(), buffer.size())) > 0) {
        if (out.write(buffer.constData(), n) != n) {
            setError(error, QStringLiteral("cannot write ") + out.fileName() + QStringLiteral(": ") + out.errorString());
            return false;
        }
    }
    // Mode 0744, before the tool is in place.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                    | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ReadOther;
    // The flush brings buffered bytes to the file and reports a write that fails late, before the
    // old tool is replaced.
    if (n < 0 || !out.flush() || !out.setPermissions(mode)) {
        setError(error, QStringLiteral("cannot finish ") + out.fileName() + QStringLiteral(": ") + out.errorString());
        return false;
    }
    out.close();
    if (!renameOver(out.fileName(), toolPath())) {
        setError(error, QStringLiteral("cannot replace ") + toolPath());
        return false;
    }
    // The temporary name no longer exists after the rename, so there is nothing left to remove.
    out.setAutoRemove(false);
    qDebug() << "set permission...";
    return true;
}

// Merges the staged tree into the plug-in folder: files already there but absent from the archive
// stay. On failure it returns at once with the work half done and leaves the undoing to the
// caller.
bool UpdateInstaller::moveIntoPlace(const QString &staging, Journal &journal, QString *error) const
{
    QDirIterator it(staging, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(staging).relativeFilePath(from);
        const QString to = PathGuard::strictChildPath(m_pluginFolder, relative);
        if (to.isEmpty() || info.isSymLink()) {
            setError(error, QStringLiteral("refused staged entry ") + relative);
            return false;
        }
        // A link already on the way would carry the file out of the plug-in folder.
        for (QString dir = QFileInfo(to).path(); dir.size() > m_pluginFolder.size(); dir = QFileInfo(dir).path()) {
            if (QFileInfo(dir).isSymLink()) {
                setError(error, QStringLiteral("symbolic link on the way to ") + to);
                return false;
            }
        }
        const QString folder = info.isDir() ? to : QFileInfo(to).path();
        // Made one level at a time, so that the way back removes exactly these.
        QStringList missing;
        // Walks up until it meets an existing folder or the plug-in folder, prepending so that
        // parents come first. With "/p" as plug-in folder and "/p/maya" present, "/p/maya/a/b"
        // gives "/p/maya/a", then "/p/maya/a/b".
        for (QString dir = folder; dir.size() > m_pluginFolder.size() && !QFileInfo(dir).isDir();
             dir = QFileInfo(dir).path())
            missing.prepend(dir);
        for (const QString &dir : qAsConst(missing)) {
            if (!QDir().mkdir(dir)) {
                setError(error, QStringLiteral("cannot create folder ") + dir
                                    + (QFileInfo(dir).exists() ? QStringLiteral(": a file is in its place") : QString()));
                return false;
            }
            journal.madeFolder(dir);
        }
        if (info.isDir())
            continue;
        const QFileInfo old(to);
        // A link to a folder is not refused here; it is moved aside like a file.
        if (old.isDir() && !old.isSymLink()) {
            setError(error, QStringLiteral("cannot replace ") + to + QStringLiteral(": a folder is in its place"));
            return false;
        }
        // exists() follows links and reports a dangling one as absent, hence the separate link
        // test.
        if ((old.exists() || old.isSymLink()) && !journal.moveAside(to)) {
            setError(error, QStringLiteral("cannot replace ") + to + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (!renameOver(from, to)) {
            setError(error, QStringLiteral("cannot replace ") + to + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // Noted only after the rename, since rollBack() deletes whatever is recorded as placed.
        journal.placed(to);
    }
    return true;
}

// Unlike cleanAside(), this deletes for good, with no journal to bring the files back. A folder
// without matching files counts as success.
bool UpdateInstaller::cleanLooseFiles(const QString &folder) const
{
    const QString cleaned = QDir::cleanPath(QDir(folder).absolutePath());
    const QString inside = PathGuard::strictChildPath(m_pluginFolder, QDir(m_pluginFolder).relativeFilePath(cleaned));
    const QFileInfo info(cleaned);
    if (inside != cleaned || !info.isDir() || info.isSymLink())
        return false;
    bool ok = true;
    const QFileInfoList files = QDir(cleaned).entryInfoList({QStringLiteral("*.*")},
                                                           QDir::Files | QDir::Hidden | QDir::System);
    // The removal stands before "&& ok" so that one failure does not stop the remaining files from
    // being removed.
    for (const QFileInfo &file : files)
        ok = QFile::remove(file.absoluteFilePath()) && ok;
    return ok;
}
