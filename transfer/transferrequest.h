#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One file to send or fetch.
class TransferRequest
{
public:
    QString localPath;
    QString remotePath;  // relative to the login's folder; "/" first: absolute
    // HTTPS downloads: sent after "?" as it stands, already percent-encoded ("v=57").
    QString query;
    // Continue a partial copy. The layer asks the server (upload) or looks at the local
    // file (download) for what is there already, right before the transfer: only a copy
    // of 0 <= size < whole size is continued, an equal one means nothing is left, a
    // larger or unknown one is replaced from byte 0.
    bool resume = false;
    // HTTPS uploads with resume: where the server's copy ends as the caller knows it.
    // The rest is sent at once as a ranged PUT with the farm's Content-Range form
    // "bytes <offset>-<size>/<size>" (the end is the size itself), without asking the
    // server first; beyond the end counts as 0. -1: ask the server first (PROPFIND), as
    // FTP and SFTP always do.
    qint64 resumeOffset = -1;
    qint64 maxBytesPerSecond = 0; // 0: no limit
    int heartbeatMs = 250;        // abort check and progress interval, at most 250
    bool createRemoteDirectories = true; // uploads: make missing folders of remotePath
};

Q_DECLARE_METATYPE(TransferRequest)
