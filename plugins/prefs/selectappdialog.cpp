/*
 * Turns the picked host or renderer into a type and a location, and sends both out in one signal.
 * Choosing an entry sets the key, the chooser's wording, the hint and, for most hosts, the start
 * folder. OK then reads these to decide between no chooser, a file chooser and a folder chooser,
 * so the selection handler has to run before OK can work. The constructor therefore calls it once
 * for the first entry. The dialog closes as accepted only when a location was found.
 */
#include "selectappdialog.h"

#include "base/platformlocations.h"
#include "filechooser.h"
#include "ui_selectappdialog.h"

#include <QIcon>

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Tells the entries that need no folder from the hosts. The names must match the keys set in
// on_comboBox_currentTextChanged(): a renderer key missing here would fall through to the folder
// chooser at OK.
bool isRendererKey(const QString &key)
{
    for (const char *renderer : {"maxwell", "mentalray", "vray", "octane", "keyshot", "redshift"}) {
        if (key == QLatin1String(renderer))
            return true;
    }
    return false;
}

QString place(PlatformLocations::Kind kind)
{
    return PlatformLocations::path(kind);
}

} // namespace

SelectAppDialog::SelectAppDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SelectAppDialog)
{
    ui->setupUi(this);
    // Takes away the "?" button that Qt can put in a dialog's title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // QT_TR_NOOP only marks the texts for the translation tools; tr() looks them up when the items
    // are added. The type travels as item data, so the order of the list and the language of its
    // texts do not matter to the code.
    const struct
    {
        const char *text;
        AppType type;
    } entries[] = {
        {QT_TR_NOOP("3ds Max"), App3dsMax},
        {QT_TR_NOOP("Blender"), AppBlender},
        {QT_TR_NOOP("Blender28"), AppBlender28},
        {QT_TR_NOOP("Blender30"), AppBlender30},
        {QT_TR_NOOP("Cinema 4D"), AppCinema4D},
        {QT_TR_NOOP("Cinema 4D 14"), AppCinema4D14},
        {QT_TR_NOOP("Clarisse"), AppClarisse},
        {QT_TR_NOOP("Indigo Renderer"), AppIndigo},
        {QT_TR_NOOP("Keyshot"), AppKeyShot},
        {QT_TR_NOOP("Lightwave"), AppLightWave},
        {QT_TR_NOOP("Maya"), AppMaya},
        {QT_TR_NOOP("Maxwell Light Simulator"), AppMaxwell},
        {QT_TR_NOOP("Mental Ray"), AppMentalRay},
        {QT_TR_NOOP("modo"), AppModo},
        {QT_TR_NOOP("Octane"), AppOctane},
        {QT_TR_NOOP("Redshift"), AppRedshift},
        {QT_TR_NOOP("Revit"), AppRevit},
        {QT_TR_NOOP("Rhino"), AppRhino},
        {QT_TR_NOOP("Sketchup"), AppSketchUp},
        {QT_TR_NOOP("Softimage XSI"), AppSoftimageXSI},
        {QT_TR_NOOP("V-Ray"), AppVRay},
    };
    for (const auto &entry : entries)
        ui->comboBox->addItem(QIcon(), tr(entry.text), int(entry.type));
    // Sets the fields for the entry shown at the start, so that OK works even when the user never
    // touches the list.
    on_comboBox_currentTextChanged(ui->comboBox->currentText());
}

SelectAppDialog::~SelectAppDialog()
{
    delete ui;
}

QString SelectAppDialog::hint() const
{
    return ui->labelPathHint->text();
}

