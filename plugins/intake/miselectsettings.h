#pragma once

#include "basicimportpage.h"
#include "miprojectinfo.h"

// The mental ray settings page, last of its import. Its form and checks come with its import.
class MiSelectSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit MiSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("MiSelectSettings"), -1,
                          {{QStringLiteral("miProjectName"), QStringLiteral("txtProjectName"), {}},
                           {QStringLiteral("miDownloadPath"), QStringLiteral("txtDownloadPath"), {}},
                           {QStringLiteral("miVersion"), QStringLiteral("cbVersion"), 
                            {QStringLiteral("3.10"), QStringLiteral("3.11"), QStringLiteral("3.12"),
                             QStringLiteral("3.13")}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    MiProjectInfo *projectInfo = nullptr;
};
