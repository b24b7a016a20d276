#pragma once

#include "basicimportpage.h"
#include "ocsprojectinfo.h"

// The Octane settings page, last of its import. Its form and checks come with its import.
class OcsSelectSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit OcsSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("OcsSelectSettings"), -1,
                          {{QStringLiteral("ocsProjectName"), QStringLiteral("txtProjectName"), {}},
                           {QStringLiteral("ocsDownloadPath"), QStringLiteral("txtDownloadPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    OcsProjectInfo *projectInfo = nullptr;
};
