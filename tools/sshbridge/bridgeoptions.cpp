/*
 * Turns the command line, without the program name, into a BridgeOptions value or one error text.
 * parse compares the arguments with a fixed template, then converts the fields from left to right
 * and stops at the first bad one, with parseForward and parsePort doing the pieces. Results are
 * built in a local value and copied out at the end, so a failed call leaves *options and *forward
 * as they were.
 */
#include "bridgeoptions.h"

#include "hostfingerprint.h"

namespace {

const char *const kUsage =
    "usage: sshbridge -hostkey <md5 fingerprint> -R <port>:<host>:<port> -R <port>:<host>:<port> "
    "-R <port>:<host>:<port> -C -P <port> -ssh <user>@<host>";

} // namespace

int BridgeOptions::parsePort(const std::string &text)
{
    // Five digits at most keep value under 100000, so the arithmetic below cannot overflow an int.
    if (text.empty() || text.size() > 5)
        return -1;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535 ? value : -1;
}

bool BridgeOptions::parseForward(const std::string &text, RemoteForward *forward, std::string *error)
{
    // The host may be an IPv6 address: the ports are the first and the last field.
    const std::string::size_type first = text.find(':');
    const std::string::size_type last = text.rfind(':');
    if (first == std::string::npos || first == last) {
        *error = "forward " + text + " is not <port>:<host>:<port>";
        return false;
    }
    RemoteForward result;
    result.remotePort = parsePort(text.substr(0, first));
    result.host = text.substr(first + 1, last - first - 1);
    result.localPort = parsePort(text.substr(last + 1));
    // Brackets around an IPv6 host are dropped: "7000:[::1]:27000" splits into 7000, "[::1]" and
    // 27000, and the host becomes "::1".
    if (result.host.size() >= 2 && result.host.front() == '[' && result.host.back() == ']')
        result.host = result.host.substr(1, result.host.size() - 2);
    if (result.remotePort < 0 || result.localPort < 0) {
        *error = "forward " + text + " has no valid port";
        return false;
    }
    if (result.host.empty()) {
        *error = "forward " + text + " names no host";
        return false;
    }
    *forward = result;
    return true;
}

bool BridgeOptions::parse(const std::vector<std::string> &arguments, BridgeOptions *options, std::string *error)
{
    // An empty string marks a value whose content is checked further down. The equal sizes make
    // the fixed indexes 1, 3, 5, 7, 10 and 12 below valid.
    const std::vector<std::string> flags = {"-hostkey", "", "-R", "", "-R", "", "-R", "", "-C", "-P", "", "-ssh", ""};
    if (arguments.size() != flags.size()) {
        *error = kUsage;
        return false;
    }
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i].empty() && arguments[i] != flags[i]) {
            *error = kUsage;
            return false;
        }
    }
    BridgeOptions result;
    result.hostKey = HostFingerprint::normalised(arguments[1]);
    if (result.hostKey.empty()) {
        *error = arguments[1].empty() ? std::string("no host key fingerprint given")
                                      : "host key fingerprint " + arguments[1] + " is not an MD5 fingerprint";
        return false;
    }
    for (const std::size_t index : {std::size_t(3), std::size_t(5), std::size_t(7)}) {
        RemoteForward forward;
        if (!parseForward(arguments[index], &forward, error))
            return false;
        result.forwards.push_back(forward);
    }
    // The template has already insisted on -C, so there is nothing left to test.
    result.compression = true;
    result.port = parsePort(arguments[10]);
    if (result.port < 0) {
        *error = "server port " + arguments[10] + " is not a port";
        return false;
    }
    const std::string &login = arguments[12];
    // The last '@' divides the login, so a user name may hold one itself: "a@b@host" gives user
    // "a@b" and host "host".
    const std::string::size_type at = login.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == login.size()) {
        *error = "login " + login + " is not <user>@<host>";
        return false;
    }
    result.user = login.substr(0, at);
    result.host = login.substr(at + 1);
    *options = result;
    return true;
}
