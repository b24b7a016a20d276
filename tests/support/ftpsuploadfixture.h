#pragma once

#include "testcertificates.h"
#include "testftpserver.h"

#include <QString>
#include <QTemporaryDir>

// What the upload tests against the real FTPS server share: a throwaway CA, the server
// trusting it, and a working folder made current for the time of the test (the upload
// workers write their error files into the current folder). The previous current folder
// comes back with the object's end.
//
//   FtpsUploadFixture m_server;                  // a member of the test
//   QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));  // initTestCase()
class FtpsUploadFixture
{
public:
    FtpsUploadFixture() = default;
    ~FtpsUploadFixture();
    FtpsUploadFixture(const FtpsUploadFixture &) = delete;
    FtpsUploadFixture &operator=(const FtpsUploadFixture &) = delete;

    bool start();
    QString errorString() const { return m_error; }

    TestCertificates certificates;
    TestFtpServer ftp;

private:
    QTemporaryDir m_workingDir;
    QString m_previousDir;
    QString m_error;
};
