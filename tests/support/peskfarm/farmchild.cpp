/*
 * Moves a forked server process to the farm's account and ties its life to the farm before exec,
 * then suspends or resumes it by signal.
 */
#include "farmchild.h"

#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

FarmChild::FarmChild(const QString &errorFile, int uid, int gid)
    : FixtureProcess(errorFile)
    , m_uid(uid)
    , m_gid(gid)
{
}

void FarmChild::setupChildProcess()
{
    // Runs in the child between fork and exec.
    if (m_gid >= 0 && m_uid >= 0) {
        const gid_t group = gid_t(m_gid);
        // Groups change first and the user last: once root is given up, the groups can no longer
        // be changed.
        if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(uid_t(m_uid)) != 0)
            ::_exit(126);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        ::_exit(125); // the farm is already gone
}

void FarmChild::freeze()
{
    if (state() == QProcess::Running && ::kill(pid_t(processId()), SIGSTOP) == 0)
        m_frozen = true;
}

void FarmChild::thaw()
{
    if (state() == QProcess::Running && ::kill(pid_t(processId()), SIGCONT) == 0)
        m_frozen = false;
}
