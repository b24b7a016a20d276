/*
 * Installs a shell program that plays the tool and follows a plan chosen by its call number. Runs
 * are set first, then written out as plan files by the install step, so a later change needs
 * another install. While running, the program leaves a log and a copy of the settings for each
 * call, all named after the program's path. The waiting and ordering checks read that log, and a
 * release file lets held calls go on.
 */
#include "fakehostsetter.h"

#include "base/platform.h"
#include "testbytes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

using TestBytes::writeFile;

} // namespace

FakeHostsetter::FakeHostsetter(const QString &appFolder)
    : m_folder(appFolder)
    , m_program(QDir(appFolder).filePath(Platform::executableName(QStringLiteral("Hostsetter"))))
{
}

FakeHostsetter &FakeHostsetter::setRun(const HostsetterRun &run)
{
    m_default = run;
    return *this;
}

FakeHostsetter &FakeHostsetter::setRun(int call, const HostsetterRun &run)
{
    m_runs.insert(call, run);
    return *this;
}

QString FakeHostsetter::file(const QString &suffix) const
{
    return m_program.path() + suffix;
}

// Shell lines sourced by the tool; $i is the call's number (the fake program's own
// record counter) and $dir the application folder.
QByteArray FakeHostsetter::plan(const HostsetterRun &run, int call) const
{
    // Call 0 stands for the default plan and adds no number, so its files end in ".errors" and
    // ".plan", while call 2 uses ".errors2" and ".plan2".
    const QString errors = file(QStringLiteral(".errors") + (call ? QString::number(call) : QString()));
    QByteArray lines;
    for (const QString &line : run.errorLines)
        lines += line.toUtf8() + '\n';
    writeFile(errors, lines);
    QByteArray script = "cat '" + errors.toUtf8() + "' >> \"$dir/pluginError.txt\"\n";
    // Holds the call until the release file exists, but at most 600 rounds of 0.05 s, about 30 s,
    // so a forgotten release can't hang it forever.
    if (run.waitForRelease)
        script += "n=0; while [ ! -e '" + file(QStringLiteral(".release")).toUtf8()
                  + "' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\n";
    // Logged before the signal or exit, because nothing after those would run; the process may
    // thus still be alive briefly when its end is seen.
    script += "echo \"end $i $(date +%s%N)\" >> '" + file(QStringLiteral(".log")).toUtf8() + "'\n";
    if (!run.signal.isEmpty())
        script += "kill -" + run.signal + " $$\n";
    script += "exit " + QByteArray::number(run.exitCode) + "\n";
    return script;
}

bool FakeHostsetter::install()
{
    for (const QString &suffix : {QStringLiteral(".log"), QStringLiteral(".release")})
        QFile::remove(file(suffix));
    // Stops at the first missing number, which works because the script writes a settings copy for
    // each call, an empty one if there is nothing to copy.
    for (int call = 1; QFile::exists(file(QStringLiteral(".seen%1.ini").arg(call))); ++call)
        QFile::remove(file(QStringLiteral(".seen%1.ini").arg(call)));
    if (!writeFile(file(QStringLiteral(".plan")), plan(m_default, 0)))
        return false;
    for (auto it = m_runs.cbegin(); it != m_runs.cend(); ++it) {
        if (!writeFile(file(QStringLiteral(".plan%1").arg(it.key())), plan(it.value(), it.key())))
            return false;
    }
    const QByteArray base = m_program.path().toUtf8();
    // The order matters: the old error file goes before the plan appends its own lines, and the
    // plan is sourced rather than run, so it sees $i and $dir and its exit ends the program
    // itself.
    m_program.setExtraShell("dir='" + QDir(m_folder).absolutePath().toUtf8() + "'\n"
                            "echo \"start $i $(date +%s%N)\" >> '" + base + ".log'\n"
                            "cp \"$dir/settings.ini\" '" + base + ".seen'$i'.ini' 2>/dev/null || : > '" + base + ".seen'$i'.ini'\n"
                            "rm -f \"$dir/pluginError.txt\"\n"
                            "plan='" + base + ".plan'$i; [ -e \"$plan\" ] || plan='" + base + ".plan'\n"
                            ". \"$plan\"\n");
    return m_program.install();
}

bool FakeHostsetter::waitForEnds(int count, int milliseconds) const
{
    QDeadlineTimer deadline(milliseconds);
    while (log().filter(QRegExp(QStringLiteral("^end "))).size() < count) {
        if (deadline.hasExpired())
            return false;
        // Keeps the test's event loop turning, so process signals and timers still work during the
        // wait.
        QTest::qWait(20);
    }
    return true;
}

QString FakeHostsetter::seenSettings(int call) const
{
    return file(QStringLiteral(".seen%1.ini").arg(call));
}

bool FakeHostsetter::release() const
{
    // The file stays until the next install, so later calls that would wait go straight through.
    return writeFile(file(QStringLiteral(".release")), QByteArray());
}

QStringList FakeHostsetter::log() const
{
    QFile f(file(QStringLiteral(".log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool FakeHostsetter::startedAfterEnd(int later, int earlier) const
{
    // A record that never turns up leaves -1, which makes the answer false.
    qint64 start = -1;
    qint64 end = -1;
    for (const QString &line : log()) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() != 3)
            continue;
        if (parts.at(0) == QLatin1String("start") && parts.at(1).toInt() == later)
            start = parts.at(2).toLongLong();
        if (parts.at(0) == QLatin1String("end") && parts.at(1).toInt() == earlier)
            end = parts.at(2).toLongLong();
    }
    // Times are in nanoseconds and equal ones count as in order: with "end 1 500" and "start 2
    // 700", call 2 started after call 1 ended.
    return start >= 0 && end >= 0 && start >= end;
}
