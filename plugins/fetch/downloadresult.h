#pragma once

namespace fetch {

// What a download worker reports for one file.
enum DownloadResult {
    DownloadDone = 0,
    DownloadFailed = 1,       // also: the local file cannot be written, a refused path
    DownloadNoConnection = 2, // connect, TLS, host key or login failed
    // Stopped by the abort check (pause, synchronisation off, logout, exit): the file
    // is neither downloaded nor failed and waits for the next pass.
    DownloadAborted = 3,
    DownloadSimulatedFailure = 9 // "Debug/errorTest" with "<local path>.err"
};

} // namespace fetch
