#pragma once

#include "filechooser.h"

#include <QList>
#include <QString>
#include <QStringList>

// Answers the settings plug-in's file and folder choosers from a script while alive
// and records every request. An empty answer, or none left, is a cancelled chooser.
class ScriptedChooser : public FileChooser
{
public:
    struct Request
    {
        QString kind; // "directory" or "file"
        QString title;
        QString startFolder;
        QString filter;
        QFileDialog::Options options;
    };

    explicit ScriptedChooser(const QStringList &answers = QStringList())
        : answers(answers)
    {
        FileChooser::setCurrent(this);
    }
    ~ScriptedChooser() override { FileChooser::setCurrent(nullptr); }
    ScriptedChooser(const ScriptedChooser &) = delete;
    ScriptedChooser &operator=(const ScriptedChooser &) = delete;

    QString existingDirectory(QWidget *, const QString &title, const QString &startFolder,
                              QFileDialog::Options options) override
    {
        requests.append({QStringLiteral("directory"), title, startFolder, QString(), options});
        return next();
    }
    QString openFileName(QWidget *, const QString &title, const QString &startFolder, const QString &filter) override
    {
        requests.append({QStringLiteral("file"), title, startFolder, filter, QFileDialog::Options()});
        return next();
    }

    QStringList answers;
    QList<Request> requests;

private:
    QString next() { return answers.isEmpty() ? QString() : answers.takeFirst(); }
};
