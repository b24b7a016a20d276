#pragma once

#include "basicimportpage.h"
#include "ribprojectinfo.h"

// The RenderMan settings page, last of its import. Its form and checks come with its import.
class RibSelectSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit RibSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("RibSelectSettings"), -1,
                          {{QStringLiteral("ribProjectName"), QStringLiteral("txtProjectName"), {}},
                           {QStringLiteral("ribDownloadPath"), QStringLiteral("txtDownloadPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    RibProjectInfo *projectInfo = nullptr;
};
