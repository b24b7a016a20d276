#pragma once

#include "testlogin.h"

#include "transfer/transferserver.h"

#include <QString>
#include <QTemporaryDir>

// What the two HTTPS test peers share: a throwaway login, the folder that their base
// path "/filetransfers/" serves, and the server record for the transfer layer. The
// folder and its parents are readable by the server's own user.
class HttpsTestPeer : public TestLogin
{
public:
    HttpsTestPeer();
    virtual ~HttpsTestPeer();
    HttpsTestPeer(const HttpsTestPeer &) = delete;
    HttpsTestPeer &operator=(const HttpsTestPeer &) = delete;

    QString errorString() const { return m_error; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString basePath() const { return QStringLiteral("/filetransfers/"); }
    QString root() const;                              // what basePath serves
    QString filePath(const QString &remotePath) const; // where a remote path lands
    // A file as the server would hold it (a partial copy from an earlier try), its
    // folders made and left to the server's user.
    bool putFile(const QString &remotePath, const QByteArray &data) const;

    // A server record for the transfer layer, trusting the CA file.
    TransferServer transferServer(const QString &caFile) const;

protected:
    QString folder() const { return m_folder.path(); }
    // The server runs as this user (Apache as root drops to www-data); -1: ours.
    virtual int serverUid() const { return -1; }
    bool handToServer(const QString &path) const;

    QString m_error;
    int m_port = 0;

private:
    QTemporaryDir m_folder;
};
