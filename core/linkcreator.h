#pragma once

#include <QObject>
#include <QString>

// The link from the user's download area to a job's output folder: a symbolic link.
// An existing file or link at the link's place is never replaced.
class LinkCreator : public QObject
{
    Q_OBJECT
public:
    explicit LinkCreator(QObject *parent = nullptr);

    // Creates missing parent folders of linkPath. iconPath names the folder icon; a
    // symbolic link carries none, so it is not used. Returns whether the link was made.
    bool createLink(QString linkPath, QString targetPath, QString iconPath);

public slots:
    void deleteAfterFinish(int status);
};
