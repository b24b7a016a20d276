#pragma once

#include "ftptestpeer.h"

#include <QString>
#include <QStringList>

class TestCertificates;

// pyftpdlib on a free loopback port, plain FTP and, with certificates, explicit TLS
// (AUTH TLS) on the same port, for one throwaway user whose login folder is root().
// The server writes every command it receives to a log that commands() reads ("PASS
// ***" for the password); pyftpdlib knows no CCC, so a client's CCC shows there and is
// refused. The server dies with the object.
//
//   TestFtpServer ftp;
//   QVERIFY2(ftp.start(&certificates), qPrintable(ftp.errorString()));
//   client.setServer(ftp.transferServer(true, certificates.caFile()));
class TestFtpServer : public FtpTestPeer
{
public:
    bool start(const TestCertificates *certificates = nullptr);
    void stop();

    // Fault: from now on every STOR or APPE keeps only the first bytes of what arrives
    // and still answers 226 (-1: the whole data again).
    void setStoreLimit(qint64 bytes);
    // Fault: the server stops itself (SIGSTOP) once the next STOR or APPE has received
    // that many bytes; isFrozen() sees it, thaw() continues it (SIGCONT by its PID).
    void freezeAfter(qint64 bytes);
    bool isFrozen() const;
    void thaw();
    // Fault: from now on the command (a word such as "SIZE") is answered with the reply
    // code alone, or with "close" by closing the control connection; an empty command
    // ends the fault.
    void setCommandFault(const QString &command, const QString &fault);

    using FtpTestPeer::commands;
    // Commands whose word is the given one ("USER", "CCC", ...), in order.
    QStringList commands(const QString &word) const;
    void clearCommands();
};
