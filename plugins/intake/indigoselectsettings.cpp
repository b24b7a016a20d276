#include "indigoselectsettings.h"

#include "base/pathguard.h"
#include "importerror.h"
#include "indigoconsole.h"
#include "jobfolderwriter.h"
#include "pesksettings.h"
#include "toolprogress.h"
#include "typednumber.h"
#include "ui_indigoselectsettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

IndigoSelectSettings::IndigoSelectSettings(PeskSettings *settings, QWidget *parent)
    : QWizardPage(parent)
    , ui(new Ui::IndigoSelectSettings)
    , settings(settings)
{
    ui->setupUi(this);
    setTitle(QStringLiteral("Please provide additional properties about your scene"));
    registerField(QStringLiteral("indigoSpp*"), ui->txtIndigoSpp);
    registerField(QStringLiteral("indigoMaxRP*"), ui->txtIndigoMaxRP);
    registerField(QStringLiteral("indigoResolution"), ui->txtIndigoResolution);
    registerField(QStringLiteral("indigoOutputPath"), ui->txtIndigoOutputPath);
    connect(ui->txtIndigoSpp, &QLineEdit::textChanged, this, &IndigoSelectSettings::sppRpChanged);
    connect(ui->txtIndigoMaxRP, &QLineEdit::textChanged, this, &IndigoSelectSettings::sppRpChanged);
    ui->txtIndigoSpp->setValidator(new QIntValidator(1, 1000000, this));
    ui->txtIndigoMaxRP->setValidator(new QIntValidator(3, 1000000, this));
    ui->txtIndigoResolution->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{1,6}x\\d{1,6}")), this));
}

IndigoSelectSettings::~IndigoSelectSettings()
{
    delete ui;
}

int IndigoSelectSettings::nextId() const
{
    return -1;
}

void IndigoSelectSettings::sppRpChanged()
{
    const QString spp = field(QStringLiteral("indigoSpp")).toString();
    const QString rp = field(QStringLiteral("indigoMaxRP")).toString();
    ui->lblInfo->setText(QStringLiteral("Quilm will stop to render if SPP %1 is completed or %2 RP are spent.\n"
                                        "In best case your SPP is %1 for less than %2 RP.\n"
                                        "Otherwise you get the best possible SPP for %2 RP.")
                             .arg(spp, rp));
}

void IndigoSelectSettings::on_pushButton_clicked()
{
    QFileDialog chooser;
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
        ui->txtIndigoOutputPath->setText(chooser.selectedFiles().first());
}

bool IndigoSelectSettings::validatePage()
{
    const QString resolution = field(QStringLiteral("indigoResolution")).toString();
    if (!resolution.isEmpty() && !JobFolderWriter::isResolution(resolution)) {
        showImportError(this, tr("Resolution is not valid"));
        return false;
    }
    // Written as typed: only plain digits in the fields' ranges.
    const QString spp = field(QStringLiteral("indigoSpp")).toString();
    if (!spp.isEmpty() && !TypedNumber::integerIn(spp, 1, 1000000)) {
        showImportError(this, tr("'SPP' must be a number between 1 and 1000000."));
        return false;
    }
    const QString maxRp = field(QStringLiteral("indigoMaxRP")).toString();
    if (!maxRp.isEmpty() && !TypedNumber::integerIn(maxRp, 3, 1000000)) {
        showImportError(this, tr("'Max Renderpoints' must be a number between 3 and 1000000."));
        return false;
    }
    return concludeImport(this, settings, createProject());
}

bool IndigoSelectSettings::createProject()
{
    const QString scene = field(QStringLiteral("indigoPath")).toString();
    const QString userFolder = settings->userFolder();
    const QString packedName = JobFolderWriter::jobName(scene, QStringLiteral(".pigs"));
    if (userFolder.isEmpty() || QFileInfo(scene).completeBaseName().isEmpty())
        return false;
    const QString console = findConsole(this, settings);
    if (console.isEmpty())
        return false;

    QString sceneToPack = scene;
    if (scene.endsWith(QLatin1String(".pigs"))) {
        sceneToPack = unpackScene(this, settings, console, scene, consoleTimeLimitMs);
        if (sceneToPack.isEmpty())
            return false;
    }
    QFile sceneFile(sceneToPack);
    const bool packed = validateIndigoFiles(settings, sceneFile, packedName, console, window());
    IndigoConsole::removeTempFolder(userFolder);
    if (!packed)
        return false;

    JobFolderWriter::Region region;
    region.user = settings->username;
    region.program = QStringLiteral("INDIGO");
    region.downloadPath = JobFolderWriter::typedDownloadFolder(field(QStringLiteral("indigoOutputPath")).toString());
    const QString spp = field(QStringLiteral("indigoSpp")).toString();
    const QString maxRp = field(QStringLiteral("indigoMaxRP")).toString();
    const QString resolution = field(QStringLiteral("indigoResolution")).toString();
    if (spp.toDouble() > 0)
        region.afterDownloadPath << QStringLiteral("samplinglevel=") + spp;
    if (maxRp.toDouble() > 0)
        region.afterDownloadPath << QStringLiteral("maxrp=") + maxRp;
    if (!resolution.isEmpty())
        region.afterDownloadPath << QStringLiteral("resolution=") + resolution;
    // The packed scene holds the textures: it is the job file, and no file is listed.
    JobFolderWriter writer(userFolder);
    if (!writer.writeDescription(packedName, JobFolderWriter::regionLines(region), JobFolderWriter::NoBlankLines)) {
        qDebug().noquote() << "createProject:" << writer.errorString();
        return false;
    }
    return true;
}

