#pragma once

#include "basicimportpage.h"
#include "ribprojectinfo.h"

// The RenderMan scene file page. Its form and checks come with its import.
class RibSelectFile : public BasicImportPage
{
    Q_OBJECT
public:
    explicit RibSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("RibSelectFile"), 18,
                          {{QStringLiteral("ribPath*"), QStringLiteral("ribPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    RibProjectInfo *projectInfo = nullptr;
};
