#pragma once

#include "processrunner.h"
#include "sceneparsertool.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWizardPage>

class PeskSettings;
class QProgressDialog;
class QSignalMapper;
class QTableWidget;
class SearchPathTable;

// The files-and-search-paths page of the parser-tool imports: the chosen scene files
// with a check box each, the renderer's search folders (kept in settings.ini), and on
// Next the tool's check of every enabled file under a progress dialog whose Cancel ends
// the running tool. The families differ by their array, tool, record and next page.
class SceneSubfilesPage : public QWizardPage
{
    Q_OBJECT
public:
    SceneSubfilesPage(PeskSettings *settings, const char *className, SceneParserTool::Family family,
                      const QString &arrayName, int nextPage, QWidget *parent);
    ~SceneSubfilesPage() override;

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;

    // The search paths as the table holds them now.
    QStringList searchPaths() const;

    // Bounds each tool run; none by default. Tests shorten it.
    int toolTimeLimitMs = SceneParserTool::kTimeLimitMs;

protected:
    virtual QStringList sceneFiles() const = 0;
    // Before the pass: the record's lists of this page emptied.
    virtual void clearResults() = 0;
    virtual void addEnabledFile(const QString &file) = 0;
    // The check of one file; a box told why when it fails.
    virtual bool validateFile(const QString &file) = 0;
    // After a pass in which every enabled file passed (mental ray's render-statement rule).
    virtual bool passAccepted() { return true; }

    // The family's check of one file with this page's search paths; the progress
    // dialog's Cancel ends it.
    bool runCheck(const QString &file, SceneParserReply *reply);

    PeskSettings *settings;

private slots:
    void on_pushButton_clicked();
    void onRemoveClicked(int row);
    void onBrowseClicked(int row);

private:
    void buildForm();
    QString translated(const char *text) const;

    const char *m_className;
    SceneParserTool::Family m_family;
    QString m_arrayName;
    int m_nextPage;
    QTableWidget *m_files = nullptr;
    QTableWidget *m_searchPaths = nullptr;
    QSignalMapper *m_removeMapper;
    QSignalMapper *m_browseMapper;
    SearchPathTable *m_pathTable = nullptr;
    QPointer<QProgressDialog> m_progress;
};
