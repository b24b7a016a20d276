#pragma once

// Throwaway Ed25519 keys made by openssl at test time, and signatures written by the
// maker's own script, so the tests sign update files exactly as a release does.
// Header-only: the base tests link peskbase alone.

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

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

// Writes "<file>.sig".
inline bool sign(const QString &file, const QString &privatePem)
{
    return run(QStringLiteral("bash"), {signScript(), file, privatePem});
}

} // namespace UpdateSigning
