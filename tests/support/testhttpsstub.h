#pragma once

#include "fixtureprocess.h"
#include "httpstestpeer.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <memory>

class TestCertificates;

// A small HTTPS server of ours (httpsstub.py) that speaks like the farm's file service:
// it accepts the farm's Content-Range form for a resumed PUT, which Apache refuses, and
// answers PROPFIND with "ns0:" names. Faults make it refuse a ranged PUT, report a
// wrong size or send a body that is no XML.
class TestHttpsStub : public HttpsTestPeer
{
public:
    struct Request
    {
        QString method;
        QString path;
        QString contentRange;
        QString depth;
        qint64 length = 0;
        int status = 0;
        QStringList headers; // names, lower case
    };

    TestHttpsStub();
    ~TestHttpsStub() override;

    bool start(const TestCertificates &certificates);
    void stop();

    QList<Request> requests() const;
    void clearRequests();
    // {"refuseRange": 416}, {"propfindSize": 5}, {"propfindBody": "<no xml"},
    // {"stallAfter": 1000} (a GET goes silent after that many bytes); {} for none.
    void setFaults(const QJsonObject &faults);

private:
    std::unique_ptr<FixtureProcess> m_process;
};
