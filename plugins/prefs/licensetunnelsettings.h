#pragma once

#include <QDialog>

class PeskSettings;
class QEvent;
class QLineEdit;

namespace Ui {
class LicenseTunnelSettings;
}

// The "Remote License Server" dialog: whether the licence tunnel is wanted, the
// user's licence server with three ports, and the licence count and limit. OK checks
// the fields, stores them in the settings store and asks for the tunnel to start or
// stop; the store writes them with its next save.
class LicenseTunnelSettings : public QDialog
{
    Q_OBJECT
public:
    explicit LicenseTunnelSettings(PeskSettings *settings, QWidget *parent = nullptr);
    ~LicenseTunnelSettings() override;

public slots:
    void tunnelConnectedSlot(bool connected);
    void on_pushButtonOk_clicked();
    void on_pushButtonCancel_clicked();

signals:
    void connectLicenseTunnelSignal();
    void disconnectLicenseTunnelSignal();

protected:
    void changeEvent(QEvent *event) override;

private:
    bool isAcceptable(const QLineEdit *field) const;

    Ui::LicenseTunnelSettings *ui;
    PeskSettings *m_settings;
};
