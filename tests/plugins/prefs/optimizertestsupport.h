#pragma once

// The transfer side of the optimizer's tests, scripted: it picks up each test job the
// window hands out, feeds the job's rate signal and ends the job as the upload or the
// server connection would.

#include "peskproject.h"
#include "pesksettings.h"
#include "settingsfixture.h"
#include "transferoptimizerdialog.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace optimizertest {

class ScriptedTransfers : public QObject
{
public:
    explicit ScriptedTransfers(PeskSettings *settings) : m_settings(settings) {}

    // The window, or the Settings page that relays its signals.
    template<class Sender>
    void listen(Sender *sender)
    {
        connect(sender, &Sender::uploadJobSignal, this, &ScriptedTransfers::pickUp);
        connect(sender, &Sender::downloadJobSignal, this, &ScriptedTransfers::pickUp);
    }

    // Rates per test name in bytes per second; one value a run, the last one repeats;
    // 0 is a run that moves nothing and fails. Tests without a script move 1000.
    QMap<QString, QList<quint64>> script;
    // Jobs handed out and not yet ended, in order.
    QList<QPointer<PeskProject>> pending;
    // Every test started, with the test's retry count at that moment.
    QStringList started;
    // Called when a job is picked up (the window is in the middle of starting it).
    std::function<void(PeskProject *)> onStart;

    quint64 rateFor(const QString &test)
    {
        QList<quint64> &rates = script[test];
        if (rates.isEmpty())
            return 1000;
        return rates.size() > 1 ? rates.takeFirst() : rates.first();
    }

    // Ends the oldest pending job with this rate (two reports, so the mean is the rate).
    void finish(PeskProject *job, quint64 rate)
    {
        pending.removeAll(job);
        if (rate > 0) {
            for (int i = 0; i < 2; ++i) {
                if (job->isUploadTest)
                    job->uploadRateSlot(0, rate, 1000);
                else
                    job->downloadRateSlot(0, rate, 1000);
            }
        }
        if (job->isUploadTest) {
            job->uploadError = rate == 0;
            job->setUploaded();
        } else {
            job->hasDownloadError = rate == 0;
            job->setDownloadFinished();
        }
    }

    void finishNext(quint64 rate) { finish(pending.first(), rate); }

    // Runs every test job to its end by the script; false when the run does not stop.
    bool runAll(int limit = 200)
    {
        for (int n = 0; n < limit; ++n) {
            if (pending.isEmpty())
                return true;
            PeskProject *job = pending.first();
            finish(job, rateFor(job->testType));
        }
        return pending.isEmpty();
    }

private:
    void pickUp()
    {
        for (int i = m_settings->jobList.size() - 1; i >= 0; --i) {
            PeskProject *job = m_settings->jobList.at(i);
            if (!(job->isUploadTest || job->isDownloadTest) || m_seen.contains(job))
                continue;
            m_seen << job;
            pending << job;
            started << job->testType;
            if (onStart)
                onStart(job);
            return;
        }
    }

    PeskSettings *m_settings;
    QList<PeskProject *> m_seen;
};

// A settings store for user "anna" with a plug-in folder, logged in, and an optimizer
// window with small files on it. The test jobs are deleted with the fixture.
struct Optimizer
{
    explicit Optimizer(const OptimizerLimits &limits = smallLimits()) : store(QStringLiteral("anna"))
    {
        settings().pluginDir = store.folder.filePath(QStringLiteral("plugins"));
        QDir().mkpath(settings().pluginDir);
        settings().websocketIsLoggedIn = true;
        settings().loggedIn = true;
        QObject::connect(&settings(), &PeskSettings::makeRequest, &settings(),
                         [this](QString action, QJsonObject data, PeskProject *, QString custom) {
                             requests << action;
                             requestData << data;
                             customs << custom;
                             // The server connection's answer, at once.
                             if (action == QLatin1String("prepareTestFileLink") && answerPrepare)
                                 dialog->testFilePreparedSlot(prepareResult);
                         });
        dialog = std::make_unique<TransferOptimizerDialog>(&settings(), nullptr, limits);
        side = std::make_unique<ScriptedTransfers>(&settings());
        side->listen(dialog.get());
    }
    ~Optimizer()
    {
        side.reset();
        dialog.reset();
        for (PeskProject *job : QList<PeskProject *>(settings().jobList)) {
            if (job->isUploadTest || job->isDownloadTest) {
                settings().jobList.removeAll(job);
                delete job;
            }
        }
    }

    static OptimizerLimits smallLimits()
    {
        OptimizerLimits limits;
        limits.uploadSize = 7000;
        limits.downloadSize = 7000;
        // Long enough never to run out within a test that drives the jobs itself.
        limits.retryMs = 600000;
        return limits;
    }

    PeskSettings &settings() { return store.settings; }
    QStringList requestsOf(const QString &action) const
    {
        QStringList found;
        for (int i = 0; i < requests.size(); ++i) {
            if (requests.at(i) == action)
                found << QString::fromUtf8(QJsonDocument(requestData.at(i)).toJson(QJsonDocument::Compact));
        }
        return found;
    }
    QList<PeskProject *> testJobs() const
    {
        QList<PeskProject *> jobs;
        for (PeskProject *job : store.settings.jobList) {
            if (job->isUploadTest || job->isDownloadTest)
                jobs << job;
        }
        return jobs;
    }

    SettingsFixture store;
    bool answerPrepare = true;
    bool prepareResult = true;
    QStringList requests;
    QList<QJsonObject> requestData;
    QStringList customs;
    std::unique_ptr<TransferOptimizerDialog> dialog;
    std::unique_ptr<ScriptedTransfers> side;
};

} // namespace optimizertest
