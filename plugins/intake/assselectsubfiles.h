#pragma once

#include "basicimportpage.h"
#include "assprojectinfo.h"

// The Arnold referenced files and search paths page. Its form and checks come with its import.
class AssSelectSubfiles : public BasicImportPage
{
    Q_OBJECT
public:
    explicit AssSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("AssSelectSubfiles"), 16,
                          {},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    AssProjectInfo *projectInfo = nullptr;
};
