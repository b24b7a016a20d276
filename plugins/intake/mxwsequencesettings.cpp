/*
 * Collects quality, frame range, output name and download folder for a numbered series and writes
 * one job with a copy of each frame found. initializePage searches the frames, prefills the inputs
 * and sets firstFrame and lastFrame, the limits for the range checks. Inputs are read back as text
 * through the wizard fields. validatePage checks them all before createProject copies textures and
 * frames and writes the description last. projectName and frameList are shared between these
 * steps, so the page must be initialized before it is validated.
 */
#include "mxwsequencesettings.h"

#include "importerror.h"
#include "jobfolderwriter.h"
#include "maxwellsequence.h"
#include "pesksettings.h"
#include "sequencequality.h"
#include "typednumber.h"
#include "ui_mxwsequencesettings.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// A plain integer (as the job takes it), or 0 with ok false.
int integer(const QString &text, bool *ok = nullptr)
{
    int value = 0;
    const bool parsed = TypedNumber::integer(text, &value);
    // Callers that can live with 0 for unreadable text leave ok out.
    if (ok)
        *ok = parsed;
    return value;
}

} // namespace

MxwSequenceSettings::MxwSequenceSettings(PeskSettings *settings, QWidget *parent)
    : QWizardPage(parent)
    , ui(new Ui::MxwSequenceSettings)
    , settings(settings)
{
    ui->setupUi(this);
    setTitle(QStringLiteral("Please enter values for Sampling Level and Renderpoints to use."));
    SequenceQuality::prepareStopRuleLabel(ui->labelInfo);
    // The stop rule depends on both numbers, so an edit of either one refreshes the label.
    connect(ui->lineEditRenderpoints, &QLineEdit::textChanged, this, &MxwSequenceSettings::updateInfo);
    connect(ui->lineEditSampling, &QLineEdit::textChanged, this, &MxwSequenceSettings::updateInfo);
    // The only text input here without a star: an empty download path is allowed.
    registerField(QStringLiteral("seq_downloadPath"), ui->lineEditDownloadPath);
    registerField(QStringLiteral("seq_filename*"), ui->lineEditFilename);
    registerField(QStringLiteral("seq_frameEnd*"), ui->lineEditFrameEnd);
    // The key is spelled "seq_frameSart" wherever it is read, so a change here must be made in
    // each of those places too.
    registerField(QStringLiteral("seq_frameSart*"), ui->lineEditFrameStart);
    registerField(QStringLiteral("seq_maxRenderPoints*"), ui->lineEditRenderpoints);
    registerField(QStringLiteral("seq_sampling*"), ui->lineEditSampling);
    registerField(QStringLiteral("seq_gpu"), ui->chkSequenceGPU);
}

MxwSequenceSettings::~MxwSequenceSettings()
{
    delete ui;
}

int MxwSequenceSettings::nextId() const
{
    return -1;
}

QString MxwSequenceSettings::text(const char *fieldName) const
{
    // Names are looked up at run time: an unknown one gives an empty text, not a compile error.
    return field(QLatin1String(fieldName)).toString();
}

QString MxwSequenceSettings::filterMaxwellSequenceName(const QString &name) const
{
    // The digit count is the one the file page stored in the record, so both pages split names
    // alike.
    return MaxwellSequence::filterMaxwellSequenceName(name, projectInfo->sequenceDigits);
}

QString MxwSequenceSettings::getProjectName()
{
    // Worked out from the current scene path on each call, so projectName follows when the user
    // goes back and picks another scene.
    projectName = JobFolderWriter::cleanJobName(filterMaxwellSequenceName(text("mxwPath")));
    return projectName;
}

QStringList MxwSequenceSettings::findMaxwellSequenceFiles(bool clear)
{
    // Without clearing, a second search would append the same frames again.
    if (clear)
        frameList.clear();
    frameList << MaxwellSequence::findMaxwellSequenceFiles(text("mxwPath"), projectInfo->sequenceDigits,
                                                           MaxwellSequence::NonNumberEndsSearch);
    return frameList;
}

int MxwSequenceSettings::frameOf(const QString &path) const
{
    // Passes the bare file name, so digits in folder names play no part.
    return MaxwellSequence::startFrame(QFileInfo(path).fileName(), projectInfo->sequenceDigits);
}

bool MxwSequenceSettings::validateFilename(const QString &name)
{
    // Accepts ".exr" in addition to the shared image extensions.
    return JobFolderWriter::isValidOutputName(name, JobFolderWriter::imageExtensions() << QStringLiteral(".exr"));
}

