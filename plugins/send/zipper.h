#pragma once

#include <QObject>
#include <QString>

class ArchiveSpares;
class FtpProgressObject;

// Packs one file into the one-entry archive "<file>.zipstream" beside it, in the
// caller's thread; the progress object sees the zip notices and the abort check.
class Zipper : public QObject
{
    Q_OBJECT
public:
    // `spares` (may be null) must outlive the pack.
    Zipper(FtpProgressObject *progress, QString filePath, ArchiveSpares *spares = nullptr, QObject *parent = nullptr);

    void doZipping();

signals:
    void zippingFinished(bool ok);

private:
    FtpProgressObject *progress;
    QString filePath;
    ArchiveSpares *spares;
};
