#pragma once

#include <QMainWindow>
#include <QString>

class QPluginLoader;
class VaneBootInterface;

namespace Ui {
class MainWindow;
}

// The launcher's hidden main window: loads the starter plug-in, which loads and
// wires every other plug-in, and quits or restarts when the starter says so.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // False when the starter could not be loaded (the error box has been closed).
    bool starterLoaded() const { return m_starter != nullptr; }
    VaneBootInterface *starter() const { return m_starter; }
    QString vaneBootFileName() const { return m_vaneBootFileName; }

    // The starter library's path: plugins/<starter> beside the executable, or the
    // file that "plugins/vaneBoot" in settings.ini names, unless reinstall.txt lies
    // beside the executable. A name that leads out of plugins/ is not followed.
    static QString starterPath();

    // Object name of the box that reports a starter that cannot be loaded.
    static QString loadErrorBoxName() { return QStringLiteral("starterLoadErrorBox"); }

signals:
    void unloadPluginsSignal();
    void loadPluginsSignal();
    void appRefreshSignal();
    void exitApplicationSignal();

private slots:
    void exitApplication(bool restart);

private:
    bool loadStarter();
    void connectStarter();
    void showLoadError(const QString &errorText);

    Ui::MainWindow *m_ui = nullptr;
    QString m_vaneBootFileName;
    QPluginLoader *m_loader = nullptr;
    VaneBootInterface *m_starter = nullptr;
};
