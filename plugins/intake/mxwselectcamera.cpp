/*
 * Puts the cameras of a probed scene into an editable table and writes one job with a layer for
 * each ticked row. initializePage fills the rows from projectInfo, which must be set by then, and
 * tableChanged keeps the cells and the stop-rule label in step with later edits. On Finish,
 * validatePage checks the ticked rows before createProject reads the same table and wizard fields
 * again without repeating those checks. The scene path arrives through the field "mxwPath", which
 * this page reads but does not register.
 */
#include "mxwselectcamera.h"

#include "importerror.h"
#include "jobfolderwriter.h"
#include "pesksettings.h"
#include "typednumber.h"
#include "ui_mxwselectcamera.h"

#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>

// Each page constructor overwrites this, and both validatePage and createProject build their
// writer from it, so the page built last decides the folder.
QString PROJFOLDER;

namespace {

// The order matches the header labels in initializePage. CheckColumn has to stay 0, because
// tableChanged treats the columns from 1 on as the ones to grey out.
enum Column { CheckColumn = 0, CameraColumn = 1, SlColumn = 2, ResolutionColumn = 3 };

// Up to six significant digits, exponent form only for very large or small values.
QString slText(double value)
{
    // 12.0 becomes "12", 12.5 stays "12.5" and 1234567 becomes "1.23457e+06".
    return QString::number(value, 'g', 6);
}

} // namespace

MxwSelectCamera::MxwSelectCamera(PeskSettings *settings, QWidget *parent)
    : QWizardPage(parent)
    , ui(new Ui::MxwSelectCamera)
    , settings(settings)
{
    ui->setupUi(this);
    // Room for the header and three cameras: the wizard grows to fit when it enters
    // the page, instead of leaving the table a row and a half under a long title.
    QTableWidget *table = ui->tableWidget;
    // With a 24 pixel header, 30 pixel rows and a 1 pixel frame this gives 24 + 90 + 2 = 116
    // pixels.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
                            + 3 * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth());
    // Null settings are accepted only up to here and leave the folder empty; createProject reads
    // settings->username, so finishing needs real settings.
    PROJFOLDER = settings ? settings->userFolder() : QString();
    setTitle(QStringLiteral("Please select the camera(s) to be rendered and the settings. "
                            "Each camera will create a separate Renderjob."));
    // No name carries a star, so none of these inputs holds back the Finish button. createProject
    // reads them back by the same strings.
    registerField(QStringLiteral("gpu"), ui->chkGPU);
    registerField(QStringLiteral("chkCpuId"), ui->chkCustomCpuId);
    registerField(QStringLiteral("cpuId"), ui->cpuId);
}

MxwSelectCamera::~MxwSelectCamera()
{
    delete ui;
}

int MxwSelectCamera::nextId() const
{
    // -1 tells QWizard that no page follows, so the page shows Finish, and Finish runs
    // validatePage.
    return -1;
}

bool MxwSelectCamera::rowChecked(int row) const
{
    // A cell without an item counts as unchecked.
    const QTableWidgetItem *box = ui->tableWidget->item(row, CheckColumn);
    return box && box->checkState() == Qt::Checked;
}

QString MxwSelectCamera::cellText(int row, int column) const
{
    const QTableWidgetItem *item = ui->tableWidget->item(row, column);
    return item ? item->text() : QString();
}

