#pragma once

#include "maxwellprojectinfo.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWizardPage>

class PeskSettings;

namespace Ui {
class MxwSequenceSettings;
}

// Last page of the Maxwell sequence import (page 3): the frames that follow the chosen
// scene, the range to render, the quality, the output name and download folder, GPU
// rendering. Finish checks the values and writes one job for the whole sequence:
// textures and frame copies in U/tex, the job file and its description.
class MxwSequenceSettings : public QWizardPage
{
    Q_OBJECT
public:
    explicit MxwSequenceSettings(PeskSettings *settings, QWidget *parent = nullptr);
    ~MxwSequenceSettings() override;

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

    // The sequence prefix of the scene, cleaned for a job name ("my shot_0010.mxs"
    // -> "my_shot_").
    QString getProjectName();
    // Each frame and the name of its copy in tex.
    QList<QPair<QString, QString>> frameCopies();
    // The frames from the scene on, with the record's digit count; a digit field that
    // is no number ends the search. clear: start from an empty frame list.
    QStringList findMaxwellSequenceFiles(bool clear);
    QString filterMaxwellSequenceName(const QString &name) const;
    // The output-name rule with ".exr" besides the single-scene extensions.
    static bool validateFilename(const QString &name);

    bool validateSamplingLevel() const;
    bool validateRenderpoints() const;
    bool validateFrameStart() const;
    bool validateFrameEnd() const;
    bool createProject();

    // Set by the wizard right after construction; owned by the wizard.
    MaxwellProjectInfo *projectInfo = nullptr;

public slots:
    void updateInfo();
    void on_pushButton_clicked();

private:
    QString text(const char *fieldName) const;
    QString downloadPath() const;
    int frameOf(const QString &path) const;

    Ui::MxwSequenceSettings *ui;
    PeskSettings *settings;
    QString projectName;
    QStringList frameList;
    // -1 while no frame was found: no range then passes the frame checks.
    int firstFrame = -1;
    int lastFrame = -1;
};
