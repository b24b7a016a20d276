#pragma once

#include <QStringList>
#include <QWizardPage>

class PeskSettings;

namespace Ui {
class IndigoSelectFile;
}

// First page of both Indigo imports (page 5): a scene (".igs" or packed ".pigs"), in
// sequence mode a render queue (".igq"). Next checks the file name and an earlier job
// of the same name, and for a queue resolves every scene in it. Hands on the field
// "indigoPath" and, for a queue, its scenes in the wizard's Indigo scene list.
class IndigoSelectFile : public QWizardPage
{
    Q_OBJECT
public:
    IndigoSelectFile(PeskSettings *settings, bool sequenceMode, QWidget *parent = nullptr);
    ~IndigoSelectFile() override;

    bool validatePage() override;
    // The sequence settings page (7) in sequence mode, else the settings page (8).
    int nextId() const override;
    bool isSequenceMode() const { return sequenceMode; }

    // Reads the render queue into the scene list; true when every scene it lists was
    // found and there is at least one. Shows its own messages.
    bool validateSequenceFile(const QString &path);

    // Set by the wizard right after construction; owned by the wizard.
    QStringList *indigoSceneFiles = nullptr;

public slots:
    void on_pushButton_clicked();

private:
    Ui::IndigoSelectFile *ui;
    PeskSettings *settings;
    const bool sequenceMode;
};
