#include "cfgreader.h"

#include "base/debugoutput.h"
#include "base/pathguard.h"
#include "base/sametext.h"
#include "base/textfilecache.h"
#include "peskproject.h"
#include "pesksettings.h"
#include "vanelinkhelpers.h"

#include <QStringBuilder>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QVector>

#include <array>
#include <limits>

const QString CfgReader::liveFilesName = QStringLiteral("orvex_qzlm_livefiles.txt");
const QString CfgReader::liveJobName = QStringLiteral("liveUploadJob");

namespace {

// The value of a "key=value" line: everything after the first "=".
QString afterEquals(const QString &line)
{
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

using linkjson::toInt;

// A header key: the line's prefix and what reading the line does to the job, given
// the rest of the line where it lies.
struct HeaderKey
{
    const char *prefix;
    void (*apply)(PeskProject *job, QStringView value, bool *restart, PeskSettings *settings);
};

void markUploaded(PeskProject *job)
{
    if (!job->isRestartUpload)
        job->isUploaded = true;
}

void setDownloaded(PeskProject *job, bool downloaded)
{
    job->isDownloaded = downloaded;
    job->downloadedLineWritten = downloaded;
    job->checkForFilesToDownload = !downloaded;
}

// In the order the keys are tested on every line. A line counts when it begins with
// the prefix, so "autostart=10" counts as "autostart=1".
const HeaderKey kHeaderKeys[] = {
    {"teamid=", [](PeskProject *job, QStringView value, bool *, PeskSettings *) {
         job->teamid = toInt(value);
     }},
    {"serverNumber=", [](PeskProject *job, QStringView value, bool *, PeskSettings *) {
         if (toInt(value) == 2)
             job->serverNumber = 2;
     }},
    {"serverNumberUpload=", [](PeskProject *job, QStringView value, bool *, PeskSettings *) {
         if (toInt(value) == 2)
             job->serverNumberUpload = 2;
     }},
    {"downloadpath=", [](PeskProject *job, QStringView value, bool *, PeskSettings *) {
         job->localDownloadDir = value.toString();
     }},
    {"jobLocalId=", [](PeskProject *job, QStringView value, bool *, PeskSettings *) {
         job->jobLocalId = value.toString();
         job->hasJobLocalId = true;
         qCDebug(DebugOutput::category).noquote() << "118 jobLocalId: " << job->jobLocalId;
     }},
    // The menu entry's check mark follows, the file is not written.
    {"autostart=0", [](PeskProject *job, QStringView, bool *, PeskSettings *) {
         if (job->autostart)
             job->setAutostartSlot(false);
         job->autostart = false;
     }},
    {"autostart=1", [](PeskProject *job, QStringView, bool *, PeskSettings *) {
         if (!job->autostart)
             job->setAutostartSlot(false);
         job->autostart = true;
     }},
    {"autostart=2", [](PeskProject *job, QStringView, bool *, PeskSettings *settings) {
         job->autostart = false;
         if (!job->isRestartUpload) {
             job->isUploaded = true;
             settings->writeToLog(job->name + QStringLiteral(" autostart after upload already started, disable, do not upload again"), 0);
         }
     }},
    {"uploadfinished=true", [](PeskProject *job, QStringView, bool *, PeskSettings *) { markUploaded(job); }},
    {"dirscreated=true", [](PeskProject *job, QStringView, bool *, PeskSettings *) { job->dirsCreated = true; }},
    {"rendercomplete=true", [](PeskProject *job, QStringView, bool *, PeskSettings *) {
         job->isRenderComplete = true;
     }},
    {"linkCreated=true", [](PeskProject *job, QStringView, bool *, PeskSettings *) { job->linkCreated = true; }},
    {"downloaded=true", [](PeskProject *job, QStringView, bool *, PeskSettings *) { setDownloaded(job, true); }},
    // Written by every download restart: a job restarted after it finished is not
    // downloaded, whatever an earlier "downloaded=true" says.
    {"downloaded=false", [](PeskProject *job, QStringView, bool *, PeskSettings *) { setDownloaded(job, false); }},
    {"downloadFinishedSent=true", [](PeskProject *job, QStringView, bool *, PeskSettings *) {
         job->downloadFinishedSent = true;
     }},
    {"restartDownload=true", [](PeskProject *job, QStringView, bool *restart, PeskSettings *) {
         setDownloaded(job, false);
         *restart = true;
     }},
    {"restartDownload=false", [](PeskProject *job, QStringView, bool *restart, PeskSettings *) {
         setDownloaded(job, true);
         *restart = false;
     }},
    {"restartDownloadCount=", [](PeskProject *job, QStringView value, bool *, PeskSettings *) {
         job->restartDownloadCount = toInt(value);
     }},
};

// One line of the "[files]" section; true when it ends an entry, which `entry` then
// holds. The working record carries over from entry to entry, as the format says.
bool entryLine(const QString &line, UploadFile *entry, bool *inFiles)
{
    if (line.startsWith(QLatin1Char('['))) {
        *inFiles = false;
    } else if (line.startsWith(QLatin1String("pathsize"))) {
        entry->fileSize = afterEquals(line).toLongLong();
        return true;
    } else if (line.startsWith(QLatin1String("paths="))) {
        qCDebug(DebugOutput::category).noquote() << "#paths = " << afterEquals(line);
    } else if (line.startsWith(QLatin1String("pathlocal"))) {
        entry->localPath = afterEquals(line);
    } else if (line.startsWith(QLatin1String("path"))) {
        entry->fileName = afterEquals(line);
    }
    return false;
}

// prio + 49 as the job's render priority; a value near the limit stays at the limit.
int renderPriority(QStringView value, bool *saturated)
{
    const qint64 priority = qint64(toInt(value)) + 49;
    *saturated = priority > std::numeric_limits<int>::max();
    return *saturated ? std::numeric_limits<int>::max() : int(priority);
}

} // namespace

CfgReader::CfgReader(PeskSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

QString CfgReader::userFilePath(const PeskSettings *settings, const QString &name)
{
    return PathGuard::strictChildPath(settings->userFolder(), name);
}

QStringList CfgReader::textLines(const QByteArray &content)
{
    return TextFileCache::splitLines(content);
}

CfgReader::TextRead CfgReader::readTextLines(PeskSettings *settings, const QString &path, QStringList *lines,
                                             QByteArray *bytes)
{
    // A scan reads every job's .cfg: one that has not changed since is not read again.
    switch (TextFileCache::read(path, PeskProject::maxCfgBytes, lines, bytes)) {
    case TextFileCache::Read::Read:
        return TextRead::Read;
    case TextFileCache::Read::TooLarge:
        logRefused(settings, path);
        return TextRead::TooLarge;
    case TextFileCache::Read::Missing:
        break;
    }
    return TextRead::Missing;
}

bool CfgReader::oversized(PeskSettings *settings, const QString &path)
{
    if (path.isEmpty() || QFileInfo(path).size() <= PeskProject::maxCfgBytes)
        return false;
    logRefused(settings, path);
    return true;
}

void CfgReader::logRefused(PeskSettings *settings, const QString &path)
{
    static QSet<QString> logged;
    if (logged.contains(path) || logged.size() >= 1000)
        return;
    logged.insert(path);
    if (settings)
        settings->writeToLog(QStringLiteral("file refused, larger than any job description: ") + path, 0);
}

bool CfgReader::fileEntries(PeskSettings *settings, const QString &name, QList<UploadFile> *entries)
{
    QStringList lines;
    if (readTextLines(settings, userFilePath(settings, name + QStringLiteral(".cfg")), &lines) != TextRead::Read)
        return false;
    bool inFiles = name == liveJobName;
    UploadFile entry;
    for (const QString &line : qAsConst(lines)) {
        if (!inFiles) {
            inFiles = line.startsWith(QLatin1String("[files]"));
            continue;
        }
        if (entryLine(line, &entry, &inFiles)) {
            entries->append(entry);
            entry.localPath.clear();
        }
    }
    return true;
}

QString CfgReader::jobNameFromFile(const QString &fileName)
{
    if (!fileName.endsWith(QLatin1String(".cfg")))
        return QString();
    return fileName.chopped(4);
}

void CfgReader::log(const QString &text, int level)
{
    settings->writeToLog(text, level);
}

void CfgReader::readHeaderLine(PeskProject *job, QStringView line, bool *restart)
{
    // Most lines of a .cfg are file entries: only the keys of the line's first letter are
    // tested, in their order, each compared where the line lies.
    struct Key
    {
        const HeaderKey *key;
        int size;
    };
    using Keys = QVector<Key>;
    static const std::array<Keys, 128> byFirstLetter = [] {
        std::array<Keys, 128> keys;
        for (const HeaderKey &key : kHeaderKeys)
            keys[uchar(key.prefix[0])].append(Key{&key, int(qstrlen(key.prefix))});
        return keys;
    }();
    if (line.isEmpty() || line.at(0).unicode() >= byFirstLetter.size())
        return;
    for (const Key &key : byFirstLetter[line.at(0).unicode()]) {
        if (beginsWithAscii(line, QLatin1String(key.key->prefix, key.size)))
            key.key->apply(job, line.mid(key.size), restart, settings);
    }
}

void CfgReader::headerLine(PeskProject *job, QStringView line, bool *restart, bool *inFiles)
{
    readHeaderLine(job, line, restart);
    const QLatin1String prio("prio=");
    if (beginsWithAscii(line, prio)) {
        bool saturated = false;
        job->prio = renderPriority(line.mid(prio.size()), &saturated);
        if (saturated)
            log(job->name + QStringLiteral(": prio too large, kept at the limit"), 0);
        log(job->name + QStringLiteral("renderPriority: ") + QString::number(job->prio), 0);
    }
    if (beginsWithAscii(line, QLatin1String("[files]")))
        *inFiles = true;
}

bool CfgReader::asciiHeaderLines(PeskProject *job, const QByteArray &text, bool *restart)
{
    const char *const start = text.constData();
    const int size = text.size();
    if (!TextFileCache::isAscii(start, size))
        return false;
    // One line at a time in one string, which keeps its room from line to line.
    QString line;
    bool inFiles = false;
    TextFileCache::forEachAsciiLine(start, size, [&](const char *text, int length) {
        // An empty line (every appended one has one before it) says nothing.
        if (length > 0) {
            line = QLatin1String(text, length);
            headerLine(job, line, restart, &inFiles);
        }
    });
    return true;
}

QList<UploadFile> CfgReader::readPathsFromCfg(PeskProject *job, bool inspectOnly, bool headerOnly)
{
    QList<UploadFile> result;
    if (!job || !settings)
        return result;
    if (settings->writesToLog(3))
        log(QStringLiteral("read cfg: ") + job->name, 3);
    // The job keeps its own .cfg path: made once per job, not per read.
    const QString cfgPath = job->peskSettings == settings ? job->cfgFilePath()
                                                          : userFilePath(settings, job->name + QStringLiteral(".cfg"));

    if (job->isLiveUploadJob)
        mergeLiveFiles(job, cfgPath);

    // The header alone is read from the text where it lies, when that is ASCII.
    const bool headerText = headerOnly && !job->isLiveUploadJob;
    QStringList lines;
    QByteArray text;
    const TextRead read = readTextLines(settings, cfgPath, headerText ? nullptr : &lines, headerText ? &text : nullptr);
    if (read != TextRead::Read) {
        // A refused file counts as unreadable: its refusal is logged once by the read.
        if (read == TextRead::Missing)
            log(cfgPath.isEmpty() ? QString(QLatin1String("could not open file: ") % job->name
                                            % QLatin1String(".cfg (name leaves the user folder)"))
                                  : QString(QLatin1String("could not open file: ") % cfgPath),
                0);
        job->isLocal = false;
        return result;
    }
    job->isLocal = true;

    // The live job's file holds nothing but entries, without a "[files]" header.
    bool inFiles = job->isLiveUploadJob;
    bool restart = false;
    UploadFile entry;
    QSet<QString> folders;

    if (headerText && !asciiHeaderLines(job, text, &restart))
        lines = TextFileCache::splitLines(text);
    for (const QString &line : qAsConst(lines)) {
        if (!inFiles || headerOnly) {
            headerLine(job, line, &restart, &inFiles);
            continue;
        }
        readHeaderLine(job, line, &restart);
        if (entryLine(line, &entry, &inFiles)) {
            if (!PathGuard::hasStrictChildPath(settings->userFolder(), entry.fileName)) {
                // The upload side would read <user folder>/<path>, the deleter remove it.
                log(job->name + QStringLiteral(": cfg entry refused, its path leaves the user folder: ")
                        + entry.fileName, 0);
            } else {
                result.append(entry);
                if (!inspectOnly) {
                    job->uploadBytesTotal += entry.fileSize;
                    qCDebug(DebugOutput::category).noquote() << "appended" << entry.fileName << " : " << entry.fileSize;
                    qCDebug(DebugOutput::category).noquote() << job->name << " jobObject->uploadBytesTotal: " << job->uploadBytesTotal;
                    const int slash = entry.fileName.lastIndexOf(QLatin1Char('/'));
                    if (slash >= 0)
                        folders.insert(entry.fileName.left(slash));
                }
            }
            // An entry without its own local file must not send the previous one's.
            // The remote name carries over.
            entry.localPath.clear();
        }
    }

    job->cfgRead = true;
    if (!job->dirsCreated && !inspectOnly && !job->isUploaded && !job->waitingForCheckFiles) {
        log(job->name + QStringLiteral(" createDirs signal"), 0);
        job->createDirsRequested = true;
        emit createDirsOnServerSignal(folders, job);
    }
    if (job->waitingForCheckFiles)
        log(job->name + QStringLiteral(" waitingForCheckFiles!"), 0);
    // Once per run: every restart appends lines and asks the server again, and the line
    // stays in the file until the download has finished.
    if (restart && !job->isDownloading && !job->cfgRestartTaken) {
        job->cfgRestartTaken = true;
        job->restartDownloadSlot(true, true);
    }
    return result;
}

void CfgReader::mergeLiveFiles(PeskProject *job, const QString &cfgPath)
{
    const QString listPath = linkjson::fileInFolder(settings->localProjectsFolder, liveFilesName);
    QStringList list;
    const TextRead read = readTextLines(settings, listPath, &list);
    if (read != TextRead::Read) {
        if (read == TextRead::Missing)
            log(QStringLiteral("error opening cfg file 50"), 1);
        return;
    }
    qDebug("liveUpdateStream opened");

    // The new file replaces the old one only once it is written whole, so a failed
    // write leaves both the old .cfg and the list for the next read.
    QSaveFile cfg(cfgPath);
    if (cfgPath.isEmpty() || !cfg.open(QIODevice::WriteOnly)) {
        log(job->name + QStringLiteral(": live files not merged, cfg not writable"), 1);
        return;
    }
    qDebug().noquote() << job->name << ": configstream opened";

    QString text;
    int entry = 0;
    for (const QString &line : qAsConst(list)) {
        if (!line.contains(QLatin1Char('|'))) {
            qDebug("file empty");
            continue;
        }
        const QStringList parts = line.split(QLatin1Char('|'));
        QString live = parts.at(0);
        const QString remote = parts.at(1).mid(1);
        qDebug().noquote() << "LIVE file: " << live;
        qDebug().noquote() << "REMOTE path: " << parts.at(1);
        const qint64 size = QFileInfo(live).size();
        qDebug() << "LIVE size: " << size;
        live.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const int slash = live.lastIndexOf(QLatin1Char('/'));
        const QString fileName = slash >= 0 ? live.mid(slash) : live;
        const QString number = QString::number(entry);
        text += QStringLiteral("path") + number + QLatin1Char('=') + remote + fileName + QLatin1Char('\n');
        text += QStringLiteral("pathlocal") + number + QLatin1Char('=') + live + QLatin1Char('\n');
        text += QStringLiteral("pathsize") + number + QLatin1Char('=') + QString::number(size) + QLatin1Char('\n');
        ++entry;
    }
    const QByteArray bytes = text.toUtf8();
    const bool committed = cfg.write(bytes) == bytes.size() && cfg.commit();
    TextFileCache::forget(cfgPath);
    if (!committed) {
        log(job->name + QStringLiteral(": live files not merged, cfg not written"), 1);
        return;
    }
    const bool removed = QFile::remove(listPath);
    TextFileCache::forget(listPath);
    qDebug().noquote() << "removed liveupdate files: " << (removed ? "true" : "false");
}

int CfgReader::getServerNumberUpload(QString name)
{
    if (!settings)
        return 1;
    qCDebug(DebugOutput::category).noquote() << "peskSettings->uploadAllToDc2: " << (settings->uploadAllToDc2 ? "true" : "false");
    if (settings->uploadAllToDc2) {
        log(QStringLiteral("19 upload to dc2"), 0);
        return 2;
    }
    QStringList lines;
    if (readTextLines(settings, userFilePath(settings, name + QStringLiteral(".cfg")), &lines) != TextRead::Read)
        return 1;

    auto listed = [](const QString &value, const QStringList &entries) {
        const QString lower = value.toLower();
        for (const QString &entry : entries) {
            if (lower.contains(entry.toLower()))
                return true;
        }
        return false;
    };
    bool renderer = false;
    bool program = false;
    // Asked twice per job of a scan, over all its entries: the keys compared in place.
    for (const QString &line : qAsConst(lines)) {
        if (beginsWithAscii(line, QLatin1String("renderer=")) && listed(afterEquals(line), settings->uploadToDc2Renderers))
            renderer = true;
        if (beginsWithAscii(line, QLatin1String("program=")) && listed(afterEquals(line), settings->uploadToDc2Programs))
            program = true;
    }
    return program && renderer ? 2 : 1;
}
