#pragma once

#include "assprojectinfo.h"
#include "kspprojectinfo.h"
#include "maxwellprojectinfo.h"
#include "miprojectinfo.h"
#include "ocsprojectinfo.h"
#include "ribprojectinfo.h"
#include "vrayprojectinfo.h"

#include <QStringList>
#include <QWizard>

class PeskSettings;

namespace Ui {
class ImporterDialog;
}

// The modal wizard in which every import runs. It holds the pages of all imports under
// fixed ids; the start request picks the first page, and from there each page's
// next-page rule stays within that import. The records that the pages of one import
// share start empty with every dialog and go with it.
class ImporterDialog : public QWizard
{
    Q_OBJECT
public:
    // startRequest: a page id; 2 and 6 ask for the Maxwell scene page (1) and the Indigo
    // scene page (5) in sequence mode.
    ImporterDialog(PeskSettings *settings, int startRequest, QWidget *parent = nullptr);
    ~ImporterDialog() override;

private:
    void fitCurrentPage();

    template<class Page, class Record>
    void addImportPage(int id, Page *page, Record *record);

    Ui::ImporterDialog *ui;
    PeskSettings *settings;
    MaxwellProjectInfo maxwellInfo;
    QStringList indigoSceneFiles;
    MiProjectInfo miInfo;
    VrayProjectInfo vrayInfo;
    AssProjectInfo assInfo;
    RibProjectInfo ribInfo;
    OcsProjectInfo ocsInfo;
    KspProjectInfo kspInfo;
};
