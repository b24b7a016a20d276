#pragma once

// Shared by the import wizard tests (header only: it needs the plug-in's library).

#include "importerdialog.h"
#include "maxwellprojectinfo.h"
#include "mxwselectcamera.h"
#include "mxwselectfile.h"
#include "base/platform.h"
#include "settingsfixture.h"
#include "testbytes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTimer>
#include <QWizard>

#include <functional>

using TestBytes::readFile;
using TestBytes::writeFile;

// The calls a stand-in logged: one JSON array of arguments a line.
inline QList<QStringList> loggedCalls(const QString &logPath)
{
    QList<QStringList> result;
    for (const QByteArray &line : readFile(logPath).split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList arguments;
        for (const QJsonValue &value : QJsonDocument::fromJson(line).array())
            arguments << value.toString();
        result << arguments;
    }
    return result;
}

// The lines of a job description that start with prefix.
inline QStringList linesStartingWith(const QByteArray &cfg, const QString &prefix)
{
    QStringList lines;
    for (const QString &line : QString::fromUtf8(cfg).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            lines << line;
    return lines;
}

// The stand-in tool installed as <plug-in folder>/maxwell/mxsprobe of a plug-in folder
// of the test's own: under that name it is the scene probe. It logs the arguments of
// every call beside itself.
struct StandinProbe
{
    StandinProbe(PeskSettings &settings, const TestAppFolder &folder)
        : path(folder.filePath(QStringLiteral("plugins/")) + Platform::maxwellProbeRelativePath())
    {
        settings.pluginDir = folder.filePath(QStringLiteral("plugins"));
    }

    bool install() const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QFile::remove(logPath());
        return QFile::copy(QStringLiteral(PESK_STANDIN_SCENEPARSER), path);
    }
    QString logPath() const { return path + QStringLiteral(".log"); }
    // The arguments of each call; the access word shows as "<word>" or "<wrong word>".
    QList<QStringList> calls() const { return loggedCalls(logPath()); }

    QString path;
};

// The wizard as it stands, saved as <PESK_SCREENSHOT_DIR>/<name> when that variable
// names a folder (screenshots for the documentation); false when nothing was grabbed
// or the file could not be written.
inline bool saveScreenshot(QWidget *window, const QString &name)
{
    QCoreApplication::processEvents();
    const QPixmap shot = window->grab();
    if (shot.isNull())
        return false;
    const QString folder = qEnvironmentVariable("PESK_SCREENSHOT_DIR");
    return folder.isEmpty() || (QDir().mkpath(folder) && shot.save(folder + QLatin1Char('/') + name));
}

// User "anna" with the support of every renderer installed, and the stand-in scene
// probe in a plug-in folder of the test's own.
struct IntakeSettings : SettingsFixture
{
    IntakeSettings()
        : SettingsFixture(QStringLiteral("anna"))
        , probe(settings, folder)
    {
        probe.install();
        for (QString PeskSettings::*path : {&PeskSettings::arnoldPath, &PeskSettings::indigoPath,
                                            &PeskSettings::keyshotPath, &PeskSettings::maxwellPath,
                                            &PeskSettings::mentalrayPath, &PeskSettings::octanePath,
                                            &PeskSettings::rendermanPath, &PeskSettings::vrayPath})
            settings.*path = QStringLiteral("installed");
    }
    QString marker() const { return settings.localProjectsFolder + QStringLiteral("/orvex_qzlm_refresh.txt"); }

    StandinProbe probe;
};

// The sample Maxwell scene "my scene (2).mxs" with a texture beside it (named bare in
// the record) and one elsewhere (named by its path), and the record as the scene probe
// fills it: three cameras, SL 15, an output image in an existing folder. The scene is
// 3010 bytes of stand-in probe text that describe the same (the probe lower-cases the
// output path, which fill() gives as it is).
struct SampleScene
{
    explicit SampleScene(const TestAppFolder &folder, const QString &fileName = QStringLiteral("my scene (2).mxs"))
        : scenePath(folder.filePath(QStringLiteral("scenes/") + fileName))
        , besideTexture(folder.filePath(QStringLiteral("scenes/wood.png")))
        , pathTexture(folder.filePath(QStringLiteral("maps/metal.jpg")))
        , outputFolder(folder.filePath(QStringLiteral("renders")))
    {
        QByteArray sample = QStringLiteral("camera Front 1920x1080\ncamera Side Cam 800x600\ncamera Top 640x480\n"
                                           "active Front\nsl 15\nreply xres|1920\nreply yres|1080\nversion 4.2\n"
                                           "output %1/shot.png\ntexture wood.png\ntexture %2\n#")
                                .arg(outputFolder, pathTexture)
                                .toUtf8();
        sample += QByteArray(qMax(0, 3009 - sample.size()), '#') + '\n';
        writeFile(scenePath, sample);
        writeFile(besideTexture, QByteArray(1234, 'w'));
        writeFile(pathTexture, QByteArray(777, 'm'));
        QDir().mkpath(outputFolder);
    }

