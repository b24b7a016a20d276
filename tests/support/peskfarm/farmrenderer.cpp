#include "farmrenderer.h"

#include "farmaccount.h"
#include "farmevents.h"
#include "farmstate.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <unistd.h>

FarmRenderer::FarmRenderer(FarmState &state, const FarmAccount &account, const Options &options, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_account(account)
    , m_options(options)
{
}

void FarmRenderer::render(FarmJob *job)
{
    job->frameCount = m_options.frames;
    job->state = QStringLiteral("QUEUED");
    QTimer::singleShot(m_options.queuedMs, this, [this, job] {
        job->state = QStringLiteral("RENDERING");
        emit stateChanged(job);
        step(job);
    });
}

void FarmRenderer::step(FarmJob *job)
{
    if (m_options.atOnce) {
        QTimer::singleShot(m_options.frameMs, this, [this, job] {
            while (job->framesDone < job->frameCount) {
                QString path;
                qint64 size = 0;
                if (!writeFrame(job, job->framesDone + 1, &path, &size)) {
                    FarmEvents::complain(QStringLiteral("cannot write frame %1 of %2").arg(job->framesDone + 1).arg(job->name));
                    return;
                }
                ++job->framesDone;
                job->frames << path;
                // The output written to the disk before the client hears of it, as
                // before curl's runs: its download is not slowed by the writeback of
                // the frames.
                if (job->framesDone == job->frameCount)
                    ::sync();
                emit frameWritten(job, path, size);
            }
            job->state = QStringLiteral("RENDERED");
            emit stateChanged(job);
        });
        return;
    }
    QTimer::singleShot(m_options.frameMs, this, [this, job] {
        QString path;
        qint64 size = 0;
        if (writeFrame(job, job->framesDone + 1, &path, &size)) {
            ++job->framesDone;
            job->frames << path;
            emit frameWritten(job, path, size);
        } else {
            FarmEvents::complain(QStringLiteral("cannot write frame %1 of %2").arg(job->framesDone + 1).arg(job->name));
        }
        if (job->framesDone < job->frameCount) {
            step(job);
            return;
        }
        job->state = QStringLiteral("RENDERED");
        emit stateChanged(job);
    });
}

QByteArray FarmRenderer::drawFrame(const QString &job, int index, int pixels)
{
    // A picture of its own per job and frame: bands of colour with a moving disc and a
    // little noise. Stored without compression: a render of many large frames "at once"
    // must not wait for the packer, and the size follows the side (about 3 bytes a pixel).
    const QByteArray seed = QCryptographicHash::hash(job.toUtf8() + QByteArray::number(index), QCryptographicHash::Md5);
    quint32 state = (quint32(quint8(seed[0])) << 24 | quint32(quint8(seed[1])) << 16 | quint32(quint8(seed[2])) << 8
                     | quint32(quint8(seed[3])))
        | 1u;
    QImage image(pixels, pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state % 24u);
            line[x] = qRgb((x * 255 / pixels + noise) % 256, (y * 255 / pixels + noise) % 256,
                           (index * 37 + noise) % 256);
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((index * 47) % 360, 200, 240));
    painter.setPen(Qt::NoPen);
    const int radius = qMax(4, pixels / 6);
    const int centre = radius + (index * pixels / 7) % qMax(1, pixels - 2 * radius);
    painter.drawEllipse(QPoint(centre, pixels / 2), radius, radius);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

bool FarmRenderer::writeFrame(FarmJob *job, int index, QString *path, qint64 *size)
{
    const QString jobFolder = m_state.rootPath(QStringLiteral("output/") + job->name);
    if (jobFolder.isEmpty())
        return false;
    // Made one level at a time, so each folder goes to the account.
    QString folder = m_state.root();
    for (const QString &part : {QStringLiteral("output"), job->name, QStringLiteral("frames")}) {
        folder += QLatin1Char('/') + part;
        if (!QDir(folder).exists() && (!QDir().mkdir(folder) || !m_account.hand(folder)))
            return false;
    }
    const QString name = QStringLiteral("%1_%2.png").arg(QFileInfo(job->name).completeBaseName()).arg(index, 4, 10, QLatin1Char('0'));
    const QString target = folder + QLatin1Char('/') + name;
    if (m_options.frameBytes > 0) {
        if (!writeRandomFrame(target))
            return false;
        *path = QStringLiteral("frames/") + name;
        *size = m_options.frameBytes;
        return true;
    }
    QByteArray bytes = drawFrame(job->name, index, m_options.framePixels);
    // The client takes a file of exactly 128 bytes for a placeholder of a frame to come.
    if (bytes.size() == 128)
        bytes = drawFrame(job->name + QLatin1Char('+'), index, m_options.framePixels);
    if (!m_account.writeInPlace(target, bytes))
        return false;
    *path = QStringLiteral("frames/") + name;
    *size = bytes.size();
    return true;
}

bool FarmRenderer::writeRandomFrame(const QString &target) const
{
    // A MiB at a time: a frame may be larger than the memory would like.
    const QFileInfo info(target);
    const QString temporary = info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = m_options.frameBytes; left > 0; left -= block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = qMin<qint64>(left, block.size());
        if (file.write(block.constData(), n) != n) {
            file.close();
            QFile::remove(temporary);
            return false;
        }
    }
    // On the disk before the render is done: the client's download does not run beside
    // the write-back of the frame (curl's, later, would not).
    if (!file.flush() || ::fdatasync(file.handle()) != 0) {
        file.close();
        QFile::remove(temporary);
        return false;
    }
    file.close();
    m_account.hand(temporary);
    QFile::remove(target);
    return QFile::rename(temporary, target);
}
