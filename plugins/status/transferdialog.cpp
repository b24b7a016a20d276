/*
 * Lists the active uploads and downloads of the settings store with progress, size and speed. A
 * timer drives updateDetailsSlot, which rebuilds the whole text on each tick from copies of the
 * two state lists. Every line passes through fileLine, which cuts the middle out of a long name
 * until the line fits the listing's width. The window has no title bar, so the mouse handlers do
 * the dragging and the closing themselves.
 */
#include "transferdialog.h"
#include "ui_transferdialog.h"

#include "peskproject.h"
#include "pesksettings.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QLayout>
#include <QScreen>
#include <QTextStream>
#include <QTimer>

// Kept outside the namespace: Q_INIT_RESOURCE declares the resource's init function where it
// expands, and inside a namespace that name would not link.
static void initTransferWindowResources()
{
    Q_INIT_RESOURCE(statuswindows);
}

namespace {

// Percentage done, not capped: 512 of 2048 bytes give 25. A size of zero gives 0 rather than a
// division by zero.
float progressOf(const TransferState &state)
{
    // Single precision, as the transfer records were always shown.
    const float done = static_cast<float>(state.bytesDone);
    const float size = static_cast<float>(state.fileSize);
    return state.fileSize > 0 ? done * 100 / size : 0.0f;
}

// Two decimals with trailing zeros kept, so 12.5 becomes "12.50".
QString fixed2(double value)
{
    QString text;
    QTextStream stream(&text);
    stream.setRealNumberNotation(QTextStream::FixedNotation);
    stream.setRealNumberPrecision(2);
    stream << value;
    return text;
}

} // namespace

TransferDialog::TransferDialog(PeskSettings *settings, QWidget *parent, int refreshIntervalMs)
    : QDialog(parent)
    , m_settings(settings)
    , m_ui(new Ui::TransferDialog)
    , m_refreshTimer(new QTimer(this))
{
    initTransferWindowResources();
    m_ui->setupUi(this);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Bottom right corner, 50 pixels above the edge: a 400 by 300 window on a 1920 by 1080
        // screen goes to (1520, 730).
        move(area.width() - width(), area.height() - height() - 50);
    }
    m_refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    connect(m_refreshTimer, &QTimer::timeout, this, &TransferDialog::updateDetailsSlot, Qt::UniqueConnection);
    // Runs for the window's whole life, shown or not.
    m_refreshTimer->start(refreshIntervalMs);
}

TransferDialog::~TransferDialog()
{
    delete m_ui;
}

// Cuts about n characters from the middle, so a larger n gives a shorter result. For length 30 and
// n 10, k is 20 / 2 - 2 = 8, which leaves 8 + 3 + 8 = 19 characters. Below 5 the text comes back
// whole, and from n = length on the result is empty.
QString TransferDialog::shortenString(const QString &text, int n)
{
    if (n < 5)
        return text;
    const int length = text.length();
    if (n >= length)
        return QString();
    const int k = qMax(0, (length - n) / 2 - 2);
    return text.left(k) + QStringLiteral("...") + text.right(k);
}

QString TransferDialog::fileLine(const QString &name, float progress, const TransferState &state) const
{
    const QString rest = QStringLiteral(":  ") + fixed2(progress) + QStringLiteral("% of ")
        + fixed2(static_cast<float>(state.fileSize) / 1048576) + QStringLiteral("MB at ")
        + humanReadableTransferspeed(static_cast<double>(static_cast<unsigned long>(state.bytesPerSecond)));
    // Measured with the listing's own font and current width, so both must be settled before this
    // call.
    const QFontMetrics metrics(m_ui->details->font());
    const int width = m_ui->details->width();
    QString line = name + rest;
    // The first pass tests the full name, since n below 5 cuts nothing. If no try fits, the last
    // and shortest one stands, overlong as it is. An empty name skips the loop and keeps just the
    // figures.
    for (int n = 0; n < name.length(); ++n) {
        line = shortenString(name, n) + rest;
        if (metrics.horizontalAdvance(line) <= width)
            break;
    }
    return line + QLatin1Char('\n');
}