    void fill(MaxwellProjectInfo *info) const
    {
        info->clear();
        info->textures = QStringList{QStringLiteral("wood.png"), pathTexture};
        info->cameras = QStringList{QStringLiteral("Front"), QStringLiteral("Side Cam"), QStringLiteral("Top")};
        info->cameraResolutions = QStringList{QStringLiteral("1920x1080"), QStringLiteral("800x600"),
                                              QStringLiteral("640x480")};
        info->activeCamera = QStringLiteral("Front");
        info->rgbFile = outputFolder + QStringLiteral("/shot.png");
        info->samplingLevel = 15;
        info->xRes = 1920;
        info->yRes = 1080;
        info->version = QStringLiteral("4.2");
        info->success = true;
    }

    QString scenePath;
    QString besideTexture;
    QString pathTexture;
    QString outputFolder;
};


// A folder whose path has no upper-case letter (when the temporary folder has none):
// the probe's values arrive lower-cased, so only there does the output folder that a
// scene names exist on a case-sensitive disk.
struct LowerCaseFolder
{
    LowerCaseFolder()
    {
        static int counter = 0;
        m_path = QDir::tempPath() + QStringLiteral("/intake-scenes-") + QString::number(QCoreApplication::applicationPid())
                 + QLatin1Char('-') + QString::number(++counter);
        QDir(m_path).removeRecursively();
        QDir().mkpath(m_path);
    }
    ~LowerCaseFolder() { QDir(m_path).removeRecursively(); }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
};

// A sample scene of tests/data/intake/maxwell/ in scenes/ of a folder, with the files
// the sample "scene" names: wood.png beside it, maps/metal.jpg elsewhere and the
// output folder scenes/renders.
struct ProbeScene
{
    template<class Folder>
    ProbeScene(const Folder &folder, const QString &sample, const QString &fileName = QStringLiteral("my scene (2).mxs"))
        : scenePath(folder.filePath(QStringLiteral("scenes/") + fileName))
        , sceneFolder(folder.filePath(QStringLiteral("scenes")))
        , besideTexture(folder.filePath(QStringLiteral("scenes/wood.png")))
        , pathTexture(folder.filePath(QStringLiteral("maps/metal.jpg")))
        , outputFolder(folder.filePath(QStringLiteral("scenes/renders")))
    {
        writeFile(scenePath, readFile(TestAppFolder::dataPath(QStringLiteral("intake/maxwell/") + sample + QStringLiteral(".mxs"))));
        writeFile(besideTexture, QByteArray(1234, 'w'));
        writeFile(pathTexture, QByteArray(777, 'm'));
        QDir().mkpath(outputFolder);
    }
    // Another file name for the same sample in the same folder.
    bool copyAs(const QString &fileName) const
    {
        return writeFile(sceneFolder + QLatin1Char('/') + fileName, readFile(scenePath));
    }
    // The "downloadpath=" value of a job of this scene: the lower-cased output folder
    // exists only when it was lower-case already.
    QString expectedDownloadFolder() const
    {
        return QFileInfo(outputFolder.toLower()).isDir() ? outputFolder.toLower() : QString();
    }

    QString scenePath;
    QString sceneFolder;
    QString besideTexture;
    QString pathTexture;
    QString outputFolder;
};

// The Maxwell import up to its camera page, as the scene page leaves it: the field
// "mxwPath" names the scene, the record holds what the probe reported.
inline MxwSelectCamera *enterCameraPage(QWizard *wizard, const QString &scene,
                                        const std::function<void(MaxwellProjectInfo *)> &fill)
{
    auto *scenePage = qobject_cast<MxwSelectFile *>(wizard->page(1));
    if (!scenePage || wizard->currentId() != 1)
        return nullptr;
    // The scene page checks the scene with the probe; then the record holds what the
    // test wants, and the camera page is built from it.
    wizard->setField(QStringLiteral("mxwPath"), scene);
    wizard->next();
    auto *cameraPage = qobject_cast<MxwSelectCamera *>(wizard->currentPage());
    if (!cameraPage)
        return nullptr;
    fill(scenePage->projectInfo);
    cameraPage->initializePage();
    return cameraPage;
}