void SelectAppDialog::on_comboBox_currentTextChanged(QString)
{
    // Read from the item data rather than from the slot's text argument, which is translated.
    type = AppType(ui->comboBox->currentData().toInt());
    const QString eg = tr("E.g.") + QLatin1Char(' ');
    QString hint;
    switch (type) {
    case App3dsMax:
        key = QStringLiteral("3dsmax");
        chooserWord = tr("Select the version folder");
        m_startFolder = place(PlatformLocations::GenericData) + QStringLiteral("/Autodesk");
        hint = tr("Select the user data directory of your 3ds Max installation") + QStringLiteral("\n\n") + eg
               + quoted(QStringLiteral("C:\\Users\\") + qEnvironmentVariable("USERNAME")
                        + QStringLiteral("\\AppData\\Local\\Autodesk\\3dsMax\\2015 - 64bit"));
        break;
    case AppBlender:
    case AppBlender28:
    case AppBlender30:
        // The three Blender entries share the start folder and differ in the key. The sample path
        // ends in /2.73 for AppBlender and in /2.80 for the other two.
        key = type == AppBlender ? QStringLiteral("blender")
                                 : (type == AppBlender28 ? QStringLiteral("blender28") : QStringLiteral("blender30"));
        chooserWord = QStringLiteral("blender.app");
        // Where detection looks for Blender's version folders.
        m_startFolder = place(PlatformLocations::GenericData) + QStringLiteral("/Blender");
        hint = tr("Select the Blender user data directeory.") + QStringLiteral("\n\n") + eg
               + quoted(m_startFolder + (type == AppBlender ? QStringLiteral("/2.73") : QStringLiteral("/2.80")));
        break;
    case AppCinema4D:
    case AppCinema4D14:
        // Both Cinema 4D entries use this key, so a receiver can tell them apart only by the
        // emitted type.
        key = QStringLiteral("c4d");
        chooserWord = tr("Select the version folder");
        m_startFolder = place(PlatformLocations::Configuration) + QStringLiteral("/MAXON/");
        hint = tr("Select the user data directory of your CINEMA 4D installation") + QStringLiteral("\n\n") + eg
               + quoted(QStringLiteral("~/Library/Preferences/MAXON/CINEMA 4D R14"));
        break;
    case AppClarisse:
        key = QStringLiteral("clarisse");
        chooserWord = QStringLiteral("clarisse.app");
        m_startFolder =
            place(PlatformLocations::Applications) + QStringLiteral("/Isotropix Clarisse iFX 3.0/Clarisse.app");
        hint = tr("Select your Clarisse Application") + QStringLiteral("\n\n") + eg + quoted(m_startFolder);
        break;
    case AppIndigo:
        key = QStringLiteral("indigo");
        chooserWord = QStringLiteral("Indigo.app");
        m_startFolder = place(PlatformLocations::Applications);
        hint = tr("Select the Indigo app file.") + QStringLiteral("\n\n") + tr("E.g. in") + QLatin1Char(' ')
               + quoted(m_startFolder);
        break;
    case AppLightWave:
        key = QStringLiteral("lightwave");
        chooserWord = QStringLiteral("lightwave.exe");
        m_startFolder = place(PlatformLocations::Home) + QStringLiteral("/.NewTek/LightWave/");
        hint = tr("Select the lightwave user data directory") + QStringLiteral("\n\n") + eg
               + quoted(QStringLiteral("~/.NewTek/LightWave/2015"));
        break;
    case AppMaya:
        key = QStringLiteral("maya");
        // Maya is picked through a file; OK cuts the file name off and sends the folder.
        chooserWord = tr("Select file maya.env");
        m_startFolder = place(PlatformLocations::Documents) + QStringLiteral("/Maya");
        hint = tr("Select the Maya.env file in \nMy Documents/Maya/%Version%/ to install for specific version");
        break;
    case AppModo:
        key = QStringLiteral("modo");
        chooserWord = QStringLiteral("modo.exe");
        m_startFolder = place(PlatformLocations::Runtime) + QStringLiteral("/Luxology/");
        hint = tr("Select the modo user data directory") + QStringLiteral("\n\n") + eg + quoted(m_startFolder);
        break;
    case AppRevit:
        key = QStringLiteral("revit");
        chooserWord = QStringLiteral("*.exe");
        hint = tr("Select the Revit Addins Folder (E.g. C:/ProgramData/Autodesk/Revit/Addins/2016).");
        break;
    case AppRhino:
        key = QStringLiteral("rhino");
        chooserWord = QStringLiteral("*.exe");
        hint = tr("Select Rhino Installation folder. (E.g. C:/Program Files/Rhinoceros 5 (64-bit)/)\n"
                  "Also, make sure to install it into the 64-bit version folder.");
        break;
    case AppSketchUp:
        key = QStringLiteral("sketchup");
        chooserWord = tr("Select the Sketchup plugins folder");
        hint = tr("Select your Sketchup plugins folder (E.g. /Users/[username]/Library/Application "
                  "Support/Sketchup 2017/SketchUp/Plugins/");
        break;
    case AppSoftimageXSI:
        key = QStringLiteral("xsi");
        chooserWord = QStringLiteral("xsi.exe");
        m_startFolder = place(PlatformLocations::Home) + QStringLiteral("/Autodesk");
        hint = tr("Select the Softimage user data directory") + QStringLiteral("\n\n") + eg
               + quoted(m_startFolder + QStringLiteral("/Softimage_2015"));
        break;
    case AppMaxwell:
        // For this and the following renderer entries OK opens no chooser and sends the key itself
        // as the location. They need no start folder, and their chooserWord is never shown.
        key = QStringLiteral("maxwell");
        chooserWord = QStringLiteral("*.exe");
        hint = tr("Click ok to download the Maxwell plugin.");
        break;
    case AppMentalRay:
        key = QStringLiteral("mentalray");
        chooserWord = QStringLiteral("*.exe");
        hint = tr("Click ok to download the mentalray plugin.");
        break;
    case AppRedshift:
        key = QStringLiteral("redshift");
        chooserWord = QStringLiteral("*.exe");
        hint = tr("Click ok to download the redshift plugin.");
        break;
    case AppVRay:
        key = QStringLiteral("vray");
        chooserWord = QStringLiteral("*.exe");
        hint = tr("Click ok to download the vray plugin.");
        break;
    case AppOctane:
        key = QStringLiteral("octane");
        chooserWord = QStringLiteral("*.exe");
        hint = tr("Click ok to download the Octane plugin.");
        break;
    case AppKeyShot:
        key = QStringLiteral("keyshot");
        chooserWord = QStringLiteral("*.exe");
        hint = tr("Click ok to download the Keyshot plugin.");
        break;
    default:
        // Not in the list; keeps everything as it was.
        return;
    }
    ui->labelPathHint->setText(hint);
}

