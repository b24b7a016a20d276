// Download throughput of one download slot (its thread, progress callback, marker and
// the FTP/FTPS, SFTP or HTTPS worker on the transfer layer) against curl(1) fetching the
// same file from the same local server (pyftpdlib, sshd, Apache).
//
//   download_bench [--size-mib 512] [--rounds 3] [--folder /tmp] [--transports FTP,FTPS,SFTP,HTTPS]
//
// Rounds alternate who goes first; the median round counts. The peak memory of the
// process is printed before and after: the slot streams to disk.

#include "pesksettings.h"
#include "slotdownload.h"
#include "testcertificates.h"
#include "testdavserver.h"
#include "testftpserver.h"
#include "testsftpserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../benchstats.h"

using benchstats::median;
using benchstats::mibPerSecond;
using benchstats::out;

namespace {

// Starts a local FTP server, plus SFTP and HTTPS servers where they can run, and turns them into
// Transport rows. For each wanted row it writes one payload below the server's root and has
// slotDownload() and curlDownload() fetch it in turn to the same local path. One PeskSettings
// object serves all rows: the server addresses are filled in while the rows are built, the login
// and encryption flags are rewritten just before each row is timed, so rows cannot overlap.
// Without certificates or the FTP server the run ends; a missing SFTP or HTTPS server only drops
// its row.
const qint64 MiB = 1024 * 1024;


// One table row: what the slot needs and what curl needs to fetch the same file. FTP and FTPS
// share type, root and URL; they differ in curl's --ssl-reqd and, for the slot, in
// settings.ftpEncryptionDown, which main() derives from the name.
struct Transport
{
    QString name;
    // 0 for FTP and FTPS, 1 for HTTPS, 2 for SFTP; main() picks login and flags by these numbers.
    int type = 0;                 // the slot's transport
    QString serverRoot;           // where "output/bench/payload.bin" lies
    QStringList curlArguments;
    QString curlUrl;              // of the payload
};

// The old copy goes first, as in slotDownload(), so both sides create the file anew. --fail turns
// an HTTP error status into a failed run; without it the server's error page would be saved as if
// it were the payload.
qint64 curlDownload(const Transport &transport, const QString &local, const QString &netrc)
{
    QFile::remove(local);
    QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--netrc-file"), netrc,
                          QStringLiteral("-o"), local};
    arguments << transport.curlArguments << transport.curlUrl;
    return benchstats::timeCurl(arguments);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size-mib"), QStringLiteral("File size in MiB."), QStringLiteral("n"),
                      QStringLiteral("512")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds per transport."), QStringLiteral("n"),
                      QStringLiteral("3")});
    parser.addOption({QStringLiteral("transports"), QStringLiteral("Transports to measure."), QStringLiteral("list"),
                      QStringLiteral("FTP,FTPS,SFTP,HTTPS")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Folder for the local copies."), QStringLiteral("path"),
                      QDir::tempPath()});
    parser.process(app);
    // 64-bit on purpose: an int could not hold 2048 MiB in bytes. The default 512 gives 536870912.
    // Text that is no number becomes 0.
    const qint64 size = parser.value(QStringLiteral("size-mib")).toLongLong() * MiB;
    // toInt() returns 0 for text that is no number, so "--rounds abc" still runs one round.
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/downloadbench-XXXXXX"));
    if (!work.isValid()) {
        out() << "no work folder" << Qt::endl;
        return 1;
    }
    // Known hosts and error records go to the work folder, not beside the program.
    qputenv("QUILMPESK_APP_DIR", QFile::encodeName(work.path()));
    registerTransferTypes();

    TestCertificates certificates;
    TestFtpServer ftp;
    // The certificates must exist before the server starts with them; if make() fails, start() is
    // not called. The server gets a pointer to them, and being declared later it is destroyed
    // first.
    if (!certificates.make() || !ftp.start(&certificates)) {
        out() << "FTP server: " << ftp.errorString() << certificates.errorString() << Qt::endl;
        return 1;
    }
    PeskSettings settings;
    settings.syncActive = true;
    settings.serverFtp = ftp.host();
    settings.serverFtpPort = ftp.port();
    settings.caCertificatesFile = certificates.caFile();

    const QString ftpUrl = QStringLiteral("ftp://%1:%2/output/bench/payload.bin").arg(ftp.host()).arg(ftp.port());
    QList<Transport> transports;
    transports << Transport{QStringLiteral("FTP"), 0, ftp.root(), {}, ftpUrl};
    transports << Transport{QStringLiteral("FTPS"), 0, ftp.root(),
                            {QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), certificates.caFile()}, ftpUrl};
    TestSftpServer sftp;
    QString why;
    if (TestSftpServer::canRun(&why) && sftp.start()) {
        settings.serverSftp = sftp.host();
        settings.serverSftpPort = sftp.port();
        // curl compares this with the key the server shows and refuses a different one. The hash
        // has 32 bytes, which is 44 Base64 characters with one closing "="; that one is dropped,
        // so 43 are passed.
        const QByteArray sha = QCryptographicHash::hash(sftp.hostKeyBlob(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::OmitTrailingEquals);
        transports << Transport{QStringLiteral("SFTP"), 2, sftp.home(),
                                // The client compresses SFTP, as its settings say: curl does too.
                                {QStringLiteral("--hostpubsha256"), QString::fromLatin1(sha),
                                 QStringLiteral("--compressed-ssh")},
                                QStringLiteral("sftp://%1:%2/~/output/bench/payload.bin").arg(sftp.host()).arg(sftp.port())};
    } else {
        out() << "SFTP skipped: " << (why.isEmpty() ? sftp.errorString() : why) << Qt::endl;
    }

    TestDavServer dav;
    if (TestDavServer::canRun(&why) && dav.start(certificates)) {
        // Both sets of HTTPS fields name the one local server, so a download reaches it whichever
        // set it reads.
        settings.serverHttpsHost = settings.serverHttpsHost2 = dav.host();
        settings.serverHttpsPort = settings.serverHttpsPort2 = dav.port();
        settings.serverHttpsPath = settings.serverHttpsPath2 = dav.basePath();
        // The URL format puts no slash around %3, so basePath() has to bring both its leading and
        // its trailing one.
        transports << Transport{QStringLiteral("HTTPS"), 1, dav.root(),
                                {QStringLiteral("--cacert"), certificates.caFile()},
                                QStringLiteral("https://%1:%2%3output/bench/payload.bin")
                                    .arg(dav.host())
                                    .arg(dav.port())
                                    .arg(dav.basePath())};
    } else {
        out() << "HTTPS skipped: " << (why.isEmpty() ? dav.errorString() : why) << Qt::endl;
    }

    // Upper-cased, so "ftp,sftp" works too. Names are compared whole: "FTP" does not select FTPS
    // as well.
    const QStringList wanted = parser.value(QStringLiteral("transports")).toUpper().split(QLatin1Char(','));
    out() << QStringLiteral("download of %1 MiB, median of %2 rounds\n").arg(size / MiB).arg(rounds);
    benchstats::printTableHead(QStringLiteral("slot"));
    // Taken once the servers are up but before the first payload is written, so the difference to
    // the last figure comes from the rows.
    const qint64 residentBefore = benchstats::peakResidentKiB() / 1024;
    bool allOk = true;
    for (const Transport &transport : qAsConst(transports)) {
        if (!wanted.contains(transport.name))
            continue;
        const QString payload = transport.serverRoot + QStringLiteral("/output/bench/payload.bin");
        if (!benchstats::makeRandomFile(payload, size)) {
            out() << "cannot write " << payload << Qt::endl;
            return 1;
        }
        const bool sftpRow = transport.type == 2;
        const bool httpsRow = transport.type == 1;
        // The slot gets a pointer to these settings, so login and flags must be in place before
        // timeRounds() makes the first one.
        settings.username = sftpRow ? sftp.user() : httpsRow ? dav.user() : ftp.user();
        settings.password = sftpRow ? sftp.password() : httpsRow ? dav.password() : ftp.password();
        settings.ftpEncryptionDown = transport.name == QLatin1String("FTPS");
        settings.useHttpsDown = httpsRow;
        const QString netrc = work.path() + QStringLiteral("/netrc-") + transport.name;
        // curl looks its login up by host, so the host written here must be the one in the row's
        // URL.
        benchstats::writeNetrc(netrc, sftpRow ? sftp.host() : httpsRow ? dav.host() : ftp.host(), settings.username,
                               settings.password);
        // Shared by slot and curl. Each deletes it before starting; otherwise a full-size copy
        // left by the other could pass slotDownload()'s size check.
        const QString local = work.path() + QStringLiteral("/copy.bin");
        QList<qint64> slotTimes;
        QList<qint64> curlTimes;
        // A failed row makes the exit code 1, but the remaining transports are still measured.
        if (!benchstats::timeRounds(
                transport.name, QStringLiteral("slot"), size, rounds,
                [&] { return slotDownload(&settings, transport.type, local, size); },
                [&] { return curlDownload(transport, local, netrc); }, &slotTimes, &curlTimes))
            allOk = false;
        // Two files of the full size, 1 GiB together by default, are gone before the next row
        // writes its own.
        QFile::remove(local);
        QFile::remove(payload);
        // With fewer slot times than rounds there is no table row: the median would not cover the
        // number of rounds the heading promises.
        if (slotTimes.size() < rounds)
            continue;
        benchstats::printTableRow(transport.name, mibPerSecond(size, median(slotTimes)),
                                  mibPerSecond(size, median(curlTimes)));
    }
    out() << QStringLiteral("peak memory: %1 MiB before the downloads, %2 MiB after (file %3 MiB)\n")
                 .arg(residentBefore)
                 .arg(benchstats::peakResidentKiB() / 1024)
                 .arg(size / MiB);
    // Transports that were skipped or not asked for do not count as failures.
    return allOk ? 0 : 1;
}
