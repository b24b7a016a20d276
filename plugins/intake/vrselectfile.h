#pragma once

#include "basicimportpage.h"
#include "vrayprojectinfo.h"

// The V-Ray scene file page. Its form and checks come with its import.
class VrSelectFile : public BasicImportPage
{
    Q_OBJECT
public:
    explicit VrSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("VrSelectFile"), 13,
                          {{QStringLiteral("vrPath*"), QStringLiteral("vrPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    VrayProjectInfo *projectInfo = nullptr;
};
