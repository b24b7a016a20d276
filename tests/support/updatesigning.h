#pragma once

// Throwaway Ed25519 keys made by openssl at test time, and signatures written by the
// maker's own script, so the tests sign update files exactly as a release does.
// Header-only: the base tests link peskbase alone.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace UpdateSigning {

inline QString signScript()
{
    return QDir(qEnvironmentVariable("PESK_TEST_DATA")).absoluteFilePath(QStringLiteral("../../scripts/sign-update"));
}

inline bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Writes an Ed25519 private key and its public half (PEM).
inline bool makeKey(const QString &privatePem, const QString &publicPem)
{
    return run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"),
                                          QStringLiteral("-out"), privatePem})
        && run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), privatePem,
                                          QStringLiteral("-pubout"), QStringLiteral("-out"), publicPem});
}

// Writes "<file>.sig" for the update list's file part ("maya.zip?v=57"; empty: the
// file's own name).
inline bool sign(const QString &file, const QString &privatePem, const QString &listedFile = QString())
{
    QStringList arguments{signScript(), file, privatePem};
    if (!listedFile.isEmpty())
        arguments << listedFile;
    return run(QStringLiteral("bash"), arguments);
}

// The form a client of the bytes-only check takes.
inline bool signBytesOnly(const QString &file, const QString &privatePem)
{
    return run(QStringLiteral("bash"), {signScript(), QStringLiteral("--bytes-only"), file, privatePem});
}

// A zip archive of the entries (name, content), written by Python's zipfile; a name
// ending in "/" is a folder.
inline bool makeZip(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    static const char script[] =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, data in zip(sys.argv[2::2], sys.argv[3::2]):\n"
        "        z.writestr(name, open(data, 'rb').read() if data else b'')\n";
    QStringList arguments{QStringLiteral("-c"), QString::fromLatin1(script), path};
    int n = 0;
    for (const auto &entry : entries) {
        QString data;
        if (!entry.first.endsWith(QLatin1Char('/'))) {
            data = path + QStringLiteral(".entry%1").arg(n++);
            QFile file(data);
            if (!file.open(QIODevice::WriteOnly) || file.write(entry.second) != entry.second.size())
                return false;
        }
        arguments << entry.first << data;
    }
    const bool ok = run(QStringLiteral("python3"), arguments);
    for (int i = 0; i < n; ++i)
        QFile::remove(path + QStringLiteral(".entry%1").arg(i));
    return ok;
}

// A folder nobody may write into, the test's root user included (an immutable folder
// stops root too), and back. False when a file can still be made in it.
inline bool setFolderReadOnly(const QString &dir, bool readOnly)
{
    QFile::setPermissions(dir, readOnly ? QFile::ReadOwner | QFile::ExeOwner
                                        : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (::geteuid() == 0)
        run(QStringLiteral("chattr"), {readOnly ? QStringLiteral("+i") : QStringLiteral("-i"), dir});
    if (!readOnly)
        return true;
    QFile probe(dir + QStringLiteral("/.write-probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.remove();
    return false;
}

} // namespace UpdateSigning
