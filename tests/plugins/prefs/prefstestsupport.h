#pragma once

// Shared by the preferences tests (header only: it needs the plug-in's library).

#include "boxanswerer.h"
#include "pesksettings.h"
#include "plugincopier.h"
#include "preferencesdialog.h"
#include "temporaryhome.h"
#include "vaneprefs.h"

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QSettings>
#include <QStringList>
#include <QTranslator>
#include <QWidget>

#include <memory>

namespace prefstest {

inline PreferencesDialog *findDialog()
{
    PreferencesDialog *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<PreferencesDialog *>(w))
            found = d;
    }
    return found;
}

inline int dialogCount()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += qobject_cast<PreferencesDialog *>(w) ? 1 : 0;
    return n;
}

// The object name of the page in the window's central area.
inline QString currentPage(PreferencesDialog *dialog)
{
    QString shown;
    for (QWidget *w : dialog->centralWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->objectName().startsWith(QLatin1String("Preferences")) && !w->isHidden()) {
            if (!shown.isEmpty())
                return QStringLiteral("more than one page: ") + shown + QLatin1Char(' ') + w->objectName();
            shown = w->objectName();
        }
    }
    return shown;
}

inline QStringList checkedActions(PreferencesDialog *dialog)
{
    QStringList names;
    for (QAction *a : dialog->findChildren<QAction *>()) {
        // Not the tool bar's own view toggle.
        if (a->isChecked() && a->objectName().startsWith(QLatin1String("action")))
            names << a->objectName();
    }
    return names;
}

// A page of the window, shown or not (a page the window never showed has no parent).
template<class T>
T *page(PreferencesDialog *dialog)
{
    if (T *p = dialog->findChild<T *>())
        return p;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (T *p = qobject_cast<T *>(w))
            return p;
    }
    return nullptr;
}

// A control of a page or window by object name and type.
template<class T>
T *control(QWidget *parent, const QByteArray &name)
{
    return parent ? parent->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

inline std::unique_ptr<QSettings> iniFile(const QString &path)
{
    return PeskSettings::openSettingsFile(path);
}

// The plug-in object as the loader gets it. The settings store and the window outlive
// the object by design, so the fixture releases them itself at the end of a test.
// Its home folder is a temporary one (host detection and the download link look
// there), and the message boxes it runs are answered through `boxes`.
class Prefs
{
public:
    Prefs() : m_prefs(new VanePrefs) {}
    ~Prefs()
    {
        PeskSettings *settings = m_prefs->getPeskSettings();
        delete m_prefs;
        while (PreferencesDialog *d = findDialog())
            delete d;
        delete settings;
    }
    Prefs(const Prefs &) = delete;
    Prefs &operator=(const Prefs &) = delete;

    VanePrefs *operator->() const { return m_prefs; }
    VanePrefs *get() const { return m_prefs; }
    PeskSettings *settings() const { return m_prefs->getPeskSettings(); }
    PluginCopier *copier() const { return m_prefs->findChild<PluginCopier *>(); }
    QString home() const { return m_home.path(); }

    BoxAnswerer boxes;

private:
    TemporaryHome m_home;
    VanePrefs *m_prefs;
};

// Stands in for a loaded German translation: a few texts of the window, the Settings
// and Paths pages and the job menu.
class GermanTexts : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        static const char *const table[][3] = {
            {"PreferencesDialog", "Save", "Speichern"},
            {"PreferencesDialog", "Continue", "Weiter"},
            {"PreferencesDialog", "Settings", "Einstellungen"},
            {"PreferencesSettings", "Upload Log Files", "Logdateien hochladen"},
            {"PreferencesSettings", "Log Files Uploaded", "Logdateien hochgeladen"},
            {"PreferencesSettings", "Notifications", "Benachrichtigungen"},
            {"PreferencesBandwidth", "Advanced Settings", "Erweiterte Einstellungen"},
            {"PeskProject", "Delete Job...", "Auftrag l\xc3\xb6schen..."},
            {"PreferencesPaths", "Find Applications", "Anwendungen suchen"},
            {"PreferencesPaths", "Remove", "Entfernen"},
            {"PreferencesPaths", "Switch to 3.0", "Zu 3.0 wechseln"},
            {"PreferencesPaths", "Go back to 2.0", "Zur\xc3\xbc" "ck zu 2.0"},
        };
        for (const auto &row : table) {
            if (qstrcmp(context, row[0]) == 0 && qstrcmp(source, row[1]) == 0)
                return QString::fromUtf8(row[2]);
        }
        return QString();
    }
};

} // namespace prefstest
