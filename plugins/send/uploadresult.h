#pragma once

// How a worker ended one file; kept in the slot's result.
enum UploadResult : int {
    UploadSent = 0,          // sent, or nothing was left to send
    UploadFailed = 1,        // the transfer failed
    UploadNoConnection = 2,  // no logged-in connection could be made
    UploadZipFailed = 3,     // packing the ".zipstream" failed; the file comes back with zip cleared
    UploadAborted = 4,       // stopped by the abort check (exit, sync off, job paused): not sent, not failed
    UploadSimulatedFailure = 9 // "Debug/errorTest" with a ".err" file beside the file
};
