/*
 * Takes a scene path and lets the wizard go on only when an external probe has read the scene and
 * its report passes the checks. validatePage does the quick path and job-name tests first, then
 * validateMaxwellFiles, which calls getMaxwellInfos for each probe run and works on the shared
 * projectInfo record. In sequence mode the digit count and the neighbouring frames are checked
 * last, and the answer kept in importAsSingleFrame steers nextId. projectInfo must be set before
 * the page is validated.
 */
#include "mxwselectfile.h"

#include "base/platform.h"
#include "importerror.h"
#include "jobfolderwriter.h"
#include "maxwellprobereply.h"
#include "maxwellscenecheck.h"
#include "maxwellsequence.h"
#include "pesksettings.h"
#include "toolprogress.h"
#include "ui_mxwselectfile.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#ifndef PESK_TOOL_ACCESS_WORD
#error "PESK_TOOL_ACCESS_WORD: the word the scene probe checks, a build setting"
#endif

namespace {

// Kept out of every log and debug line: the probe takes it as its first argument.
QString accessWord()
{
    return QStringLiteral(PESK_TOOL_ACCESS_WORD);
}

} // namespace

MxwSelectFile::MxwSelectFile(PeskSettings *settings, bool sequenceMode, QWidget *parent)
    : QWizardPage(parent)
    , ui(new Ui::MxwSelectFile)
    , settings(settings)
    , sequenceMode(sequenceMode)
{
    // The placeholder image lives in the plug-in's static library.
    Q_INIT_RESOURCE(intake);
    ui->setupUi(this);
    // The star makes the field mandatory: Next stays disabled until the path differs from its
    // initial value. The star is not part of the name used with field().
    registerField(QStringLiteral("mxwPath*"), ui->mxwPath);
    setTitle(QStringLiteral("Select the project file"));
    for (QWidget *widget : {static_cast<QWidget *>(ui->label_info1), static_cast<QWidget *>(ui->label_info2),
                            static_cast<QWidget *>(ui->label_digits), static_cast<QWidget *>(ui->spinBoxDigits)})
        widget->setVisible(sequenceMode);
    // Only sequence mode shows the labels and digit box, so only there do edits need to reach
    // fileSelected and refreshDigits.
    if (sequenceMode) {
        ui->label_info1->setText(tr("Select first file of the sequence."));
        ui->label_info2->setText(QString());
        connect(ui->mxwPath, &QLineEdit::textChanged, this, &MxwSelectFile::fileSelected);
        connect(ui->spinBoxDigits, qOverload<int>(&QSpinBox::valueChanged), this, &MxwSelectFile::refreshDigits);
    }
}

MxwSelectFile::~MxwSelectFile()
{
    delete ui;
}

int MxwSelectFile::nextId() const
{
    // QWizard may ask for this more than once, so it only reads the flag that validatePage sets.
    return sequenceMode && !importAsSingleFrame ? 3 : 4;
}

void MxwSelectFile::on_pushButton_clicked()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open Maxwell Project"), QString(), tr("Maxwell Scene File (*.mxs)"));
    // A cancelled chooser keeps the digit count the user has set.
    if (path.isEmpty())
        return;
    ui->mxwPath->setText(path);
    int digits = 0;
    // Counts digits backwards from the character before the four of ".mxs". "/a/shot0012.mxs" has
    // 15 characters, so the count starts at index 10 and stops at the "t" with 4.
    for (int i = path.size() - 5; i >= 0 && path.at(i) >= QLatin1Char('0') && path.at(i) <= QLatin1Char('9'); --i)
        ++digits;
    // In sequence mode a changed value reaches digitCount through refreshDigits; in single-scene
    // mode nothing is connected and digitCount keeps its start value.
    ui->spinBoxDigits->setValue(digits);
}

void MxwSelectFile::fileSelected()
{
    const QString text = ui->mxwPath->text();
    // Without a slash lastIndexOf gives -1, so mid(0) takes the whole text.
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        return;
    // The 4 stands for ".mxs": "shot0012.mxs" with 4 digits leaves 12 - 4 - 4 = 4 characters and
    // shows "shot*". A name shorter than that, as while typing, is held at 0.
    const int patternLength = qMax(0, name.size() - ui->spinBoxDigits->value() - 4);
    ui->label_info2->setText(QStringLiteral("\n") + tr("Selected File: ") + name + QStringLiteral("\n\n")
                             + tr("Sequence Pattern: ") + name.left(patternLength) + QStringLiteral("*"));
}

void MxwSelectFile::refreshDigits()
{
    digitCount = ui->spinBoxDigits->value();
    fileSelected();
}

bool MxwSelectFile::validatePage()
{
    // Forgets a Yes given on an earlier try, which would otherwise send a real sequence to the
    // camera page.
    importAsSingleFrame = false;
    const QString path = field(QStringLiteral("mxwPath")).toString();
    if (!QFileInfo(path).isFile()) {
        showImportError(this, tr("File not found"));
        return false;
    }
    if (JobFolderWriter::isHiddenName(JobFolderWriter::jobName(path, QStringLiteral(".mxp")))) {
        showImportError(this, JobFolderWriter::hiddenNameMessage());
        return false;
    }
    // The job file that the camera page writes for this scene.
    const QString jobFile = JobFolderWriter(settings->userFolder()).jobPath(JobFolderWriter::jobName(path, QStringLiteral(".mxp")));
    // An empty job path skips this test.
    if (!jobFile.isEmpty() && QFileInfo::exists(jobFile)) {
        showImportError(this, tr("Job with same filename already exists"));
        return false;
    }
    // The probe run is the slow step, so it comes after the tests that need only the path.
    if (!validateMaxwellFiles(path))
        return false;
    if (sequenceMode) {
        // This comes before the frame search, which relies on the same digit count.
        if (!validateSequenceDigits(path)) {
            showImportError(this, tr("Wrong number of sequence digits"));
            return false;
        }
        if (isSingeframe()) {
            const auto answer = QMessageBox::question(
                this, QStringLiteral("Error"),
                tr("No Maxwell sequence files were found.\n\n Import selected file as Maxwell single frame project?"),
                QMessageBox::Yes | QMessageBox::No);
            // Closing the question without an answer also counts as No.
            if (answer != QMessageBox::Yes)
                return false;
            importAsSingleFrame = true;
        }
    }
    // Set after the probe run, because that run starts by clearing this record. The sequence page
    // splits file names by this number.
    projectInfo->sequenceDigits = digitCount;
    return true;
}

