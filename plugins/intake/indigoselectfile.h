#pragma once

#include "basicimportpage.h"

#include <QStringList>

// First page of both Indigo imports (page 5): a scene, in sequence mode a render queue.
// Hands on the field "indigoPath" and, for a queue, its scenes in the wizard's Indigo
// scene list. The checks and the queue reading come with their own change.
class IndigoSelectFile : public BasicImportPage
{
    Q_OBJECT
public:
    IndigoSelectFile(PeskSettings *settings, bool sequenceMode, QWidget *parent = nullptr);

    // The sequence settings page (7) in sequence mode, else the settings page (8).
    int nextId() const override;
    bool isSequenceMode() const { return sequenceMode; }

    // Set by the wizard right after construction; owned by the wizard.
    QStringList *indigoSceneFiles = nullptr;

private:
    const bool sequenceMode;
};
