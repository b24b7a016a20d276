#pragma once

#include "basicimportpage.h"
#include "assprojectinfo.h"

// The Arnold settings page, last of its import. Its form and checks come with its import.
class AssSelectSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit AssSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("AssSelectSettings"), -1,
                          {{QStringLiteral("assProjectName"), QStringLiteral("txtProjectName"), {}},
                           {QStringLiteral("assDownloadPath"), QStringLiteral("txtDownloadPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    AssProjectInfo *projectInfo = nullptr;
};
