/*
 * Creates client processes for a test, owns them and ends those still running on destruction.
 */
#include "testprocesses.h"

TestProcesses::~TestProcesses()
{
    for (auto &process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Waits up to five seconds, so that the killed client is gone before its QProcess is
            // destroyed.
            process->waitForFinished(5000);
        }
    }
}

QProcessEnvironment TestProcesses::clientEnvironment(const QString &tmpDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QUILMPESK_APP_DIR"));
    env.insert(QStringLiteral("TMPDIR"), tmpDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

QProcess *TestProcesses::create(const QProcessEnvironment &environment,
                                const QString &workingDirectory)
{
    // Each process has its own allocation, so pointers returned earlier stay valid when the vector
    // grows.
    m_processes.push_back(std::make_unique<QProcess>());
    QProcess *process = m_processes.back().get();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(workingDirectory);
    return process;
}
