/*
 * Makes a CA and a server certificate with the openssl tool and hands them to Qt as certificates
 * or as a server configuration. The steps work together through files of fixed names in one
 * folder: makeCa() writes the CA's key and certificate, makeServerCertificate() signs with them,
 * and serverConfiguration() reads the server's pair. Making a certificate again overwrites the
 * earlier one, so a test that needs two CAs uses two objects with different folders.
 */
#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslKey>

TestCertificates::TestCertificates()
    : m_temporary(std::make_unique<QTemporaryDir>())
{
    // On failure m_folder stays empty; makeCa() and makeServerCertificate() check for that and
    // return false with this error still in place.
    if (m_temporary->isValid())
        m_folder = m_temporary->path();
    else
        m_error = QStringLiteral("cannot create a temporary folder");
}

// The path is made absolute because openssl runs with m_folder as its working directory, where a
// relative path would be resolved a second time.
TestCertificates::TestCertificates(const QString &folder)
    : m_folder(QDir(folder).absolutePath())
{
    if (!QDir().mkpath(m_folder))
        m_error = QStringLiteral("cannot create ") + m_folder;
}

TestCertificates::~TestCertificates() = default;

QStringList TestCertificates::defaultHostNames()
{
    return hostNames({QStringLiteral("queue"), QStringLiteral("queue2")});
}

QStringList TestCertificates::hostNames(const QStringList &labels)
{
    QStringList names{QStringLiteral("localhost")};
    for (const QString &label : labels)
        names << label + QStringLiteral(".localhost");
    return names;
}

QString TestCertificates::path(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

QString TestCertificates::caFile() const { return path(QStringLiteral("ca.pem")); }
QString TestCertificates::certificateFile() const { return path(QStringLiteral("server.pem")); }
QString TestCertificates::keyFile() const { return path(QStringLiteral("server.key")); }

bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_folder);
    // openssl reports its errors on standard error; merged, they end up in m_error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000)) {
        m_error = QStringLiteral("openssl does not start: ") + process.errorString();
        return false;
    }
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::makeCa(const QString &commonName)
{
    if (m_folder.isEmpty())
        return false;
    // -nodes leaves the key unencrypted, so signing with it later asks for no passphrase. CA:TRUE
    // and keyCertSign are what let a verifier accept this certificate as the issuer of another.
    return openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), path(QStringLiteral("ca.key")),
                    QStringLiteral("-out"), caFile(), QStringLiteral("-days"), QStringLiteral("7"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

bool TestCertificates::makeServerCertificate(const QStringList &names)
{
    if (m_folder.isEmpty())
        return false;
    // A CA already in the folder is used again, so several server certificates can share it.
    // Calling makeCa() anew replaces its key, and certificates signed before then no longer verify
    // against caFile().
    if (!QFile::exists(caFile()) && !makeCa())
        return false;
    QStringList alternatives;
    for (const QString &name : names)
        alternatives << QStringLiteral("DNS:") + name;
    // A client that connects by address is checked against IP entries, not DNS ones, so both
    // loopback addresses are listed.
    alternatives << QStringLiteral("IP:127.0.0.1") << QStringLiteral("IP:::1");

    const QString extensions = path(QStringLiteral("server.ext"));
    QFile file(extensions);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        m_error = QStringLiteral("cannot write ") + extensions;
        return false;
    }
    // The extensions go to the signing step in a file of their own, as the request made below does
    // not carry them.
    file.write("basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n");
    file.write("subjectAltName=" + alternatives.join(QLatin1Char(',')).toUtf8() + '\n');
    // Closed here so that the text is on disk before openssl reads it.
    file.close();

    const QString request = path(QStringLiteral("server.csr"));
    // The first name becomes the common name. An empty list gives "/CN=localhost" and leaves just
    // the two addresses as alternative names.
    if (!openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                  QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                  QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                  QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"), request,
                  QStringLiteral("-subj"), QStringLiteral("/CN=") + names.value(0, QStringLiteral("localhost"))}))
        return false;
    // Distinct serials, so two certificates of one CA are never mistaken for each other.
    const quint32 serial = QRandomGenerator::global()->bounded(1u << 30) + quint32(++m_serial);
    // The random part can be 0, but m_serial is raised before it is added, so the first serial is
    // at least 1.
    return openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                    QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                    path(QStringLiteral("ca.key")), QStringLiteral("-set_serial"),
                    QString::number(serial), QStringLiteral("-out"), certificateFile(),
                    QStringLiteral("-days"), QStringLiteral("7"), QStringLiteral("-extfile"),
                    extensions});
}

bool TestCertificates::make(const QStringList &names)
{
    // The CA comes first because it signs the second certificate; if it fails, the server step is
    // skipped.
    return makeCa() && makeServerCertificate(names);
}

QList<QSslCertificate> TestCertificates::caCertificates() const
{
    return QSslCertificate::fromPath(caFile(), QSsl::Pem);
}

QSslConfiguration TestCertificates::serverConfiguration() const
{
    return serverConfiguration(certificateFile(), keyFile());
}

QSslConfiguration TestCertificates::serverConfiguration(const QString &certificateFile,
                                                        const QString &keyFile,
                                                        const QString &caFile)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QFile file(keyFile);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray pem = file.readAll();
        // QSslKey has to be told the algorithm and is null when the PEM data does not fit it, so
        // each is tried until one does. EC stands first, the kind makeServerCertificate() makes.
        for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
            const QSslKey key(pem, algorithm, QSsl::Pem);
            if (!key.isNull()) {
                configuration.setPrivateKey(key);
                break;
            }
        }
    }
    QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    // The server's own certificate has to lead the chain, since the private key belongs to it; the
    // CA follows.
    if (!caFile.isEmpty())
        chain += QSslCertificate::fromPath(caFile, QSsl::Pem);
    configuration.setLocalCertificateChain(chain);
    // On the server side VerifyNone means that clients are not asked for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}
