/*
 * Drags a window by window-local offsets, so each move puts the press point back under the mouse
 * without updating it.
 */
#include "windowdrag.h"

#include <QMouseEvent>
#include <QWidget>

QPoint WindowDrag::press(const QMouseEvent *event)
{
    m_pressPosition = event->localPos().toPoint();
    return m_pressPosition;
}

void WindowDrag::move(QWidget *window, const QMouseEvent *event) const
{
    if (event->buttons() != Qt::NoButton)
        window->move(window->pos() + (event->localPos().toPoint() - m_pressPosition));
}
