/*
 * Runs one SSH client session over libssh, from the connection to the relaying of data. run takes
 * the steps connection, host key, password, remote forwards and shell in that order, and a step
 * that is refused writes an error and returns its exit code. After that a single poll loop moves
 * bytes between the standard descriptors and the shell channel, and between each forwarded channel
 * and its TCP socket. The loop's steps share one buffer, so each must finish with its data before
 * the next one reads.
 */
#include "tunnelsession.h"

#include "hostfingerprint.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Longest single wait of the relay loop. It also bounds how long a new forwarded connection, or
// data libssh has already taken off its socket, can go unnoticed when no descriptor turns
// readable.
const int kPollMs = 50;
const int kLicenceConnectMs = 5000;
const int kMaxPasswordTries = 3;

// Repeats the write until all bytes are out, since a pipe may take only part of them. An
// interrupted call is retried; another error gives up, possibly with part of the data written.
bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

// The sockets from connectTcp are non-blocking, so a full send buffer shows as EAGAIN; the loop
// then waits up to kPollMs for room and tries again. It returns only when everything is sent or
// the socket fails, so callers never have to keep a remainder.
bool sendAll(int socket, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd wait{socket, POLLOUT, 0};
                ::poll(&wait, 1, kPollMs);
                continue;
            }
            return false;
        }
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// One line of input without its line end; false when the input closed first.
bool readLine(int fd, std::string *line)
{
    line->clear();
    for (;;) {
        char c = 0;
        // One byte at a time, so that nothing behind the line end is consumed: that input belongs
        // to the next password try or to the shell.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            break;
        line->push_back(c);
    }
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

// Overwrites the characters first, because clear alone only has to reset the length and may leave
// them in the buffer.
void wipe(std::string *secret)
{
    std::fill(secret->begin(), secret->end(), '\0');
    secret->clear();
}

// A TCP connection to host:port, trying each address in turn; -1 when none answers.
int connectTcp(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0)
        return -1;
    int result = -1;
    for (addrinfo *a = addresses; a && result < 0; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and the wait for it can be limited. The
        // socket stays that way for the relay loop.
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0)
            continue;
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            result = s;
            break;
        }
        // The attempt is still under way. The socket turns writable on success and on failure
        // alike, so SO_ERROR has to tell which it was; no result within 5000 ms counts as failure
        // and the next address is tried.
        if (errno == EINPROGRESS) {
            pollfd wait{s, POLLOUT, 0};
            int soError = 0;
            socklen_t length = sizeof soError;
            if (::poll(&wait, 1, kLicenceConnectMs) == 1
                && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length) == 0 && soError == 0) {
                result = s;
                break;
            }
        }
        ::close(s);
    }
    ::freeaddrinfo(addresses);
    return result;
}

// Ends the connection before freeing the session. run declares its session ahead of all channels,
// so it is destroyed after them; a channel must not be freed once its session is gone.
struct SessionDeleter
{
    void operator()(ssh_session session) const
    {
        ssh_disconnect(session);
        ssh_free(session);
    }
};
using Session = std::unique_ptr<ssh_session_struct, SessionDeleter>;

// A channel that is still open is closed first, so that the server learns of the end.
struct ChannelDeleter
{
    void operator()(ssh_channel channel) const
    {
        if (ssh_channel_is_open(channel))
            ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};
using Channel = std::unique_ptr<ssh_channel_struct, ChannelDeleter>;

// A connection that the tunnel server forwarded to us, joined to its licence server.
struct Forwarded
{
    Channel channel;
    int socket = -1;
    bool channelDone = false; // the server side sent its end
    bool socketDone = false;  // the licence server closed its side
    // Runs when the entry is erased from the list or run returns; the initial -1 means there is no
    // socket to close yet.
    ~Forwarded()
    {
        if (socket >= 0)
            ::close(socket);
    }
};

} // namespace

TunnelSession::TunnelSession(const BridgeOptions &options, int inputFd, int outputFd, int errorFd)
    : m_options(options)
    , m_in(inputFd)
    , m_out(outputFd)
    , m_err(errorFd)
{
}

std::string TunnelSession::passwordPrompt(const BridgeOptions &options)
{
    return options.user + "@" + options.host + "'s password: ";
}

void TunnelSession::error(const std::string &text) const
{
    const std::string line = "ERROR: " + text + "\n";
    writeAll(m_err, line.data(), line.size());
}

void TunnelSession::writeOut(const std::string &text) const
{
    writeAll(m_out, text.data(), text.size());
}

