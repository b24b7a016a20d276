#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>

class TestCertificates;

// The farm's state folder, kept between runs so a client set up once stays trusted:
//   certs/       the CA and the server certificate (made at the first start, renewed
//                when expired)
//   sshd/        the SSH host key
//   password     the account's password, made at the first start, mode 0600
//   farm.json    the account name, the ports and which transports run
//   root/        the file root: the account's FTP and SFTP home, Apache's
//                "/filetransfers/", the accelerated server's root
//   texcache/    the texture cache's store
//   logs/        the servers' logs
class FarmState
{
public:
    explicit FarmState(const QString &folder);
    ~FarmState();

    bool prepare(QString *error);                 // folders, password, certificates
    QString folder() const { return m_folder; }
    QString path(const QString &name) const;      // below the folder
    QString root() const { return path(QStringLiteral("root")); }
    QString rootPath(const QString &remote) const; // empty when it leaves the root
    QString password() const { return m_password; }
    TestCertificates &certificates() const { return *m_certificates; }
    QString caFile() const;
    QString hostKeyFile() const { return path(QStringLiteral("sshd/ssh_host_ed25519_key")); }

    // farm.json; an empty object when there is none.
    QJsonObject description() const;
    bool writeDescription(const QJsonObject &description) const;
    // The port stored for a server in farm.json, 0 when none.
    int storedPort(const QString &server) const;

    // Reads the password of an existing state (for the client's settings).
    static QString readPassword(const QString &folder);

private:
    bool ensurePassword(QString *error);
    bool ensureCertificates(QString *error);

    QString m_folder;
    QString m_password;
    std::unique_ptr<TestCertificates> m_certificates;
};
