/*
 * Builds the closing page of an import wizard from one row of per-family literals and turns its
 * entries into a written job. The constructor lays out the rows and registers the wizard fields;
 * initializePage() later fills them from the record, which the derived page reaches through the
 * virtual functions. On Finish validatePage() checks the name, stores the entries in the record,
 * may ask about an ASCII scene and then writes the job. Storing has to come before writing,
 * because the job is built from the record and not from the edits.
 */
#include "sceneselectsettings.h"

#include "importerror.h"
#include "jobfolderwriter.h"
#include "pesksettings.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// V-Ray has a page of its own.
const SceneSelectSettings::PageLiterals kPages[] = {
    {SceneParserTool::MentalRay, "MiSelectSettings", "mi", true, false, true},
    {SceneParserTool::Arnold, "AssSelectSettings", "ass", true, false, false},
    {SceneParserTool::RenderMan, "RibSelectSettings", "rib", false, false, false},
    {SceneParserTool::Octane, "OcsSelectSettings", "ocs", false, false, false},
    {SceneParserTool::KeyShot, "KspSelectSettings", "ksp", false, true, false},
};

// Keep the newest version last, since the constructor preselects the last entry. The text shown in
// the box is also what is compared with the record and stored in it, so a translation that altered
// a number would alter the stored version.
const char *const kVersions[] = {QT_TRANSLATE_NOOP("MiSelectSettings", "3.10"),
                                 QT_TRANSLATE_NOOP("MiSelectSettings", "3.11"),
                                 QT_TRANSLATE_NOOP("MiSelectSettings", "3.12"),
                                 QT_TRANSLATE_NOOP("MiSelectSettings", "3.13")};

const char kBinaryQuestion[] = "Please use binary format if possible. ASCII format can lead to inaccurate render results "
                               "in some cases. Do you really want to send this file";

} // namespace

const SceneSelectSettings::PageLiterals &SceneSelectSettings::pageLiterals(ParserJobWriter::Family family)
{
    // V-Ray has no row, so it must not be passed in. Q_UNREACHABLE makes that case undefined
    // behaviour; the return after it is no fallback to rely on.
    for (const PageLiterals &page : kPages) {
        if (page.family == family)
            return page;
    }
    Q_UNREACHABLE();
    return kPages[0];
}

SceneSelectSettings::SceneSelectSettings(PeskSettings *settings, ParserJobWriter::Family family, QWidget *parent)
    : QWizardPage(parent)
    , settings(settings)
    , m_row(pageLiterals(family))
{
    // m_row refers to the static table, so the reference stays good for the page's whole life. It
    // is set before the body runs, which text() and addRow() need. The record is not touched here,
    // as the wizard sets it only after construction.
    setObjectName(QString::fromLatin1(m_row.className));
    setWindowTitle(text("WizardPage"));
    resize(400, 300);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));

    m_name = addRow("horizontalLayout_2", 0, "label_3", "Project Name",
                    "txtProjectName");
    // For families without this row the pointer stays null, and the later code tests the pointer
    // and not the flag. The version box works the same way.
    if (m_row.hasOutputName)
        m_outputName = addRow("horizontalLayout", -1, "label", "Output Name",
                              "txtOutputName");
    if (m_row.hasVersionBox) {
        auto *row = new QHBoxLayout;
        row->setObjectName(QStringLiteral("horizontalLayout_3"));
        QMargins margins = row->contentsMargins();
        margins.setTop(5);
        row->setContentsMargins(margins);
        auto *label = new QLabel(text("Select your version:"), this);
        label->setObjectName(QStringLiteral("label_4"));
        m_version = new QComboBox(this);
        m_version->setObjectName(QStringLiteral("cbVersion"));
        for (const char *version : kVersions)
            m_version->addItem(text(version));
        m_version->setCurrentIndex(m_version->count() - 1);
        row->addWidget(label);
        row->addWidget(m_version);
        layout->addLayout(row);
    }
    m_downloadPath = addRow("horizontalLayout_4", 5, "label_5", "Download Path:",
                            "txtDownloadPath");

    // Field names are shared by all pages of a wizard, so the prefix is part of the name. None is
    // registered with a trailing "*", so an empty name does not disable Finish; acceptedJobName()
    // catches it instead.
    const QString prefix = QString::fromLatin1(m_row.fieldPrefix);
    registerField(prefix + QStringLiteral("ProjectName"), m_name);
    registerField(prefix + QStringLiteral("DownloadPath"), m_downloadPath);
    if (m_outputName)
        registerField(prefix + QStringLiteral("OutputName"), m_outputName);
    // A wizard field on a combo box yields its current index, so with 3.13 selected this field
    // reads 3. The version text is taken from the box itself in validatePage().
    if (m_version)
        registerField(prefix + QStringLiteral("Version"), m_version);
}

