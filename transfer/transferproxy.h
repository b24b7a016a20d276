#pragma once

#include <QString>

// A proxy between the client and the file server. HTTP (CONNECT tunnel) and SOCKS5
// carry FTP and SFTP alike. The FTP gateway methods of the proxy settings (0 "General"
// to 5 "OPEN site") are kept as given. Those that log in to the gateway with a changed
// USER/PASS are spoken (FTP only): 0 "General" and 2 "USER user @ site" send
// "USER user@site" ("user@site:port" off port 21) and the password; 4 "USER/PASS/ACCT"
// the same, and the proxy password as ACCT when the gateway asks for an account. The
// others need commands between two logins (1 "SITE site", 3 "USER with login", 5 "OPEN
// site"), which libcurl cannot send: the client refuses them by name.
class TransferProxy
{
public:
    enum class Kind { None, Http, Socks5, FtpGateway };

    Kind kind = Kind::None;
    int ftpMethod = 0; // FtpGateway only: the stored proxy method, 0 to 5
    QString host;
    int port = 0;
    QString user;      // empty: no proxy login
    QString password;

    bool isSet() const { return kind != Kind::None; }
    // The name the proxy page shows for an FTP gateway method.
    static QString ftpMethodName(int method);
    // Whether the client speaks the FTP gateway method.
    static bool ftpMethodSpoken(int method);

    friend bool operator==(const TransferProxy &a, const TransferProxy &b);
    friend bool operator!=(const TransferProxy &a, const TransferProxy &b) { return !(a == b); }
};
