#pragma once

// One file through a fresh download slot, as the download benchmarks time it.

#include "downloaderobject.h"
#include "downloadresult.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include "../benchstats.h"

// "output/bench/payload.bin" into `local` over the slot's transport (its first login
// counted): milliseconds, or -1.
inline qint64 slotDownload(PeskSettings *settings, int transportType, const QString &local, qint64 size)
{
    QFile::remove(local);
    fetch::DownloaderObject slot(settings, 0, transportType);
    DownloadFile file;
    file.serverFile = QStringLiteral("payload.bin");
    file.remotePath = QStringLiteral("output/bench/payload.bin");
    file.localPath = local;
    file.fileSize = size;
    file.transportType = transportType;
    int code = -1;
    QEventLoop loop;
    QObject::connect(&slot, &fetch::DownloaderObject::downloadFinishedSignal, &loop,
                     [&](fetch::DownloaderObject *, int result) {
                         code = result;
                         loop.quit();
                     });
    QElapsedTimer clock;
    clock.start();
    slot.setDownload(file, 0);
    loop.exec();
    const qint64 ms = clock.elapsed();
    if (code != fetch::DownloadDone || QFileInfo(local).size() != size) {
        benchstats::out() << "  slot failed with " << code << Qt::endl;
        return -1;
    }
    return ms;
}
