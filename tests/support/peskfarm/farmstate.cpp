/*
 * Prepares and reads the folder that a farm keeps between runs. prepare() has to come first: it
 * makes the folders, then the password, then the certificates, and stops at the first failure with
 * a text in error. Only after it do password() and certificates() have something to give. The
 * farm.json methods keep nothing in memory: each call opens the file again, so a write is seen by
 * the next read.
 */
#include "farmstate.h"

#include "base/pathguard.h"
#include "testcertificates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSslCertificate>

#include <sys/stat.h>

namespace {

const char *const kFolders[] = {"certs", "sshd", "root", "texcache", "logs", "apache"};

QString newPassword()
{
    // Leaves out l, I, O, 0 and 1, which are easily misread; 57 characters remain.
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString text;
    // sizeof counts the closing zero too, so 58 - 1 makes bounded() return 0 to 56 and the zero is
    // never picked.
    for (int i = 0; i < 20; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return text;
}

} // namespace

FarmState::FarmState(const QString &folder)
    : m_folder(QDir(folder).absolutePath())
{
}

// Defined here, where TestCertificates is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
FarmState::~FarmState() = default;

QString FarmState::path(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

QString FarmState::rootPath(const QString &remote) const
{
    return PathGuard::strictChildPath(root(), remote);
}

QString FarmState::caFile() const
{
    return path(QStringLiteral("certs/ca.pem"));
}

bool FarmState::prepare(QString *error)
{
    if (!QDir().mkpath(m_folder)) {
        *error = QStringLiteral("cannot create ") + m_folder;
        return false;
    }
    // The servers run as the farm's account: they need the way in, not the secrets.
    ::chmod(QFile::encodeName(m_folder).constData(), 0755);
    for (const char *name : kFolders) {
        if (!QDir().mkpath(path(QLatin1String(name)))) {
            *error = QStringLiteral("cannot create ") + path(QLatin1String(name));
            return false;
        }
    }
    ::chmod(QFile::encodeName(root()).constData(), 0755);
    return ensurePassword(error) && ensureCertificates(error);
}

QString FarmState::readPassword(const QString &folder)
{
    QFile file(QDir(folder).absoluteFilePath(QStringLiteral("password")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool FarmState::ensurePassword(QString *error)
{
    m_password = readPassword(m_folder);
    // A file that is empty or holds only white space counts as no password, because readPassword()
    // trims; a new one is then made.
    if (!m_password.isEmpty())
        return true;
    m_password = newPassword();
    const QString name = path(QStringLiteral("password"));
    QFile file(name);
    // Made private before anything is written into it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || ::chmod(QFile::encodeName(name).constData(), 0600) != 0 || file.write(m_password.toUtf8() + '\n') <= 0) {
        *error = QStringLiteral("cannot write ") + name;
        return false;
    }
    return true;
}

bool FarmState::ensureCertificates(QString *error)
{
    m_certificates = std::make_unique<TestCertificates>(path(QStringLiteral("certs")));
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(caFile());
    const QList<QSslCertificate> server = QSslCertificate::fromPath(m_certificates->certificateFile());
    // A certificate with less than an hour left counts as expired: at 12:00, one that ends at
    // 12:40 lies before 13:00, so make() runs.
    const QDateTime soon = QDateTime::currentDateTimeUtc().addSecs(3600);
    const bool valid = !ca.isEmpty() && !server.isEmpty() && ca.first().expiryDate() > soon
        && server.first().expiryDate() > soon && QFile::exists(m_certificates->keyFile());
    if (valid)
        return true;
    // The client's CA setting names the file, so a renewed CA in its place is trusted too.
    if (!m_certificates->make(TestCertificates::hostNames({QStringLiteral("queue"), QStringLiteral("queue2"),
                                                            QStringLiteral("files"), QStringLiteral("farm")}))) {
        *error = m_certificates->errorString();
        return false;
    }
    return true;
}

QJsonObject FarmState::description() const
{
    QFile file(path(QStringLiteral("farm.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool FarmState::writeDescription(const QJsonObject &description) const
{
    QFile file(path(QStringLiteral("farm.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QJsonDocument(description).toJson()) > 0;
}

int FarmState::storedPort(const QString &server) const
{
    // Without the file, the "ports" object or this entry, each step yields an empty value and the
    // result is 0.
    return description().value(QStringLiteral("ports")).toObject().value(server).toInt();
}
