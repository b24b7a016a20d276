#pragma once

#include <QAction>
#include <QPointer>
#include <QString>

class PeskProject;

// One entry of a job's submenu. A job list holds thousands of jobs and the user opens
// few of their menus, so the QAction is made only when the job's menu is first needed;
// until then the entry keeps what the job set (shown, checked, text, tool tip) and hands
// it to the action when that is made. From then on the action holds the state (a click
// checks it).
class JobMenuEntry
{
public:
    JobMenuEntry(PeskProject *job, int index, bool visible, bool checkable);
    JobMenuEntry(const JobMenuEntry &) = delete;
    JobMenuEntry &operator=(const JobMenuEntry &) = delete;

    void setVisible(bool visible);
    bool isVisible() const;
    void setChecked(bool checked);
    bool isChecked() const;
    bool isCheckable() const { return m_checkable; }
    // Without a text of its own the entry shows the job's default for it.
    void setText(const QString &text);
    QString text() const;
    void setToolTip(const QString &toolTip);
    QString toolTip() const;

    // The entry's action, making the job's menu first when it has none yet.
    QAction *action();
    // The action when the menu is made, else nullptr.
    QAction *madeAction() const { return m_action.data(); }
    // The job's menu made this entry's action: it takes over the entry's state.
    void attach(QAction *action);

private:
    PeskProject *m_job;
    QPointer<QAction> m_action;
    QString m_text;
    QString m_toolTip;
    int m_index;
    bool m_visible;
    bool m_checkable;
    bool m_checked = false;
    bool m_ownText = false;
};
