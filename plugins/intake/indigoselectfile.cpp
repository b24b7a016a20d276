#include "indigoselectfile.h"

#include "importerror.h"
#include "jobfolderwriter.h"
#include "pesksettings.h"
#include "ui_indigoselectfile.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <tinyxml2.h>

namespace {

const QString kFileNameCharacters =
    QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-");
constexpr int kListedMissingScenes = 5;

} // namespace

IndigoSelectFile::IndigoSelectFile(PeskSettings *settings, bool sequenceMode, QWidget *parent)
    : QWizardPage(parent)
    , ui(new Ui::IndigoSelectFile)
    , settings(settings)
    , sequenceMode(sequenceMode)
{
    ui->setupUi(this);
    registerField(QStringLiteral("indigoPath*"), ui->indigoPath);
    setTitle(QStringLiteral("Select the project file"));
}

IndigoSelectFile::~IndigoSelectFile()
{
    delete ui;
}

int IndigoSelectFile::nextId() const
{
    return sequenceMode ? 7 : 8;
}

void IndigoSelectFile::on_pushButton_clicked()
{
    const QString filter = sequenceMode ? tr("Indigo Animation File (*.igq)") : tr("Indigo Scene File (*.igs *.pigs)");
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Indigo Project"), QString(), filter);
    if (!path.isEmpty())
        ui->indigoPath->setText(path);
}

bool IndigoSelectFile::validatePage()
{
    const QString path = field(QStringLiteral("indigoPath")).toString();
    if (!QFileInfo(path).isFile()) {
        showImportError(this, tr("File not found"));
        return false;
    }
    const QString fileName = QFileInfo(path).fileName();
    if (fileName.contains(QLatin1Char(' '))) {
        showImportError(this, tr("No spaces in filename allowed."));
        return false;
    }
    for (const QChar c : fileName) {
        if (!kFileNameCharacters.contains(c)) {
            showImportError(this, tr("No special characters allowed in project name. Please only use ASCII characters "
                                     "or numbers."));
            return false;
        }
    }
    // The description of the job this import writes: street.igs and street.pigs both
    // become the job street.pigs, a queue anim.igq the job anim.igq.
    const QString job = JobFolderWriter::jobName(path, sequenceMode ? QStringLiteral(".igq") : QStringLiteral(".pigs"));
    if (JobFolderWriter::isHiddenName(job)) {
        showImportError(this, JobFolderWriter::hiddenNameMessage());
        return false;
    }
    const QString description = JobFolderWriter(settings->userFolder()).jobPath(job + QStringLiteral(".cfg"));
    if (!description.isEmpty() && QFileInfo::exists(description)) {
        showImportError(this, tr("Job with same filename already exists"));
        return false;
    }
    if (sequenceMode && !validateSequenceFile(path))
        return false;
    return true;
}

bool IndigoSelectFile::validateSequenceFile(const QString &path)
{
    QFile file(path);
    const QByteArray xml = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const bool read = !xml.isEmpty() && document.Parse(xml.constData(), size_t(xml.size())) == tinyxml2::XML_SUCCESS;
    const tinyxml2::XMLElement *root = read ? document.RootElement() : nullptr;
    // A file of another kind has no queue entries to read.
    if (!root || QLatin1String(root->Name()) != QLatin1String("render_queue")) {
        showImportError(this, tr("Can't read igq file"));
        return false;
    }

    indigoSceneFiles->clear();
    const QDir queueFolder = QFileInfo(path).absoluteDir();
    QStringList missing;
    for (const tinyxml2::XMLElement *entry = root->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        const tinyxml2::XMLElement *scenePath = entry->FirstChildElement("scene_path");
        const char *text = scenePath ? scenePath->GetText() : nullptr;
        if (!text || !*text)
            continue;
        // The XML is UTF-8; a relative path counts from the queue's folder.
        const QString written = QString::fromUtf8(text);
        QString scene = QDir::isRelativePath(written) ? QDir::cleanPath(queueFolder.filePath(written)) : written;
        // A queue moved with its scenes finds them beside itself.
        if (!QFileInfo(scene).isFile())
            scene = queueFolder.filePath(QFileInfo(written).fileName());
        if (QFileInfo(scene).isFile())
            indigoSceneFiles->append(scene);
        else
            missing << written;
    }
    if (!missing.isEmpty()) {
        QString message = tr("Not all sequence Files were found:\n\n");
        for (int i = 0; i < missing.size() && i < kListedMissingScenes; ++i)
            message += missing.at(i) + QLatin1Char('\n');
        // A queue with missing scenes fails as a whole.
        indigoSceneFiles->clear();
        showImportError(this, message + QStringLiteral("..."));
        return false;
    }
    if (indigoSceneFiles->isEmpty()) {
        showImportError(this, tr("No indigo files were found inside this project"));
        return false;
    }
    return true;
}
