/*
 * Keeps a menu entry's state in plain members until its action exists. Setters write the member
 * and also the action if there is one; getters prefer the action, since a click changes only that.
 * action() has the job build its menu, and attach() then copies the kept state over.
 */
#include "jobmenuentry.h"

#include "peskproject.h"

#include <QAction>

JobMenuEntry::JobMenuEntry(PeskProject *job, int index, bool visible, bool checkable)
    : m_job(job)
    , m_index(index)
    , m_visible(visible)
    , m_checkable(checkable)
{
}

void JobMenuEntry::setVisible(bool visible)
{
    m_visible = visible;
    if (m_action)
        m_action->setVisible(visible);
}

bool JobMenuEntry::isVisible() const
{
    return m_action ? m_action->isVisible() : m_visible;
}

void JobMenuEntry::setChecked(bool checked)
{
    m_checked = checked;
    if (m_action)
        m_action->setChecked(checked);
}

bool JobMenuEntry::isChecked() const
{
    return m_action ? m_action->isChecked() : m_checkable && m_checked;
}

void JobMenuEntry::setText(const QString &text)
{
    m_text = text;
    // A flag rather than a test for emptiness, so an empty text also replaces the default.
    m_ownText = true;
    if (m_action)
        m_action->setText(text);
}

QString JobMenuEntry::text() const
{
    if (m_action)
        return m_action->text();
    return m_ownText ? m_text : m_job->defaultEntryText(m_index);
}

void JobMenuEntry::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    if (m_action)
        m_action->setToolTip(toolTip);
}

QString JobMenuEntry::toolTip() const
{
    if (m_action)
        return m_action->toolTip();
    if (!m_toolTip.isEmpty())
        return m_toolTip;
    // As an action without a tool tip of its own: its text, without mnemonic and ellipsis.
    QString stripped = text();
    stripped.remove(QStringLiteral("..."));
    // After a removal the index still advances, so the character behind the mnemonic sign is kept:
    // "A && B" becomes "A & B", "&Open" becomes "Open".
    for (int i = 0; i < stripped.size(); ++i) {
        if (stripped.at(i) == QLatin1Char('&'))
            stripped.remove(i, 1);
    }
    return stripped;
}

QAction *JobMenuEntry::action()
{
    if (!m_action)
        m_job->menu();
    return m_action.data();
}

void JobMenuEntry::attach(QAction *action)
{
    m_action = action;
    action->setText(m_ownText ? m_text : m_job->defaultEntryText(m_index));
    if (!m_toolTip.isEmpty())
        action->setToolTip(m_toolTip);
    // Checkable goes first, as a check mark only counts on a checkable action; isChecked() applies
    // the same rule before there is one.
    action->setCheckable(m_checkable);
    if (m_checkable)
        action->setChecked(m_checked);
    action->setVisible(m_visible);
}
