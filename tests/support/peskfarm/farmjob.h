#pragma once

#include <QString>
#include <QStringList>

// One job on the farm, from "addjob" to its last frame.
struct FarmJob
{
    QString name; // the scene file's name, the job's name in the client
    QString id;
    QString state = QStringLiteral("QUEUED"); // QUEUED, RENDERING, RENDERED
    int framesDone = 0;
    int frameCount = 0;
    QStringList frames; // paths below output/<name>/
    bool downloadComplete = false;

    int progress() const { return frameCount > 0 ? framesDone * 100 / frameCount : 0; }
};