QLineEdit *SceneSelectSettings::addRow(const char *layoutName, int topMargin, const char *labelName,
                                       const char *labelText, const char *editName)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(QString::fromLatin1(layoutName));
    // A negative margin leaves the layout's own margins alone, while 0 would set the top one to 0.
    if (topMargin >= 0) {
        QMargins margins = row->contentsMargins();
        margins.setTop(topMargin);
        row->setContentsMargins(margins);
    }
    auto *label = new QLabel(text(labelText), this);
    label->setObjectName(QString::fromLatin1(labelName));
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(editName));
    row->addWidget(label);
    row->addWidget(edit);
    // Rows appear in the order of the calls. The cast holds because the constructor installs a
    // QVBoxLayout before the first row is added.
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
    return edit;
}

QString SceneSelectSettings::text(const char *source) const
{
    // The context is the row's class name and not this class, which tr() would use, so each family
    // finds its own translations.
    return QCoreApplication::translate(m_row.className, source);
}

QString SceneSelectSettings::cleanedJobName(const QString &typed, const QString &suffix)
{
    // The suffix is looked for before cleaning. With a suffix "_a", "my shot" becomes "my_shot_a"
    // and "shot_a" stays, but "shot a" becomes "shot_a_a".
    return JobFolderWriter::cleanJobName(typed.endsWith(suffix) ? typed : typed + suffix);
}

int SceneSelectSettings::nextId() const
{
    // -1 tells QWizard that no page follows, so this one shows Finish.
    return -1;
}

void SceneSelectSettings::initializePage()
{
    // Needs the record to be set. The edits are overwritten with the record's values each time the
    // page is initialized.
    const Entries entries = recordEntries();
    m_name->setText(entries.name);
    m_downloadPath->setText(entries.downloadPath);
    if (m_outputName)
        m_outputName->setText(entries.outputName);
    if (m_version) {
        // A version the box does not offer keeps the selection as it is.
        const int index = m_version->findText(entries.version);
        if (index >= 0)
            m_version->setCurrentIndex(index);
    }
}

QString SceneSelectSettings::acceptedJobName(QWidget *page, PeskSettings *settings, const QString &typed,
                                             ParserJobWriter::Family family)
{
    const QString suffix = ParserJobWriter::literals(family).suffix;
    const QString name = cleanedJobName(typed, suffix);
    // Cleaning swaps characters one for one, so the lengths can be compared. With a suffix "_a",
    // an empty entry or "_a" itself gives a name of length 2 and is refused; "b" gives "b_a" and
    // passes.
    if (name.size() <= suffix.size()) {
        showImportError(page, QStringLiteral("Please specify a project name"));
        return QString();
    }
    if (JobFolderWriter::isHiddenName(name)) {
        showImportError(page, JobFolderWriter::hiddenNameMessage());
        return QString();
    }
    // The job file names the job: one of this name is taken, whatever its description.
    const QString jobFile = JobFolderWriter(settings->userFolder()).jobPath(name);
    // exists() follows links and says no for one whose target is gone, so the link test is needed
    // to treat that name as taken too.
    if (!jobFile.isEmpty() && (QFileInfo::exists(jobFile) || QFileInfo(jobFile).isSymLink())) {
        showImportError(page, QCoreApplication::translate(page->metaObject()->className(),
                                                          "Job with same filename already exists"));
        return QString();
    }
    return name;
}

bool SceneSelectSettings::validatePage()
{
    const QString name = acceptedJobName(
        this, settings, field(QString::fromLatin1(m_row.fieldPrefix) + QStringLiteral("ProjectName")).toString(),
        m_row.family);
    if (name.isEmpty())
        return false;
    // The cleaned name goes into the record, while the edit keeps what was typed. Rows that the
    // family lacks pass empty strings, and the record takes only the entries it has a field for.
    storeEntries({name, m_downloadPath->text(), m_outputName ? m_outputName->text() : QString(),
                  m_version ? m_version->currentText() : QString()});
    // Asked only for families whose row says so and when the record is not marked binary. Any
    // answer but Yes keeps the page open with nothing written, though the entries are already
    // stored.
    if (m_row.asksBinary && !recordIsBinary()
        && QMessageBox::question(this, QStringLiteral("Warning"), QString::fromLatin1(kBinaryQuestion),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
               != QMessageBox::Yes)
        return false;
    // The job is written before concludeImport() is called with the outcome; what that returns
    // decides whether the wizard may close.
    return concludeImport(this, settings, createProject());
}

bool SceneSelectSettings::createProject()
{
    // Reads the job from the record, so a caller other than validatePage() must have stored the
    // entries first.
    return ParserJobWriter(m_row.family, settings, this, toolTimeLimitMs).write(recordJob());
}
