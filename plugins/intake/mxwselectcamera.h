#pragma once

#include "maxwellprojectinfo.h"

#include <QString>
#include <QWizardPage>

class PeskSettings;

namespace Ui {
class MxwSelectCamera;
}

// The user folder of the Maxwell camera page: empty until a camera page is built,
// then the folder of the wizard's user.
extern QString PROJFOLDER;

// Last page of the Maxwell single-scene import (page 4): the scene's cameras with their
// SL and resolution, GPU rendering and a custom CPU id. Finish checks the rows and
// writes the job, one layer per checked camera.
class MxwSelectCamera : public QWizardPage
{
    Q_OBJECT
public:
    explicit MxwSelectCamera(PeskSettings *settings, QWidget *parent = nullptr);
    ~MxwSelectCamera() override;

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

    // Writes the whole job into the user folder; shows no message.
    bool createProject();
    // The output-name rule with the single-scene image extensions.
    static bool validateFilename(QString name);

    // Set by the wizard right after construction; owned by the wizard.
    MaxwellProjectInfo *projectInfo = nullptr;

public slots:
    void tableChanged(int row, int column);
    void on_chkCustomCpuId_clicked();

private:
    bool rowChecked(int row) const;
    QString cellText(int row, int column) const;

    Ui::MxwSelectCamera *ui;
    PeskSettings *settings;
};
