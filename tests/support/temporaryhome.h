#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

// Points HOME at a temporary folder and unsets XDG_CONFIG_HOME for the life of the
// object, so login items and other per-user files never reach the real home.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    // Clean, as QDir::homePath() gives it.
    QString path() const { return QDir::cleanPath(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_config;
    bool m_hadConfig = false;
};
