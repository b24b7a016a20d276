/*
 * Extends the files-and-search-paths form with job name, output, frame range and V-Ray version,
 * and writes the job at the end. The constructor rearranges the form the base class has already
 * built, finding its widgets by object name. On entry the number of scene files decides whether
 * the file list or the frame range shows. On leaving, the base class checks the files first, then
 * the name is accepted into the record, and createProject() gathers record and widgets into one
 * job for the writer.
 */
#include "vrselectsettings.h"

#include "importerror.h"
#include "parserjobwriter.h"
#include "pesksettings.h"
#include "sceneselectsettings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kLastFrame = 999999;

// The row is returned without a parent, and the layout it is inserted into takes it over. The
// minimum label width lines up the input fields of the rows.
QHBoxLayout *labelledRow(QWidget *page, const char *layoutName, int topMargin, const char *labelName,
                         const QString &labelText, QWidget *input)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(QLatin1String(layoutName));
    QMargins margins = row->contentsMargins();
    margins.setTop(topMargin);
    row->setContentsMargins(margins);
    auto *label = new QLabel(labelText, page);
    label->setObjectName(QLatin1String(labelName));
    label->setMinimumWidth(90);
    row->addWidget(label);
    row->addWidget(input);
    return row;
}

QSpinBox *frameBox(QWidget *parent, const char *name)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // Without an explicit range a QSpinBox stops at 99.
    box->setRange(0, kLastFrame);
    return box;
}

} // namespace

// The next page of -1 is QWizard's value for no further page, so nextId() makes this the last one.
VrSelectSettings::VrSelectSettings(PeskSettings *settings, QWidget *parent)
    : SceneSubfilesPageOf<VrayProjectInfo>(settings, "VrSelectSettings", SceneParserTool::Vray, QStringLiteral("vraypaths"),
                                           -1, parent)
{
    resize(424, 412);
    // Relies on buildForm() having installed a QVBoxLayout as the page's top layout; the cast does
    // not check it.
    auto *page = static_cast<QVBoxLayout *>(layout());

    // The files-and-search-paths form with the job's rows above it and the files in
    // their group below.
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtProjectName"));
    m_output = new QLineEdit(this);
    m_output->setObjectName(QStringLiteral("txtOutput"));
    // Inserted at positions 0 and 1, which pushes the base form's rows down.
    page->insertLayout(0, labelledRow(this, "horizontalLayout_2", 0, "label_3", text("Project Name"), m_name));
    page->insertLayout(1, labelledRow(this, "horizontalLayout_3", 10, "label_6", text("Output filename"), m_output));

    m_filesGroup = new QGroupBox(text("Files"), this);
    m_filesGroup->setObjectName(QStringLiteral("groupFiles"));
    auto *files = new QVBoxLayout(m_filesGroup);
    // These names must match the ones set in buildForm(). The base class keeps its pointer to the
    // table, which stays valid because only the parent and layout change.
    for (const char *name : {"label_2", "tableWidget"}) {
        QWidget *widget = findChild<QWidget *>(QLatin1String(name));
        // Taken out of the old layout first, so that a widget is managed by one layout only.
        page->removeWidget(widget);
        widget->setParent(m_filesGroup);
        files->addWidget(widget);
    }
    // The group shows only for two or more files: room for a few rows of them.
    if (auto *table = m_filesGroup->findChild<QTableWidget *>(QStringLiteral("tableWidget")))
        table->setMinimumHeight(table->horizontalHeader()->height() + 4 * table->verticalHeader()->defaultSectionSize());
    page->addWidget(m_filesGroup);

    m_framesGroup = new QGroupBox(text("Frame Range:"), this);
    m_framesGroup->setObjectName(QStringLiteral("groupFrames"));
    auto *frames = new QHBoxLayout(m_framesGroup);
    auto *from = new QLabel(text("From"), m_framesGroup);
    from->setObjectName(QStringLiteral("label_4"));
    from->setFixedWidth(60);
    auto *to = new QLabel(text("to"), m_framesGroup);
    to->setObjectName(QStringLiteral("label_5"));
    to->setMaximumWidth(20);
    m_frameFrom = frameBox(m_framesGroup, "frameFrom");
    m_frameTo = frameBox(m_framesGroup, "frameTo");
    frames->addWidget(from);
    frames->addWidget(m_frameFrom);
    frames->addWidget(to);
    frames->addWidget(m_frameTo);
    page->addWidget(m_framesGroup);

    auto *versionGroup = new QGroupBox(text("V-Ray version"), this);
    versionGroup->setObjectName(QStringLiteral("groupVrayVersion"));
    auto *version = new QHBoxLayout(versionGroup);
    auto *versionLabel = new QLabel(text("Version"), versionGroup);
    versionLabel->setObjectName(QStringLiteral("label_7"));
    versionLabel->setMinimumWidth(60);
    m_versionBox = new QComboBox(versionGroup);
    m_versionBox->setObjectName(QStringLiteral("vrayVersionBox"));
    version->addWidget(versionLabel);
    version->addWidget(m_versionBox);
    version->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // At least 50, and never less than its title and combo box need: a minimum below the
    // content let the wizard squeeze the box to a sliver.
    versionGroup->setMinimumHeight(qMax(50, versionGroup->minimumSizeHint().height()));
    page->addWidget(versionGroup);

    // The asterisk marks the field as mandatory, so the wizard's button stays disabled while the
    // name is empty. It is not part of the name: validatePage() reads "vrProjectName".
    registerField(QStringLiteral("vrProjectName*"), m_name);
    registerField(QStringLiteral("vrOutputFile"), m_output);
}

