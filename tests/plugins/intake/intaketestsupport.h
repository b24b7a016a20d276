#pragma once

// Shared by the import wizard tests (header only: it needs the plug-in's library).

#include "importerdialog.h"
#include "maxwellprojectinfo.h"
#include "mxwselectcamera.h"
#include "mxwselectfile.h"
#include "settingsfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QWizard>

#include <functional>

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// User "anna" with the support of every renderer installed.
struct IntakeSettings : SettingsFixture
{
    IntakeSettings()
        : SettingsFixture(QStringLiteral("anna"))
    {
        for (QString PeskSettings::*path : {&PeskSettings::arnoldPath, &PeskSettings::indigoPath,
                                            &PeskSettings::keyshotPath, &PeskSettings::maxwellPath,
                                            &PeskSettings::mentalrayPath, &PeskSettings::octanePath,
                                            &PeskSettings::rendermanPath, &PeskSettings::vrayPath})
            settings.*path = QStringLiteral("installed");
    }
    QString marker() const { return settings.localProjectsFolder + QStringLiteral("/orvex_qzlm_refresh.txt"); }
};

// The sample Maxwell scene "my scene (2).mxs" with a texture beside it (named bare in
// the record) and one elsewhere (named by its path), and the record as the scene probe
// fills it: three cameras, SL 15, an output image in an existing folder.
struct SampleScene
{
    explicit SampleScene(const TestAppFolder &folder, const QString &fileName = QStringLiteral("my scene (2).mxs"))
        : scenePath(folder.filePath(QStringLiteral("scenes/") + fileName))
        , besideTexture(folder.filePath(QStringLiteral("scenes/wood.png")))
        , pathTexture(folder.filePath(QStringLiteral("maps/metal.jpg")))
        , outputFolder(folder.filePath(QStringLiteral("renders")))
    {
        writeFile(scenePath, QByteArray("MXS scene ") + QByteArray(3000, 's'));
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

// The Maxwell import up to its camera page, as the scene page leaves it: the field
// "mxwPath" names the scene, the record holds what the probe reported.
inline MxwSelectCamera *enterCameraPage(QWizard *wizard, const QString &scene,
                                        const std::function<void(MaxwellProjectInfo *)> &fill)
{
    auto *scenePage = qobject_cast<MxwSelectFile *>(wizard->page(1));
    if (!scenePage || wizard->currentId() != 1)
        return nullptr;
    wizard->setField(QStringLiteral("mxwPath"), scene);
    fill(scenePage->projectInfo);
    wizard->next();
    return qobject_cast<MxwSelectCamera *>(wizard->currentPage());
}

class ModalScript;
// The user's part of a whole Maxwell import inside the modal wizard that the routing
// opens: the scene page leaves the sample scene, the camera page goes without its
// middle camera, Finish. Added as the script's next step.
void importSampleScene(ModalScript &script, const SampleScene &scene, bool *reachedCameraPage);

// Answers the modal widgets of the code under test as they come up: every message
// box is recorded ("<title>: <text>") and closed with OK; each new other modal widget
// goes to the next step, or to the fallback when no step is left, which by default
// records its object name and rejects it. A step must not block: it posts what opens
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

    QStringList boxes;
    QStringList rejected;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
            if (m_boxHook)
                m_boxHook(boxes.last());
            box->done(QMessageBox::Ok);
            return;
        }
        if (m_seen.contains(modal))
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
    QList<QPointer<QWidget>> m_seen;
};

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
