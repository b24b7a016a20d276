/*
 * Builds the page that asks for a scene path and turns the answer into scene files and a job name.
 * The family picks a row of kRows, which supplies the field name, suffixes, texts and next page
 * id; the subclass supplies pointers into its record through recordFields(). On Next,
 * validatePage() empties the record's lists, lets resolveScenes() fill them from the path or
 * pattern, and then checks that the job name is free. A refusal shows a box and keeps the user on
 * the page.
 */
#include "scenefilepage.h"

#include "pesksettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const char kWarning[] = "Beta-Version: This function has not yet been tested thoroughly. Please send a small test job "
                        "before sending a large job to see if it works as expected.";

// Indexed by Family, so the rows must stay in the order of that enum. Suffixes must be lower case,
// because they are compared with a lowered file name. The context in each QT_TRANSLATE_NOOP must
// equal the row's className, or translated() won't find the text.
const SceneFilePage::Row kRows[] = {
    {"MiSelectFile", 10, "miPath", {".mi", ".mb"},
     QT_TRANSLATE_NOOP("MiSelectFile", "Select your .mi file.\nIf you want to render a sequence use (*)\n(f.e. to render "
                                       "file000.mi to file101.mi use file*.mi)"),
     QT_TRANSLATE_NOOP("MiSelectFile", "Open .mi File"), QT_TRANSLATE_NOOP("MiSelectFile", ".mi File (*.mi *.mib)")},
    {"VrSelectFile", 13, "vrPath", {".vrscene"},
     QT_TRANSLATE_NOOP("VrSelectFile", "Select your .vrscene file.\nIf you want to render a sequence use (*)\n(f.e. to "
                                       "render file000.vrscene to file101.vrscene use file*.vrscene)"),
     QT_TRANSLATE_NOOP("VrSelectFile", "Open .vrscene File"),
     QT_TRANSLATE_NOOP("VrSelectFile", ".vrscene File (*.vrscene)")},
    {"AssSelectFile", 15, "assPath", {".ass", ".mb"},
     QT_TRANSLATE_NOOP("AssSelectFile", "Select your .ass file.\nIf you want to render a sequence use (*)\n(f.e. to "
                                        "render file000.ass to file101.ass use file*.ass)"),
     QT_TRANSLATE_NOOP("AssSelectFile", "Open .ass File"), QT_TRANSLATE_NOOP("AssSelectFile", ".ass File (*.ass)")},
    {"RibSelectFile", 18, "ribPath", {".rib", ".mb"},
     QT_TRANSLATE_NOOP("RibSelectFile", "Select your .rib file.\nIf you want to render a sequence use (*)\n(f.e. to "
                                        "render file000.rib to file101.rib use file*.rib)"),
     QT_TRANSLATE_NOOP("RibSelectFile", "Open .rib File"), QT_TRANSLATE_NOOP("RibSelectFile", ".rib File (*.rib)")},
    {"OcsSelectFile", 21, "ocsPath", {".ocs", ".mb"},
     QT_TRANSLATE_NOOP("OcsSelectFile", "Select your .ocs file.\nIf you want to render a sequence use (*)\n(f.e. to "
                                        "render file000.ocs to file101.ocs use file*.ocs)"),
     QT_TRANSLATE_NOOP("OcsSelectFile", "Open .ocs File"), QT_TRANSLATE_NOOP("OcsSelectFile", ".ocs File (*.ocs)")},
    {"KspSelectFile", 24, "kspPath", {".ksp", ".mb"},
     QT_TRANSLATE_NOOP("KspSelectFile", "Select your .ksp file.\nIf you want to render a sequence use (*)\n(f.e. to "
                                        "render file000.ksp to file101.ksp use file*.ksp)"),
     QT_TRANSLATE_NOOP("KspSelectFile", "Open .ksp File"), QT_TRANSLATE_NOOP("KspSelectFile", ".ksp File (*.ksp)")},
};

} // namespace

const SceneFilePage::Row &SceneFilePage::row(Family family)
{
    return kRows[int(family)];
}