class ModalScript;
// The user's part of a whole Maxwell import inside the modal wizard that the routing
// opens: the scene page leaves the sample scene, the camera page goes without its
// middle camera, Finish. Added as the script's next step.
void importSampleScene(ModalScript &script, const SampleScene &scene, bool *reachedCameraPage);

// Answers the modal widgets of the code under test as they come up: every message
// box is recorded ("<title>: <text>", then a line break and the informative text when
// it has one) and closed with OK or the button answer() picks; each new other modal widget
// goes to the next step, or to the fallback when no step is left, which by default
// records its object name and rejects it; progress dialogs are left alone. A step must not block: it posts what opens
// further modal widgets.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *modal)>;

    ModalScript()
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(10);
    }

    void then(const Step &step) { m_steps.append(step); }
    void otherwise(const Step &fallback) { m_fallback = fallback; }
    // Told of each box as it is closed.
    void onBox(const std::function<void(const QString &)> &hook) { m_boxHook = hook; }
    // Picks the button that answers a box; NoButton (or one the box lacks) closes it
    // with OK, which a question takes for No and the texture box for Cancel.
    void answer(const std::function<QMessageBox::StandardButton(QMessageBox *)> &chooser) { m_answer = chooser; }

    QStringList boxes;
    QStringList rejected;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            QString record = box->windowTitle() + QStringLiteral(": ") + box->text();
            if (!box->informativeText().isEmpty())
                record += QStringLiteral("\n") + box->informativeText();
            boxes << record;
            if (m_boxHook)
                m_boxHook(boxes.last());
            const QMessageBox::StandardButton choice = m_answer ? m_answer(box) : QMessageBox::NoButton;
            if (QAbstractButton *button = box->button(choice))
                button->click();
            else
                box->done(QMessageBox::Ok);
            return;
        }
        // A progress dialog waits for its program, not for an answer.
        if (qobject_cast<QProgressDialog *>(modal) || m_seen.contains(modal))
            return;
        m_seen << modal;
        if (!m_steps.isEmpty()) {
            m_steps.takeFirst()(modal);
            return;
        }
        if (m_fallback) {
            m_fallback(modal);
            return;
        }
        rejected << modal->objectName();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    }

    QTimer m_timer;
    QList<Step> m_steps;
    Step m_fallback;
    std::function<void(const QString &)> m_boxHook;
    std::function<QMessageBox::StandardButton(QMessageBox *)> m_answer;
    QList<QPointer<QWidget>> m_seen;
};

// Chooses a path in a Qt file dialog as a user typing it would: the whole path in its
// name field, so the answer does not depend on the dialog's folder model having loaded
// (under load a selected name could still resolve against the old folder).
inline void choosePath(QFileDialog *dialog, const QString &path)
{
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    else
        dialog->selectFile(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
}

// Presses Finish; the boxes that came up, answered as told.
inline QStringList clickFinish(QWizard *wizard,
                               const std::function<QMessageBox::StandardButton(QMessageBox *)> &answer = {})
{
    if (!wizard->button(QWizard::FinishButton)->isEnabled())
        return {QStringLiteral("Finish is disabled")};
    ModalScript script;
    script.answer(answer);
    wizard->button(QWizard::FinishButton)->click();
    return script.boxes;
}

inline void importSampleScene(ModalScript &script, const SampleScene &scene, bool *reachedCameraPage)
{
    *reachedCameraPage = false;
    script.then([&scene, reachedCameraPage](QWidget *modal) {
        auto *wizard = qobject_cast<QWizard *>(modal);
        MxwSelectCamera *page = wizard ? enterCameraPage(wizard, scene.scenePath,
                                                         [&scene](MaxwellProjectInfo *info) { scene.fill(info); })
                                       : nullptr;
        if (!page)
            return;
        *reachedCameraPage = true;
        page->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->item(1, 0)->setCheckState(Qt::Unchecked);
        QMetaObject::invokeMethod(wizard->button(QWizard::FinishButton), "click", Qt::QueuedConnection);
    });
}
