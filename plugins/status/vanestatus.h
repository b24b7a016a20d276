#pragma once

#include "vanestatusinterface.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVector>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <functional>

class DebugDialog;
class PeskSettings;
class PeskProject;
class QAction;
class QMainWindow;
class QMenu;
class QMessageBox;
class QPLoginDialog;
class QTimer;
class TrayLayer;
class TransferDialog;

// The status-menu plug-in object: the tray icon with its menu, the job entries of the
// "Render Jobs" submenu, the notifications and the icon's activity, the tool tip and
// the status file for the host plug-ins, the login state and the sync switch.
//
// Object names for tests and tools: the main menu "trayMenu", its submenus
// "renderJobsMenu" and "importMenu", the menu-bar window "trayMenuWindow", the actions
// "loginAction", "syncAction", "transfersAction", "controlCenterAction",
// "controlCenterJobsAction", "feedbackAction", "outOfRenderPointsAction",
// "folderAction", "preferencesAction", "closeAction", "restartAction", the import
// entries "import<Name>Action", the timers "animationTimer", "restartCheckTimer" and
// "reconnectTimer", the questions "closeQuestion" and "restartQuestion".
class VaneStatus : public QObject, public VaneStatusInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VaneStatusInterface_iid FILE "VaneStatus.json")
    Q_INTERFACES(VaneStatusInterface)

public:
    // What the object waits for. The defaults are the product's; tests shorten them.
    struct Timings
    {
        int restartReminderMs = 60000; // the next check for a restart while transfers run
        int loginRetryMs = 10000;      // the login window's retry after a time-out
        // 0 to 2^31 - 1 for the delayed reconnect; empty: qrand()
        std::function<int()> random;
    };

    // On the desktop's system tray.
    VaneStatus();
    // On the given tray layer, which the object takes over.
    explicit VaneStatus(TrayLayer *tray);
    VaneStatus(TrayLayer *tray, const Timings &timings);
    ~VaneStatus() override;

    void createMenu() override;
    QObject *getObject() override { return this; }
    int getVersion() override;
    void SetPeskSettings(PeskSettings *settings) override;

    QMenu *mainMenu() const { return m_mainMenu; }
    // With every job entry in place (see insertWaitingEntries).
    QMenu *renderJobsMenu() const;
    QPLoginDialog *loginDialog() const { return m_loginDialog; }
    TransferDialog *transferDialog() const { return m_transferDialog; }
    // Only with Settings/showDebugWindow.
    DebugDialog *debugDialog() const { return m_debugDialog; }
    // The recent status messages, oldest first (at most six).
    QStringList statusMessages() const { return m_statusMessages; }

    // The icons, by resource name.
    static const char *const iconNormal;
    static const char *const iconLoggedOut;
    static const char *const iconRendering;
    static const char *const iconDownloading;
    static const char *const iconDownloadFrames[4];
    static const char *const iconError;
    static const char *const iconWaiting;

    // The file the host plug-ins read, in the user's folder.
    static const char *const statusFileName;

public slots:
    void showMessageSlot(QString title, QString message, QString messageType = QStringLiteral("info"),
                         PeskProject *pJobObject = nullptr) override;
    // The user's own exit: never restarts, even when an update asked for it.
    void exitSlot() override;
    void buildRenderJobSubmenuSlot() override;
    // Starts the exit handshake: every other plug-in is told to exit, then this
    // object reports ready.
    void exitApplicationSlot() override;
    void websocketTimeoutSlot() override;
    void syncSlot() override;
    void updateReadyForInstallSlot(bool appPluginUpdate = false) override;
    void loadLanguageSlot(QString localeLanguage) override;
    void refreshStatusInfo() override;

    void openWebsite();
    void buyRenderpoints();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void openFeedbackLink();
    void loginSwitchMenuSlot(bool loggedIn);
    void closeButtonSlot();
    void openNetworkSettingsSlot();
    void messagClickedSlot();
    void timerTrayIconSlot();
    void setIconActivitySlot(bool active);
    void restartMessageBoxAcceptedSlot();
    void restartActionSlot();
    void downloadQueueMenuTriggeredSlot(QAction *action);
    void downloadQueueMenuTriggeredSlot();
    // The submenus of the listed jobs, made when the jobs menu is about to show.
    void makeJobSubmenusSlot();
    // The job entries listed while neither the jobs menu nor its torn-off copy showed go
    // into the menu when it is about to show, when it is asked for, or at the next
    // rebuild while it shows: a reply of thousands of jobs does not insert thousands
    // of entries (each insertion walks the menu's list) into a menu nobody sees.
    void insertWaitingEntries() const;
    // The entry is no longer to be inserted where it waits.
    void dropWaitingEntry(QAction *entry) const;
    void forgetWaitingEntries() const;

    void importMaxwellSlot();
    void importMaxwellSequenceSlot();
    void importIndigoSlot();
    void importIndigoSequenceSlot();
    void importMiSlot();
    void importVraySlot();
    void importArnoldSlot();
    void importOctaneSlot();
    void importKeyshotSlot();
    void importRendermanSlot();

    // Builds the tool tip from the counts and sets it.
    void updateTooltipValues(int ready, int running, int queued, int paused);
    // Writes the status file whole; a failure keeps the old file and logs one line.
    void writeStatusInfo(int ready, int running, int queued, int paused);
    void addTooltipMessage(QString text);

