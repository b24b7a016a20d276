#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A private application folder for one test: settings.ini, the logs and marker
// files go there, so parallel CTest runs never share them.
class TestAppFolder
{
public:
    TestAppFolder();
    ~TestAppFolder();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Writes a file below the folder (folders are created); returns false on failure.
    bool writeFile(const QString &name, const QByteArray &content) const;
    QByteArray readFile(const QString &name) const;

    // A copy of tests/data/<name> into the folder under the given name.
    bool copyFixture(const QString &fixture, const QString &name) const;

    static QString dataPath(const QString &name);

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};
