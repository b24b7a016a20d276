#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <vector>

// The client processes one test starts. Those still running when the object goes are
// killed, so a failed test leaves no client behind.
class TestProcesses
{
public:
    TestProcesses() = default;
    ~TestProcesses();
    TestProcesses(const TestProcesses &) = delete;
    TestProcesses &operator=(const TestProcesses &) = delete;

    // For a copy of the client in a folder of its own: it works from that folder (no
    // QUILMPESK_APP_DIR), its single-instance socket goes below tmpDir, offscreen.
    static QProcessEnvironment clientEnvironment(const QString &tmpDir);

    // A process owned by this object, set up but not started.
    QProcess *create(const QProcessEnvironment &environment, const QString &workingDirectory);

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
