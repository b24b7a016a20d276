#pragma once

#include "maxwellprojectinfo.h"
#include "processrunner.h"

#include <QString>
#include <QStringList>
#include <QWizardPage>

class PeskSettings;

namespace Ui {
class MxwSelectFile;
}

// First page of both Maxwell imports (page 1): the scene, in sequence mode the first
// frame of a numbered series. Next has the scene probe read the scene and checks
// what it reports, and for a sequence the frame digits and the following frames.
// Hands on the field "mxwPath" and the filled record.
class MxwSelectFile : public QWizardPage
{
    Q_OBJECT
public:
    MxwSelectFile(PeskSettings *settings, bool sequenceMode, QWidget *parent = nullptr);
    ~MxwSelectFile() override;

    bool validatePage() override;
    // The camera page (4) for a single scene, also for a sequence file the user chose to
    // import as one; else the sequence settings page (3).
    int nextId() const override;
    bool isSequenceMode() const { return sequenceMode; }

    // Runs the probe on the scene and checks cameras, errors and textures, with its
    // own messages; true leaves the record with the textures resolved.
    bool validateMaxwellFiles(const QString &path);
    // Clears the record and fills it from a probe run; the record in every case.
    MaxwellProjectInfo *getMaxwellInfos(const QString &path);
    // Black PNG placeholders named like the missing textures, in the folder.
    bool copyMxwDummyTextures(const QStringList &missing, const QString &folder);

    // The sequence rules with the page's digit count.
    bool validateSequenceDigits(const QString &path) const;
    QString filterMaxwellSequenceName(const QString &name) const;
    QStringList findMaxwellSequenceFiles() const;
    bool isSingeframe() const;

    // Set by the wizard right after construction; owned by the wizard.
    MaxwellProjectInfo *projectInfo = nullptr;
    // How long a probe run may take before it is killed.
    int probeTimeLimitMs = ProcessRunner::kDefaultTimeLimitMs;

public slots:
    void on_pushButton_clicked();
    void fileSelected();
    void refreshDigits();

private:
    QString probePath() const;

    Ui::MxwSelectFile *ui;
    PeskSettings *settings;
    const bool sequenceMode;
    bool importAsSingleFrame = false;
    int digitCount = 4;
};