void MxwSelectCamera::initializePage()
{
    QTableWidget *table = ui->tableWidget;
    // Each visit rebuilds the rows; the notification comes back once they stand.
    disconnect(table, &QTableWidget::cellChanged, this, &MxwSelectCamera::tableChanged);
    // Edits from an earlier visit are dropped here, along with the old items.
    table->clearContents();
    table->setColumnCount(4);
    // The rows and columns must exist before setItem can place anything in them.
    table->setRowCount(projectInfo->cameras.size());
    table->setHorizontalHeaderLabels({QString(), QStringLiteral("Camera"), QStringLiteral("SL"),
                                      QStringLiteral("Resolution")});
    for (int i = 0; i < projectInfo->cameras.size(); ++i) {
        auto *box = new QTableWidgetItem();
        // Every row starts ticked, so finishing without an edit renders all cameras.
        box->setCheckState(Qt::Checked);
        table->setItem(i, CheckColumn, box);
        auto *camera = new QTableWidgetItem(projectInfo->cameras.at(i));
        // The camera name goes unchanged into the "layername" line, so the user may edit only SL
        // and resolution.
        camera->setFlags(camera->flags() & ~Qt::ItemIsEditable);
        table->setItem(i, CameraColumn, camera);
        table->setItem(i, SlColumn, new QTableWidgetItem(slText(double(projectInfo->samplingLevel))));
        // value() gives an empty text when the record has no resolution for this camera; the cell
        // can still be filled in by hand.
        table->setItem(i, ResolutionColumn, new QTableWidgetItem(projectInfo->cameraResolutions.value(i)));
    }

    if (projectInfo->gpu)
        ui->chkGPU->setChecked(true);
    // The version as the 32-bit number the probe's text gives, compared in 64 bits:
    // the text "2.151" itself enables the box.
    const double version = double(projectInfo->version.toFloat());
    // The nearest 32-bit number to 2.151 is about 2.151000023, just above the 64-bit constant, so
    // the comparison holds. A text that is no number gives 0 and disables the box.
    ui->chkGPU->setEnabled(version >= 2.151);

    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(table, &QTableWidget::cellChanged, this, &MxwSelectCamera::tableChanged, Qt::UniqueConnection);
    // Column 1 skips the tick handling, so this call only fills the label and works with an empty
    // table too.
    tableChanged(1, 1);
}

void MxwSelectCamera::tableChanged(int row, int column)
{
    QTableWidget *table = ui->tableWidget;
    if (column == CheckColumn && table->item(row, CheckColumn)) {
        const bool enabled = rowChecked(row);
        // The tick cell itself is left out, or an unticked row could not be ticked again.
        for (int c = 1; c < table->columnCount(); ++c) {
            QTableWidgetItem *item = table->item(row, c);
            if (!item)
                continue;
            qDebug() << row << c << (enabled ? "true" : "false");
            // setFlags makes the table report cellChanged for this cell. That nested call has a
            // column of at least 1, so it only refreshes the label and the recursion ends there.
            item->setFlags(enabled ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
        }
    }

    // Only ticked rows count: ticked 12 and 15 beside an unticked 18 show "SL 15". Text that is no
    // number counts as 0.
    double highest = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (rowChecked(r))
            highest = qMax(highest, cellText(r, SlColumn).toDouble());
    }
    ui->label->setText(QStringLiteral("Quilm will stop rendering your job if:\nSL %1 is completed\n\n").arg(slText(highest)));
}

void MxwSelectCamera::on_chkCustomCpuId_clicked()
{
    // setupUi connects this slot by its name, so renaming the slot or the check box cuts the link
    // without a compile error.
    ui->frmCpuId->setEnabled(ui->chkCustomCpuId->isChecked());
}

bool MxwSelectCamera::validatePage()
{
    const QTableWidget *table = ui->tableWidget;
    if (table->rowCount() == 0) {
        showImportError(this, QStringLiteral("No Camera is activated"));
        return false;
    }
    bool anyChecked = false;
    for (int r = 0; r < table->rowCount(); ++r) {
        // A bad value in an unticked row does not block the import, as that row writes no layer.
        if (!rowChecked(r))
            continue;
        anyChecked = true;
        const QString sl = cellText(r, SlColumn);
        double level = 0;
        // The text must parse before level means anything: "2.9" is refused, "3" passes.
        if (!TypedNumber::decimal(sl, &level) || level < 3) {
            showImportError(this, QStringLiteral("SL must at least be \"3\" (\"") + sl + QStringLiteral("\" not allowed)"));
            return false;
        }
        const QString resolution = cellText(r, ResolutionColumn);
        if (!JobFolderWriter::isResolution(resolution)) {
            showImportError(this, QStringLiteral("Wrong Resolution \"") + resolution + QStringLiteral("\" (Use 1000x1000 f.e.)"));
            return false;
        }
    }
    if (!anyChecked) {
        showImportError(this, QStringLiteral("No Camera is activated"));
        return false;
    }
    const QString scene = field(QStringLiteral("mxwPath")).toString();
    const QString jobName = JobFolderWriter::jobName(scene, QStringLiteral(".mxp"));
    // The pair names the same source and target that createProject copies: job "room.mxp" goes
    // with the scene copy "room.mxs".
    if (refuseHeldCopies(this, JobFolderWriter(PROJFOLDER), {{scene, jobName.chopped(4) + QStringLiteral(".mxs")}}))
        return false;
    // createProject runs first, as an argument; concludeImport gets its result and decides whether
    // the page may close.
    return concludeImport(this, settings, createProject());
}