void MxwSequenceSettings::initializePage()
{
    // The name and the frame list come first, because the prefill below uses both.
    getProjectName();
    findMaxwellSequenceFiles(true);
    // With no frames found the limits stay at -1, and validateFrameEnd then refuses every end,
    // since an end of at least 0 is above -1.
    firstFrame = -1;
    lastFrame = -1;
    if (!frameList.isEmpty()) {
        // The first and last entries serve as the range limits, so the list has to be in frame
        // order.
        firstFrame = frameOf(frameList.first());
        lastFrame = frameOf(frameList.last());
        ui->lineEditFrameStart->setText(QString::number(firstFrame));
        ui->lineEditFrameEnd->setText(QString::number(lastFrame));
        ui->lineEditFilename->setText(projectName + QStringLiteral(".jpg"));
        if (projectInfo->gpu)
            ui->chkSequenceGPU->setChecked(true);
    }
    const QString folder = JobFolderWriter::downloadFolder(projectInfo->rgbFile);
    // Without a folder from the scene, the text already in the input stays.
    if (!folder.isEmpty())
        ui->lineEditDownloadPath->setText(folder);
    const QString outputFile = QFileInfo(projectInfo->rgbFile).fileName();
    // Runs after the default "<prefix>.jpg" was set, so a usable output name from the scene wins
    // over it.
    if (validateFilename(outputFile))
        ui->lineEditFilename->setText(outputFile);
}

bool MxwSequenceSettings::validateSamplingLevel() const
{
    // 50 is the upper limit that the message in validatePage also quotes.
    return SequenceQuality::isSamplingLevel(text("seq_sampling"), 50);
}

bool MxwSequenceSettings::validateRenderpoints() const
{
    return SequenceQuality::isRenderPoints(text("seq_maxRenderPoints"));
}

bool MxwSequenceSettings::validateFrameStart() const
{
    bool ok = false;
    const int start = integer(text("seq_frameSart"), &ok);
    // With frames 5 to 20 found, a start of 5 passes and 4 fails. An unreadable end counts as 0
    // here, so a start of 0 can still pass; validateFrameEnd then rejects that end.
    return ok && start >= 0 && start <= integer(text("seq_frameEnd")) && start >= firstFrame;
}

bool MxwSequenceSettings::validateFrameEnd() const
{
    bool ok = false;
    const int end = integer(text("seq_frameEnd"), &ok);
    // The mirror of the start check: with frames 5 to 20 found, an end of 20 passes and 21 fails,
    // as does an end below the start.
    return ok && end >= 0 && integer(text("seq_frameSart")) <= end && end <= lastFrame;
}

void MxwSequenceSettings::updateInfo()
{
    // Hidden while either value is invalid, so the label never states a rule for numbers that are
    // no longer entered.
    if (!validateRenderpoints() || !validateSamplingLevel()) {
        ui->labelInfo->hide();
        return;
    }
    ui->labelInfo->setText(SequenceQuality::stopRuleText(text("seq_sampling"), text("seq_maxRenderPoints")));
    ui->labelInfo->show();
}

void MxwSequenceSettings::on_pushButton_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Open Directory"), QString(),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled chooser keeps the folder already entered.
    if (!folder.isEmpty())
        ui->lineEditDownloadPath->setText(folder);
}

QString MxwSequenceSettings::downloadPath() const
{
    // Blanks name no folder.
    return text("seq_downloadPath").trimmed();
}

bool MxwSequenceSettings::validatePage()
{
    // An empty path passes, because createProject then falls back to the folder of the scene's own
    // output file.
    if (!downloadPath().isEmpty() && !QFileInfo::exists(downloadPath())) {
        showImportError(this, tr("Download path does not exist."));
        return false;
    }
    if (!validateSamplingLevel()) {
        showImportError(this, tr("'Sampling Level per frame' must be a number between 3 and 50."));
        return false;
    }
    if (!validateRenderpoints()) {
        showImportError(this, tr("'Max Renderpoints' must be a number above 0."));
        return false;
    }
    if (!validateFrameStart()) {
        showImportError(this, tr("'Frame Range Start' must be a number between 0 and %1").arg(lastFrame));
        return false;
    }
    // Comes after the start check, because its message quotes the start as the lower limit and
    // that must be a valid number by then.
    if (!validateFrameEnd()) {
        showImportError(this, tr("'Frame Range End' must be a number between %1 and %2")
                                  .arg(text("seq_frameSart"), QString::number(lastFrame)));
        return false;
    }
    if (!validateFilename(text("seq_filename"))) {
        showImportError(this, tr("Please enter a valid filename."));
        return false;
    }
    if (JobFolderWriter::isHiddenName(getProjectName())) {
        showImportError(this, JobFolderWriter::hiddenNameMessage());
        return false;
    }
    // A second import of the same prefix would replace the description of a job that
    // may be running.
    const QString jobFile = JobFolderWriter(settings->userFolder()).jobPath(getProjectName() + QStringLiteral(".mxp"));
    // The file page tested the name of the single scene; a sequence job is named after the prefix,
    // so it needs its own test. An empty job path skips it.
    if (!jobFile.isEmpty() && QFileInfo::exists(jobFile)) {
        showImportError(this, tr("Job with same filename already exists"));
        return false;
    }
    // Checks the same source and target pairs that createProject copies later, so both must keep
    // using frameCopies.
    if (refuseHeldCopies(this, JobFolderWriter(settings->userFolder()), frameCopies()))
        return false;
    // createProject runs before concludeImport, which receives its result.
    return concludeImport(this, settings, createProject());
}

