#pragma once

#include "basicimportpage.h"

#include <QStringList>

// Last page of the Indigo sequence import (page 7). Its form and the sequence job come
// with their own change.
class IndigoSequenceSettings : public BasicImportPage
{
    Q_OBJECT
public:
    explicit IndigoSequenceSettings(PeskSettings *settings, QWidget *parent = nullptr)
        : BasicImportPage(settings, QStringLiteral("IndigoSequenceSettings"), -1, {}, parent)
    {
    }

    // Set by the wizard right after construction; owned by the wizard.
    QStringList *indigoSceneFiles = nullptr;
};
