/*
 * Checks the values typed on the last page of the sequence import and turns the queue's scenes
 * into one job. Typing refreshes the info label; Finish runs validatePage, which stops at the
 * first bad value and otherwise calls createProject. That finds the console, packs scene after
 * scene while a JobFolderWriter lists each packed file, and writes the job last, because the
 * description needs the complete list. Typed values are read through the wizard's fields, so the
 * names registered in the constructor and those passed to text() must agree.
 */
#include "indigosequencesettings.h"

#include "importerror.h"
#include "indigoconsole.h"
#include "indigoselectsettings.h"
#include "jobfolderwriter.h"
#include "pesksettings.h"
#include "sequencequality.h"
#include "ui_indigosequencesettings.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

IndigoSequenceSettings::IndigoSequenceSettings(PeskSettings *settings, QWidget *parent)
    : QWizardPage(parent)
    , ui(new Ui::IndigoSequenceSettings)
    , settings(settings)
{
    ui->setupUi(this);
    setTitle(QStringLiteral("Please enter values for Sampling Level and Renderpoints to use."));
    SequenceQuality::prepareStopRuleLabel(ui->labelInfo);
    connect(ui->lineEditRenderpoints, &QLineEdit::textChanged, this, &IndigoSequenceSettings::updateInfo);
    connect(ui->lineEditSampling, &QLineEdit::textChanged, this, &IndigoSequenceSettings::updateInfo);
    registerField(QStringLiteral("seq_indigo_downloadPath"), ui->lineEditDownloadPath);
    // The * makes a field mandatory, so Finish stays disabled while it still has its initial
    // value; it is not part of the name used to read the field. The download path goes without it
    // because it may stay empty.
    registerField(QStringLiteral("seq_indigo_filename*"), ui->lineEditFilename);
    registerField(QStringLiteral("seq_indigo_maxRenderPoints*"), ui->lineEditRenderpoints);
    registerField(QStringLiteral("seq_indigo_sampling*"), ui->lineEditSampling);
}

IndigoSequenceSettings::~IndigoSequenceSettings()
{
    delete ui;
}

int IndigoSequenceSettings::nextId() const
{
    // QWizard takes -1 as "no page follows", which makes this the page with the Finish button.
    return -1;
}

QString IndigoSequenceSettings::text(const char *fieldName) const
{
    return field(QLatin1String(fieldName)).toString();
}

void IndigoSequenceSettings::initializePage()
{
    // For a queue /s/anim.igq the proposed name is anim.igq.igi. It passes validateFilename: the
    // stem anim.igq has only allowed characters and the last four are .igi. A queue name with a
    // character such as # gives a proposal the user has to correct.
    queueFileName = QFileInfo(text("indigoPath")).fileName();
    ui->lineEditFilename->setText(queueFileName + QStringLiteral(".igi"));
}

bool IndigoSequenceSettings::validateSamplingLevel() const
{
    // 3 to 1000, whatever the label says.
    return SequenceQuality::isSamplingLevel(text("seq_indigo_sampling"), 1000);
}

bool IndigoSequenceSettings::validateRenderpoints() const
{
    return SequenceQuality::isRenderPoints(text("seq_indigo_maxRenderPoints"));
}

bool IndigoSequenceSettings::validateFilename(const QString &name)
{
    return JobFolderWriter::isValidOutputName(name, JobFolderWriter::imageExtensions() << QStringLiteral(".igi"));
}

void IndigoSequenceSettings::updateInfo()
{
    // The label is hidden while either value is unusable, so stopRuleText only gets values that
    // passed both checks.
    if (!validateRenderpoints() || !validateSamplingLevel()) {
        ui->labelInfo->hide();
        return;
    }
    ui->labelInfo->setText(SequenceQuality::stopRuleText(text("seq_indigo_sampling"), text("seq_indigo_maxRenderPoints")));
    ui->labelInfo->show();
}

// setupUi connects this slot through its name, so renaming the slot or the button cuts the link
// without a compile error.
void IndigoSequenceSettings::on_pushButton_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Open Directory"), QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        ui->lineEditDownloadPath->setText(folder);
}

