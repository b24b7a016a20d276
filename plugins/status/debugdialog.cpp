/*
 * Shows the settings store's state as text rows that a timer rewrites. The constructor makes one
 * label per key plus a last one for the jobs, fills them once and then starts the timer. Each
 * refresh reads the store afresh and keeps nothing but a process-wide counter. Key table, value
 * list and labels are matched by position alone, so the three have to change together. The job
 * text is built by a static function that needs no window.
 */
#include "debugdialog.h"
#include "ui_debugdialog.h"

#include "peskproject.h"
#include "pesksettings.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>

namespace {

// One per process, whichever window shows it.
int refreshCount = 0;

// Same order and count as the value list in refreshValues: entry i names the label at index i and
// captions the value at index i. A key added here without its value there shifts every pair behind
// it.
const char *const kRowKeys[] = {"count",
                                "useWebsocket",
                                "syncActive",
                                "uploadSync",
                                "username",
                                "loggedIn",
                                "localProjectsFolder",
                                "pluginFolder",
                                "runningJobDownloads",
                                "runningJobUploads",
                                "quilmPeskVersion",
                                "updateRunning",
                                "updateDownloadRunning"};

// Booleans appear as digits, so a long run of job flags stays compact.
QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// A line feed after the eleventh name and then after every tenth.
void appendNames(QString &text, const QStringList &names)
{
    // Counts from one across the whole list. With 25 names the breaks come after the 11th, where
    // (11 - 11) % 10 is 0, and after the 21st; the 25th ends without one. Each name, the last
    // included, is followed by a comma and a space.
    int written = 0;
    for (const QString &name : names) {
        text += name + QStringLiteral(", ");
        ++written;
        if (written >= 11 && (written - 11) % 10 == 0)
            text += QLatin1Char('\n');
    }
}

} // namespace

DebugDialog::DebugDialog(PeskSettings *settings, QWidget *parent, int refreshIntervalMs)
    : QDialog(parent)
    , m_settings(settings)
    , m_ui(new Ui::DebugDialog)
    , m_refreshTimer(new QTimer(this))
{
    m_ui->setupUi(this);
    // The rows belong to the window: labels made at library load would be widgets
    // before the application object exists.
    for (const char *key : kRowKeys) {
        // The dialog is the parent and frees the labels; m_rows only points at them.
        auto *row = new QLabel(this);
        row->setObjectName(QString::fromLatin1(key));
        m_rows << row;
    }
    auto *jobs = new QLabel(this);
    jobs->setObjectName(QStringLiteral("jobList"));
    jobs->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A job's flags make a long line: wrapped, it keeps the window on the screen.
    jobs->setWordWrap(true);
    // A short listing stays at the top of the stretched area instead of floating in its middle.
    jobs->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_rows << jobs;
    // User names, paths and file names are shown literally, even when they contain something that
    // looks like markup.
    for (QLabel *row : qAsConst(m_rows))
        row->setTextFormat(Qt::PlainText);
    // Stops before the last label: the job list goes into the scroll area below, not straight into
    // the layout.
    for (int i = 0; i < m_rows.size() - 1; ++i)
        m_ui->verticalLayout->addWidget(m_rows.at(i));
    // Many jobs or a long queue would push the window past the screen's bottom.
    auto *jobArea = new QScrollArea(this);
    jobArea->setObjectName(QStringLiteral("jobListArea"));
    // Lets the label follow the viewport's width, which the word wrap needs; a longer text then
    // scrolls vertically.
    jobArea->setWidgetResizable(true);
    jobArea->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the label here, while m_rows.last() keeps pointing at it
    // for the refreshes.
    jobArea->setWidget(jobs);
    // Stretch 1 gives the spare height to the jobs; the rows above are added with stretch 0.
    m_ui->verticalLayout->addWidget(jobArea, 1);
    // Fills the rows before the first timeout, so the window does not open with blank labels.
    refreshValues();
    m_refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    connect(m_refreshTimer, &QTimer::timeout, this, &DebugDialog::refreshValues);
    m_refreshTimer->start(refreshIntervalMs);
}

