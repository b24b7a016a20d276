/*
 * Answers path questions with Qt's static file dialogs until another chooser is installed through
 * one process-wide pointer, which is read again on every call to current().
 */
#include "filechooser.h"

namespace {

class DialogChooser : public FileChooser
{
public:
    QString existingDirectory(QWidget *parent, const QString &title, const QString &startFolder,
                              QFileDialog::Options options) override
    {
        return QFileDialog::getExistingDirectory(parent, title, startFolder, options);
    }
    QString openFileName(QWidget *parent, const QString &title, const QString &startFolder,
                         const QString &filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, startFolder, filter);
    }
};

// Returned by reference so that setCurrent() can assign through the call; it starts as null, which
// current() takes to mean the desktop's dialogs.
FileChooser *&installed()
{
    static FileChooser *chooser = nullptr;
    return chooser;
}

} // namespace

FileChooser::~FileChooser() = default;

FileChooser *FileChooser::current()
{
    static DialogChooser dialogs;
    return installed() ? installed() : &dialogs;
}

void FileChooser::setCurrent(FileChooser *chooser)
{
    installed() = chooser;
}

QFileDialog::Options FileChooser::folderOptions()
{
    return QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks;
}
