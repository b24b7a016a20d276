/*
 * Builds a job inside one user folder: its files in tex, the job file, and a .cfg description that
 * lists those files with their sizes and the job file's checksum. The add methods put or find a
 * file in tex and append its name and size to m_entries; writeJob or writeDescription turns that
 * list into the description, so the adds must come first. Copying does not create tex, so
 * prepareTexFolder has to run before it where the folder may be absent. These steps leave the
 * reason for a failure in m_error. The static helpers check and shape names and paths without a
 * writer.
 */
#include "jobfolderwriter.h"

#include "base/pathguard.h"
#include "pesksettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The second set is built from the first, so the order of these two definitions matters. Output
// names may contain spaces, round brackets and +, job names may not.
const QString kJobNameCharacters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-");
const QString kOutputNameCharacters = kJobNameCharacters + QStringLiteral("()+ ");
constexpr qint64 kHashBlockSize = 8192;

} // namespace

JobFolderWriter::JobFolderWriter(const QString &userFolder)
    : m_userFolder(userFolder)
{
}

QString JobFolderWriter::texFolder() const
{
    // Without a user folder the result is empty rather than "/tex", which would be a folder at the
    // root of the disk.
    return m_userFolder.isEmpty() ? QString() : m_userFolder + QStringLiteral("/tex");
}

// Replaces each character outside the job set by one underscore, so the length stays the same: "my
// scene#1.igq" becomes "my_scene_1.igq". Different names can end up equal, as "a b" and "a#b" do,
// and a leading dot is kept.
QString JobFolderWriter::cleanJobName(const QString &name)
{
    QString cleaned = name;
    for (QChar &c : cleaned) {
        if (!kJobNameCharacters.contains(c))
            c = QLatin1Char('_');
    }
    return cleaned;
}

QString JobFolderWriter::jobName(const QString &scenePath, const QString &suffix)
{
    // Only the last extension is exchanged: /s/shot.v2.igs with the suffix .igq gives shot.v2.igq.
    // The suffix is cleaned too, so it keeps its length but should consist of allowed characters.
    return cleanJobName(QFileInfo(scenePath).completeBaseName() + suffix);
}

QString JobFolderWriter::hiddenNameMessage()
{
    return QCoreApplication::translate("JobFolderWriter",
                                       "A job name must not begin with \".\": the client would never see the job. "
                                       "Please rename it.");
}

QString JobFolderWriter::jobPath(const QString &name) const
{
    return m_userFolder.isEmpty() ? QString() : PathGuard::childPath(m_userFolder, name);
}

QStringList JobFolderWriter::imageExtensions()
{
    // Each entry has four characters with the dot, because isValidOutputName compares the last
    // four characters of a name; a longer one such as ".jpeg" could never match.
    return {QStringLiteral(".jpg"), QStringLiteral(".bmp"), QStringLiteral(".tif"),
            QStringLiteral(".tga"), QStringLiteral(".png"), QStringLiteral(".jp2"),
            QStringLiteral(".ppm"), QStringLiteral(".pbm"), QStringLiteral(".pgm")};
}

// The shortest valid name is one character plus an extension, such as a.jpg. The stem ends at the
// last dot, so shot.v2.png is accepted, while shot#2.png fails on the # and shot.PNG fails because
// the extension is compared with its case.
bool JobFolderWriter::isValidOutputName(const QString &name, const QStringList &extensions)
{
    if (name.size() < 5 || !name.contains(QLatin1Char('.')))
        return false;
    const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
    for (const QChar c : stem) {
        if (!kOutputNameCharacters.contains(c))
            return false;
    }
    return extensions.contains(name.right(4));
}

QString JobFolderWriter::outputName(const QString &imagePath, const QStringList &extensions)
{
    const QString name = QFileInfo(imagePath).fileName();
    // The fallback does not depend on the extensions passed in: out.jpg is returned even if .jpg
    // is not among them.
    return isValidOutputName(name, extensions) ? name : QStringLiteral("out.jpg");
}

