/*
 * Turns a transport code into a new worker, created without a parent, so the caller has to own it.
 */
#include "uploadworker.h"

#include "expedatworkerupload.h"
#include "ftpworkerupload.h"
#include "httpworkerupload.h"
#include "sftpworkerupload.h"

UploadWorker *createUploadWorker(PeskSettings *settings, UploaderType type)
{
    switch (uploaderTypeFromCode(type)) {
    case UploaderHttps:
        return new HttpWorkerUpload(settings);
    case UploaderSftp:
        return new SftpWorkerUpload(settings);
    case UploaderExpedat:
        return new ExpedatWorkerUpload(settings);
    // An unlisted code such as 7 arrives here as UploaderFtp.
    case UploaderFtp:
        break;
    }
    return new FtpWorkerUpload(settings);
}
