#pragma once

#include "scenesubfilespageof.h"
#include "vrayprojectinfo.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;

// The V-Ray settings and search-paths page (13), last of its import: the scene files
// (when there are several), the search folders, the job name, the output name, the
// frame range (one file) and the V-Ray version. Finish checks the enabled files with
// the tool first, then the name, then writes the job.
class VrSelectSettings : public SceneSubfilesPageOf<VrayProjectInfo>
{
    Q_OBJECT
public:
    explicit VrSelectSettings(PeskSettings *settings, QWidget *parent = nullptr);

    void initializePage() override;
    bool validatePage() override;

    // The tool's check of one scene file; its found files go into the record.
    bool validateVrayFile(const QString &file) { return validateFile(file); }
    bool createProject();

private:
    QString text(const char *source) const;

    QLineEdit *m_name;
    QLineEdit *m_output;
    QGroupBox *m_filesGroup;
    QGroupBox *m_framesGroup;
    QSpinBox *m_frameFrom;
    QSpinBox *m_frameTo;
    QComboBox *m_versionBox;
};
