#pragma once

#include "basicimportpage.h"
#include "ocsprojectinfo.h"

// The Octane referenced files and search paths page. Its form and checks come with its import.
class OcsSelectSubfiles : public BasicImportPage
{
    Q_OBJECT
public:
    explicit OcsSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("OcsSelectSubfiles"), 22,
                          {},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    OcsProjectInfo *projectInfo = nullptr;
};