QString MxwSelectFile::probePath() const
{
    return settings->pluginDir + QLatin1Char('/') + Platform::maxwellProbeRelativePath();
}

MaxwellProjectInfo *MxwSelectFile::getMaxwellInfos(const QString &path)
{
    const QString probe = probePath();
    // The auto-updater may have put the probe there without its execute bit.
    QFile::setPermissions(probe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Cleared before any early return, so a failed run cannot leave the data of the scene checked
    // before; validateMaxwellFiles recognises failure by the empty lists.
    projectInfo->clear();
    if (!QFileInfo::exists(probe)) {
        showImportError(this, tr("mxsprobe application not found!"));
        return projectInfo;
    }

    ProcessRunner runner(probeTimeLimitMs);
    const ProcessRunner::Result result =
        runWithProgress(runner, window(), tr("Checking %1 ...").arg(QFileInfo(path).fileName()), tr("Cancel"),
                        QStringLiteral("probeProgress"), probe, {accessWord(), QStringLiteral("-mxs"), path});
    // No message is added here for these two outcomes; the empty record alone makes the caller
    // stop.
    if (result.outcome == ProcessRunner::NotStarted || result.outcome == ProcessRunner::Cancelled)
        return projectInfo;
    if (!result.finished()) {
        // Half a reply would pass as a scene with fewer textures.
        const QString reason = ProcessRunner::killReason(result.outcome, probe);
        // Logs the outcome only, since the argument list contains the access word.
        qDebug().noquote() << "scene probe failed:" << result.outcome;
        showImportError(this, tr("Could not validate Maxwell project!")
                                  + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason));
        return projectInfo;
    }
    if (!MaxwellProbeReply::read(MaxwellProbeReply::text(result.standardError, result.standardOutput), projectInfo))
        showImportError(this, tr("Could not validate Maxwell project!"));
    return projectInfo;
}

bool MxwSelectFile::validateMaxwellFiles(const QString &path)
{
    // Retry and Ignore check the scene again from the probe run on.
    for (;;) {
        // Tested again in each round, because the file can disappear while the texture question is
        // open.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return false;
        getMaxwellInfos(path);
        // Both lists must be empty to count as a failed probe; a scene with cameras but no
        // textures goes on.
        if (projectInfo->textures.isEmpty() && projectInfo->cameras.isEmpty())
            return false;
        const QString errors = MaxwellSceneCheck::errorText(*projectInfo);
        // Errors in the scene end the check at once, before the textures are looked at and without
        // an offer to retry.
        if (!errors.isEmpty()) {
            showImportError(this, MaxwellSceneCheck::errorHeading() + errors);
            return false;
        }

        const QString folder = QFileInfo(path).absolutePath();
        const MaxwellSceneCheck::TextureCheck textures = MaxwellSceneCheck::checkTextures(projectInfo->textures, folder);
        if (textures.missing.isEmpty()) {
            // The list now holds the resolved textures, and the later pages hand exactly these to
            // addSceneTextures.
            projectInfo->textures = textures.found;
            return true;
        }
        const int answer = askAboutMissingTextures(MaxwellSceneCheck::missingTexturesText(textures.missing, folder));
        // After Ignore the loop probes again and should find the placeholders. If one could not be
        // made, its texture is still missing and the question returns. Any answer other than
        // Ignore or Retry gives up.
        if (answer == QMessageBox::Ignore)
            copyMxwDummyTextures(textures.missing, folder);
        else if (answer != QMessageBox::Retry)
            return false;
    }
}

bool MxwSelectFile::copyMxwDummyTextures(const QStringList &missing, const QString &folder)
{
    for (const QString &texture : missing) {
        const QString target = MaxwellSceneCheck::placeholderTarget(texture, folder);
        // Existing files are left alone. exists() follows links and is false for a broken one, so
        // links need their own test.
        if (target.isEmpty() || QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // Only the file this copy made gets the read-only mode.
        if (QFile::copy(QStringLiteral(":/res/dummy.png"), target))
            QFile::setPermissions(target, QFileDevice::ReadOwner);
    }
    // True even when a copy failed; the next round of validateMaxwellFiles shows what is still
    // missing.
    return true;
}

bool MxwSelectFile::validateSequenceDigits(const QString &path) const
{
    return MaxwellSequence::validateSequenceDigits(path, digitCount);
}

QString MxwSelectFile::filterMaxwellSequenceName(const QString &name) const
{
    return MaxwellSequence::filterMaxwellSequenceName(name, digitCount);
}

QStringList MxwSelectFile::findMaxwellSequenceFiles() const
{
    // The sequence page searches with NonNumberEndsSearch instead, so its list can differ from
    // this one.
    return MaxwellSequence::findMaxwellSequenceFiles(field(QStringLiteral("mxwPath")).toString(), digitCount,
                                                     MaxwellSequence::SkipNonNumber);
}

bool MxwSelectFile::isSingeframe() const
{
    // The selected file alone does not make a sequence; at least two frames are needed.
    return findMaxwellSequenceFiles().size() < 2;
}
