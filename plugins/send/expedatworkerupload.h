#pragma once

#include "uploadworker.h"

#include <QHostAddress>
#include <QList>

#include <cstdint>

struct ExpDelivery;
struct ExpStatistics;

// Sends files whole over the accelerated transport ("TORVA") to "Network/serverUdp" on
// "Network/serverUdpPort", whatever the job's data centre. The client is initialised
// once per process (tried again per file until it works); the worker waits for the end
// of each delivery in MTP_Select and is woken by the delivery callback, which runs in
// the client's own thread. End code 32 (aborted) is not "sent": the file stays for the
// next run. At most one such upload runs at a time (the scheduler's limit).
class ExpedatWorkerUpload : public UploadWorker
{
    Q_OBJECT
public:
    ExpedatWorkerUpload(PeskSettings *settings, QObject *parent = nullptr);

    // Initialises the client once per process; always true.
    bool connectFtp();
    // The last IPv4 address among a name's addresses, in network byte order; 0: none.
    static uint32_t pickAddress(const QList<QHostAddress> &addresses);
    static bool clientInitialised();
    // Tests: the next file initialises the client again.
    static void forgetInitialisation();

    int transferId = -1;

    // The delivery's wait wakes and sees the stop (a pause of the job; the exit).
    void wakeForStop() override;

public slots:
    void disconnectFtpSlot() override;

protected:
    void transfer() override;

private:
    static int uploadProcCallback(ExpDelivery *delivery, const ExpStatistics *statistics, void *context, int finished,
                                  int errorCode, int detailCode, int64_t unused);
    static void uploadLogCallback(const char *text);
    void fail(const QString &text, TransferError::Code code = TransferError::Code::Failed);
    // Our code for a delivery's end code.
    static TransferError::Code codeOfEnd(int end);
};