void TransferDialog::updateDetailsSlot()
{
    // The lines are fitted to the listing's width: a window not yet shown has not laid
    // out its rows, so they get their sizes here, not only at the first show.
    if (!isVisible() && layout()) {
        // Applies the style first, because the fonts it sets decide the sizes the layout hands
        // out.
        ensurePolished();
        layout()->setGeometry(rect());
    }
    QString text = tr("Uploading:") + QLatin1Char('\n');
    // Copies: the transfer plug-ins replace the lists whole in this thread.
    const QList<TransferState> uploads = m_settings->uploadStates;
    bool any = false;
    for (const TransferState &state : uploads) {
        if (!state.active)
            continue;
        any = true;
        float progress = progressOf(state);
        // Hides a slight overshoot: 104.2 is shown as 100, while 105 and more stay visible as they
        // are.
        if (progress > 100 && progress < 105)
            progress = 100;
        // Logged at every refresh while it lasts, also for a size of zero, where the progress
        // reads 0.
        if (state.bytesDone > state.fileSize) {
            qDebug().noquote() << QStringLiteral("95 uploadState.filename: ") + state.fileName;
            qDebug().noquote() << QStringLiteral("95 uploadState.progress: ") + QString::number(progress);
            qDebug().noquote() << QStringLiteral("95 uploadState.filesize: ") + QString::number(state.fileSize);
            qDebug().noquote() << QStringLiteral("95 uploadState.bytesPerSec: ")
                    + QString::number(state.bytesPerSecond);
        }
        text += fileLine(state.fileName, progress, state);
    }
    if (!any)
        text += QLatin1Char('\t') + tr("Currently no Uploads running") + QLatin1Char('\n');

    text += QStringLiteral("\n------------\n\n") + tr("Downloading:") + QLatin1Char('\n');
    const QList<TransferState> downloads = m_settings->downloadStates;
    // Reset, so that active uploads do not suppress the notice for an empty download section.
    any = false;
    for (const TransferState &state : downloads) {
        if (!state.active)
            continue;
        any = true;
        QString name = state.fileName;
        // The prefix is 7 characters long: "output/a//b.png" is shown as "a/b.png".
        if (name.startsWith(QLatin1String("output/")))
            name.remove(0, 7);
        name.replace(QLatin1String("//"), QLatin1String("/"));
        text += fileLine(name, progressOf(state), state);
    }
    if (!any)
        text += QLatin1Char('\t') + tr("Currently no Downloads running") + QLatin1Char('\n');
    m_ui->details->setText(text);
}

void TransferDialog::closeEvent(QCloseEvent *event)
{
    emit dialogClosed();
    event->accept();
}

void TransferDialog::mousePressEvent(QMouseEvent *event)
{
    // The press reaches the drag helper before the hit test, because the test uses the point it
    // returns.
    const QPoint at = m_drag.press(event);
    const QRect close = m_ui->label->geometry();
    // Strict comparisons leave the border out: a label at x 380 with width 16 reacts from 381 to
    // 395.
    if (at.x() > close.x() && at.y() > close.y() && at.x() < close.x() + close.width()
        && at.y() < close.y() + close.height()) {
        // Goes through closeEvent, so dialogClosed is emitted for this way of closing too.
        this->close();
        return;
    }
    QDialog::mousePressEvent(event);
}

void TransferDialog::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(this, event); // no title bar
    QDialog::mouseMoveEvent(event);
}

void TransferDialog::changeEvent(QEvent *event)
{
    // The listing's words follow the language at once, not only at the next refresh.
    if (event->type() == QEvent::LanguageChange) {
        // Comes before the refresh, so that no text set by the form can replace the new listing.
        m_ui->retranslateUi(this);
        updateDetailsSlot();
    }
    QDialog::changeEvent(event);
}
