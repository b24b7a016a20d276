/*
 * Runs the gallery into the folder given as the one argument; its result is the exit code, 2
 * meaning wrong usage.
 */
#include "statusgallery.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Closing the last window between two views must not quit the application.
    app.setQuitOnLastWindowClosed(false);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: PeskStatusGallery <folder for the PNGs>\n";
        return 2;
    }
    return StatusGallery(arguments.at(1)).run();
}
