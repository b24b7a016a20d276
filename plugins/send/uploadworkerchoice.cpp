#include "uploadworker.h"

#include "ftpworkerupload.h"
#include "sftpworkerupload.h"
#include "unavailableworkerupload.h"

UploadWorker *createUploadWorker(PeskSettings *settings, UploaderType type)
{
    switch (uploaderTypeFromCode(type)) {
    case UploaderHttps:
        return new UnavailableWorkerUpload(settings, QStringLiteral("HTTPS"));
    case UploaderSftp:
        return new SftpWorkerUpload(settings);
    case UploaderExpedat:
        return new UnavailableWorkerUpload(settings, QStringLiteral("ExpeDat"));
    case UploaderFtp:
        break;
    }
    return new FtpWorkerUpload(settings);
}