QList<QPair<QString, QString>> MxwSequenceSettings::frameCopies()
{
    getProjectName();
    QList<QPair<QString, QString>> copies;
    // Keeps the digits and the four characters of ".mxs": for "shot0012.mxs" with 4 digits
    // right(8) is "0012.mxs", and the prefix "shot" gives "shot0012.mxs". Frames outside the
    // chosen range are included too.
    for (const QString &frame : qAsConst(frameList))
        copies.append({frame, projectName + QFileInfo(frame).fileName().right(projectInfo->sequenceDigits + 4)});
    return copies;
}

bool MxwSequenceSettings::createProject()
{
    const QString scene = text("mxwPath");
    const QFileInfo sceneInfo(scene);
    // Tested again, since the file can have gone after the first page accepted it.
    if (!sceneInfo.isFile())
        return false;
    getProjectName();
    // "0001.mxs" leaves no prefix: a description named ".mxp.cfg" is hidden, and the
    // server connection would never see the job.
    if (projectName.isEmpty())
        return false;
    const QString jobName = projectName + QStringLiteral(".mxp");
    const int digits = projectInfo->sequenceDigits;

    JobFolderWriter writer(settings->userFolder());
    // Textures are added only once their folder is ready, and a failure here keeps the frame loop
    // from starting.
    bool copied = writer.prepareTexFolder() && writer.addSceneTextures(projectInfo->textures, sceneInfo.absolutePath());
    // Each frame copy takes the project name as prefix and keeps its digits and
    // extension; like the scene copy of a single job it belongs to this job.
    const QList<QPair<QString, QString>> copies = frameCopies();
    // The loop ends at the first failed copy, so errorString() below still describes that copy.
    for (int i = 0; copied && i < copies.size(); ++i)
        copied = writer.addJobCopy(copies.at(i).first, copies.at(i).second);
    if (!copied) {
        qDebug().noquote() << "createProject:" << writer.errorString();
        return false;
    }

    JobFolderWriter::Region region;
    region.user = settings->username;
    region.program = QStringLiteral("MXW");
    region.version = projectInfo->version;
    region.renderer = field(QStringLiteral("seq_gpu")).toBool() ? QStringLiteral("maxwellGPU") : QStringLiteral("undef");
    // Start 5 and end 20 give "5 20 1"; validatePage has already checked both texts.
    region.frames = text("seq_frameSart") + QLatin1Char(' ') + text("seq_frameEnd") + QStringLiteral(" 1");
    region.output = text("seq_filename");
    // A typed folder takes precedence over the one taken from the scene.
    region.downloadPath = downloadPath().isEmpty() ? JobFolderWriter::downloadFolder(projectInfo->rgbFile) : downloadPath();
    // The padding is the digit count, so 4 digits write "maxwellSequencePadding=4". The two
    // quality values go in exactly as typed.
    region.afterDownloadPath << QStringLiteral("maxwellSequence=1")
                             << QStringLiteral("maxwellSequencePadding=") + QString::number(digits)
                             << QStringLiteral("mxw_sl=") + text("seq_sampling")
                             << QStringLiteral("maxrp=") + text("seq_maxRenderPoints");
    // Written after all copies succeeded, so the description does not appear before its frames are
    // in place.
    if (!writer.writeJob(jobName, JobFolderWriter::timeStamp(), JobFolderWriter::regionLines(region),
                         JobFolderWriter::BlankBeforeChecksum)) {
        qDebug().noquote() << "createProject:" << writer.errorString();
        return false;
    }
    return true;
}