bool IndigoSequenceSettings::validatePage()
{
    const QString download = text("seq_indigo_downloadPath").trimmed();
    // exists() is also true for a file. typedDownloadFolder later cuts such a path to its folder:
    // /out/anim.png is stored as /out.
    if (!download.isEmpty() && !QFileInfo::exists(download)) {
        showImportError(this, tr("Download path does not exist."));
        return false;
    }
    if (!validateSamplingLevel()) {
        showImportError(this, tr("'Sampling Level per frame' must be a number between 3 and 1000."));
        return false;
    }
    if (!validateRenderpoints()) {
        showImportError(this, tr("'Max Renderpoints' must be a number above 0."));
        return false;
    }
    if (!validateFilename(text("seq_indigo_filename"))) {
        showImportError(this, tr("Please enter a valid filename."));
        return false;
    }
    return concludeImport(this, settings, createProject());
}

bool IndigoSequenceSettings::createProject()
{
    // The job is named after the queue: anim.igq gives the job anim.igq and the packed
    // scenes tex/anim0000.pigs …
    const QString job = JobFolderWriter::jobName(text("indigoPath"), QStringLiteral(".igq"));
    // Takes the four characters of .igq off again. A queue file named just .igq leaves an empty
    // base, and the import ends before anything is packed.
    const QString base = job.chopped(4);
    const QString userFolder = settings->userFolder();
    if (base.isEmpty() || userFolder.isEmpty())
        return false;
    const QString console = IndigoSelectSettings::findConsole(this, settings);
    if (console.isEmpty())
        return false;

    JobFolderWriter writer(userFolder);
    const QStringList scenes = *indigoSceneFiles;
    // An empty queue starts with false, which skips the loop and writes no job; the frame range
    // below therefore has at least one frame.
    bool packed = !scenes.isEmpty();
    for (int frame = 0; packed && frame < scenes.size(); ++frame) {
        QString scene = scenes.at(frame);
        if (scene.endsWith(QLatin1String(".pigs"))) {
            scene = IndigoSelectSettings::unpackScene(this, settings, console, scene, consoleTimeLimitMs);
            if (scene.isEmpty()) {
                packed = false;
                break;
            }
        }
        const QString name = base + IndigoConsole::frameNumber(frame) + QStringLiteral(".pigs");
        QFile sceneFile(scene);
        // addExistingFile reads the size of the file in tex, so it must come after the packing has
        // put it there. It gets the name without tex/, which the writer adds itself.
        packed = IndigoSelectSettings::validateIndigoFiles(settings, sceneFile, QStringLiteral("tex/") + name, console,
                                                           window())
                 && writer.addExistingFile(name);
    }
    // Done after success and failure alike, but not inside the loop before packing: an unpacked
    // scene is read from this folder.
    IndigoConsole::removeTempFolder(userFolder);
    if (!packed)
        return false;

    JobFolderWriter::Region region;
    region.user = settings->username;
    region.program = QStringLiteral("INDIGO");
    // Frames count from 0, so ten scenes give "0 9 1".
    region.frames = QStringLiteral("0 ") + QString::number(scenes.size() - 1) + QStringLiteral(" 1");
    region.output = text("seq_indigo_filename");
    // The farm reads the frame numbers of the packed scenes with four digits.
    region.afterOutput << QStringLiteral("indigoSequence=1") << QStringLiteral("indigoSequencePadding=4");
    region.downloadPath = JobFolderWriter::typedDownloadFolder(text("seq_indigo_downloadPath"));
    region.afterDownloadPath << QStringLiteral("samplinglevel=") + text("seq_indigo_sampling")
                             << QStringLiteral("maxrp=") + text("seq_indigo_maxRenderPoints");
    // The job file's content is a fixed word: the packed scenes carry the job.
    if (!writer.writeJob(job, QByteArrayLiteral("abc"), JobFolderWriter::regionLines(region),
                         JobFolderWriter::BlankBeforeChecksum)) {
        qDebug().noquote() << "createProject:" << writer.errorString();
        return false;
    }
    return true;
}
