#pragma once

#include <QString>
#include <QStringList>
#include <QWizardPage>

class PeskSettings;
class QLineEdit;

// The first page of the six parser-tool imports: one scene file, or a pattern with "*"
// for a numbered sequence of them. Next fills the record's job name and scene files and
// refuses a missing file, a pattern that matches nothing and a job name that is taken.
// The pages differ only by their row of the table (literals, ids, suffixes).
class SceneFilePage : public QWizardPage
{
    Q_OBJECT
public:
    struct Row
    {
        const char *className; // object name and translation context ("AssSelectFile")
        int nextId;
        const char *pathEdit;  // "assPath"; the mandatory field is "assPath*"
        QStringList suffixes;  // what the pattern case collects, lower case
        const char *instruction;
        const char *dialogTitle;
        const char *dialogFilter;
    };
    enum Family { MentalRay, Vray, Arnold, RenderMan, Octane, KeyShot };
    static const Row &row(Family family);

    SceneFilePage(PeskSettings *settings, Family family, QWidget *parent);

    bool validatePage() override;
    int nextId() const override;

    // The scene files a path or pattern stands for, and the job name it gives; false
    // with the refusal's text when it stands for none.
    static bool resolveScenes(const QString &text, const QStringList &suffixes, QStringList *scenes,
                              QString *projectName, const char **refusal);

protected:
    // The record's fields this page writes.
    struct RecordFields
    {
        QString *projectName;
        QStringList *sceneFiles;
        QStringList *foundFiles;
    };
    virtual RecordFields recordFields() = 0;

    PeskSettings *settings;

private slots:
    void on_pushButton_clicked();

private:
    void refuse(const char *message);
    QString translated(const char *text) const;

    const Row &m_row;
    QLineEdit *m_path;
};
