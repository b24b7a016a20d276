#pragma once

#include <QString>

// A proxy between the client and the file server. HTTP (CONNECT tunnel) and SOCKS5
// carry FTP and SFTP alike. The FTP gateway methods of the proxy settings (0 "General"
// to 5 "OPEN site": logins rewritten as USER user@site, SITE, OPEN ...) are kept as
// given so that the client can refuse them by name: libcurl does not speak them.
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

    friend bool operator==(const TransferProxy &a, const TransferProxy &b);
    friend bool operator!=(const TransferProxy &a, const TransferProxy &b) { return !(a == b); }
};
