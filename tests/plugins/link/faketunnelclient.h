#pragma once

// A stand-in for the licence tunnel's SSH client that talks like it: prompts for the
// password, prints "Last login:", answers "pingpong" and ends on "exit" or when its
// input closes. Every start records its arguments and everything written to its input;
// what it does is read from a behaviour file at each start, so a test can change it
// between two clients. Header only: used by the link tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FakeTunnelClient
{
public:
    struct Behaviour
    {
        int refusals = 0;         // wrong passwords before the login (each prompts again)
        bool login = true;        // prints "Last login:" after the password
        bool together = false;    // the prompt and "Last login:" in one write, then the read
        bool laterPrompt = false; // the remote side prints a prompt text after the login
        bool pong = true;         // answers "pingpong"
        bool obeyExit = true;     // ends on "exit"
        int exitAtOnce = -1;      // >= 0: ends at once with this code
        QByteArray errorText;     // printed on standard error at the start
    };

    FakeTunnelClient()
    {
        const QByteArray d = m_dir.path().toUtf8();
        QByteArray script = "#!/bin/sh\n"
                            "d='" + d + "'\n"
                            "i=1; while [ -e \"$d/call$i\" ]; do i=$((i+1)); done\n"
                            // Whole or not at all: the test counts the starts by these files.
                            "printf '%s\\0' \"$@\" > \"$d/.call$i\"; mv \"$d/.call$i\" \"$d/call$i\"\n"
                            "in=\"$d/input$i\"; : > \"$in\"\n"
                            "refusals=0; login=1; together=0; laterprompt=0; pong=1; obeyexit=1; exitcode=; errortext=\n"
                            "[ -f \"$d/behaviour\" ] && . \"$d/behaviour\"\n"
                            "[ -n \"$errortext\" ] && printf '%s\\n' \"$errortext\" >&2\n"
                            "[ -n \"$exitcode\" ] && exit \"$exitcode\"\n"
                            "for a; do last=$a; done\n"
                            "prompt=\"$last's password: \"\n"
                            "if [ \"$together\" = 1 ]; then\n"
                            "  printf '%s\\nLast login: Fri Dec 25 10:00:00 2026\\n' \"$prompt\"\n"
                            "  IFS= read -r pw || exit 0; printf '%s\\n' \"$pw\" >> \"$in\"\n"
                            "else\n"
                            "  n=0\n"
                            "  while :; do\n"
                            "    printf '%s' \"$prompt\"\n"
                            "    IFS= read -r pw || exit 0\n"
                            "    printf '%s\\n' \"$pw\" >> \"$in\"\n"
                            "    [ \"$n\" -ge \"$refusals\" ] && break\n"
                            "    n=$((n+1))\n"
                            "    printf 'Permission denied, please try again.\\n' >&2\n"
                            "  done\n"
                            "  [ \"$login\" = 1 ] && printf 'Last login: Fri Dec 25 10:00:00 2026 from 10.0.0.1\\n'\n"
                            "fi\n"
                            "[ \"$laterprompt\" = 1 ] && printf 'remote text: %s' \"$prompt\"\n"
                            "while IFS= read -r line; do\n"
                            "  printf '%s\\n' \"$line\" >> \"$in\"\n"
                            "  case \"$line\" in\n"
                            "    pingpong) [ \"$pong\" = 1 ] && printf 'pingpong\\n' ;;\n"
                            "    exit) [ \"$obeyexit\" = 1 ] && exit 0 ;;\n"
                            "  esac\n"
                            "done\n"
                            "exit 0\n";
        QFile file(path());
        m_ok = file.open(QIODevice::WriteOnly) && file.write(script) == script.size();
        file.close();
        m_ok = m_ok && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_ok = m_ok && setBehaviour(Behaviour());
    }

    bool isValid() const { return m_ok && m_dir.isValid(); }
    QString path() const { return m_dir.filePath(QStringLiteral("sshbridge")); }

    // Takes effect at the next start.
    bool setBehaviour(const Behaviour &b)
    {
        QByteArray text;
        text += "refusals=" + QByteArray::number(b.refusals) + "\n";
        text += QByteArray("login=") + (b.login ? "1" : "0") + "\n";
        text += QByteArray("together=") + (b.together ? "1" : "0") + "\n";
        text += QByteArray("laterprompt=") + (b.laterPrompt ? "1" : "0") + "\n";
        text += QByteArray("pong=") + (b.pong ? "1" : "0") + "\n";
        text += QByteArray("obeyexit=") + (b.obeyExit ? "1" : "0") + "\n";
        text += "exitcode=" + (b.exitAtOnce >= 0 ? QByteArray::number(b.exitAtOnce) : QByteArray()) + "\n";
        text += "errortext='" + b.errorText + "'\n";
        QFile file(m_dir.filePath(QStringLiteral("behaviour")));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
    }

    int starts() const
    {
        int n = 0;
        while (QFile::exists(m_dir.filePath(QStringLiteral("call%1").arg(n + 1))))
            ++n;
        return n;
    }
    QStringList arguments(int start) const
    {
        QFile file(m_dir.filePath(QStringLiteral("call%1").arg(start)));
        QStringList result;
        if (!file.open(QIODevice::ReadOnly))
            return result;
        const QList<QByteArray> parts = file.readAll().split('\0');
        for (int k = 0; k + 1 < parts.size(); ++k)
            result << QString::fromUtf8(parts.at(k));
        return result;
    }
    // The lines the supervisor wrote to that start's input.
    QStringList input(int start) const
    {
        QFile file(m_dir.filePath(QStringLiteral("input%1").arg(start)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};
