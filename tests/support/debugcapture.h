#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "base/logqueue.h"

// Collects the program's debug output (and warnings) while alive, so a test can look
// for a line or for a secret there. One at a time; other threads may log while a test
// reads. The log's copies of the lines logged so far are in before it is read or ends.
class DebugCapture
{
public:
    DebugCapture()
    {
        QMutexLocker guard(&lock());
        collected().clear();
        previous() = qInstallMessageHandler(&DebugCapture::collect);
    }
    ~DebugCapture()
    {
        LogQueue::flush();
        qInstallMessageHandler(previous());
    }
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    // Every message so far, in order.
    QStringList lines() const
    {
        LogQueue::flush();
        QStringList result;
        QMutexLocker guard(&lock());
        for (const auto &line : qAsConst(collected()))
            result << line.second;
        return result;
    }
    QStringList texts(QtMsgType type) const
    {
        LogQueue::flush();
        QStringList result;
        QMutexLocker guard(&lock());
        for (const auto &line : qAsConst(collected()))
            if (line.first == type)
                result << line.second;
        return result;
    }
    QString all() const { return lines().join(QLatin1Char('\n')); }

private:
    static QList<QPair<QtMsgType, QString>> &collected()
    {
        static QList<QPair<QtMsgType, QString>> lines;
        return lines;
    }
    static QMutex &lock()
    {
        static QMutex mutex;
        return mutex;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        QMutexLocker guard(&lock());
        collected().append(qMakePair(type, text));
    }
};
