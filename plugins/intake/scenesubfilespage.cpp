/*
 * Fills one table with scene files and another with search folders, then checks the ticked files
 * when the user presses Next. Entering the page loads the files from sceneFiles() and the folders
 * from the settings; validatePage() saves the folders and hands the ticked files one by one to
 * validateFile(). A subclass can run its check through runCheck(), which finds the open progress
 * dialog in m_progress and lets its Cancel stop the tool. Outcomes reach the subclass through
 * clearResults() and addEnabledFile(), so this class keeps no results of its own.
 */
#include "scenesubfilespage.h"

#include "searchpathtable.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalMapper>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

// className is kept as a bare pointer and used later as the translation context, so it must
// outlive the page; a string literal does.
SceneSubfilesPage::SceneSubfilesPage(PeskSettings *settings, const char *className, SceneParserTool::Family family,
                                     const QString &arrayName, int nextPage, QWidget *parent)
    : QWizardPage(parent)
    , settings(settings)
    , m_className(className)
    , m_family(family)
    , m_arrayName(arrayName)
    , m_nextPage(nextPage)
    , m_removeMapper(new QSignalMapper(this))
    , m_browseMapper(new QSignalMapper(this))
{
    setObjectName(QLatin1String(className));
    buildForm();
    // Needs the table that buildForm() creates, so the order of these two steps matters. The page
    // passed here only serves as a dialog parent and does not own the object.
    m_pathTable = new SearchPathTable(m_searchPaths, m_browseMapper, m_removeMapper, this);
    connect(m_removeMapper, &QSignalMapper::mappedInt, this, &SceneSubfilesPage::onRemoveClicked);
    connect(m_browseMapper, &QSignalMapper::mappedInt, this, &SceneSubfilesPage::onBrowseClicked);
}

SceneSubfilesPage::~SceneSubfilesPage()
{
    // SearchPathTable is not a QObject, so Qt's parent-child cleanup does not reach it.
    delete m_pathTable;
}

// Looks texts up under the class name given to the constructor, so each subclass can have its own
// translations; tr() would use this base class as the context.
QString SceneSubfilesPage::translated(const char *text) const
{
    return QCoreApplication::translate(m_className, text);
}

