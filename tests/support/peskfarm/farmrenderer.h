#pragma once

#include "farmjob.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class FarmAccount;
class FarmState;

// The farm's renderer: a job waits queued, then renders one frame at a time into
// "output/<job>/frames/" (a small PNG drawn with Qt, written under a hidden temporary
// name and renamed into place, so no listing sees half a frame), then is rendered.
class FarmRenderer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int frames = 6;
        int framePixels = 96; // the side of a square frame
        int queuedMs = 1500;  // before rendering starts
        int frameMs = 1000;   // per frame
    };

    FarmRenderer(FarmState &state, const FarmAccount &account, const Options &options, QObject *parent = nullptr);

    void render(FarmJob *job);
    // Draws frame `index` of a job; the bytes of the PNG.
    static QByteArray drawFrame(const QString &job, int index, int pixels);
    const Options &options() const { return m_options; }

signals:
    void stateChanged(FarmJob *job);
    void frameWritten(FarmJob *job, const QString &path, qint64 size);

private:
    void step(FarmJob *job);
    bool writeFrame(FarmJob *job, int index, QString *path, qint64 *size);

    FarmState &m_state;
    const FarmAccount &m_account;
    Options m_options;
};
