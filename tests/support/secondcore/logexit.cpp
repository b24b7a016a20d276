// PeskLogExit <lines> <return|exit>: logs the lines ("exit line <n>") at level 0 into the
// application folder's main log and ends at once, from main or through exit().
#include "pesksettings.h"

#include <QCoreApplication>

#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int lines = args.value(1).toInt();
    PeskSettings settings;
    for (int i = 0; i < lines; ++i)
        settings.writeToLog(QStringLiteral("exit line %1").arg(i), 0);
    if (args.value(2) == QLatin1String("exit"))
        std::exit(0);
    return 0;
}
