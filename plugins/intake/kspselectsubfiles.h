#pragma once

#include "basicimportpage.h"
#include "kspprojectinfo.h"

// The KeyShot referenced files and search paths page. Its form and checks come with its import.
class KspSelectSubfiles : public BasicImportPage
{
    Q_OBJECT
public:
    explicit KspSelectSubfiles(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("KspSelectSubfiles"), 25,
                          {},
                          parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    KspProjectInfo *projectInfo = nullptr;
};
