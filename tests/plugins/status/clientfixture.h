#pragma once

// The loaded client (all seven plug-ins) against the test queue server, for the
// status-menu tests: a private home and application folder, the built plug-ins, a
// stand-in installer tool, and the settings.ini of an installation that has run before.

#include "base/platform.h"
#include "bootfixtures.h"
#include "fakeprogram.h"
#include "pesksettings.h"
#include "temporaryhome.h"
#include "testappfolder.h"
#include "testcertificates.h"
#include "testqueueserver.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QSettings>
#include <QtTest>

struct ClientFixture
{
    ClientFixture()
        : hostsetter(app.filePath(Platform::executableName(QStringLiteral("Hostsetter"))))
    {
    }

    // Certificates, the server (answering "login"), the plug-ins, the installer tool
    // (the settings plug-in runs it after a login) and the projects folder. Call with
    // QVERIFY.
    bool prepare()
    {
        if (!certificates.make() || !server.listen(certificates))
            return false;
        server.reply("login", TestQueueServer::loginReply());
        return BootFixtures::linkBuiltPlugins(app.filePath(QStringLiteral("plugins"))) && hostsetter.install()
            && QDir().mkpath(projects());
    }

    QString projects() const { return app.filePath(QStringLiteral("projects")); }

    // The user name and the stored password's cipher text are left out when empty.
    bool writeSettings(const QString &user, const QString &cipherText) const
    {
        const auto ini = BootFixtures::openClientSettings(app.filePath(QStringLiteral("settings.ini")), server,
                                                          certificates, projects());
        if (!user.isEmpty())
            ini->setValue("UserData/username", user);
        if (!cipherText.isEmpty())
            ini->setValue("UserData/password", cipherText);
        ini->setValue("UserData/firstRunDone", true);
        ini->beginWriteArray("pluginpaths");
        ini->setArrayIndex(0);
        ini->setValue("application", "maya2024");
        ini->setValue("path", "/opt/maya/2024");
        ini->endArray();
        ini->sync();
        return ini->status() == QSettings::NoError;
    }

    // As the launcher does: the starter's root object loads and wires the others.
    QString pluginPath(const QString &fileName) const { return app.filePath(QStringLiteral("plugins/") + fileName); }

    // The login window of the loaded status menu, when it is shown.
    static QDialog *visibleLoginWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("QPLoginDialog") && w->isVisible())
                return qobject_cast<QDialog *>(w);
        }
        return nullptr;
    }

    TemporaryHome home;
    TestAppFolder app;
    TestCertificates certificates;
    TestQueueServer server;
    FakeProgram hostsetter;
};