QString JobFolderWriter::downloadFolder(const QString &imagePath)
{
    const QFileInfo image(imagePath);
    // A relative path would be resolved against the working directory of this process, which says
    // nothing about where the scene's images belong.
    if (imagePath.isEmpty() || image.isRelative())
        return QString();
    const QString folder = image.absolutePath();
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString JobFolderWriter::typedDownloadFolder(const QString &typed)
{
    const QString text = typed.trimmed();
    // An existing folder is kept before the look at the dots below. Otherwise /out/shot.v1 would
    // be taken for a file and cut to /out.
    if (text.isEmpty() || QFileInfo(text).isDir())
        return text;
    const int n = text.size();
    // A dot in third or fourth place from the end counts as an extension: /out/anim.png has 13
    // characters and its dot at index 9, so it becomes /out. The length test keeps both indexes
    // inside the text.
    const bool looksLikeFile = n >= 5 && (text.at(n - 3) == QLatin1Char('.') || text.at(n - 4) == QLatin1Char('.'));
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    return looksLikeFile && slash >= 0 ? text.left(slash) : text;
}

bool JobFolderWriter::isResolution(const QString &text)
{
    // \A and \z demand the whole text, where $ would let a final line break through. 1920x1080
    // matches; 1920X1080 and "1920 x 1080" do not.
    static const QRegularExpression pattern(QStringLiteral("\\A\\d{1,6}x\\d{1,6}\\z"));
    return pattern.match(text).hasMatch();
}

QByteArray JobFolderWriter::timeStamp()
{
    // Whole seconds, so two calls within the same second return the same text.
    return QByteArray::number(quint32(QDateTime::currentSecsSinceEpoch()));
}

QStringList JobFolderWriter::regionLines(const Region &region)
{
    QStringList lines{QStringLiteral("[region]"),
                      QStringLiteral("user=") + region.user,
                      QStringLiteral("decimal=undef"),
                      QStringLiteral("units=undef"),
                      QStringLiteral("program=") + region.program,
                      QStringLiteral("version=") + region.version,
                      QStringLiteral("renderer=") + region.renderer,
                      QStringLiteral("frames=") + region.frames,
                      QStringLiteral("gamma=undef"),
                      QStringLiteral("gamma_bitmap_in=undef"),
                      QStringLiteral("gamma_bitmap_out=undef"),
                      QStringLiteral("field_order=undef"),
                      // The farm reads the value of the reference build.
                      QStringLiteral("OS=Mac"),
                      QStringLiteral("Bits=undef"),
                      QStringLiteral("output=") + region.output};
    // Callers can add lines in two places, right after output and right after downloadpath; the
    // other lines have a fixed order.
    lines << region.afterOutput;
    lines << QStringLiteral("downloadpath=") + region.downloadPath;
    lines << region.afterDownloadPath;
    return lines;
}

// Returns false so that callers can record the reason and leave in one statement. A later failure
// replaces the text, and a success does not clear it.
bool JobFolderWriter::fail(const QString &text)
{
    m_error = text;
    return false;
}

QString JobFolderWriter::texPath(const QString &name) const
{
    return PathGuard::childPath(texFolder(), name);
}

bool JobFolderWriter::prepareTexFolder()
{
    if (m_userFolder.isEmpty())
        return fail(QStringLiteral("no user folder"));
    const QString tex = texFolder();
    // A tex that is already there is fine; mkdir alone would report failure for it.
    if (QFileInfo(tex).isDir() || QDir(m_userFolder).mkdir(QStringLiteral("tex")))
        return true;
    return fail(QStringLiteral("cannot create ") + tex);
}

bool JobFolderWriter::copyInto(const QString &source, const QString &target)
{
    // QFile::copy does not overwrite, so the target must be absent or removed before this call.
    if (!QFile::copy(source, target))
        return fail(QStringLiteral("cannot copy ") + source + QStringLiteral(" to ") + target);
    return true;
}

namespace {

// Compares sizes first, then blocks of 65536 bytes. Two empty files are equal. A file that cannot
// be opened or read counts as different, so callers do not take it for a match.
bool sameBytes(const QString &a, const QString &b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    while (!first.atEnd()) {
        const QByteArray block = first.read(1 << 16);
        if (block.isEmpty() || block != second.read(block.size()))
            return false;
    }
    return true;
}

} // namespace

QStringList JobFolderWriter::jobsListing(const QString &name) const
{
    if (m_userFolder.isEmpty())
        return QStringList();
    // Read once per writer: a sequence checks every frame against every description.
    if (!m_listedLoaded) {
        // Set before the reading, so a folder without descriptions is not searched again.
        // Descriptions written after this point do not show up in this writer's answers.
        m_listedLoaded = true;
        // The digits right after "path" keep the pathsize lines out. The pattern has to match the
        // path lines that description() writes.
        static const QRegularExpression pathLine(QStringLiteral("\\Apath\\d+=tex/(.*)\\z"));
        // Every name ending in "cfg" is a description to the server connection, hidden or not.
        const QStringList cfgs = QDir(m_userFolder).entryList({QStringLiteral("*cfg")}, QDir::Files | QDir::Hidden,
                                                              QDir::Name);
        for (const QString &cfg : cfgs) {
            QFile file(QDir(m_userFolder).filePath(cfg));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString job = cfg.endsWith(QStringLiteral(".cfg")) ? cfg.chopped(4) : cfg;
            while (!file.atEnd()) {
                const QRegularExpressionMatch match =
                    pathLine.match(QString::fromUtf8(file.readLine()).trimmed());
                if (match.hasMatch()) {
                    // Keys are case-folded, so Wood.png and wood.png count as the same file in
                    // tex. A job that lists the name twice is kept once.
                    QStringList &jobs = m_listed[match.captured(1).toCaseFolded()];
                    if (!jobs.contains(job))
                        jobs << job;
                }
            }
        }
    }
    return m_listed.value(name.toCaseFolded());
}

// Empty when nothing stands in the way: the name is free in tex, the file there has the same
// bytes, or no description lists it. Otherwise the first job in name order is returned. It changes
// no file, so it can be asked before addJobCopy.
QString JobFolderWriter::jobHoldingOtherBytes(const QString &source, const QString &name) const
{
    const QString target = texPath(name);
    if (target.isEmpty() || !QFileInfo::exists(target) || sameBytes(source, target))
        return QString();
    const QStringList jobs = jobsListing(name);
    return jobs.isEmpty() ? QString() : jobs.first();
}

QString JobFolderWriter::heldCopyMessage(const QString &name, const QString &job)
{
    // Both values go into one arg() call, so a "%2" inside a job name is not taken for a
    // placeholder, as it would be with two chained calls.
    return QCoreApplication::translate("JobFolderWriter",
                                       "The job \"%1\" still uses another file named tex/%2. Rename the scene, or "
                                       "delete that job once it is done, then import again.")
        .arg(job, name);
}

bool JobFolderWriter::addJobCopy(const QString &source, const QString &name, CopyUse use)
{
    const QString target = texPath(name);
    if (target.isEmpty())
        return fail(QStringLiteral("no place in tex for ") + name);
    if (!QFileInfo(source).isFile())
        return fail(QStringLiteral("not a file: ") + source);
    const QFileInfo existing(target);
    // A scene chosen inside tex under its job name is its own copy: removing the
    // target would remove the scene.
    const bool isSource = existing.exists() && existing.canonicalFilePath() == QFileInfo(source).canonicalFilePath();
    // Another job may not have uploaded its file yet: it keeps the bytes its
    // description counts.
    const QStringList holders = isSource || !existing.exists() ? QStringList() : jobsListing(name);
    if (!holders.isEmpty()) {
        // With Rewritten even equal bytes are refused. For other uses an equal file is left
        // untouched and shared by both jobs.
        if (use == Rewritten || !sameBytes(source, target))
            return fail(heldCopyMessage(name, holders.first()));
    } else if (!isSource) {
        // exists() follows a link and is false when its goal is gone; isSymLink() catches that
        // case, so the link itself is removed before the copy.
        if ((existing.exists() || existing.isSymLink()) && !QFile::remove(target))
            return fail(QStringLiteral("cannot replace ") + target);
        if (!copyInto(source, target))
            return false;
    }
    // Asks the disk again instead of using existing, which was filled before the copy.
    m_entries.append({name, QFileInfo(target).size()});
    return true;
}

// Unlike addJobCopy, this never replaces a file: the first one to take a name in tex keeps it,
// whatever its content.
bool JobFolderWriter::addSharedFile(const QString &source)
{
    const QFileInfo info(source);
    if (!info.isFile())
        return fail(QStringLiteral("not a file: ") + source);
    const QString name = info.fileName();
    const QString target = texPath(name);
    if (target.isEmpty())
        return fail(QStringLiteral("no place in tex for ") + name);
    const QFileInfo existing(target);
    if (existing.exists()) {
        // The farm's texture folder is flat: the file already there is the one uploaded.
        if (!existing.isFile())
            return fail(QStringLiteral("not a file: ") + target);
    } else if (!copyInto(source, target)) {
        return false;
    }
    // The size comes from the file in tex, not from the source: with 500 bytes in source and 300
    // already in tex, the description says 300.
    m_entries.append({name, QFileInfo(target).size()});
    return true;
}

bool JobFolderWriter::addExistingFile(const QString &name)
{
    const QString path = texPath(name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return fail(QStringLiteral("not a file in tex: ") + name);
    m_entries.append({name, QFileInfo(path).size()});
    return true;
}

// A bare name is looked for beside the scene: wood.png with the folder /s becomes /s/wood.png. A
// reference with a slash or backslash is used as it stands. The first one that cannot be added
// ends the loop, and entries made before it stay in the list.
bool JobFolderWriter::addSceneTextures(const QStringList &references, const QString &sceneFolder)
{
    for (const QString &reference : references) {
        const bool bareName = !reference.contains(QLatin1Char('/')) && !reference.contains(QLatin1Char('\\'));
        const QString source = bareName ? sceneFolder + QLatin1Char('/') + reference : reference;
        if (bareName && !QFileInfo(source).isFile())
            qDebug().noquote() << "texture not found:" << source;
        if (!addSharedFile(source))
            return false;
    }
    return true;
}

bool JobFolderWriter::writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    // Written data may still be buffered, and a full disk may show only when close() flushes it.
    // That is why the error is checked after closing as well as the byte count.
    const bool written = file.write(content) == content.size();
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    return true;
}

// Reads in blocks, so a large scene is not held in memory at once. The checksum is 32 upper-case
// hexadecimal digits; on failure *md5Hex is left unchanged, while *size has already been set.
bool JobFolderWriter::fingerprint(const QString &path, qint64 *size, QByteArray *md5Hex)
{
    *size = QFileInfo(path).size();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray block(int(kHashBlockSize), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), kHashBlockSize);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.addData(block.constData(), int(n));
    }
    *md5Hex = hash.result().toHex().toUpper();
    return true;
}

