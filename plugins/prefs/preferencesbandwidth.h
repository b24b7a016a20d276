#pragma once

#include <QWidget>

class PeskSettings;
class QEvent;

namespace Ui {
class PreferencesBandwidth;
}

// The Bandwidth page: speed limits for downloads and uploads and, under "Advanced
// Settings", the SFTP socket buffer sizes, chosen on two five-step sliders.
class PreferencesBandwidth : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesBandwidth(PeskSettings *settings, QWidget *parent = nullptr);
    ~PreferencesBandwidth() override;

    void saveUiValuesToPeskSettings();

    // The buffer size of a slider position (1 to 5), 0 outside.
    static int sendBufferSize(int position);
    static int receiveBufferSize(int position);

public slots:
    void on_checkBoxAdvanced_toggled(bool on);
    void on_sliderSendBuffer_valueChanged(int position);
    void on_sliderReceiveBuffer_valueChanged(int position);
    void on_radioButtonDownloadLimit_toggled(bool on);
    void on_radioButtonUploadLimit_toggled(bool on);

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui::PreferencesBandwidth *ui;
    PeskSettings *m_settings;
};
