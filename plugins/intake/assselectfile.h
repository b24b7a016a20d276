#pragma once

#include "basicimportpage.h"
#include "assprojectinfo.h"

// The Arnold scene file page. Its form and checks come with its import.
class AssSelectFile : public BasicImportPage
{
    Q_OBJECT
public:
    explicit AssSelectFile(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("AssSelectFile"), 15,
                          {{QStringLiteral("assPath*"), QStringLiteral("assPath"), {}}},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    AssProjectInfo *projectInfo = nullptr;
};