bool MxwSelectCamera::validateFilename(QString name)
{
    return JobFolderWriter::isValidOutputName(name, JobFolderWriter::imageExtensions());
}

bool MxwSelectCamera::createProject()
{
    const QString scene = field(QStringLiteral("mxwPath")).toString();
    const QFileInfo sceneInfo(scene);
    const QString jobName = JobFolderWriter::jobName(scene, QStringLiteral(".mxp"));
    const QString name = jobName.left(jobName.size() - 4);
    // left() returns the whole text for a negative length, so an empty job name gets safely as far
    // as this test.
    if (jobName.isEmpty() || !sceneInfo.exists())
        return false;

    JobFolderWriter writer(PROJFOLDER);
    // The steps run in this order and stop at the first failure. The job description is written
    // last, so a failed copy leaves no new description behind.
    if (!writer.prepareTexFolder() || !writer.addJobCopy(scene, name + QStringLiteral(".mxs"))
        || !writer.addSceneTextures(projectInfo->textures, sceneInfo.absolutePath())) {
        qDebug().noquote() << "createProject:" << writer.errorString();
        return false;
    }

    JobFolderWriter::Region region;
    region.user = settings->username;
    region.program = QStringLiteral("MXW");
    region.version = projectInfo->version;
    region.renderer = field(QStringLiteral("gpu")).toBool() ? QStringLiteral("maxwellGPU") : QStringLiteral("undef");
    region.frames = QStringLiteral("1 1 1");
    const QString outputFile = QFileInfo(projectInfo->rgbFile).fileName();
    region.output = validateFilename(outputFile) ? outputFile : QStringLiteral("out.jpg");
    region.downloadPath = JobFolderWriter::downloadFolder(projectInfo->rgbFile);
    // A reference into region: all lines must be added before regionLines(region) is called below.
    QStringList &lines = region.afterDownloadPath;
    if (field(QStringLiteral("chkCpuId")).toBool())
        lines << QStringLiteral("customCpuId=") + QString::number(field(QStringLiteral("cpuId")).toInt());
    int layers = 0;
    for (int r = 0; r < ui->tableWidget->rowCount(); ++r) {
        if (!rowChecked(r))
            continue;
        // Numbers count ticked rows, not table rows: with rows 0 and 2 ticked the layers are 0 and
        // 1, and the closing line says "layers=2".
        const QString i = QString::number(layers++);
        lines << QStringLiteral("layername") + i + QLatin1Char('=') + cellText(r, CameraColumn);
        // The farm expects this line twice.
        lines << QStringLiteral("layerstart") + i + QStringLiteral("=0");
        lines << QStringLiteral("layerstart") + i + QStringLiteral("=0");
        lines << QStringLiteral("layer_sl") + i + QLatin1Char('=') + cellText(r, SlColumn);
        lines << QStringLiteral("layer_resolution") + i + QLatin1Char('=') + cellText(r, ResolutionColumn);
        lines << QStringLiteral("layer_multilight") + i + QStringLiteral("=0");
    }
    lines << QStringLiteral("layers=") + QString::number(layers);

    if (!writer.writeJob(jobName, JobFolderWriter::timeStamp(), JobFolderWriter::regionLines(region),
                         JobFolderWriter::BlankBeforeFiles | JobFolderWriter::BlankBeforeChecksum)) {
        qDebug().noquote() << "createProject:" << writer.errorString();
        return false;
    }
    return true;
}
