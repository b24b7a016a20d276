#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// Moves a window that has no title bar with the mouse while a button is held.
class WindowDrag
{
public:
    // Keeps the press position (window coordinates, whole pixels) and returns it.
    QPoint press(const QMouseEvent *event);
    // The window follows the mouse by the distance from the press position.
    void move(QWidget *window, const QMouseEvent *event) const;

private:
    QPoint m_pressPosition;
};
