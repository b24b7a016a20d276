#pragma once

#include <QString>

// The farm's two helper commands.
namespace FarmCommands {

struct ClientOptions
{
    QString state;     // the farm's state folder
    QString appFolder; // the client's application folder (its settings.ini)
    QString projects;  // the client's projects folder
    QString transport; // "ftp", "ftps", "sftp", "https", "torva"
};

// Writes the client's settings.ini for the farm: the domain suffix, the CA file, the
// file servers' hosts and ports, the transport flags, the account with its password
// enciphered by the core's cipher (with the application folder's own key), first run
// done, the projects folder, and the SFTP host key into the client's known hosts.
bool writeClientSettings(const ClientOptions &options, QString *error);

struct JobOptions
{
    QString projects;       // the local projects folder
    QString user;           // the account: the job goes to <projects>/<user>
    QString name = QStringLiteral("sample.max");
    int textures = 3;
    qint64 textureBytes = 200000; // each
    qint64 sceneBytes = 300000;
    bool random = false; // textures of random bytes, written a MiB at a time (no two runs alike)
    // Everything the system holds unwritten goes to the disk before the .cfg appears, so
    // that the client starts as curl(1) does in a benchmark: not behind a writeback of
    // the files just made.
    bool sync = false;
};

// Drops a job as a host plug-in writes it: the scene, its preview, its textures below
// "tex/", the .cfg with "autostart=1" and the download folder, then the refresh marker.
bool dropJob(const JobOptions &options, QString *error);

} // namespace FarmCommands