// Entries are numbered from 0 in the order they were added, so one packed scene gives
// path0=tex/anim0000.pigs, its pathsize0 and paths=1. blankLines is a set of bits, each adding one
// empty line before its section. The checksum and scenesize describe the job file alone; a job
// file containing "abc" gives scenesize=3.
QByteArray JobFolderWriter::description(const QStringList &region, int blankLines, qint64 jobSize,
                                        const QByteArray &md5) const
{
    QStringList lines = region;
    if (blankLines & BlankBeforeFiles)
        lines << QString();
    lines << QStringLiteral("[files]");
    for (int i = 0; i < m_entries.size(); ++i) {
        const QString n = QString::number(i);
        lines << QStringLiteral("path") + n + QStringLiteral("=tex/") + m_entries.at(i).name;
        lines << QStringLiteral("pathsize") + n + QLatin1Char('=') + QString::number(m_entries.at(i).size);
    }
    lines << QStringLiteral("paths=") + QString::number(m_entries.size());
    if (blankLines & BlankBeforeChecksum)
        lines << QString();
    lines << QStringLiteral("[checksum]");
    lines << QStringLiteral("check=") + QString::fromLatin1(md5);
    lines << QStringLiteral("scenesize=") + QString::number(jobSize);
    QByteArray text;
    for (const QString &line : qAsConst(lines))
        text += line.toUtf8() + '\n';
    return text;
}

