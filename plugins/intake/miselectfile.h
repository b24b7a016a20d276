#pragma once

#include "basicimportpage.h"
#include "miprojectinfo.h"

// The mental ray scene file page. Its form and checks come with its import.
class MiSelectFile : public BasicImportPage
{
    Q_OBJECT
public:
    explicit MiSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("MiSelectFile"), 10,
                          {{QStringLiteral("miPath*"), QStringLiteral("miPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    MiProjectInfo *projectInfo = nullptr;
};
