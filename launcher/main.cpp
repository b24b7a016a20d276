/*
 * Starts the launcher, whose window loads the starter, and runs the event loop.
 */
#include <QApplication>

#include "mainwindow.h"
#include "singleapplication.h"

namespace {
// The starter could not be loaded.
constexpr int StarterLoadFailed = 1;
}

int main(int argc, char *argv[])
{
    // Qt honours this attribute only when it is set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    SingleApplication app(argc, argv);
    if (!app.shouldContinue())
        return 0;
    app.setQuitOnLastWindowClosed(false);

    MainWindow window;
    if (!window.starterLoaded())
        return StarterLoadFailed;
    return app.exec();
}