void SelectAppDialog::on_pushButtonOK_clicked()
{
    const QString title = tr("Select ") + chooserWord;
    // A file dialog filter in Qt's form, with two choices. For Indigo it is "Indigo.app
    // (Indigo.app);; All files (*.*)". The folder chooser does not use it.
    const QString filter = chooserWord + QStringLiteral(" (") + chooserWord + QStringLiteral(");; All files (*.*)");
    FileChooser *chooser = FileChooser::current();
    if (isRendererKey(key)) {
        location = key;
    } else if (key == QLatin1String("maya") || key == QLatin1String("indigo")) {
        const QString file = chooser->openFileName(this, title, m_startFolder, filter);
        // Keeps the folder of the chosen file: "/docs/Maya/2016/Maya.env" becomes
        // "/docs/Maya/2016". For an empty path lastIndexOf() gives -1, and left(-1) returns the
        // whole, still empty string, which the check below catches.
        location = file.left(file.lastIndexOf(QLatin1Char('/')));
    } else if (key == QLatin1String("clarisse")) {
        // The folder inside the bundle, where the tool installs.
        const QString application = chooser->openFileName(this, title, m_startFolder, filter);
        location = application.isEmpty() ? QString() : application + QStringLiteral("/Contents/MacOS");
    } else {
        location = chooser->existingDirectory(this, title, m_startFolder, FileChooser::folderOptions());
    }
    // Without a location nothing is sent and the dialog stays open, so the user can try again or
    // pick another entry.
    if (key.isEmpty() || location.isEmpty())
        return;
    // Sent before accept(), so directly connected receivers run while the dialog is still open.
    emit appNameLocation(type, location);
    accept();
}

void SelectAppDialog::on_pushButtonCancel_clicked()
{
    reject();
}
