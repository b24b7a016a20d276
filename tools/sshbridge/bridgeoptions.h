#pragma once

#include <string>
#include <vector>

// One remote forward "-R <remote port>:<host>:<local port>": connections to the remote
// port on the tunnel server are carried to host:local port on this side.
struct RemoteForward
{
    int remotePort = 0;
    std::string host;
    int localPort = 0;
};

// The command line of the tunnel supervisor, in its one fixed order:
//   -hostkey <md5> -R <f1> -R <f2> -R <f3> -C -P <port> -ssh <user>@<host>
struct BridgeOptions
{
    std::string hostKey; // the expected MD5 fingerprint, lower case
    std::vector<RemoteForward> forwards;
    bool compression = false;
    int port = 0;
    std::string user;
    std::string host;

    // false with *error set (a text for standard error, without "ERROR: ") when the
    // arguments are not exactly that form.
    static bool parse(const std::vector<std::string> &arguments, BridgeOptions *options, std::string *error);
    static bool parseForward(const std::string &text, RemoteForward *forward, std::string *error);
    // A TCP port in decimal digits, 1 to 65535; -1 otherwise.
    static int parsePort(const std::string &text);
};
