#pragma once

#include "basicimportpage.h"
#include "kspprojectinfo.h"

// The KeyShot settings page, last of its import. Its form and checks come with its import.
class KspSelectSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit KspSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("KspSelectSettings"), -1,
                          {{QStringLiteral("kspProjectName"), QStringLiteral("txtProjectName"), {}},
                           {QStringLiteral("kspDownloadPath"), QStringLiteral("txtDownloadPath"), {}},
                           {QStringLiteral("kspOutputName"), QStringLiteral("txtOutputName"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    KspProjectInfo *projectInfo = nullptr;
};
