#pragma once

#include "fixtureprocess.h"
#include "httpstestpeer.h"

#include <QStringList>

#include <memory>

class TestCertificates;

// Apache httpd with mod_ssl, mod_dav and mod_dav_fs on a free loopback port, with its
// own configuration, Basic authentication for one throwaway user and the folder root()
// behind "/filetransfers/". It runs as one process (-X), so killing it by its PID ends
// it whole; as root it drops to www-data. requests() reads its access log, one line
// per request: method, path, status, then the Content-Range, Depth and Content-Length
// headers as sent (quoted, "-" when absent).
//
//   TestDavServer dav;
//   if (!TestDavServer::canRun(&why)) QSKIP(...);
//   QVERIFY2(dav.start(certificates), qPrintable(dav.errorString()));
//   client.setServer(dav.transferServer(certificates.caFile()));
class TestDavServer : public HttpsTestPeer
{
public:
    TestDavServer();
    ~TestDavServer() override;

    static bool canRun(QString *why);
    bool start(const TestCertificates &certificates);
    void stop();

    QStringList requests() const;
    void clearRequests();

protected:
    int serverUid() const override;

private:
    bool writeConfiguration(const TestCertificates &certificates);
    bool waitUntilListening(int timeoutMs);

    std::unique_ptr<FixtureProcess> m_process;
};
