// Upload throughput of the transfer layer against curl(1), per transport, to the same
// local servers the tests use (pyftpdlib for FTP and FTPS, sshd for SFTP, Apache with
// mod_dav for HTTPS).
//
//   transfer_bench [--size-mib 512] [--rounds 3] [--folder /tmp] [--transports FTP,FTPS,SFTP,HTTPS]
//
// Each round sends the file once through the layer and once with curl(1), the first of
// the two taking turns; the median round of each counts (the machine is shared: single rounds are noisy). The layer streams from disk: its peak memory is printed
// next to the file size.

#include "../benchstats.h"
#include "testcertificates.h"
#include "testdavserver.h"
#include "testftpserver.h"
#include "testsftpserver.h"

#include "transfer/transferclient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using benchstats::median;
using benchstats::mibPerSecond;
using benchstats::out;

namespace {

const qint64 MiB = 1024 * 1024;


struct Transport
{
    QString name;
    TransferServer server;
    QString landingFolder;    // where the server stores "bench/..."
    QStringList curlArguments; // scheme-specific options
    QString curlUrl;           // up to the folder, "bench/" appended
};



// One upload through the layer: milliseconds, or -1.
qint64 layerUpload(const Transport &transport, const QString &file, qint64 size)
{
    auto client = createTransferClient();
    client->setServer(transport.server);
    TransferRequest request;
    request.localPath = file;
    request.remotePath = QStringLiteral("bench/layer.bin");
    QElapsedTimer clock;
    clock.start();
    const TransferResult result = client->upload(request, nullptr);
    const qint64 ms = clock.elapsed();
    if (!result.succeeded() || result.bytesTransferred != size) {
        out() << "  layer failed: " << result.error.toText() << Qt::endl;
        return -1;
    }
    return ms;
}

qint64 curlUpload(const Transport &transport, const QString &file, const QString &netrc)
{
    QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--fail"),
                          QStringLiteral("--ftp-create-dirs"), QStringLiteral("--netrc-file"),
                          netrc, QStringLiteral("-T"), file};
    arguments << transport.curlArguments << transport.curlUrl + QStringLiteral("bench/curl.bin");
    return benchstats::timeCurl(arguments);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("size-mib"), QStringLiteral("File size in MiB."),
                      QStringLiteral("n"), QStringLiteral("512")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds per transport."),
                      QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("transports"), QStringLiteral("Transports to measure."),
                      QStringLiteral("list"), QStringLiteral("FTP,FTPS,SFTP,HTTPS")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Folder for the local file."),
                      QStringLiteral("path"), QDir::tempPath()});
    parser.process(app);
    const qint64 size = parser.value(QStringLiteral("size-mib")).toLongLong() * MiB;
    const int rounds = qMax(1, parser.value(QStringLiteral("rounds")).toInt());

    QTemporaryDir work(parser.value(QStringLiteral("folder")) + QStringLiteral("/transferbench-XXXXXX"));
    const QString file = work.path() + QStringLiteral("/payload.bin");
    if (!work.isValid() || !benchstats::makeRandomFile(file, size)) {
        out() << "cannot write the local file" << Qt::endl;
        return 1;
    }

    TestCertificates certificates;
    TestFtpServer ftp;
    if (!certificates.make() || !ftp.start(&certificates)) {
        out() << "FTP server: " << ftp.errorString() << certificates.errorString() << Qt::endl;
        return 1;
    }
    QList<Transport> transports;
    transports << Transport{QStringLiteral("FTP"), ftp.transferServer(false), ftp.root(), {},
                            QStringLiteral("ftp://%1:%2/").arg(ftp.host()).arg(ftp.port())};
    transports << Transport{QStringLiteral("FTPS"), ftp.transferServer(true, certificates.caFile()),
                            ftp.root(),
                            {QStringLiteral("--ssl-reqd"), QStringLiteral("--cacert"), certificates.caFile()},
                            QStringLiteral("ftp://%1:%2/").arg(ftp.host()).arg(ftp.port())};
    TestSftpServer sftp;
    QString why;
    if (TestSftpServer::canRun(&why) && sftp.start()) {
        const QByteArray sha = QCryptographicHash::hash(sftp.hostKeyBlob(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::OmitTrailingEquals);
        transports << Transport{QStringLiteral("SFTP"),
                                sftp.transferServer(work.path() + QStringLiteral("/known_hosts")),
                                sftp.home(),
                                {QStringLiteral("--hostpubsha256"), QString::fromLatin1(sha)},
                                QStringLiteral("sftp://%1:%2/~/").arg(sftp.host()).arg(sftp.port())};
    } else {
        out() << "SFTP skipped: " << (why.isEmpty() ? sftp.errorString() : why) << Qt::endl;
    }

    TestDavServer dav;
    if (TestDavServer::canRun(&why) && dav.start(certificates) && dav.putFile(QStringLiteral("bench/.keep"), {})) {
        transports << Transport{QStringLiteral("HTTPS"), dav.transferServer(certificates.caFile()), dav.root(),
                                {QStringLiteral("--cacert"), certificates.caFile()},
                                QStringLiteral("https://%1:%2%3").arg(dav.host()).arg(dav.port()).arg(dav.basePath())};
    } else {
        out() << "HTTPS skipped: " << (why.isEmpty() ? dav.errorString() : why) << Qt::endl;
    }

    const QStringList wanted = parser.value(QStringLiteral("transports")).toUpper().split(QLatin1Char(','));
    out() << QStringLiteral("upload of %1 MiB, median of %2 rounds\n").arg(size / MiB).arg(rounds);
    benchstats::printTableHead(QStringLiteral("layer"));
    const qint64 residentBefore = benchstats::peakResidentKiB();
    bool allOk = true;
    for (const Transport &transport : qAsConst(transports)) {
        if (!wanted.contains(transport.name))
            continue;
        const QString netrc = work.path() + QStringLiteral("/netrc-") + transport.name;
        benchstats::writeNetrc(netrc, transport.server.host, transport.server.user, transport.server.password);
        QList<qint64> layerTimes;
        QList<qint64> curlTimes;
        if (!benchstats::timeRounds(
                transport.name, QStringLiteral("layer"), size, rounds,
                [&] { return layerUpload(transport, file, size); },
                [&] { return curlUpload(transport, file, netrc); }, &layerTimes, &curlTimes))
            allOk = false;
        const QString landed = transport.landingFolder + QStringLiteral("/bench/layer.bin");
        if (QFileInfo(landed).size() != size) {
            out() << "  the layer's copy has the wrong size" << Qt::endl;
            allOk = false;
        }
        QFile::remove(landed);
        QFile::remove(transport.landingFolder + QStringLiteral("/bench/curl.bin"));
        if (layerTimes.size() < rounds)
            continue;
        benchstats::printTableRow(transport.name, mibPerSecond(size, median(layerTimes)),
                                  mibPerSecond(size, median(curlTimes)));
    }
    out() << QStringLiteral("peak memory of the layer's process: %1 MiB before the uploads, "
                            "%2 MiB after (file %3 MiB)\n")
                 .arg(residentBefore / 1024)
                 .arg(benchstats::peakResidentKiB() / 1024)
                 .arg(size / MiB);
    return allOk ? 0 : 1;
}