DebugDialog::~DebugDialog()
{
    // The form object is no QObject child and is deleted by hand; labels and timer go with the
    // dialog.
    delete m_ui;
}

void DebugDialog::refreshValues()
{
    const PeskSettings &s = *m_settings;
    if (s.exitingApplication)
        close(); // the refresh itself goes on
    // Shared by all instances: two open windows each advance it, so either one shows gaps in its
    // count.
    ++refreshCount;
    const QStringList values = {QString::number(refreshCount),
                                flag(s.useWebsocket),
                                flag(s.syncActive),
                                flag(s.uploadSync),
                                s.username,
                                flag(s.loggedIn),
                                s.localProjectsFolder,
                                s.pluginFolder,
                                QString::number(s.runningJobDownloads),
                                QString::number(s.runningJobUploads),
                                s.quilmPeskVersion,
                                flag(s.updateRunning),
                                flag(s.updateDownloadRunning)};
    // Runs over the values, leaving the job label behind them untouched. Having more values than
    // keys would read past the end of kRowKeys.
    for (int i = 0; i < values.size(); ++i)
        m_rows.at(i)->setText(QLatin1String(kRowKeys[i]) + QStringLiteral(": ") + values.at(i));
    m_rows.last()->setText(jobListing(s));
}

QString DebugDialog::jobListing(const PeskSettings &settings)
{
    QString text = QStringLiteral("jobList:\n");
    for (const PeskProject *job : settings.jobList) {
        text += QLatin1Char('\n');
        // The captions carry their own separators, which is why the first one has no leading
        // comma. The list is rebuilt for each job because it holds copies of the flags.
        const QList<QPair<const char *, bool>> flags = {
            {"isDownloaded: ", job->isDownloaded},
            {" ,isDownloading: ", job->isDownloading},
            {" ,isInTrayMenuList: ", job->isInTrayMenuList},
            {" ,isLocal: ", job->isLocal},
            {" ,isPaused: ", job->isPaused},
            {" ,isRenderComplete: ", job->isRenderComplete},
            {" ,isRendering: ", job->isRendering},
            {" ,isUnknown: ", job->isUnknown},
            {" ,isUpdateDownloadJob: ", job->isUpdateDownloadJob},
            {" ,isUploaded: ", job->isUploaded},
            {" ,isUploading: ", job->isUploading},
            {" ,isMarkedForUpload: ", job->isMarkedForUpload},
            {" ,isReadyForUpload: ", job->isReadyForUpload},
            {" ,hasUploadError: ", job->uploadError},
            {" ,checkForFilesTDL: ", job->checkForFilesToDownload},
        };
        for (const auto &f : flags)
            text += QLatin1String(f.first) + flag(f.second);
        text += QStringLiteral(" ,runningDls: ") + QString::number(job->runningDownloadsOfJob);
        text += QStringLiteral(" ,isDeletedLocal: ") + flag(job->isDeletedLocal);
        text += QStringLiteral(" ,isDeleted: ") + flag(job->isDeleted);
        text += QStringLiteral(" - ") + job->name + QLatin1Char('\n');

        // An empty list prints no heading either; the same holds for the upload queue.
        if (!job->downloadList.empty()) {
            text += QStringLiteral("downloading:\n");
            QStringList names;
            for (const DownloadFile &file : job->downloadList)
                names << file.serverFile;
            appendNames(text, names);
        }
        if (!job->uploadList.isEmpty()) {
            text += QStringLiteral("upload queue:\n");
            QStringList names;
            for (const UploadFile &file : job->uploadList) {
                // Marks pile up in a fixed order before the name: a resumed file that is already
                // uploading, a.png, is listed as "(r)(au)a.png".
                QString name;
                if (file.resume)
                    name += QStringLiteral("(r)");
                if (file.alreadyFinished)
                    name += QStringLiteral("(af)");
                if (file.alreadyUploading)
                    name += QStringLiteral("(au)");
                names << name + file.fileName;
            }
            appendNames(text, names);
        }
    }
    return text;
}
