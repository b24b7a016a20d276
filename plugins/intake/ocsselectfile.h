#pragma once

#include "basicimportpage.h"
#include "ocsprojectinfo.h"

// The Octane scene file page. Its form and checks come with its import.
class OcsSelectFile : public BasicImportPage
{
    Q_OBJECT
public:
    explicit OcsSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("OcsSelectFile"), 21,
                          {{QStringLiteral("ocsPath*"), QStringLiteral("ocsPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    OcsProjectInfo *projectInfo = nullptr;
};
