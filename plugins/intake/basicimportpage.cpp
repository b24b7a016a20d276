#include "basicimportpage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

BasicImportPage::BasicImportPage(PeskSettings *settings, const QString &objectName, int nextPage,
                                 const QList<Field> &fields, QWidget *parent)
    : QWizardPage(parent)
    , settings(settings)
    , m_nextPage(nextPage)
{
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("WizardPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    for (const Field &field : fields) {
        QWidget *widget = nullptr;
        if (field.comboItems.isEmpty()) {
            widget = new QLineEdit(this);
        } else {
            auto *combo = new QComboBox(this);
            combo->addItems(field.comboItems);
            combo->setCurrentIndex(combo->count() - 1);
            widget = combo;
        }
        widget->setObjectName(field.widget);
        layout->addWidget(widget);
        registerField(field.name, widget);
    }
    layout->addStretch();
}

int BasicImportPage::nextId() const
{
    return m_nextPage;
}
