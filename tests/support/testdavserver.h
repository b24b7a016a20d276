#pragma once

#include "fixtureprocess.h"
#include "httpstestpeer.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

class TestCertificates;

// Apache httpd with mod_ssl, mod_dav and mod_dav_fs on a free loopback port, with its
// own configuration, Basic authentication for one throwaway user and the folder root()
// behind "/filetransfers/". It runs as one process (-X), so killing it by its PID ends
// it whole; as root it drops to www-data. requests() reads its access log, one line
// per request: method, path, status, then the Content-Range, Depth, Content-Length and
// Range headers as sent (quoted, "-" when absent) and the query (quoted, "?v=57" or
// empty). Below
// rangeIgnoringPath() the Range header is dropped before the server sees it (a server
// that ignores ranges); addRedirect() before start() sends a path elsewhere.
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
    // "Initial <method> <path>" or "Resumed <method> <path>": whether the request's TLS
    // session was new or resumed, one line per request.
    QStringList tlsSessions() const;
    void clearRequests();

    // "/filetransfers/norange/": files put under "norange/" are served whole to a ranged GET.
    static QString rangeIgnoringPath() { return QStringLiteral("/filetransfers/norange/"); }
    // Apache's Redirect (302) from a path prefix to an address; for the next start().
    void addRedirect(const QString &fromPath, const QString &toAddress) { m_redirects.append({fromPath, toAddress}); }

protected:
    int serverUid() const override;

private:
    bool writeConfiguration(const TestCertificates &certificates);
    bool waitUntilListening(int timeoutMs);

    std::unique_ptr<FixtureProcess> m_process;
    QList<QPair<QString, QString>> m_redirects;
};
