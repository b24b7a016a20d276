#pragma once

#include <QObject>
#include <QString>

class FtpProgressObject;

// Packs one file into the one-entry archive "<file>.zipstream" beside it, in the
// caller's thread; the progress object sees the zip notices and the abort check.
class Zipper : public QObject
{
    Q_OBJECT
public:
    Zipper(FtpProgressObject *progress, QString filePath, QObject *parent = nullptr);

    void doZipping();

signals:
    void zippingFinished(bool ok);

private:
    FtpProgressObject *progress;
    QString filePath;
};
