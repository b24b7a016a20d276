#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A throwaway certificate authority and a server certificate signed by it, made with
// the openssl command-line tool. Qt checks host names strictly and refuses a wildcard
// over the single label "localhost", so every "<label>.localhost" a test uses is named
// in the server certificate.
//
//   TestCertificates certs;                 // own temporary folder
//   QVERIFY2(certs.make(), qPrintable(certs.errorString()));
//   server.listen(certs);  settings->caCertificatesFile = certs.caFile();
//
// A second object is a second, unknown CA: a server using its certificate must be refused.
class TestCertificates
{
public:
    TestCertificates();                              // files in a temporary folder
    explicit TestCertificates(const QString &folder); // files in an existing folder (kept)
    ~TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    // "localhost", "queue.localhost", "queue2.localhost"
    static QStringList defaultHostNames();
    // "localhost" and "<label>.localhost" for each label
    static QStringList hostNames(const QStringList &labels);

    bool makeCa(const QString &commonName = QStringLiteral("QuilmPesk Test CA"));
    // Server certificate for the names (and the loopback addresses), signed by the CA.
    bool makeServerCertificate(const QStringList &names = defaultHostNames());
    // makeCa() and makeServerCertificate(names)
    bool make(const QStringList &names = defaultHostNames());

    QString folder() const { return m_folder; }
    QString caFile() const;          // PEM
    QString certificateFile() const; // PEM
    QString keyFile() const;         // PEM, unencrypted
    QString errorString() const { return m_error; }

    QList<QSslCertificate> caCertificates() const;
    // Server side: local certificate, private key, no client certificates asked for.
    QSslConfiguration serverConfiguration() const;
    // The same from PEM files (key of any common algorithm; the CA, when given, is sent
    // after the server certificate). A missing file leaves the part empty.
    static QSslConfiguration serverConfiguration(const QString &certificateFile,
                                                 const QString &keyFile,
                                                 const QString &caFile = QString());

private:
    bool openssl(const QStringList &arguments);
    QString path(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_folder;
    QString m_error;
    int m_serial = 0;
};
