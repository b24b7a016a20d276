#pragma once

#include "bridgeoptions.h"

#include <string>

// One run of the SSH client: connects to the tunnel server, checks its host key against
// the pinned MD5 fingerprint before anything is sent, asks for the password on the
// output stream ("<user>@<host>'s password: ") and reads one line of input per try
// (three tries), asks for the remote forwards and a shell on a terminal, then relays
// the shell's output and the remaining input, and carries every forwarded connection
// to its licence server. Failures go to the error stream as "ERROR: ..." lines.
// The run ends when the shell ends or the input closes.
class TunnelSession
{
public:
    // Exit codes of the program.
    enum Result {
        Ended = 0,            // the shell ended or the input closed
        ConnectionFailed = 1, // no connection, or it was lost
        UsageError = 2,
        HostKeyRefused = 3,
        LoginRefused = 4,
        ForwardRefused = 5,
        ShellRefused = 6,
    };

    TunnelSession(const BridgeOptions &options, int inputFd, int outputFd, int errorFd);

    Result run();

    // The text of the password prompt.
    static std::string passwordPrompt(const BridgeOptions &options);

private:
    void error(const std::string &text) const;
    void writeOut(const std::string &text) const;

    BridgeOptions m_options;
    int m_in;
    int m_out;
    int m_err;
};
