#include "importerdialog.h"

#include "assselectfile.h"
#include "assselectsettings.h"
#include "assselectsubfiles.h"
#include "indigoselectfile.h"
#include "indigoselectsettings.h"
#include "indigosequencesettings.h"
#include "kspselectfile.h"
#include "kspselectsettings.h"
#include "kspselectsubfiles.h"
#include "miselectfile.h"
#include "miselectsettings.h"
#include "miselectsubfiles.h"
#include "mxwselectcamera.h"
#include "mxwselectfile.h"
#include "mxwsequencesettings.h"
#include "ocsselectfile.h"
#include "ocsselectsettings.h"
#include "ocsselectsubfiles.h"
#include "ribselectfile.h"
#include "ribselectsettings.h"
#include "ribselectsubfiles.h"
#include "ui_importerdialog.h"
#include "vrselectfile.h"
#include "vrselectsettings.h"

#include <QTimer>

#include <type_traits>

namespace {

constexpr int kMaxwellSequenceRequest = 2;
constexpr int kIndigoSequenceRequest = 6;

} // namespace

// A page gets its record before the wizard takes it: it may use the record from its
// page operations on, never in its constructor.
template<class Page, class Record>
void ImporterDialog::addImportPage(int id, Page *page, Record *record)
{
    if constexpr (std::is_same_v<Record, QStringList>)
        page->indigoSceneFiles = record;
    else
        page->projectInfo = record;
    setPage(id, page);
}

ImporterDialog::ImporterDialog(PeskSettings *settings, int startRequest, QWidget *parent)
    : QWizard(parent)
    , ui(new Ui::ImporterDialog)
    , settings(settings)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Import Standalone Project"));

    addImportPage(1, new MxwSelectFile(settings, startRequest == kMaxwellSequenceRequest), &maxwellInfo);
    addImportPage(4, new MxwSelectCamera(settings), &maxwellInfo);
    addImportPage(3, new MxwSequenceSettings(settings), &maxwellInfo);
    addImportPage(5, new IndigoSelectFile(settings, startRequest == kIndigoSequenceRequest), &indigoSceneFiles);
    setPage(8, new IndigoSelectSettings(settings)); // shares no record
    addImportPage(7, new IndigoSequenceSettings(settings), &indigoSceneFiles);
    addImportPage(9, new MiSelectFile(settings), &miInfo);
    addImportPage(10, new MiSelectSubfiles(settings), &miInfo);
    addImportPage(11, new MiSelectSettings(settings), &miInfo);
    addImportPage(12, new VrSelectFile(settings), &vrayInfo);
    addImportPage(13, new VrSelectSettings(settings), &vrayInfo);
    addImportPage(14, new AssSelectFile(settings), &assInfo);
    addImportPage(15, new AssSelectSubfiles(settings), &assInfo);
    addImportPage(16, new AssSelectSettings(settings), &assInfo);
    addImportPage(17, new RibSelectFile(settings), &ribInfo);
    addImportPage(18, new RibSelectSubfiles(settings), &ribInfo);
    addImportPage(19, new RibSelectSettings(settings), &ribInfo);
    addImportPage(20, new OcsSelectFile(settings), &ocsInfo);
    addImportPage(21, new OcsSelectSubfiles(settings), &ocsInfo);
    addImportPage(22, new OcsSelectSettings(settings), &ocsInfo);
    addImportPage(23, new KspSelectFile(settings), &kspInfo);
    addImportPage(24, new KspSelectSubfiles(settings), &kspInfo);
    addImportPage(25, new KspSelectSettings(settings), &kspInfo);

    connect(this, &QWizard::currentIdChanged, this, [this] { QTimer::singleShot(0, this, &ImporterDialog::fitCurrentPage); });

    if (startRequest == kMaxwellSequenceRequest)
        setStartId(1);
    else if (startRequest == kIndigoSequenceRequest)
        setStartId(5);
    else
        setStartId(startRequest);
}

void ImporterDialog::fitCurrentPage()
{
    // The wizard takes its minimum size from the page when it switches to it, counting
    // a title that wraps as one line: grow by what the page still lacks.
    QWizardPage *page = currentPage();
    if (!page)
        return;
    const QSize lacking = page->minimumSizeHint() - page->size();
    if (lacking.width() > 0 || lacking.height() > 0)
        resize(size() + lacking.expandedTo(QSize(0, 0)));
}

ImporterDialog::~ImporterDialog()
{
    delete ui;
}
