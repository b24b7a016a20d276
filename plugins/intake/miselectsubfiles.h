#pragma once

#include "basicimportpage.h"
#include "miprojectinfo.h"

// The mental ray referenced files and search paths page. Its form and checks come with its import.
class MiSelectSubfiles : public BasicImportPage
{
    Q_OBJECT
public:
    explicit MiSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("MiSelectSubfiles"), 11,
                          {},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    MiProjectInfo *projectInfo = nullptr;
};