// Names its context outright, so these texts are looked up under VrSelectSettings.
QString VrSelectSettings::text(const char *source) const
{
    return QCoreApplication::translate("VrSelectSettings", source);
}

void VrSelectSettings::initializePage()
{
    // Taken from the record on each call, so a name edited here but not yet accepted is replaced.
    m_name->setText(projectInfo->projectName);
    SceneSubfilesPage::initializePage();
    // One file shows the frame range, two or more show the file list. A single file still has its
    // ticked row in the hidden table, so the base class checks and enables it all the same.
    const bool severalFiles = projectInfo->sceneFiles.size() >= 2;
    m_filesGroup->setVisible(severalFiles);
    m_framesGroup->setVisible(!severalFiles);
    // Filled once: entering again keeps the user's choice.
    if (m_versionBox->count() == 0)
        m_versionBox->addItems(settings->vrayVersions);
}

bool VrSelectSettings::validatePage()
{
    // The files first, then the name.
    if (!SceneSubfilesPage::validatePage())
        return false;
    const QString name = SceneSelectSettings::acceptedJobName(this, settings, field(QStringLiteral("vrProjectName")).toString(),
                                                              SceneParserTool::Vray);
    // An empty result means no name was accepted, and the page stays open. The record keeps its
    // former name.
    if (name.isEmpty())
        return false;
    // Stored before createProject() runs, which takes the job's name from the record.
    projectInfo->projectName = name;
    return concludeImport(this, settings, createProject());
}

// Must follow a successful base validatePage(), which fills foundFiles and enabledFiles. The
// output name and the frame range come straight from the widgets.
bool VrSelectSettings::createProject()
{
    ParserJobWriter::Job job;
    job.name = projectInfo->projectName;
    job.foundFiles = projectInfo->foundFiles;
    job.enabledFiles = projectInfo->enabledFiles;
    job.output = field(QStringLiteral("vrOutputFile")).toString();
    // Counts all files listed, ticked or not: five listed with two ticked give 5 here and two
    // entries in enabledFiles.
    job.pageRows = projectInfo->sceneFiles.size();
    // As entered, From above To included: the farm decides.
    job.rangeFrom = m_frameFrom->text();
    // Passed on even when the frame group is hidden, with whatever the boxes hold then.
    job.rangeTo = m_frameTo->text();
    // If the settings list no versions, the combo box is empty and the line ends after the equals
    // sign.
    job.afterLocalRend << QStringLiteral("vrayVersion=") + m_versionBox->currentText();
    return ParserJobWriter(SceneParserTool::Vray, settings, this, toolTimeLimitMs).write(job);
}
