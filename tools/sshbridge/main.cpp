// sshbridge: the licence tunnel's SSH client. The tunnel supervisor starts it with its
// thirteen arguments, answers the password prompt on standard input and keeps it alive
// with "pingpong" lines; it ends when the shell ends or its standard input closes, so a
// client left by a crashed client process ends by itself.

#include "bridgeoptions.h"
#include "tunnelsession.h"

#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

int main(int argc, char *argv[])
{
    // A closed pipe or a dropped licence connection is an ordinary end, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    BridgeOptions options;
    std::string problem;
    if (!BridgeOptions::parse(arguments, &options, &problem)) {
        const std::string line = "ERROR: " + problem + "\n";
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        (void)written;
        return TunnelSession::UsageError;
    }
    TunnelSession session(options, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    return session.run();
}
