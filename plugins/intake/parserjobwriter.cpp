/*
 * Turns the choices of the import pages into a finished job in the user folder. write() leads the
 * run: it prepares tex, copies the found files, copies each scene and has the family's tool
 * rewrite it, then passes the text of regionLines() on for the job file. One JobFolderWriter goes
 * through these steps and collects the job's files, so the job file has to come last. The
 * kFamilies row picked at construction decides the suffix, the copy numbers and the form of the
 * frames line.
 */
#include "parserjobwriter.h"

#include "base/pathguard.h"
#include "jobfolderwriter.h"
#include "pesksettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProgressDialog>
#include <QWidget>

namespace {

// In the order of SceneParserTool::Family.
const ParserJobWriter::Literals kFamilies[] = {
    {SceneParserTool::MentalRay, QStringLiteral(".mi"), QStringLiteral("MI"), QStringLiteral("MR"), QString(), 1,
     ParserJobWriter::FramesPerStatement, QStringLiteral("singleMiFile")},
    {SceneParserTool::Vray, QStringLiteral(".vrscene"), QStringLiteral("VRAY"), QStringLiteral("vray"),
     QStringLiteral("0"), 0, ParserJobWriter::FramesPerRange, QStringLiteral("singleVrayFile")},
    {SceneParserTool::Arnold, QStringLiteral(".ass"), QStringLiteral("ARNOLD"), QStringLiteral("ARNOLD"),
     QStringLiteral("undef"), 1, ParserJobWriter::FramesPerFile, QString()},
    {SceneParserTool::RenderMan, QStringLiteral(".rib"), QStringLiteral("RENDERMAN"),
     QStringLiteral("RendermanStandalone"), QStringLiteral("undef"), 1, ParserJobWriter::FramesPerFile, QString()},
    {SceneParserTool::Octane, QStringLiteral(".ocs"), QStringLiteral("OCTANE"), QStringLiteral("OCTANEGPU"),
     QStringLiteral("undef"), 1, ParserJobWriter::FramesPerFile, QString()},
    {SceneParserTool::KeyShot, QStringLiteral(".ksp"), QStringLiteral("KEYSHOT"), QStringLiteral("Keyshot"),
     QStringLiteral("undef"), 1, ParserJobWriter::FramesPerFile, QString()},
};

// First frame, last frame and a fixed step of 1: framesText(0, 4) gives "0 4 1".
QString framesText(int first, int last)
{
    return QString::number(first) + QLatin1Char(' ') + QString::number(last) + QStringLiteral(" 1");
}

} // namespace

// The enum value is the array index, so a new family needs its row at the same position. The
// reference points into a static table and may be kept, as m_family does.
const ParserJobWriter::Literals &ParserJobWriter::literals(Family family)
{
    return kFamilies[family];
}

// settings and page are held, not owned, and must outlive the writer. page may be null: the
// dialogs then have no parent and text() falls back to a context of its own.
ParserJobWriter::ParserJobWriter(Family family, PeskSettings *settings, QWidget *page, int toolTimeLimitMs)
    : m_family(literals(family))
    , m_settings(settings)
    , m_page(page)
    , m_toolTimeLimitMs(toolTimeLimitMs)
{
}

// The job name keeps its suffix, so "shot.ass" with number 1 gives "shot.ass.0001.ass". Four
// digits are a minimum: 12345 stays whole.
QString ParserJobWriter::sceneCopyName(const QString &jobName, int number, const QString &suffix)
{
    return jobName + QLatin1Char('.') + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')) + suffix;
}

QStringList ParserJobWriter::regionLines(const Literals &family, const Job &job, const QString &user)
{
    JobFolderWriter::Region region;
    region.user = user;
    region.program = family.program;
    region.version = family.version.isEmpty() ? job.version : family.version;
    region.renderer = family.renderer;
    const int files = job.enabledFiles.size();
    bool singleFile = false;
    switch (family.frames) {
    case FramesPerFile:
        // Five scenes give "1 5 1", in step with copies numbered from 0001.
        region.frames = framesText(1, files);
        break;
    case FramesPerStatement:
        // One scene with its statements as frames, or one frame per scene.
        singleFile = job.frameCounts.size() < 2;
        // One count of 40 gives "1 40 1"; three counts with three scenes give "1 3 1". value(0)
        // yields 0 for an empty list instead of reading past its end.
        region.frames = framesText(1, singleFile ? job.frameCounts.value(0) : files);
        break;
    case FramesPerRange:
        // The rows on the page decide, not the enabled files: two rows with one enabled still
        // count as a sequence and give "0 0 1", which fits the copy number 0000.
        singleFile = job.pageRows < 2;
        region.frames = singleFile ? job.rangeFrom + QLatin1Char(' ') + job.rangeTo + QStringLiteral(" 1")
                                   : framesText(0, files - 1);
        break;
    }
    region.output = job.output;
    region.downloadPath = job.downloadPath;
    region.afterDownloadPath << QStringLiteral("localRend=2") << job.afterLocalRend;
    QStringList lines = JobFolderWriter::regionLines(region);
    // The key goes right behind the frames line, which is found by its whole text, so
    // region.frames must still hold what was handed to JobFolderWriter::regionLines().
    if (singleFile)
        lines.insert(lines.indexOf(QStringLiteral("frames=") + region.frames) + 1, family.singleFileKey + QStringLiteral("=1"));
    return lines;
}

