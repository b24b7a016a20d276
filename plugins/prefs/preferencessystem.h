#pragma once

#include <QWidget>

class PeskSettings;
class QEvent;

namespace Ui {
class PreferencesSystem;
}

// The System page: the CPU type settings. Its tool bar entry is hidden, but the window
// builds the page and stores its values on every Save.
class PreferencesSystem : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesSystem(PeskSettings *settings, QWidget *parent = nullptr);
    ~PreferencesSystem() override;

    void saveUiValuesToPeskSettings();

public slots:
    void on_checkBoxCPUAutoDetect_toggled(bool on);

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui::PreferencesSystem *ui;
    PeskSettings *m_settings;
};
