#pragma once

#include "processrunner.h"

#include <QString>
#include <QStringList>
#include <QWizardPage>

class PeskSettings;

namespace Ui {
class IndigoSequenceSettings;
}

// Last page of the Indigo sequence import (page 7): the quality of the animation, the
// output name and an optional download folder. Finish has the console pack every
// scene of the render queue into U/tex, numbered by its place in the queue, and writes
// the job file and its description.
class IndigoSequenceSettings : public QWizardPage
{
    Q_OBJECT
public:
    explicit IndigoSequenceSettings(PeskSettings *settings, QWidget *parent = nullptr);
    ~IndigoSequenceSettings() override;

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

    bool validateSamplingLevel() const;
    bool validateRenderpoints() const;
    // The output-name rule with ".igi" besides the single-scene extensions.
    static bool validateFilename(const QString &name);
    bool createProject();

    // Set by the wizard right after construction; owned by the wizard.
    QStringList *indigoSceneFiles = nullptr;
    // How long an unpack run may take before it is ended.
    int consoleTimeLimitMs = ProcessRunner::kDefaultTimeLimitMs;

public slots:
    void updateInfo();
    void on_pushButton_clicked();

private:
    QString text(const char *fieldName) const;

    Ui::IndigoSequenceSettings *ui;
    PeskSettings *settings;
    QString queueFileName;
};
