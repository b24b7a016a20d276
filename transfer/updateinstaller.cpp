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

#include <cstdio>

namespace {

const QString kZip = QStringLiteral(".zip");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool renameOver(const QString &from, const QString &to)
{
    // rename(2): the old file keeps its inode, so a process that has it open or mapped
    // keeps the old content.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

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

bool UpdateInstaller::verify(const QString &archivePath, QString *error) const
{
    return m_verifier.verifyFile(archivePath, UpdateVerifier::signaturePath(archivePath), error);
}

bool UpdateInstaller::install(const QString &archivePath, OnFailure onFailure, QString *error) const
{
    QString problem;
    const bool ok = verify(archivePath, &problem) && installExtracted(archivePath, &problem);
    if (ok)
        return true;
    qDebug().noquote() << "update file not installed: " + archivePath + ": " + problem;
    setError(error, problem);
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
    bool unpacked = false;
    auto *unpacker = new Unpacker(archivePath, staging.path());
    QObject::connect(unpacker, &Unpacker::unpackingFinished, [&unpacked](bool ok) { unpacked = ok; });
    unpacker->doUnpack();
    // It deletes itself later; here at once, also in a thread that runs no event loop.
    QCoreApplication::sendPostedEvents(unpacker, QEvent::DeferredDelete);
    if (!unpacked) {
        setError(error, QStringLiteral("archive not extracted: ") + archivePath);
        return false;
    }
    if (kind == Kind::Tool)
        return installTool(staging.path() + QLatin1Char('/') + Platform::installerToolName(), error);
    if (kind == Kind::HostArchive && QFileInfo(targetPath).isDir() && !cleanLooseFiles(targetPath)) {
        setError(error, QStringLiteral("cannot clean ") + targetPath);
        return false;
    }
    return moveIntoPlace(staging.path(), error);
}

bool UpdateInstaller::installTool(const QString &stagedTool, QString *error) const
{
    const QFileInfo staged(stagedTool);
    if (!staged.isFile() || staged.isSymLink()) {
        setError(error, QStringLiteral("the archive holds no ") + Platform::installerToolName());
        return false;
    }
    QFile in(stagedTool);
    QTemporaryFile out(m_programFolder + QLatin1Char('/') + Platform::installerToolName()
                       + QStringLiteral(".new-XXXXXX"));
    if (!in.open(QIODevice::ReadOnly) || !out.open()) {
        setError(error, QStringLiteral("cannot write beside ") + toolPath() + QStringLiteral(": ")
                            + (in.isOpen() ? out.errorString() : in.errorString()));
        return false;
    }
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 n = 0;
    while ((n = in.read(buffer.data(), buffer.size())) > 0) {
        if (out.write(buffer.constData(), n) != n) {
            setError(error, QStringLiteral("cannot write ") + out.fileName() + QStringLiteral(": ") + out.errorString());
            return false;
        }
    }
    // Mode 0744, before the tool is in place.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                    | QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ReadOther;
    if (n < 0 || !out.flush() || !out.setPermissions(mode)) {
        setError(error, QStringLiteral("cannot finish ") + out.fileName() + QStringLiteral(": ") + out.errorString());
        return false;
    }
    out.close();
    if (!renameOver(out.fileName(), toolPath())) {
        setError(error, QStringLiteral("cannot replace ") + toolPath());
        return false;
    }
    out.setAutoRemove(false);
    qDebug() << "set permission...";
    return true;
}

bool UpdateInstaller::moveIntoPlace(const QString &staging, QString *error) const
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
        if (info.isDir()) {
            if (!QDir().mkpath(to)) {
                setError(error, QStringLiteral("cannot create folder ") + to);
                return false;
            }
            continue;
        }
        if (!QDir().mkpath(QFileInfo(to).path()) || !renameOver(from, to)) {
            setError(error, QStringLiteral("cannot replace ") + to);
            return false;
        }
    }
    return true;
}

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
    for (const QFileInfo &file : files)
        ok = QFile::remove(file.absoluteFilePath()) && ok;
    return ok;
}