QString ParserJobWriter::text(const char *source) const
{
    // The progress texts belong to the page that shows them.
    return QCoreApplication::translate(m_page ? m_page->metaObject()->className() : "ParserJobWriter", source);
}

bool ParserJobWriter::write(const Job &job)
{
    const QString userFolder = m_settings->userFolder();
    if (userFolder.isEmpty()) {
        qDebug() << "createProject: no user folder";
        return false;
    }
    JobFolderWriter writer(userFolder);
    // The chain stops at the first step that fails. Files copied up to then stay in tex, since
    // nothing here removes them.
    if (!writer.prepareTexFolder() || !copyFoundFiles(writer, job) || !copyScenes(writer, job)
        || !writer.writeJob(job.name, JobFolderWriter::timeStamp(), regionLines(m_family, job, m_settings->username),
                            JobFolderWriter::BlankBeforeChecksum)) {
        qDebug().noquote() << "createProject:" << writer.errorString();
        return false;
    }
    return true;
}

bool ParserJobWriter::copyFoundFiles(JobFolderWriter &writer, const Job &job)
{
    QProgressDialog progress(text("Copying textures..."), text("Cancel"), 0, job.foundFiles.size(), m_page);
    progress.setObjectName(QStringLiteral("copyTexturesProgress"));
    progress.setWindowModality(Qt::WindowModal);
    for (int i = 0; i < job.foundFiles.size(); ++i) {
        // For a window-modal dialog setValue() also processes events; that is how a click on
        // Cancel reaches wasCanceled() during this loop.
        progress.setValue(i);
        if (progress.wasCanceled())
            return false;
        // A file that went away (or is no regular file) since the check fails the job.
        if (!writer.addSharedFile(job.foundFiles.at(i)))
            return false;
    }
    progress.setValue(progress.maximum());
    return true;
}

bool ParserJobWriter::copyScenes(JobFolderWriter &writer, const Job &job)
{
    const int files = job.enabledFiles.size();
    QProgressDialog progress(text("Importing..."), text("Cancel"), 0, files - 1, m_page);
    progress.setObjectName(QStringLiteral("importProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // A single scene makes the range 0 to 0, and the loop then sets no value that would bring the
    // dialog up, so it is shown by hand to offer Cancel.
    if (files == 1)
        progress.show();
    SceneParserTool tool(m_family.family, m_settings, m_toolTimeLimitMs);
    // Cancel ends the tool under way, and a tool that was ended fails the job.
    QObject::connect(&progress, &QProgressDialog::canceled, &tool, &SceneParserTool::cancel);
    for (int k = 0; k < files; ++k) {
        // The last value would close the dialog before its tool has run.
        if (k < files - 1)
            progress.setValue(k);
        if (progress.wasCanceled())
            return false;
        // Numbers follow the position in enabledFiles, not the digits in the scene's own name: for
        // V-Ray the first copy is 0000, for the other families 0001.
        const QString name = sceneCopyName(job.name, m_family.firstCopyNumber + k, m_family.suffix);
        // The copy is listed once the tool has rewritten it, with the size it has then.
        JobFolderWriter copier(writer.userFolder());
        if (!copier.addJobCopy(job.enabledFiles.at(k), name, JobFolderWriter::Rewritten)) {
            qDebug().noquote() << "createProject:" << copier.errorString();
            return false;
        }
        if (!tool.change(PathGuard::childPath(writer.texFolder(), name), m_settings->username)) {
            qDebug().noquote() << "createProject: the change run failed on" << name;
            return false;
        }
        // The copy was made through a separate writer, so this call is what makes the job's own
        // writer know the file.
        if (!writer.addExistingFile(name))
            return false;
    }
    return true;
}
