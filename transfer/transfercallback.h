#pragma once

#include <QString>
#include <QtGlobal>

// What a transfer or a zip tells its caller while it runs, in the caller's thread.
// Every operation calls abortCheck() at least once per heartbeat (250 ms at most), also
// while no byte moves (bandwidth limit, slow server, connecting); returning true ends
// the operation with the outcome "aborted". The defaults do nothing.
class TransferCallback
{
public:
    virtual ~TransferCallback();

    virtual bool abortCheck() { return false; }
    // Percent of the current file done, when it changed; true aborts like abortCheck.
    virtual bool percentDone(int percent) { Q_UNUSED(percent) return false; }
    // A file transfer starts (after the connect and the resume decision).
    virtual void transferBegin(const QString &remotePath, qint64 offset, qint64 size)
    {
        Q_UNUSED(remotePath) Q_UNUSED(offset) Q_UNUSED(size)
    }
    // Bytes moved so far by this transfer (the resume offset not counted) and the rate;
    // each heartbeat while bytes move, and once at the end.
    virtual void transferRate(qint64 bytes, qint64 bytesPerSecond)
    {
        Q_UNUSED(bytes) Q_UNUSED(bytesPerSecond)
    }
    // The transfer completed.
    virtual void transferEnd(const QString &remotePath, qint64 bytes)
    {
        Q_UNUSED(remotePath) Q_UNUSED(bytes)
    }
    virtual void zipBegin() {}
    virtual void zipEnd() {}
};