bool JobFolderWriter::writeJob(const QString &jobName, const QByteArray &jobFileContent,
                               const QStringList &region, int blankLines)
{
    // Both paths are checked before anything is written, so a refused name leaves the folder as it
    // was.
    if (!hasPlaceFor(jobName))
        return false;
    const QString jobFile = jobPath(jobName);
    // A job file left behind would meet the retry as a job of the same name.
    if (!writeFile(jobFile, jobFileContent) || !describe(jobName, region, blankLines)) {
        if (QFileInfo(jobFile).isFile())
            QFile::remove(jobFile);
        return false;
    }
    return true;
}

// For a job file that is already in place, since describe() reads its size and checksum. Unlike
// writeJob, a failure here does not remove the job file.
bool JobFolderWriter::writeDescription(const QString &jobName, const QStringList &region, int blankLines)
{
    return hasPlaceFor(jobName) && describe(jobName, region, blankLines);
}

bool JobFolderWriter::hasPlaceFor(const QString &jobName)
{
    // The description's name is checked as well as the job's, because describe() uses both paths
    // without testing them again.
    if (jobPath(jobName).isEmpty() || jobPath(jobName + QStringLiteral(".cfg")).isEmpty())
        return fail(QStringLiteral("no place in the user folder for ") + jobName);
    return true;
}

