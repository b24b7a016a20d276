#pragma once

#include <QObject>

// Embedded in every job; carries nothing yet.
class ErrorMessageQueue : public QObject
{
    Q_OBJECT
public:
    explicit ErrorMessageQueue(QObject *parent = nullptr) : QObject(parent) {}
};
