#pragma once

#include "windowdrag.h"

#include <QDialog>
#include <QString>

class PeskSettings;
class QCloseEvent;
class QTimer;
struct TransferState;

namespace Ui {
class TransferDialog;
}

// The small always-on-top window that lists, once a second, every running upload and
// download with its progress, size and speed. It only reads the transfer states that
// the transfer plug-ins publish in the store.
class TransferDialog : public QDialog
{
    Q_OBJECT
public:
    // refreshIntervalMs: the listing's refresh ("refreshTimer"); tests may slow it down.
    TransferDialog(PeskSettings *settings, QWidget *parent = nullptr, int refreshIntervalMs = 1000);
    ~TransferDialog() override;

    // About n characters taken out of the middle: the first and last k characters around
    // "...", k = (length - n) / 2 - 2 (at least 0); n below 5 keeps the text, n at or
    // beyond its length gives an empty text.
    static QString shortenString(const QString &text, int n);

signals:
    // Every close; the tray sets its entry back.
    void dialogClosed();

public slots:
    void updateDetailsSlot();

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One line: the name shortened until the line fits the width of the listing.
    QString fileLine(const QString &name, float progress, const TransferState &state) const;

    PeskSettings *m_settings;
    Ui::TransferDialog *m_ui;
    QTimer *m_refreshTimer;
    WindowDrag m_drag;
};
