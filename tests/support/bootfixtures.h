#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class TestCertificates;
class TestQueueServer;

// Helpers for tests of the plug-in loader and the running client.
namespace BootFixtures {

// The folder of the built plug-ins (PESK_PLUGIN_DIR).
QString builtPluginDir();

// Fills folder with links to the seven built plug-ins; replacements maps a library
// file name to another file that is linked under that name instead.
bool linkBuiltPlugins(const QString &folder, const QList<QPair<QString, QString>> &replacements = {});

// The settings.ini at iniPath of a client that talks to server (trusting the test CA),
// with its projects in projects and autostart off; the caller adds its own keys and
// syncs.
std::unique_ptr<QSettings> openClientSettings(const QString &iniPath, const TestQueueServer &server,
                                              const TestCertificates &certificates, const QString &projects);

} // namespace BootFixtures

// Closes every modal message box that appears, remembering its title and text, so a
// code path that shows a blocking box can run inside a test.
class ModalBoxCloser : public QObject
{
    Q_OBJECT
public:
    explicit ModalBoxCloser(QObject *parent = nullptr);

    QStringList titles;
    QStringList texts;
    QStringList icons; // "critical", "warning", "information", "question", "none"

private:
    void poll();
    QTimer m_timer;
};