signals:
    void loginSignal(QString username, QString password) override;
    void preferencesSignal() override;
    void openImporterSignal(AppType app) override;
    void exitSignal() override;
    void loginSuccessSignal(int pLoginStatus) override;
    void readyForExitSignal(QString senderName) override;
    void submitLogin() override;
    void disconnectSignal() override;
    void syncSignal() override;
    void openLinkWithTokenSignal(QString linkUrl) override;
    void websocketFailedSignal() override;
    void closeAllWindowsSignal() override;
    void showPluginErrorDialogSignal() override;
    void logoutPluginSignal() override;
    void betaSwitchSignal() override;

    void websocketTimeoutSignal();
    void clearUsernameAndPasswordSignal();

private slots:
    void openLoginSlot(QString password = QString());
    void openFolder();
    void iconRepaint();
    void iconShowTimeout();
    void openTransfersSlot();
    void showTransfersSlot();
    void hideTransfersSlot();

private:
    struct ImportEntry
    {
        QAction *action;
        void (VaneStatus::*slot)();
        bool inSubmenu;
    };

    void buildTrayMenu();
    void showMenuBarWindow();
    void fillMainMenu();
    void fillRenderJobsMenu();
    void fillImportMenu();
    void readStartSettings();
    void setTrayIcon(const char *resourceName);
    void showBalloon(const QString &title, const QString &message, bool gate);
    QAction *newAction(const QString &text, const char *objectName);
    void logLine(const QString &text, int level);
    void showRestartQuestion();
    void switchTranslator(QTranslator &translator, const QString &filename);
    // The entries whose texts follow a language change.
    void renewTexts();
    void stopOwnTimers();

    PeskSettings *m_settings = nullptr;
    TrayLayer *m_tray;
    QMenu *m_mainMenu;
    QMenu *m_renderJobsMenu;
    QMenu *m_importMenu;
    QMainWindow *m_menuWindow = nullptr;

    QAction *m_loginAction;
    QAction *m_transfersAction;
    QAction *m_syncAction;
    QAction *m_controlCenterAction;
    QAction *m_controlCenterJobsAction;
    QAction *m_feedbackAction;
    QAction *m_outOfRenderPointsAction;
    QAction *m_folderAction = nullptr;
    QAction *m_preferencesAction = nullptr;
    QAction *m_closeAction = nullptr;
    QAction *m_restartAction = nullptr;
    QList<ImportEntry> m_imports;

    QIcon m_normalIcon;
    QIcon m_waitingIcon;

    QPLoginDialog *m_loginDialog = nullptr;
    TransferDialog *m_transferDialog = nullptr;
    DebugDialog *m_debugDialog = nullptr;

    Timings m_timings;
    bool restartRequired = false;
    QTimer *restartCheckTimer = nullptr;
    QPointer<QMessageBox> restartQuestion;
    // The delayed time-out after a lost connection while the login window is hidden.
    QTimer *m_reconnectTimer;
    QString currentLanguage;

    QTimer *m_animationTimer;
    int animationFrame = 0;
    bool iconRepaintDone = false;

    QStringList m_statusMessages;

    QString lastMessageText;
    QString lastMessageType;
    // A job deleted meanwhile reads as none.
    QPointer<PeskProject> lastMessageJob;
    bool outOfRenderPointsShown = false;
    QSet<QString> renderingStartNotified;

    bool m_jobsMenuConnected = false;
    // Listed, in menu order, and not in the menu yet; a relisted or removed one leaves
    // a null in its old place. The set holds the non-null ones.
    mutable QVector<QPointer<QAction>> m_waitingEntries;
    mutable QSet<QAction *> m_waiting;

    QTranslator m_translator;
    QTranslator m_qtTranslator;
};