// The row is kept by reference into the static table. The object names set here matter: the slot
// connection at the end depends on "pushButton".
SceneFilePage::SceneFilePage(PeskSettings *settings, Family family, QWidget *parent)
    : QWizardPage(parent)
    , settings(settings)
    , m_row(row(family))
{
    setObjectName(QLatin1String(m_row.className));
    resize(400, 300);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    verticalLayout->addWidget(label);
    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_path = new QLineEdit(this);
    m_path->setObjectName(QLatin1String(m_row.pathEdit));
    horizontalLayout->addWidget(m_path);
    auto *pushButton = new QPushButton(this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    horizontalLayout->addWidget(pushButton);
    verticalLayout->addLayout(horizontalLayout);
    auto *label_2 = new QLabel(this);
    label_2->setObjectName(QStringLiteral("label_2"));
    QFont bold = label_2->font();
    bold.setBold(true);
    bold.setItalic(false);
    bold.setUnderline(false);
    bold.setWeight(75);
    label_2->setFont(bold);
    label_2->setWordWrap(true);
    verticalLayout->addWidget(label_2);
    verticalLayout->addItem(new QSpacerItem(20, 203, QSizePolicy::Minimum, QSizePolicy::Expanding));

    setWindowTitle(translated("WizardPage"));
    label->setText(translated(m_row.instruction));
    m_path->setText(QString());
    pushButton->setText(translated("..."));
    label_2->setText(translated(kWarning));
    // Connects the child named "pushButton" to on_pushButton_clicked(), so it must run after the
    // button has its parent and name. Inside this constructor the object still counts as a
    // SceneFilePage, so slots declared in a subclass are not found.
    QMetaObject::connectSlotsByName(this);

    // The trailing "*" marks the field as mandatory and isn't part of its name: "assPath*" is read
    // back as "assPath". The value at registration counts as unfilled, so the edit has to be empty
    // by now for Next to stay disabled until a path is entered.
    registerField(QLatin1String(m_row.pathEdit) + QLatin1Char('*'), m_path);
}

// The row's class name is the context, so one source text can be translated differently for each
// family.
QString SceneFilePage::translated(const char *text) const
{
    return QCoreApplication::translate(m_row.className, text);
}

int SceneFilePage::nextId() const
{
    return m_row.nextId;
}

// For "/p/file*.ass" with file000.ass and file001.ass in /p, scenes gets both absolute paths and
// projectName becomes "file.ass". The refusal is set only when the result is false, and is an
// untranslated literal that the caller doesn't free.
bool SceneFilePage::resolveScenes(const QString &text, const QStringList &suffixes, QStringList *scenes,
                                  QString *projectName, const char **refusal)
{
    scenes->clear();
    // Only the file name is matched as a pattern; a star in the folder part is not expanded.
    if (text.contains(QLatin1Char('*'))) {
        const QFileInfo info(text);
        const QString pattern = info.fileName();
        // Names match without regard to case and come by name, also without.
        const QFileInfoList entries =
            QDir(info.absolutePath()).entryInfoList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        // Sorted as text, not by number: file10.ass comes before file2.ass, so numbers without
        // leading zeros give the scenes in a different order than their frames.
        for (const QFileInfo &entry : entries) {
            if (!entry.isFile())
                continue;
            const QString name = entry.fileName().toLower();
            // A wide pattern such as "file*" also matches images and notes, hence the suffix test.
            // The break keeps a file from being listed once per matching suffix.
            for (const QString &suffix : suffixes) {
                if (name.endsWith(suffix)) {
                    *scenes << entry.absoluteFilePath();
                    break;
                }
            }
        }
        *projectName = QString(pattern).remove(QLatin1Char('*'));
        if (scenes->isEmpty()) {
            *refusal = "No files found with this pattern";
            return false;
        }
        return true;
    }
    // A single path is taken over as typed, relative or not, while the pattern case delivers
    // absolute paths.
    if (!QFileInfo::exists(text)) {
        *refusal = "File not found";
        return false;
    }
    *scenes << text;
    *projectName = QFileInfo(text).fileName();
    return true;
}

bool SceneFilePage::validatePage()
{
    const RecordFields record = recordFields();
    // Emptied before the check, so that coming back with another path leaves nothing of the
    // earlier choice, even when the new one is refused.
    record.sceneFiles->clear();
    record.foundFiles->clear();
    const char *refusal = nullptr;
    if (!resolveScenes(field(QLatin1String(m_row.pathEdit)).toString(), m_row.suffixes, record.sceneFiles,
                       record.projectName, &refusal)) {
        refuse(refusal);
        return false;
    }
    // Without settings or a user folder the name check is skipped and the page passes;
    // ParserJobWriter::write() fails later if the folder is still unknown.
    const QString userFolder = settings ? settings->userFolder() : QString();
    // The job name includes the scene suffix: "file.ass" is taken when file.ass.cfg exists in the
    // user folder.
    if (!userFolder.isEmpty() && QFileInfo::exists(userFolder + QLatin1Char('/') + *record.projectName + QStringLiteral(".cfg"))) {
        refuse("Job with same filename already exists");
        return false;
    }
    return true;
}

void SceneFilePage::refuse(const char *message)
{
    QMessageBox::critical(this, QStringLiteral("Error"), translated(message), QMessageBox::Ok);
}

void SceneFilePage::on_pushButton_clicked()
{
    const QString file = QFileDialog::getOpenFileName(this, translated(m_row.dialogTitle), QString(),
                                                      translated(m_row.dialogFilter));
    // The dialog returns an empty string when it is cancelled; the path entered before then stays.
    if (!file.isEmpty())
        m_path->setText(file);
}
