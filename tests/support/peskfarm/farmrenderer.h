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
// "output/<job>/frames/" (a small PNG drawn with Qt, or random bytes of a given size,
// written under a hidden temporary name and renamed into place, so no listing sees half
// a frame), then is rendered.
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
        // Frames of this many random bytes instead of pictures (0: pictures), for
        // downloads of a given size that nothing can compress.
        qint64 frameBytes = 0;
        // Every frame written in one go (and to the disk), then one push: the output is
        // there whole before the client hears of any of it.
        bool atOnce = false;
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
    bool writeRandomFrame(const QString &target) const;

    FarmState &m_state;
    const FarmAccount &m_account;
    Options m_options;
};
