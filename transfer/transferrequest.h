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
    // Continue a partial copy. The layer asks the server (upload) or looks at the local
    // file (download) for what is there already, right before the transfer: only a copy
    // of 0 <= size < whole size is continued, an equal one means nothing is left, a
    // larger or unknown one is replaced from byte 0.
    bool resume = false;
    qint64 maxBytesPerSecond = 0; // 0: no limit
    int heartbeatMs = 250;        // abort check and progress interval, at most 250
    bool createRemoteDirectories = true; // uploads: make missing folders of remotePath
};

Q_DECLARE_METATYPE(TransferRequest)
