// Hostsetter: puts the host plug-ins into the host applications listed in settings.ini
// and reports through its exit code, plugin.log and pluginError.txt. No event loop.

#include "hostsetterrun.h"
#include "toolfiles.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    removeRunFiles();
    qInstallMessageHandler(myMessageOutput);
    HostsetterRun run(QCoreApplication::arguments().mid(1));
    return run.exec();
}
