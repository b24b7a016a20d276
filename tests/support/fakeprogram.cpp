/*
 * Builds a shell script that plays an external program, and reads back what it was called with.
 * install() writes the canned output beside the script, and each run of the script leaves one
 * numbered record file there. calls() reads those files in number order. The setters only change
 * members, so they take effect at the next install().
 */
#include "fakeprogram.h"

#include "testbytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using TestBytes::writeFile;

// Inside single quotes the shell takes every character as it is, except the quote itself. That one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
QByteArray shellQuoted(const QString &text)
{
    QByteArray quoted = text.toUtf8();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

} // namespace

FakeProgram::FakeProgram(const QString &path)
    : m_path(path)
{
}

FakeProgram &FakeProgram::setStdout(const QByteArray &text)
{
    m_stdout = text;
    return *this;
}

FakeProgram &FakeProgram::setStderr(const QByteArray &text)
{
    m_stderr = text;
    return *this;
}

FakeProgram &FakeProgram::setExitCode(int code)
{
    m_exitCode = code;
    return *this;
}

FakeProgram &FakeProgram::setExtraShell(const QByteArray &lines)
{
    m_extraShell = lines;
    return *this;
}

QString FakeProgram::recordPrefix() const
{
    return m_path + QStringLiteral(".call");
}

bool FakeProgram::install()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QList<QStringList> old = calls();
    for (int i = 1; i <= old.size(); ++i)
        QFile::remove(recordPrefix() + QString::number(i));
    if (!writeFile(m_path + QStringLiteral(".out"), m_stdout) || !writeFile(m_path + QStringLiteral(".err"), m_stderr))
        return false;
    const QByteArray prefix = shellQuoted(recordPrefix());
    // Each run takes the first free number, so the records have no gaps and calls() may stop at
    // the first missing one. Without arguments the record is left empty, because printf would
    // still write one NUL, which would read back as a single empty argument.
    QByteArray script = "#!/bin/sh\n"
                        "i=1\n"
                        "while [ -e " + prefix + "$i ]; do i=$((i+1)); done\n"
                        "if [ $# -gt 0 ]; then printf '%s\\0' \"$@\" > " + prefix + "$i; else : > " + prefix + "$i; fi\n";
    script += m_extraShell;
    // Without the line break, the cat command below would join the last extra line.
    if (!m_extraShell.endsWith('\n') && !m_extraShell.isEmpty())
        script += '\n';
    script += "cat " + shellQuoted(m_path + QStringLiteral(".out")) + "\n"
              "cat " + shellQuoted(m_path + QStringLiteral(".err")) + " >&2\n"
              "exit " + QByteArray::number(m_exitCode) + "\n";
    if (!writeFile(m_path, script))
        return false;
    return QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
}

QList<QStringList> FakeProgram::calls() const
{
    QList<QStringList> result;
    for (int i = 1;; ++i) {
        QFile file(recordPrefix() + QString::number(i));
        if (!file.open(QIODevice::ReadOnly))
            break;
        QStringList arguments;
        const QList<QByteArray> parts = file.readAll().split('\0');
        // Every argument ends in NUL, so the last part is the empty rest.
        for (int k = 0; k + 1 < parts.size(); ++k)
            arguments << QString::fromUtf8(parts.at(k));
        result << arguments;
    }
    return result;
}

QStringList FakeProgram::lastArguments() const
{
    const QList<QStringList> all = calls();
    return all.isEmpty() ? QStringList() : all.last();
}