TunnelSession::Result TunnelSession::run()
{
    Session session(ssh_new());
    if (!session) {
        error("cannot create an SSH session");
        return ConnectionFailed;
    }
    ssh_session s = session.get();
    const bool readConfig = false; // nothing of ~/.ssh/config may change where we go
    const long timeoutSeconds = 30;
    const int port = m_options.port;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &readConfig);
    ssh_options_set(s, SSH_OPTIONS_HOST, m_options.host.c_str());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_USER, m_options.user.c_str());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
    if (m_options.compression)
        ssh_options_set(s, SSH_OPTIONS_COMPRESSION, "yes");

    if (ssh_connect(s) != SSH_OK) {
        error("cannot connect to " + m_options.host + ":" + std::to_string(port) + ": " + ssh_get_error(s));
        return ConnectionFailed;
    }

    // The host key first: nothing, not even the user's password, goes to a server that
    // is not ours.
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK) {
        error(std::string("no host key from the server: ") + ssh_get_error(s));
        return HostKeyRefused;
    }
    unsigned char *digest = nullptr;
    size_t digestLength = 0;
    // libssh allocates the digest, which is released as soon as its text is made. The key is freed
    // straight after hashing, ahead of the test, so no return below leaks it.
    const int hashed = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_MD5, &digest, &digestLength);
    ssh_key_free(key);
    if (hashed != 0) {
        error("cannot compute the host key fingerprint");
        return HostKeyRefused;
    }
    const std::string fingerprint = HostFingerprint::fromDigest(digest, digestLength);
    ssh_clean_pubkey_hash(&digest);
    // Plain comparison works because fromDigest writes lower case and BridgeOptions::parse has
    // normalised the expected value to the same form.
    if (fingerprint != m_options.hostKey) {
        error("host key " + fingerprint + " of " + m_options.host + " is not the expected " + m_options.hostKey);
        return HostKeyRefused;
    }

    bool loggedIn = false;
    // Each try prompts and reads one line. An answer that is neither success nor SSH_AUTH_ERROR
    // counts as a refusal: after tries 1 and 2 the retry text is written, after try 3 the loop
    // ends and LoginRefused follows.
    for (int attempt = 1; attempt <= kMaxPasswordTries && !loggedIn; ++attempt) {
        writeOut(passwordPrompt(m_options));
        std::string password;
        if (!readLine(m_in, &password))
            return Ended; // the supervisor went away
        const int answer = ssh_userauth_password(s, nullptr, password.c_str());
        // Done before the answer is looked at, so no branch below leaves with the password still
        // in this string.
        wipe(&password);
        if (answer == SSH_AUTH_SUCCESS) {
            loggedIn = true;
        } else if (answer == SSH_AUTH_ERROR) {
            error(std::string("login failed: ") + ssh_get_error(s));
            return ConnectionFailed;
        } else if (attempt < kMaxPasswordTries) {
            const std::string again = "Permission denied, please try again.\n";
            writeAll(m_err, again.data(), again.size());
        }
    }
    if (!loggedIn) {
        error("permission denied for " + m_options.user + "@" + m_options.host);
        return LoginRefused;
    }

    for (const RemoteForward &forward : m_options.forwards) {
        int bound = 0;
        // The server is asked to listen on its own localhost. parsePort has ruled out port 0, with
        // which the server would choose a port itself, so bound needs no look afterwards.
        if (ssh_channel_listen_forward(s, "localhost", forward.remotePort, &bound) != SSH_OK) {
            error("remote port forwarding failed for listen port " + std::to_string(forward.remotePort) + ": "
                  + ssh_get_error(s));
            return ForwardRefused;
        }
    }

    Channel shell(ssh_channel_new(s));
    // The order counts: the terminal and the shell are requested on a channel that is already
    // open, and the first failure skips the remaining requests.
    if (!shell || ssh_channel_open_session(shell.get()) != SSH_OK
        || ssh_channel_request_pty_size(shell.get(), "xterm", 80, 24) != SSH_OK
        || ssh_channel_request_shell(shell.get()) != SSH_OK) {
        error(std::string("no shell on the tunnel server: ") + ssh_get_error(s));
        return ShellRefused;
    }

    // A list, because Forwarded can be neither copied nor moved: it has its own destructor and a
    // unique_ptr member. Entries are built in place and erased without shifting the others.
    std::list<Forwarded> forwarded;
    std::vector<char> buffer(32768);

    // Moves what a channel holds on one stream to a descriptor or a socket; false on a
    // broken channel.
    auto drain = [&](ssh_channel channel, int stream, auto &&sink) {
        // Reads until nothing is waiting. SSH_EOF is itself negative but an ordinary end, so it
        // must be tested before the general n < 0 check.
        for (;;) {
            const int n = ssh_channel_read_nonblocking(channel, buffer.data(), uint32_t(buffer.size()), stream);
            if (n == SSH_EOF || n == 0)
                return true;
            if (n < 0)
                return false;
            sink(buffer.data(), std::size_t(n));
        }
    };

    for (;;) {
        std::vector<pollfd> waits;
        // The input must stay at index 0, where its result is read below. The session's descriptor
        // and the forwarded sockets are listed only to wake the poll; their results are not read.
        waits.push_back({m_in, POLLIN, 0});
        waits.push_back({ssh_get_fd(s), POLLIN, 0});
        // poll ignores a negative descriptor. Without the -1, a socket at its end would stay
        // readable and wake the loop at once in every round.
        for (const Forwarded &f : forwarded)
            waits.push_back({f.socketDone ? -1 : f.socket, POLLIN, 0});
        if (::poll(waits.data(), nfds_t(waits.size()), kPollMs) < 0 && errno != EINTR) {
            error("poll failed");
            return ConnectionFailed;
        }

        // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and ends the
        // run.
        if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(m_in, buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return Ended; // the supervisor closed our input
            if (n > 0 && ssh_channel_write(shell.get(), buffer.data(), uint32_t(n)) < 0) {
                error(std::string("connection to the tunnel server lost: ") + ssh_get_error(s));
                return ConnectionFailed;
            }
        }

        // Stream 0 is the shell's standard output, stream 1 its standard error. Both are emptied
        // before the end test below, so the shell's last output is passed on before run returns.
        const bool shellOk =
            drain(shell.get(), 0, [&](const char *data, std::size_t size) { writeAll(m_out, data, size); })
            && drain(shell.get(), 1, [&](const char *data, std::size_t size) { writeAll(m_err, data, size); });
        if (!shellOk) {
            error(std::string("connection to the tunnel server lost: ") + ssh_get_error(s));
            return ConnectionFailed;
        }
        if (ssh_channel_is_eof(shell.get()) || ssh_channel_is_closed(shell.get()))
            return Ended;

        // Takes all forwarded connections that are waiting; with a timeout of 0 the call returns
        // null at once when there are no more.
        for (;;) {
            int destination = 0;
            ssh_channel incoming = ssh_channel_open_forward_port(s, 0, &destination, nullptr, nullptr);
            if (!incoming)
                break;
            // Owned from here on, so each continue below closes and frees the channel.
            Channel channel(incoming);
            // The server's port selects the rule: with "7000:licence:27000", a connection arriving
            // for 7000 is joined to licence:27000.
            const auto rule = std::find_if(m_options.forwards.begin(), m_options.forwards.end(),
                                           [&](const RemoteForward &f) { return f.remotePort == destination; });
            if (rule == m_options.forwards.end()) {
                error("forwarded connection for port " + std::to_string(destination) + " that was not asked for");
                continue;
            }
            const int socket = connectTcp(rule->host, rule->localPort);
            if (socket < 0) {
                error("cannot connect to the licence server " + rule->host + ":" + std::to_string(rule->localPort));
                continue;
            }
            forwarded.emplace_back();
            forwarded.back().channel = std::move(channel);
            forwarded.back().socket = socket;
        }

        for (auto it = forwarded.begin(); it != forwarded.end();) {
            Forwarded &f = *it;
            // Emptied ahead of the end test, so the last data reaches the socket before its
            // sending side is shut.
            bool broken = !drain(f.channel.get(), 0, [&](const char *data, std::size_t size) {
                if (!sendAll(f.socket, data, size))
                    f.socketDone = true;
            });
            // Only the sending half is shut, and only once: the licence server sees the end of its
            // input but can still answer, and the recv below goes on until it closes too.
            if (!f.channelDone && ssh_channel_is_eof(f.channel.get())) {
                f.channelDone = true;
                ::shutdown(f.socket, SHUT_WR);
            }
            if (!f.socketDone) {
                // One read of at most 32768 bytes per round lets the connections take turns; what
                // is left makes the next poll return at once.
                const ssize_t n = ::recv(f.socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    if (ssh_channel_write(f.channel.get(), buffer.data(), uint32_t(n)) < 0)
                        broken = true;
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    f.socketDone = true;
                    ssh_channel_send_eof(f.channel.get());
                }
            }
            // An entry normally stays until both directions have ended; a broken or closed channel
            // removes it at once. erase closes the socket through ~Forwarded and returns the next
            // entry.
            if (broken || (f.channelDone && f.socketDone) || ssh_channel_is_closed(f.channel.get()))
                it = forwarded.erase(it);
            else
                ++it;
        }

        // Asked last, after this round has passed on what the channels still held.
        if (!ssh_is_connected(s)) {
            error("connection to the tunnel server lost");
            return ConnectionFailed;
        }
    }
}
