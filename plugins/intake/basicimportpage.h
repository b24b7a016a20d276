#pragma once

#include <QList>
#include <QString>
#include <QWizardPage>

class PeskSettings;

// A wizard page with its fields and a fixed next page, nothing more: the pages whose
// forms and checks come with their own imports stand on it until then, so that the
// wizard already holds every page under its id and every field under its name.
class BasicImportPage : public QWizardPage
{
    Q_OBJECT
public:
    // A field and the widget that carries it; a trailing "*" on the name makes it
    // mandatory. Combo boxes carry the given items, the last one selected.
    struct Field
    {
        QString name;
        QString widget;
        QStringList comboItems;
    };

    BasicImportPage(PeskSettings *settings, const QString &objectName, int nextPage,
                    const QList<Field> &fields, QWidget *parent);

    // -1 on the last page of an import: the wizard offers Finish there.
    int nextId() const override;

protected:
    PeskSettings *settings;

private:
    int m_nextPage;
};
