/*
 * Builds the page once, in the constructor; licenseText reads the file anew on each call and needs
 * no page object.
 */
#include "preferencesabout.h"

#include "base/appfolder.h"
#include "pesksettings.h"
#include "ui_preferencesabout.h"

#include <QFile>

PreferencesAbout::PreferencesAbout(PeskSettings *settings, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PreferencesAbout)
    , m_settings(settings)
{
    ui->setupUi(this);
    // The sub number follows without a separator: "2.0." and 7 would show as "2.0.7".
    ui->labelVersion->setText(tr("Version: ") + settings->quilmPeskVersion
                              + QString::number(settings->quilmPeskVersionSub));
    ui->textEditLicense->setReadOnly(true);
    ui->textEditLicense->setUndoRedoEnabled(false);
    // Limits only user input; setHtml below still renders markup.
    ui->textEditLicense->setAcceptRichText(false);
    ui->textEditLicense->setHtml(licenseText(settings->use30plugins));
}

PreferencesAbout::~PreferencesAbout()
{
    // Frees only the form object; the widgets are children that QWidget's destructor deletes.
    delete ui;
}

QString PreferencesAbout::licenseText(bool use30plugins)
{
    const QString path = AppFolder::filePath(QStringLiteral("EULA_QP.html"));
    // The copy in plugins/ is only the source of a first copy; an existing file wins.
    if (!QFile::exists(path))
        QFile::copy(AppFolder::filePath(QStringLiteral("plugins/EULA_QP.html")), path);

    QFile file(path);
    // A failed first copy also ends here, as no file exists to open.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("licenses.txt cannot be opened, please reinstall application");
    QString text = QString::fromUtf8(file.readAll());
    // Changes only the text in memory, so the file keeps "2.0 / 3.0" for either generation.
    text.replace(QStringLiteral("2.0 / 3.0"), use30plugins ? QStringLiteral("3.0") : QStringLiteral("2.0"));
    return text;
}
