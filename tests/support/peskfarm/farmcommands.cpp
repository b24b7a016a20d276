/*
 * Points a client at a farm and drops render jobs where that client looks for work.
 * writeClientSettings takes the ports, account and password from the farm's state folder, checks
 * that the wanted transport is served, then writes settings.ini and the SFTP known-hosts line.
 * dropJob writes the scene, preview and textures first, and the .cfg and refresh marker last,
 * because those two announce the job. Both return false with a sentence in error, which must point
 * to a string, and files written before a failure stay where they are.
 */
#include "farmcommands.h"

#include "base/endecrypter.h"
#include "base/pathguard.h"
#include "farmrenderer.h"
#include "farmstate.h"
#include "pesksettings.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSettings>

namespace FarmCommands {

namespace {

// Bytes that never repeat within a file: a transfer that drops or doubles a block shows.
QByteArray filler(const QString &seed, qint64 size)
{
    // Each 32-byte block is the SHA-256 of the one before, so the same seed and size give the same
    // bytes on any run. A size of 100 appends four blocks, 128 bytes, and is then cut to 100. The
    // whole content is held in memory and its size passes through int.
    QByteArray data;
    data.reserve(int(size));
    QByteArray block = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
    while (data.size() < size) {
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
        data += block;
    }
    data.truncate(int(size));
    return data;
}

bool writeRandomFile(const QString &path, qint64 size, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString temporary = path + QStringLiteral(".writing");
    QFile file(temporary);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // One buffer of 1 MiB is refilled for each round, so memory use does not grow with the file.
    QByteArray block(1 << 20, Qt::Uninitialized);
    // A whole block is subtracted even when less was written, which takes the count to zero or
    // below and ends the loop. For 2500000 bytes the writes are 1048576, 1048576 and 402848.
    for (qint64 left = size; ok && left > 0; left -= block.size()) {
        // fillRange counts 32-bit words, not bytes, hence the division: 262144 words fill the MiB.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = qMin<qint64>(left, block.size());
        ok = file.write(block.constData(), n) == n;
    }
    // On the disk before the job is dropped: the client's upload does not run beside
    // the write-back of what was just written (curl's, later, would not).
    ok = ok && file.flush() && ::fdatasync(file.handle()) == 0;
    file.close();
    // QFile::rename refuses to replace an existing file, so the old one has to go first. For that
    // moment the path does not exist.
    QFile::remove(path);
    if (!ok || !QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &data, QString *error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written beside and renamed, as a host plug-in that must not be read half-way.
    const QString temporary = path + QStringLiteral(".writing");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    file.close();
    QFile::remove(path);
    if (!QFile::rename(temporary, path)) {
        *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

} // namespace

bool writeClientSettings(const ClientOptions &options, QString *error)
{
    const FarmState state(options.state);
    const QJsonObject farm = state.description();
    const QJsonObject ports = farm.value(QStringLiteral("ports")).toObject();
    const QString user = farm.value(QStringLiteral("user")).toString();
    const QString password = FarmState::readPassword(options.state);
    // The queue port is required whatever the transport, because the client talks to the queue in
    // each case. A missing port reads as 0 and counts as no farm.
    if (user.isEmpty() || password.isEmpty() || ports.value(QStringLiteral("queue")).toInt() <= 0) {
        *error = QStringLiteral("no farm has run on ") + options.state;
        return false;
    }
    const QString transport = options.transport.isEmpty() ? QStringLiteral("ftps") : options.transport;
    // The ports are listed by server, not by transport: "ftp" and "ftps" share one server and
    // differ only in the encryption flags set further down.
    const QMap<QString, QString> serverOf{{QStringLiteral("ftp"), QStringLiteral("ftp")},
                                          {QStringLiteral("ftps"), QStringLiteral("ftp")},
                                          {QStringLiteral("sftp"), QStringLiteral("sftp")},
                                          {QStringLiteral("https"), QStringLiteral("https")},
                                          {QStringLiteral("torva"), QStringLiteral("torva")}};
    if (!serverOf.contains(transport)) {
        *error = QStringLiteral("unknown transport ") + transport;
        return false;
    }
    // The farm's description gives its reason for a server that did not start under "missing", by
    // server name, so a failed "ftps" shows the text stored for "ftp".
    if (ports.value(serverOf.value(transport)).toInt() <= 0) {
        *error = QStringLiteral("the farm does not run %1 (%2)")
                     .arg(transport, farm.value(QStringLiteral("missing")).toObject().value(serverOf.value(transport)).toString());
        return false;
    }
    const QString app = QDir(options.appFolder).absolutePath();
    QDir().mkpath(app);
    QDir().mkpath(options.projects);

    // The cipher reads its key from the application folder's settings.ini.
    const QByteArray previous = qgetenv("QUILMPESK_APP_DIR");
    // The variable holds for the whole process, so it is changed just around this one call.
    qputenv("QUILMPESK_APP_DIR", QFile::encodeName(app));
    const QString enciphered = EnDeCrypter().encryptStringAES(password);
    qputenv("QUILMPESK_APP_DIR", previous);
    if (enciphered.isEmpty()) {
        *error = QStringLiteral("the password cipher failed");
        return false;
    }

    const auto ini = PeskSettings::openSettingsFile(app + QStringLiteral("/settings.ini"));
    const QString host = QStringLiteral("127.0.0.1");
    ini->setValue(QStringLiteral("PathOptions/localProjectsFolder"), QDir(options.projects).absolutePath());
    ini->setValue(QStringLiteral("UserData/username"), user);
    ini->setValue(QStringLiteral("UserData/password"), enciphered);
    ini->setValue(QStringLiteral("UserData/firstRunDone"), true);
    ini->setValue(QStringLiteral("Settings/enableAutostart"), false);
    ini->setValue(QStringLiteral("Settings/autoProgramUpdate"), false);
    ini->setValue(QStringLiteral("Settings/autoPluginUpdate"), false);
    // The queue's port travels inside the domain value, as in localhost:9443; no separate key for
    // it is written here.
    ini->setValue(QStringLiteral("Network/serviceDomain"), QStringLiteral("localhost:%1").arg(ports.value(QStringLiteral("queue")).toInt()));
    ini->setValue(QStringLiteral("Network/subdomainWss"), QStringLiteral("queue"));
    ini->setValue(QStringLiteral("Network/caCertificatesFile"), state.caFile());
    // The server keys exist bare and with the suffix "2". Both sets get the same host and ports,
    // so a client that picks either one lands on this farm.
    for (const QString &suffix : {QString(), QStringLiteral("2")}) {
        ini->setValue(QStringLiteral("Network/serverFtp") + suffix, host);
        ini->setValue(QStringLiteral("Network/serverFtpPort") + suffix, ports.value(QStringLiteral("ftp")).toInt());
        ini->setValue(QStringLiteral("Network/serverSftp") + suffix, host);
        ini->setValue(QStringLiteral("Network/serverSftpPort") + suffix, ports.value(QStringLiteral("sftp")).toInt());
        ini->setValue(QStringLiteral("Network/serverHttpsHost") + suffix, host);
        // The update host and the server's configuration stay on the farm.
        ini->setValue(QStringLiteral("Debug/serverFtp") + suffix, host);
        ini->setValue(QStringLiteral("Debug/serverSftp") + suffix, host);
        ini->setValue(QStringLiteral("Debug/serverHttpsHost") + suffix, host);
    }
    ini->setValue(QStringLiteral("Debug/serverAutoupdateHost"), host);
    ini->setValue(QStringLiteral("Debug/subdomainWss"), QStringLiteral("queue"));
    ini->setValue(QStringLiteral("Network/serverUdp"), host);
    ini->setValue(QStringLiteral("Network/serverUdpPort"), ports.value(QStringLiteral("torva")).toInt());
    // Encryption is on for everything but "ftp", and the use flags then choose the protocol.
    // "ftps" sets encryption alone, "sftp" sets encryption and the two SFTP flags, and "ftp"
    // leaves them all false.
    const bool tls = transport != QLatin1String("ftp");
    ini->setValue(QStringLiteral("Network/ftpEncryptionUp"), tls);
    ini->setValue(QStringLiteral("Network/ftpEncryptionDown"), tls);
    ini->setValue(QStringLiteral("Network/ftpCCC"), false);
    ini->setValue(QStringLiteral("Network/useSftpUp"), transport == QLatin1String("sftp"));
    ini->setValue(QStringLiteral("Network/useSftpDown"), transport == QLatin1String("sftp"));
    ini->setValue(QStringLiteral("Network/useHttpsUp"), transport == QLatin1String("https"));
    ini->setValue(QStringLiteral("Network/useHttpsDown"), transport == QLatin1String("https"));
    ini->setValue(QStringLiteral("Network/useExpedatUp"), transport == QLatin1String("torva"));
    ini->setValue(QStringLiteral("Network/useExpedatDown"), transport == QLatin1String("torva"));
    // QSettings holds changes back, so they are written out here; otherwise status() could not
    // report a failed write.
    ini->sync();
    if (ini->status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write ") + app + QStringLiteral("/settings.ini");
        return false;
    }

    // The farm's host key, recorded before the first connection.
    const int sftpPort = ports.value(QStringLiteral("sftp")).toInt();
    // Without an SFTP server or a readable public key the known hosts stay untouched and the call
    // still succeeds.
    QFile key(state.hostKeyFile() + QStringLiteral(".pub"));
    if (sftpPort > 0 && key.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = key.readAll().trimmed().split(' ');
        if (fields.size() >= 2) {
            const QByteArray line = QStringLiteral("[%1]:%2 ").arg(host).arg(sftpPort).toUtf8() + fields.at(0) + ' '
                + fields.at(1) + '\n';
            const QString knownHosts = app + QStringLiteral("/sftp_known_hosts");
            QFile existing(knownHosts);
            QByteArray kept;
            if (existing.open(QIODevice::ReadOnly)) {
                // An earlier line for this address goes: the farm's key is the one that holds.
                for (const QByteArray &old : existing.readAll().split('\n')) {
                    // The compared prefix includes the space after the port, so an entry for port
                    // 22 is not taken for one of port 2222. Lines for other addresses are kept in
                    // their order.
                    if (!old.isEmpty() && !old.startsWith(line.left(line.indexOf(' ') + 1)))
                        kept += old + '\n';
                }
                existing.close();
            }
            if (!writeFile(knownHosts, kept + line, error))
                return false;
        }
    }
    return true;
}

bool dropJob(const JobOptions &options, QString *error)
{
    // An empty result means the name would lead out of its parent folder. The job name may not
    // hold a slash either, since it names files directly in the account's folder as well as the
    // download folder.
    const QString userFolder = PathGuard::strictChildPath(options.projects, options.user);
    if (userFolder.isEmpty() || PathGuard::strictChildPath(userFolder, options.name).isEmpty()
        || options.name.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("the job or the account name leaves the projects folder");
        return false;
    }
    const QString download = userFolder + QStringLiteral("/QuilmPesk/Download/output/") + options.name;
    QDir().mkpath(download);

    if (!writeFile(userFolder + QLatin1Char('/') + options.name, filler(options.name, options.sceneBytes), error))
        return false;
    if (!writeFile(userFolder + QLatin1Char('/') + options.name + QStringLiteral(".jpg"),
                   FarmRenderer::drawFrame(options.name, 0, 64), error))
        return false;
    // The .cfg grows in memory while the textures are written, so it lists the sizes they were
    // given; the farm's file check compares against these numbers.
    QByteArray cfg = "[region]\r\nprogram=MAX\r\nautostart=1\r\nprio=50\r\n";
    cfg += "downloadpath=" + QFile::encodeName(download) + "\r\n[files]\r\n";
    const QString base = QFileInfo(options.name).completeBaseName();
    for (int i = 0; i < options.textures; ++i) {
        // File names count from 1 but the keys from 0. With the defaults, path0 is
        // tex/sample_texture1.raw with 200000 bytes, path1 is tex/sample_texture2.raw with 201031,
        // and path2 has 202062.
        const QString relative = QStringLiteral("tex/%1_texture%2.raw").arg(base).arg(i + 1);
        // The textures differ in size, so a file mixed up with another shows.
        const qint64 size = options.textureBytes + i * 1031;
        const QString path = userFolder + QLatin1Char('/') + relative;
        if (!(options.random ? writeRandomFile(path, size, error) : writeFile(path, filler(relative, size), error)))
            return false;
        cfg += QStringLiteral("path%1=%2\r\npathsize%1=%3\r\n").arg(i).arg(relative).arg(size).toUtf8();
    }
    cfg += QStringLiteral("paths=%1\r\n").arg(options.textures).toUtf8();
    if (options.sync)
        ::sync();
    // Written once the files it names are complete, so a client that finds the .cfg finds all of
    // them too.
    if (!writeFile(userFolder + QLatin1Char('/') + options.name + QStringLiteral(".cfg"), cfg, error))
        return false;
    // Recreated empty: the client's folder watcher takes it as the sign to scan.
    QFile marker(QDir(options.projects).filePath(QStringLiteral("orvex_qzlm_refresh.txt")));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write the refresh marker");
        return false;
    }
    return true;
}

} // namespace FarmCommands
