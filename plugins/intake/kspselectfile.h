#pragma once

#include "basicimportpage.h"
#include "kspprojectinfo.h"

// The KeyShot scene file page. Its form and checks come with its import.
class KspSelectFile : public BasicImportPage
{
    Q_OBJECT
public:
    explicit KspSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("KspSelectFile"), 24,
                          {{QStringLiteral("kspPath*"), QStringLiteral("kspPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    KspProjectInfo *projectInfo = nullptr;
};
