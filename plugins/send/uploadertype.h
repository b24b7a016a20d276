#pragma once

// The transport of an upload slot and of a file's transportType. Any value not listed
// counts as FTP/FTPS.
enum UploaderType : int {
    UploaderFtp = 0,
    UploaderHttps = 1,
    UploaderSftp = 2,
    UploaderExpedat = 3
};

inline UploaderType uploaderTypeFromCode(int code)
{
    switch (code) {
    case UploaderHttps:
    case UploaderSftp:
    case UploaderExpedat:
        return UploaderType(code);
    default:
        return UploaderFtp;
    }
}
