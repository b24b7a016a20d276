#pragma once

// curl(1) as the benchmarks run it: the two ways (one process for all files, one per
// file), of which the faster counts; against the local farm its login, TLS and host key
// for a transport and the URL of the farm's root.

#include "benchstats.h"
#include "roadfarm.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace benchstats {

// The built client, its plug-ins and the farm beside this benchmark, unless the
// environment names others.
inline void useTheBuild()
{
    if (qEnvironmentVariableIsEmpty("PESK_BIN_DIR"))
        qputenv("PESK_BIN_DIR", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")));
    if (qEnvironmentVariableIsEmpty("PESK_PLUGIN_DIR"))
        qputenv("PESK_PLUGIN_DIR", qgetenv("PESK_BIN_DIR") + "/plugins");
}

struct CurlSide
{
    QStringList common; // the program, login, TLS, host key
    QString base;       // the URL the transfers' remote paths follow, ending in "/"
};

// curl(1) quiet but for errors, failing on a refusal, its login from the netrc.
inline QStringList curlCommand(const QString &netrc)
{
    return QStringList{QStringLiteral("curl"), QStringLiteral("-sS"), QStringLiteral("--fail"),
                       QStringLiteral("--netrc-file"), netrc, QStringLiteral("--ftp-create-dirs")};
}

// Each transfer is an option ("-T" or "-o"), a local file and a remote path below the
// side's base.
struct CurlTransfer
{
    QString option;
    QString local;
    QString remote;
};

// All in one process (its connection reused).
inline Cost curlInOne(const CurlSide &side, const QList<CurlTransfer> &transfers, QString *errors)
{
    QStringList command = side.common;
    for (const CurlTransfer &transfer : transfers)
        command << transfer.option << transfer.local << side.base + transfer.remote;
    return runMeasured(command, errors);
}

// One process per file, one after the other.
inline Cost curlPerFile(const CurlSide &side, const QList<CurlTransfer> &transfers, QString *errors)
{
    Cost total;
    total.ms = 0;
    for (const CurlTransfer &transfer : transfers) {
        total += runMeasured(side.common + QStringList{transfer.option, transfer.local, side.base + transfer.remote}, errors);
        if (!total.ok())
            break;
    }
    return total;
}

struct CurlBest
{
    Cost inOne;
    Cost perFile;
    // The faster of the two that worked.
    const Cost &best() const
    {
        if (!perFile.ok() || (inOne.ok() && inOne.ms <= perFile.ms))
            return inOne;
        return perFile;
    }
    QString bestName() const { return &best() == &inOne ? QStringLiteral("one process") : QStringLiteral("per file"); }
};

// Both ways; before each, clean() removes what the last one left.
template <typename Clean>
CurlBest curlBoth(const CurlSide &side, const QList<CurlTransfer> &transfers, Clean &&clean, QString *errors)
{
    CurlBest result;
    // What the client or the last run wrote goes to the disk first: the client starts
    // with the farm's data written too.
    clean();
    ::sync();
    settleFreedMemory();
    result.inOne = curlInOne(side, transfers, errors);
    clean();
    ::sync();
    settleFreedMemory();
    // A single file: the same run.
    result.perFile = transfers.size() > 1 ? curlPerFile(side, transfers, errors) : result.inOne;
    return result;
}

// server: the farm's server curl speaks to ("ftp" for FTP and FTPS).
inline CurlSide curlSide(const RoadFarm &farm, const QString &transport, const QString &netrc)
{
    CurlSide side;
    side.common = curlCommand(netrc);
    const QString ca = farm.state() + QStringLiteral("/certs/ca.pem");
    if (transport == QLatin1String("ftp")) {
        side.base = QStringLiteral("ftp://127.0.0.1:%1/").arg(farm.port(QStringLiteral("ftp")));
    } else if (transport == QLatin1String("ftps") || transport == QLatin1String("torva")) {
        // The accelerated transport has no curl: FTPS stands in.
        side.base = QStringLiteral("ftp://127.0.0.1:%1/").arg(farm.port(QStringLiteral("ftp")));
        side.common << QStringLiteral("--ssl-reqd") << QStringLiteral("--cacert") << ca;
    } else if (transport == QLatin1String("sftp")) {
        side.base = QStringLiteral("sftp://127.0.0.1:%1/~/").arg(farm.port(QStringLiteral("sftp")));
        // The host key checked, as the client checks it; compressed, as the client's SSH is.
        QFile key(farm.state() + QStringLiteral("/sshd/ssh_host_ed25519_key.pub"));
        key.open(QIODevice::ReadOnly);
        const QByteArray blob = QByteArray::fromBase64(key.readAll().split(' ').value(1));
        side.common << QStringLiteral("--compressed-ssh") << QStringLiteral("--hostpubsha256")
                    << QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64(
                           QByteArray::OmitTrailingEquals));
    } else {
        side.base = QStringLiteral("https://127.0.0.1/filetransfers/");
        side.common << QStringLiteral("--cacert") << ca;
    }
    return side;
}

// The netrc for the farm's account, and the folders curl uploads into (Apache takes
// no PUT into a folder that is not there).
inline bool prepareCurl(const RoadFarm &farm, const QString &netrc, const QStringList &folders)
{
    QFile password(farm.state() + QStringLiteral("/password"));
    if (!password.open(QIODevice::ReadOnly))
        return false;
    if (!writeNetrc(netrc, QStringLiteral("127.0.0.1"), farm.user(), QString::fromUtf8(password.readAll()).trimmed()))
        return false;
    const passwd *account = ::getpwnam(farm.user().toLocal8Bit().constData());
    for (const QString &folder : folders) {
        QDir().mkpath(farm.filePath(folder));
        if (account) {
            [[maybe_unused]] const int ignored = ::chown(QFile::encodeName(farm.filePath(folder)).constData(),
                                                         account->pw_uid, account->pw_gid);
        }
    }
    return true;
}

// The farm's options for a benchmark's job: no wait in the queue or per frame, and for
// the accelerated transport its server beside the FTP server.
inline QStringList farmOptions(const QString &transport, QStringList options)
{
    options << QStringLiteral("--frame-ms") << QStringLiteral("0") << QStringLiteral("--queued-ms") << QStringLiteral("0");
    if (transport == QLatin1String("torva"))
        options << QStringLiteral("--servers") << QStringLiteral("torva,ftp");
    return options;
}

// curl(1) moving the transfers on the farm over the transport, both ways (the folders
// made first, clean() before each way).
template <typename Clean>
CurlBest curlOnFarm(const RoadFarm &farm, const QString &transport, const QStringList &folders,
                    const QList<CurlTransfer> &transfers, Clean &&clean, QString *errors)
{
    QTemporaryDir work;
    const QString netrc = work.filePath(QStringLiteral("netrc"));
    if (!prepareCurl(farm, netrc, folders)) {
        *errors = QStringLiteral("no netrc");
        return {};
    }
    return curlBoth(curlSide(farm, transport, netrc), transfers, std::forward<Clean>(clean), errors);
}

} // namespace benchstats
