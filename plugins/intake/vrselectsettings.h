#pragma once

#include "basicimportpage.h"
#include "vrayprojectinfo.h"

// The V-Ray settings and search paths page, last of its import. Its form and checks come with its import.
class VrSelectSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit VrSelectSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("VrSelectSettings"), -1,
                          {{QStringLiteral("vrProjectName*"), QStringLiteral("txtProjectName"), {}},
                           {QStringLiteral("vrOutputFile"), QStringLiteral("txtOutput"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    VrayProjectInfo *projectInfo = nullptr;
};
