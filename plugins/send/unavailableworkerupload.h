#pragma once

#include "uploadworker.h"

#include <QString>

// The place of a transport whose worker is not built yet (HTTPS, ExpeDat): every file
// ends as a failed transfer with a line that says why.
class UnavailableWorkerUpload : public UploadWorker
{
    Q_OBJECT
public:
    UnavailableWorkerUpload(PeskSettings *settings, QString transportName, QObject *parent = nullptr);

    QString transportName;

protected:
    void transfer() override;
};
