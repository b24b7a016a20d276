#pragma once

#include "fakeprogram.h"
#include "temporaryhome.h"
#include "testappfolder.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// An application folder for the installer tool (settings.ini, plug-in source trees
// under plugins/, a fake hwprobe printing the bytes 0xFB 0xFF) and a temporary home for
// the fake host installations. Runs the built tool there as a process.
class HostsetterFixture
{
public:
    using Host = QPair<QString, QString>; // application key, host path

    HostsetterFixture();

    bool isValid() const { return m_app.isValid(); }
    QString appPath(const QString &name = QString()) const;
    // The temporary home, or a path below it.
    QString home(const QString &name = QString()) const;
    FakeProgram &probe() { return m_probe; }

    // settings.ini, written the way the client writes it.
    void setValue(const QString &key, const QVariant &value) const;
    void setHosts(const QList<Host> &hosts) const;

    // plugins/<folder>: a plug-in source tree with a hidden file, a hidden folder, a
    // "quilm_uninstall" file, two folder levels below the top and version.txt holding
    // the given version.
    bool addSourceTree(const QString &folder, int version) const;
    QString sourceFolder(const QString &folder) const { return appPath(QStringLiteral("plugins/") + folder); }

    // Runs the built tool with these arguments; its exit code, -1 when it crashed or hung.
    int run(const QStringList &arguments = QStringList()) const;
    QStringList log() const;
    QByteArray errors() const;

    static bool writeFile(const QString &path, const QByteArray &content);
    static QByteArray readFile(const QString &path);
    // Every file below the folder, hidden ones too, by path relative to it.
    static QMap<QString, QByteArray> files(const QString &folder);
    // What a copy of a source tree holds: its files that are not hidden.
    static QMap<QString, QByteArray> expectedCopy(const QString &source);
    // A non-empty folder in a file's place: the tests run as root, so permissions
    // would not stop a write or a removal.
    static bool block(const QString &path);
    // The file's modification time moved an hour back, so that a rewrite shows.
    static bool ageFile(const QString &path);
    static QStringList lines(const QByteArray &text);

private:
    TestAppFolder m_app;
    TemporaryHome m_home;
    FakeProgram m_probe;
};
