/*
 * Prepares a client start inside a test: a folder of plug-in links, a settings file pointed at the
 * test queue server, and a watcher that ends blocking message boxes. The settings helper hands its
 * open object to the caller, who can add keys before syncing. The watcher polls from a timer, so
 * it needs a running event loop, which a modal box's own loop provides.
 */
#include "bootfixtures.h"

#include "base/platform.h"
#include "pesksettings.h"
#include "testcertificates.h"
#include "testqueueserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>

namespace BootFixtures {

QString builtPluginDir()
{
    return qEnvironmentVariable("PESK_PLUGIN_DIR");
}

bool linkBuiltPlugins(const QString &folder, const QList<QPair<QString, QString>> &replacements)
{
    QDir().mkpath(folder);
    const QStringList names = {"VaneBoot", "VanePrefs", "VaneLink", "VaneStatus",
                               "VaneSend", "VaneFetch", "VaneIntake"};
    for (const QString &name : names) {
        const QString file = Platform::pluginFileName(name);
        QString target = builtPluginDir() + QLatin1Char('/') + file;
        for (const auto &replacement : replacements) {
            // Matches the platform's library file name, not the bare plug-in name; with several
            // pairs for one file the last wins.
            if (replacement.first == file)
                target = replacement.second;
        }
        // Linking fails when the name is already taken, so a second call on the same folder
        // returns false.
        if (!QFile::link(target, folder + QLatin1Char('/') + file))
            return false;
    }
    return true;
}

std::unique_ptr<QSettings> openClientSettings(const QString &iniPath, const TestQueueServer &server,
                                              const TestCertificates &certificates, const QString &projects)
{
    auto ini = PeskSettings::openSettingsFile(iniPath);
    ini->setValue("PathOptions/localProjectsFolder", projects);
    ini->setValue("Settings/enableAutostart", false);
    ini->setValue("Network/serviceDomain", server.serviceDomain());
    ini->setValue("Network/subdomainWss", "queue");
    ini->setValue("Network/caCertificatesFile", certificates.caFile());
    return ini;
}

} // namespace BootFixtures

ModalBoxCloser::ModalBoxCloser(QObject *parent) : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalBoxCloser::poll);
    m_timer.start(20);
}

void ModalBoxCloser::poll()
{
    // A modal dialog of another kind gives null here and stays open.
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box)
        return;
    titles << box->windowTitle();
    texts << box->text();
    switch (box->icon()) {
    case QMessageBox::Critical: icons << QStringLiteral("critical"); break;
    case QMessageBox::Warning: icons << QStringLiteral("warning"); break;
    case QMessageBox::Information: icons << QStringLiteral("information"); break;
    case QMessageBox::Question: icons << QStringLiteral("question"); break;
    default: icons << QStringLiteral("none"); break;
    }
    // Ends the box's own event loop, so the code blocked in it goes on; recording comes first
    // because the box may be gone afterwards.
    box->done(QMessageBox::Ok);
}
