#pragma once

#include <QString>
#include <QWidget>

class PeskSettings;

namespace Ui {
class PreferencesAbout;
}

// The About page: the client's version and the licence text that ships beside the
// program, naming the plug-in generation in use. Built once; nothing to save, and the
// texts stay as built when the interface language changes.
class PreferencesAbout : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesAbout(PeskSettings *settings, QWidget *parent = nullptr);
    ~PreferencesAbout() override;

    // The licence text for the generation in use, or the failure text.
    static QString licenseText(bool use30plugins);

private:
    Ui::PreferencesAbout *ui;
    PeskSettings *m_settings;
};
