/*
 * Moves the CPU settings between the store and the page's widgets. The constructor fills the
 * widgets, and saveUiValuesToPeskSettings() writes them back; an edit made in between stays in the
 * widgets alone. Auto-detection greys out the manual fields but does not clear them, so their
 * values are saved whether it is on or off.
 */
#include "preferencessystem.h"

#include "pesksettings.h"
#include "ui_preferencessystem.h"

#include <QEvent>

PreferencesSystem::PreferencesSystem(PeskSettings *settings, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PreferencesSystem)
    , m_settings(settings)
{
    ui->setupUi(this);
    // The boxes have no items, so these leave them empty.
    ui->comboBoxBrand->setCurrentText(settings->cpuBrand);
    ui->comboBoxModel->setCurrentText(settings->cpuModel);
    ui->comboBoxType->setCurrentText(settings->processorType);
    ui->doubleSpinBoxFrequency->setValue(settings->cpuFrequency);
    ui->spinBoxCores->setValue(settings->cpuCores);
    ui->spinBoxCPUCount->setValue(settings->cpuCount);
    ui->checkBoxCPUAutoDetect->setChecked(settings->cpuAutoDetect);
    // setChecked() emits toggled only when the state changes, so a stored value equal to the box's
    // initial state would not reach the slot. The direct call gives the fields their enabled state
    // in both cases.
    on_checkBoxCPUAutoDetect_toggled(settings->cpuAutoDetect);
}

PreferencesSystem::~PreferencesSystem()
{
    delete ui;
}

void PreferencesSystem::on_checkBoxCPUAutoDetect_toggled(bool on)
{
    QWidget *const controls[] = {ui->labelBrand, ui->comboBoxBrand, ui->labelModel, ui->comboBoxModel,
                                 ui->labelType, ui->comboBoxType, ui->labelFrequency,
                                 ui->doubleSpinBoxFrequency, ui->labelCores, ui->spinBoxCores,
                                 ui->labelCPUCount, ui->spinBoxCPUCount};
    for (QWidget *w : controls)
        w->setEnabled(!on);
}

void PreferencesSystem::saveUiValuesToPeskSettings()
{
    PeskSettings *s = m_settings;
    s->cpuAutoDetect = ui->checkBoxCPUAutoDetect->isChecked();
    s->cpuBrand = ui->comboBoxBrand->currentText();
    s->cpuModel = ui->comboBoxModel->currentText();
    s->processorType = ui->comboBoxType->currentText();
    s->cpuFrequency = static_cast<float>(ui->doubleSpinBoxFrequency->value());
    s->cpuCores = ui->spinBoxCores->value();
    s->cpuCount = ui->spinBoxCPUCount->value();
}

void PreferencesSystem::changeEvent(QEvent *event)
{
    // Replaces the texts that setupUi() set in the earlier language.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}