bool JobFolderWriter::describe(const QString &jobName, const QStringList &region, int blankLines)
{
    const QString jobFile = jobPath(jobName);
    const QString cfgPath = jobPath(jobName + QStringLiteral(".cfg"));
    // The server connection takes every name ending in "cfg" for a description: the
    // text gets its name only once it is complete.
    const QString partPath = cfgPath + QStringLiteral(".part");
    qint64 jobSize = 0;
    QByteArray md5;
    if (!fingerprint(jobFile, &jobSize, &md5))
        return fail(QStringLiteral("cannot read ") + jobFile);
    bool described = writeFile(partPath, description(region, blankLines, jobSize, md5));
    const QFileInfo cfg(cfgPath);
    // QFile::rename does not overwrite, so an older description has to go first. This waits until
    // the new text is completely written; if writing fails, the old description is still there.
    if (described && (cfg.exists() || cfg.isSymLink()) && !QFile::remove(cfgPath))
        described = fail(QStringLiteral("cannot replace ") + cfgPath);
    if (described && !QFile::rename(partPath, cfgPath))
        described = fail(QStringLiteral("cannot rename ") + partPath);
    // Each step above runs only while described is true, so m_error keeps the first failure, and
    // the unfinished text is not left behind.
    if (!described)
        QFile::remove(partPath);
    return described;
}

QString JobFolderWriter::refreshMarkerName()
{
    return QStringLiteral("orvex_qzlm_refresh.txt");
}

bool JobFolderWriter::recreateRefreshMarker(const QString &projectsFolder)
{
    // An empty path would make QDir stand for the working directory, and the marker would be
    // created there.
    if (projectsFolder.isEmpty())
        return false;
    const QString marker = QDir(projectsFolder).filePath(refreshMarkerName());
    // The result is not checked: the file may be absent, and if it could not be removed, opening
    // it for writing empties it.
    QFile::remove(marker);
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    return true;
}

// A failure is only logged and not returned, so the caller carries on as if the marker had been
// made.
void JobFolderWriter::announceJob(PeskSettings *settings)
{
    if (!recreateRefreshMarker(settings->localProjectsFolder))
        settings->writeToLog(QStringLiteral("could not recreate the refresh marker in ") + settings->localProjectsFolder, 0);
}