void SceneSubfilesPage::buildForm()
{
    resize(400, 300);
    setWindowTitle(translated("WizardPage"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *label = new QLabel(translated("Add your search paths for textures, shaders, dll and include files:"), this);
    label->setObjectName(QStringLiteral("label"));
    verticalLayout->addWidget(label);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    QMargins margins = horizontalLayout->contentsMargins();
    margins.setTop(0);
    horizontalLayout->setContentsMargins(margins);
    m_searchPaths = new QTableWidget(0, 1, this);
    m_searchPaths->setObjectName(QStringLiteral("tableSearchPaths"));
    m_searchPaths->setHorizontalHeaderLabels({QStringLiteral("search Paths")});
    horizontalLayout->addWidget(m_searchPaths);
    auto *verticalLayout_2 = new QVBoxLayout;
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    margins = verticalLayout_2->contentsMargins();
    margins.setRight(0);
    verticalLayout_2->setContentsMargins(margins);
    auto *pushButton = new QPushButton(translated("+"), this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    pushButton->setMaximumWidth(40);
    verticalLayout_2->addWidget(pushButton);
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout->addLayout(verticalLayout_2);
    verticalLayout->addLayout(horizontalLayout);

    auto *label_2 = new QLabel(translated("Select which files to render:"), this);
    label_2->setObjectName(QStringLiteral("label_2"));
    verticalLayout->addWidget(label_2);
    m_files = new QTableWidget(0, 2, this);
    m_files->setObjectName(QStringLiteral("tableWidget"));
    m_files->setCornerButtonEnabled(false);
    verticalLayout->addWidget(m_files);
    // Connects the button named "pushButton" to on_pushButton_clicked() by name alone. It must run
    // after the names are set, and renaming either side loses the connection without a compile
    // error.
    QMetaObject::connectSlotsByName(this);
}

int SceneSubfilesPage::nextId() const
{
    return m_nextPage;
}

QStringList SceneSubfilesPage::searchPaths() const
{
    return m_pathTable->paths();
}

void SceneSubfilesPage::initializePage()
{
    const QStringList files = sceneFiles();
    // clear() also drops the header texts but keeps the row and column counts, so both are set
    // again below.
    m_files->clear();
    m_files->setColumnCount(2);
    m_files->setRowCount(files.size());
    m_files->setHorizontalHeaderLabels({QString(), QStringLiteral("File")});
    for (int row = 0; row < files.size(); ++row) {
        auto *check = new QTableWidgetItem;
        // Gives the cell its check box. Every call ticks all files afresh, so earlier choices do
        // not survive another run of initializePage().
        check->setCheckState(Qt::Checked);
        m_files->setItem(row, 0, check);
        auto *path = new QTableWidgetItem(files.at(row));
        // Read-only because validatePage() takes the file path back from this cell's text.
        path->setFlags(path->flags() & ~Qt::ItemIsEditable);
        path->setToolTip(files.at(row));
        m_files->setItem(row, 1, path);
    }
    m_files->resizeColumnsToContents();
    // Paths of one sequence share their start: the column fits the table, and a path
    // too long for it loses its start, so each row shows the end that tells it apart.
    // A wrapping view elides on the right whatever its mode.
    m_files->setWordWrap(false);
    m_files->setTextElideMode(Qt::ElideLeft);
    m_files->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_pathTable->load(m_arrayName);
}

bool SceneSubfilesPage::validatePage()
{
    // A failed or cancelled pass can leave the lists half filled; emptying them here keeps the
    // next attempt from adding the same files twice.
    clearResults();
    // Saved first: they stay whatever the checks say.
    m_pathTable->save(m_arrayName);

    const int rows = m_files->rowCount();
    // The maximum is the last row's index: three files give the range 0 to 2.
    QProgressDialog progress(translated("Validating Files..."), translated("Cancel"), 0, rows - 1, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // At once: shown by its first value only on the next event, it would come up over a
    // box of the first file's check.
    if (rows >= 1)
        progress.show();
    // The dialog lives on the stack. The early returns below leave m_progress set, but as a
    // QPointer it turns null when the dialog is destroyed.
    m_progress = &progress;

    bool enabledSeen = false;
    for (int row = 0; row < rows; ++row) {
        // Reaching the maximum makes QProgressDialog reset and hide itself. With three files,
        // setValue(2) would take the dialog and its Cancel away while the last file is still being
        // checked, so that row is skipped.
        if (row != rows - 1)
            progress.setValue(row);
        const QTableWidgetItem *check = m_files->item(row, 0);
        if (!check || check->checkState() != Qt::Checked)
            continue;
        // setValue() on a modal dialog processes events, so a Cancel clicked between two files is
        // seen here before the next tool starts.
        if (progress.wasCanceled()) {
            progress.close();
            return false;
        }
        const QTableWidgetItem *path = m_files->item(row, 1);
        const QString file = path ? path->text() : QString();
        if (!validateFile(file)) {
            progress.setValue(progress.maximum());
            progress.close();
            return false;
        }
        // Added only after its check passed, so the enabled list keeps the table's order and holds
        // no failed file.
        addEnabledFile(file);
        enabledSeen = true;
    }
    progress.setValue(progress.maximum());
    progress.close();
    // Cleared before passAccepted(), so a runCheck() made from there would not connect to the
    // closed dialog.
    m_progress = nullptr;

    // Runs before the test for an empty selection, so an override is also called when no file was
    // ticked.
    if (!passAccepted())
        return false;
    if (!enabledSeen) {
        QMessageBox::critical(this, QStringLiteral("Error"), translated("At least one file must be enabled!"),
                              QMessageBox::Ok);
        return false;
    }
    return true;
}

// Creates a tool for this one check. The folders come from the table as it stands, and the time
// limit is read at each call, so a changed toolTimeLimitMs counts from the next file on.
bool SceneSubfilesPage::runCheck(const QString &file, SceneParserReply *reply)
{
    SceneParserTool tool(m_family, settings, toolTimeLimitMs);
    QMetaObject::Connection cancel;
    if (m_progress)
        cancel = connect(m_progress.data(), &QProgressDialog::canceled, &tool, &SceneParserTool::cancel);
    const bool passed = tool.check(file, searchPaths(), this, reply);
    // Without an open dialog the connection is empty and this does nothing.
    disconnect(cancel);
    return passed;
}

void SceneSubfilesPage::on_pushButton_clicked()
{
    m_pathTable->addRow();
}

void SceneSubfilesPage::onRemoveClicked(int row)
{
    m_pathTable->removeRow(row);
}

void SceneSubfilesPage::onBrowseClicked(int row)
{
    m_pathTable->browse(row);
}
