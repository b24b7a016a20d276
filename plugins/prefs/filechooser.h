#pragma once

#include <QFileDialog>
#include <QString>

class QWidget;

// The file and folder choosers of the settings plug-in. Everything that asks the user
// for a path goes through current(), so tests answer with a scripted chooser.
class FileChooser
{
public:
    virtual ~FileChooser();

    // An existing folder; empty when cancelled.
    virtual QString existingDirectory(QWidget *parent, const QString &title, const QString &startFolder,
                                      QFileDialog::Options options) = 0;
    // An existing file; empty when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &startFolder,
                                 const QString &filter) = 0;

    // The desktop's dialogs unless a test put its own in place.
    static FileChooser *current();
    // nullptr goes back to the desktop's dialogs. Not owned.
    static void setCurrent(FileChooser *chooser);

    // Folders only, symbolic links as they are: how every folder chooser here opens.
    static QFileDialog::Options folderOptions();
};
