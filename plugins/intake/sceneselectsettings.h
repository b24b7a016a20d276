#pragma once

#include "parserjobwriter.h"
#include "processrunner.h"
#include "sceneparsertool.h"

#include <QString>
#include <QWizardPage>

#include <type_traits>

class PeskSettings;
class QComboBox;
class QLineEdit;
struct MiProjectInfo;
struct KspProjectInfo;

// The last page of the mental ray, Arnold, RenderMan, Octane and KeyShot imports: the
// job name and download path the earlier pages proposed (KeyShot also an output name,
// mental ray the version), checked on Finish, then the job is written and announced.
// One design; the families differ in the literals of their row.
class SceneSelectSettings : public QWizardPage
{
    Q_OBJECT
public:
    struct PageLiterals
    {
        ParserJobWriter::Family family;
        const char *className;   // object name of the form and context of its texts
        const char *fieldPrefix; // "ass": the fields "assProjectName", "assDownloadPath"
        bool asksBinary;         // an ASCII scene is sent only after a question
        bool hasOutputName;      // the "Output Name" row and its field
        bool hasVersionBox;      // the mental ray version row and its field
    };
    static const PageLiterals &pageLiterals(ParserJobWriter::Family family);

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;
    // The job of the record (Finish, after the checks); true when it is written.
    bool createProject();

    // The name as typed made a job name: the family's suffix appended unless it ends
    // the name (case-sensitive), then every character outside "a-zA-Z0-9._-" (each
    // UTF-16 unit) replaced by "_".
    static QString cleanedJobName(const QString &typed, const QString &suffix);
    // The cleaned name when it is one and no job of the user has it yet; else empty,
    // after the box that says why over page.
    static QString acceptedJobName(QWidget *page, PeskSettings *settings, const QString &typed,
                                   ParserJobWriter::Family family);

    // How long a change run of the tool may take; none unless a test sets one.
    int toolTimeLimitMs = SceneParserTool::kTimeLimitMs;

protected:
    // What the page shows and stores of its record.
    struct Entries
    {
        QString name;
        QString downloadPath;
        QString outputName;
        QString version;
    };

    SceneSelectSettings(PeskSettings *settings, ParserJobWriter::Family family, QWidget *parent);

    virtual Entries recordEntries() const = 0;
    virtual void storeEntries(const Entries &entries) = 0;
    virtual bool recordIsBinary() const = 0;
    virtual ParserJobWriter::Job recordJob() const = 0;

    PeskSettings *settings;

private:
    QString text(const char *source) const;
    QLineEdit *addRow(const char *layout, int topMargin, const char *label, const char *labelText, const char *edit);

    const PageLiterals &m_row;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_outputName = nullptr;
    QLineEdit *m_downloadPath = nullptr;
    QComboBox *m_version = nullptr;
};

// The page on its family's record, which the wizard sets right after construction and
// owns.
template<class Record>
class RecordSelectSettings : public SceneSelectSettings
{
public:
    Record *projectInfo = nullptr;

protected:
    using SceneSelectSettings::SceneSelectSettings;

    Entries recordEntries() const override
    {
        Entries entries{projectInfo->projectName, projectInfo->outputPath, {}, {}};
        if constexpr (std::is_same_v<Record, KspProjectInfo>)
            entries.outputName = projectInfo->outputName;
        if constexpr (std::is_same_v<Record, MiProjectInfo>)
            entries.version = projectInfo->minVersion;
        return entries;
    }

    void storeEntries(const Entries &entries) override
    {
        projectInfo->projectName = entries.name;
        projectInfo->outputPath = entries.downloadPath;
        if constexpr (std::is_same_v<Record, KspProjectInfo>)
            projectInfo->outputName = entries.outputName;
        if constexpr (std::is_same_v<Record, MiProjectInfo>)
            projectInfo->minVersion = entries.version;
    }

    bool recordIsBinary() const override { return projectInfo->isBinary; }

    ParserJobWriter::Job recordJob() const override
    {
        ParserJobWriter::Job job;
        job.name = projectInfo->projectName;
        job.foundFiles = projectInfo->foundFiles;
        job.enabledFiles = projectInfo->enabledFiles;
        job.downloadPath = projectInfo->outputPath;
        if constexpr (std::is_same_v<Record, KspProjectInfo>)
            job.output = projectInfo->outputName;
        if constexpr (std::is_same_v<Record, MiProjectInfo>) {
            job.version = projectInfo->minVersion;
            job.frameCounts = projectInfo->frameCounts;
        }
        return job;
    }
};