QString IndigoSelectSettings::findConsole(QWidget *page, PeskSettings *settings)
{
    const QString console = IndigoConsole::consolePath(settings->indigoPath);
    if (IndigoConsole::isConsole(console))
        return console;
    showImportError(page, QStringLiteral("Could not find indigo console for validation. Could not import project"));
    return QString();
}

QString IndigoSelectSettings::unpackScene(QWidget *page, PeskSettings *settings, const QString &console,
                                          const QString &packedScene, int timeLimitMs)
{
    const QString userFolder = settings->userFolder();
    const QString temp = IndigoConsole::tempFolder(userFolder);
    IndigoConsole::removeTempFolder(userFolder);
    QDir(userFolder).mkdir(QFileInfo(temp).fileName());
    const QFileInfo tempInfo(temp);
    if (!tempInfo.isDir() || tempInfo.isSymLink()) {
        showImportError(page, QStringLiteral("Could not create indigo temp dir at ") + tempInfo.absoluteFilePath());
        return QString();
    }
    const QString expected = IndigoConsole::expectedUnpackedScene(temp, packedScene);
    const ProcessRunner::Outcome outcome =
        IndigoConsole::unpack(page, console, packedScene, tempInfo.absoluteFilePath(), timeLimitMs);
    if (outcome == ProcessRunner::NotStarted || outcome == ProcessRunner::Cancelled)
        return QString();
    // A console that was ended or crashed may have left half a scene.
    const QString scene = outcome == ProcessRunner::Finished ? IndigoConsole::unpackedScene(temp, packedScene) : QString();
    if (scene.isEmpty()) {
        const QString reason = ProcessRunner::killReason(outcome, console);
        showImportError(page, QStringLiteral("Could not extract indigo scene ") + packedScene + QStringLiteral(" to ")
                                  + expected + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason));
    }
    return scene;
}

bool IndigoSelectSettings::validateIndigoFiles(PeskSettings *settings, QFile &sceneFile, const QString &packedName,
                                               const QString &consolePath, QWidget *window)
{
    const QString target = PathGuard::childPath(settings->userFolder(), packedName);
    const QString scenePath = sceneFile.fileName();
    const QString sceneFolder = QFileInfo(sceneFile).absolutePath();
    if (target.isEmpty() || settings->userFolder().isEmpty())
        return false;
    // Retry and Ignore pack again from the start.
    for (;;) {
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            QFile::remove(target);
        const QStringList arguments = IndigoConsole::packArguments(scenePath, target);
        qDebug().noquote() << "pack:" << consolePath << arguments.join(QLatin1Char(' '));

        // Scenes with gigabytes of textures pack for long: the user may end the run.
        ProcessRunner runner(ProcessRunner::kNoTimeLimit);
        const ProcessRunner::Result result =
            runWithProgress(runner, window, tr("Packing %1 ...").arg(QFileInfo(scenePath).fileName()), tr("Cancel"),
                            QStringLiteral("packProgress"), consolePath, arguments);
        if (result.outcome == ProcessRunner::NotStarted || result.outcome == ProcessRunner::Cancelled)
            return false;
        if (result.outcome == ProcessRunner::TooLarge) {
            showImportError(window, ProcessRunner::killReason(result.outcome, consolePath));
            return false;
        }

        const QString output = IndigoConsole::output(result);
        if (IndigoConsole::reportsError(output)) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Error importing Indigo project"),
                            IndigoConsole::boxText(output), QMessageBox::Ok);
            box.exec();
            return false;
        }
        const QStringList missing = IndigoConsole::missingFiles(output);
        if (missing.isEmpty()) {
            // A console that reports nothing has still to leave the packed scene.
            if (!QFileInfo(target).isFile()) {
                qDebug().noquote() << "the console wrote no packed scene at" << target;
                return false;
            }
            return true;
        }

        QString text = QStringLiteral("Cannot find textures:\n");
        for (const QString &texture : missing)
            text += QStringLiteral("- ") + texture + QStringLiteral("\r\n");
        text += QStringLiteral("\nPlease search the files on your computer and copy to: \n") + sceneFolder
                + QStringLiteral("\nPress \"Ignore\" if you want to use dummy files instead.");
        const int answer = askAboutMissingTextures(text);
        if (answer == QMessageBox::Ignore)
            copyIndigoDummyTextures(settings, missing, sceneFolder);
        else if (answer != QMessageBox::Retry)
            return false;
    }
}

bool IndigoSelectSettings::copyIndigoDummyTextures(PeskSettings *settings, const QStringList &missingTextures,
                                                   const QString &folder)
{
    const QString placeholder = settings->pluginDir + QStringLiteral("/dummy.jpg");
    for (const QString &texture : missingTextures) {
        // Inside the scene's folder only, and never over a file (or a link) there.
        const QString target = PathGuard::strictChildPath(folder, texture);
        if (target.isEmpty() || QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (!QFile::copy(placeholder, target))
            qDebug().noquote() << "no placeholder for" << texture;
    }
    return true;
}
