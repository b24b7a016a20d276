/*
 * Tests the page for the processor data: a check box for autodetection switches the manual inputs
 * off and on, values beyond the range of an input are cut when the page is built, and saving
 * copies what the inputs show into the store. Each test therefore fills its PeskSettings before it
 * builds the page.
 */
#include "pesksettings.h"
#include "preferencessystem.h"
#include "prefstestsupport.h"
#include "testappfolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>
#include <QtTest>

using namespace prefstest;

namespace {

// Labels are listed with their inputs, as both follow the check box. They are looked up as
// QWidget, so one loop covers the different kinds of control.
const char *const kControls[] = {"labelBrand", "comboBoxBrand", "labelModel", "comboBoxModel",
                                 "labelType", "comboBoxType", "labelFrequency", "doubleSpinBoxFrequency",
                                 "labelCores", "spinBoxCores", "labelCPUCount", "spinBoxCPUCount"};

} // namespace

class TestPreferencesSystem : public QObject
{
    Q_OBJECT

private slots:
    void autodetectionDisablesTheInputs_data();
    void autodetectionDisablesTheInputs();
    void valuesClampedAndSaved();
};

void TestPreferencesSystem::autodetectionDisablesTheInputs_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("autodetection on") << true;
    QTest::newRow("autodetection off") << false;
}

void TestPreferencesSystem::autodetectionDisablesTheInputs()
{
    QFETCH(bool, stored);
    TestAppFolder folder;
    PeskSettings s;
    s.cpuAutoDetect = stored;
    PreferencesSystem page(&s);
    auto *box = control<QCheckBox>(&page, "checkBoxCPUAutoDetect");
    QCOMPARE(box->isChecked(), stored);
    for (const char *name : kControls)
        QVERIFY2(control<QWidget>(&page, name)->isEnabled() == !stored, name);
    // The inputs must follow at once, without a save. With both rows the change is tested in
    // either direction.
    box->toggle();
    for (const char *name : kControls)
        QVERIFY2(control<QWidget>(&page, name)->isEnabled() == stored, name);
}

void TestPreferencesSystem::valuesClampedAndSaved()
{
    TestAppFolder folder;
    PeskSettings s;
    s.cpuBrand = QStringLiteral("Intel");
    s.processorType = QStringLiteral("Xeon");
    // Both numbers lie above what the boxes allow: 120 is shown as 99.99 and 150 cores as 99, and
    // the save writes these cut values back.
    s.cpuFrequency = 120.0f;
    s.cpuCores = 150;
    s.cpuCount = 2;
    PreferencesSystem page(&s);
    QCOMPARE(control<QDoubleSpinBox>(&page, "doubleSpinBoxFrequency")->value(), 99.99);
    QCOMPARE(control<QSpinBox>(&page, "spinBoxCores")->value(), 99);
    // The boxes have no items, so the stored texts cannot be shown.
    QCOMPARE(control<QComboBox>(&page, "comboBoxBrand")->currentText(), QString());

    control<QSpinBox>(&page, "spinBoxCPUCount")->setValue(4);
    control<QCheckBox>(&page, "checkBoxCPUAutoDetect")->setChecked(true);
    page.saveUiValuesToPeskSettings();

    QVERIFY(s.cpuAutoDetect);
    QCOMPARE(s.cpuBrand, QString());
    QCOMPARE(s.processorType, QString());
    QCOMPARE(s.cpuFrequency, 99.99f);
    QCOMPARE(s.cpuCores, 99);
    QCOMPARE(s.cpuCount, 4);
    // Never written to settings.ini.
    s.saveToIni();
    // Looked up in the file itself, because the store in memory does hold the new count of 4.
    QVERIFY(!iniFile(folder.filePath(QStringLiteral("settings.ini")))->contains(QStringLiteral("System/CPUCount")));
}

QTEST_MAIN(TestPreferencesSystem)
#include "tst_preferencessystem.moc"
