#pragma once

#include <cstdint>

// Our own small accelerated-transport client ("TORVA" in the user interface) with the
// calls the ExpeDat upload and download workers make. The vendor's kit is not
// available; this client speaks a framed protocol of ours over TLS to our own server (a
// loopback one in the tests): a login line with the user, password, remote path, size
// and features; for a send the file's bytes, for a get the server's size and its bytes
// in frames; and the server's end line with an end code. The certificate is checked
// against the system store plus the CA file of EXP_Init, and against the delivery's
// peer name (or the address). Each delivery runs in a thread of its own, which calls
// the delivery callback with the client's lock (MTP_Block) held, at least every 250 ms
// while it runs; MTP_Wake ends an MTP_Select in every other thread, also one that has
// not begun yet. A peer that sends or takes nothing for the idle time ends the delivery
// with MTP_ERR_TIMEOUT. A login asks the server to keep the connection; when its clean
// end line says it does ("END 0 <bytes> KEEP"), the next delivery to the same server,
// port and peer name logs in on that connection. With a server that does not, once a
// clean delivery has closed its connection the next one to that server is made ready
// (handshake only, no request). Either is closed after a second unused, when another
// server is asked, and at DOC_Shutdown and EXP_Close; a connection whose delivery did
// not end cleanly is never used again. One that the server closed meanwhile, or that
// answers nothing to the login, is left and the delivery starts on a new one.

// Refusals of the EXP_ calls (negative); DOC_Error names them.
enum : int {
    EXP_ERR_NOT_INITIALISED = -1,
    EXP_ERR_ARGUMENT = -2,
    EXP_ERR_FEATURE = -3,
    EXP_ERR_CA_FILE = -4
};

// End codes of a delivery (positive; 0 sent); MTP_Error names them.
enum : int {
    MTP_OK = 0,
    MTP_ERR_NO_SERVER = 2,  // nothing answers at the address and port
    MTP_ERR_TLS = 3,        // the handshake or the certificate check failed
    MTP_ERR_LOGIN = 4,      // user name or password refused
    MTP_ERR_REFUSED = 5,    // the server refused the file (path, space)
    MTP_ERR_READ = 6,       // the local file could not be read
    MTP_ERR_LOST = 7,       // the connection ended before the server's end line
    MTP_ERR_PROTOCOL = 8,   // the server said something this client does not know
    MTP_ERR_TIMEOUT = 9,    // the server stopped answering for the idle time
    MTP_ERR_WRITE = 10,     // the local file could not be written
    MTP_ERR_ABORTED = 32    // the delivery was aborted (DOC_Abort, DOC_Shutdown, the server)
};

// The file behind a descriptor: read by EXP_Send, written by EXP_Get.
enum : int { EXP_DELIVERY_DESCRIPTOR = 3, EXP_DELIVERY_SEND_DESCRIPTOR = EXP_DELIVERY_DESCRIPTOR };

struct ExpInitParams
{
    const char *caCertificatesFile = nullptr; // trusted beside the system store; may be null
    int connectTimeoutMs = 10000;             // to connect and finish the handshake
    int idleTimeoutMs = 20000;                // without any progress: MTP_ERR_TIMEOUT
    int spareIdleMs = 1000;                   // a kept or ready connection unused this long is closed
};
using ExpLogCallback = void (*)(const char *text);

struct ExpFeatures
{
    char names[8] = {};
    int count = 0;
};

struct ExpStatistics
{
    int64_t bytes = 0;         // sent or received so far
    int64_t bitsPerSecond = 0; // rate since the start
    int64_t elapsedMs = 0;
};

struct ExpDelivery;
// Called in the delivery's thread with the client's lock held. finished is 1 once, at
// the end, with the end code in errorCode.
using ExpProcCallback = int (*)(ExpDelivery *delivery, const ExpStatistics *statistics, void *context, int finished,
                                int errorCode, int detailCode, int64_t unused);

struct ExpDelivery
{
    int type = 0;                     // EXP_DELIVERY_DESCRIPTOR
    ExpProcCallback callback = nullptr;
    int descriptor = -1;              // read (send) or written (get) from offset 0 on; stays the caller's
    int64_t size = 0;                 // bytes to send; a get ignores it
    const char *peerName = nullptr;   // certificate name to expect; null: the address
    int transferHandle = -1;          // the document id, set by EXP_Send and EXP_Get
};

// Once per process (again after a failure); 0 or more: ready.
int EXP_Init(const ExpInitParams *params, ExpLogCallback log);
// Adds a feature ("r": the server replaces a file it has); a null feature clears the list.
int EXP_AddFeature(ExpFeatures *features, const char *feature);
// Starts a delivery to an IPv4 address (network byte order); the reserved arguments are
// null. Negative: refused, no callback follows; else the transfer handle, and the
// callback reports the progress and, once, the end.
int EXP_Send(uint32_t address, int port, ExpDelivery *delivery, const char *remotePath, const char *user,
             const char *password, const void *reserved, const ExpFeatures *features, const void *reserved2,
             void *context);
// Fetches a remote file into the delivery's descriptor, as EXP_Send starts a send; the
// features are those of EXP_Send (none are needed). Ends with MTP_ERR_PROTOCOL when the
// bytes received are not the size the server announced.
int EXP_Get(uint32_t address, int port, ExpDelivery *delivery, const char *remotePath, const char *user,
            const char *password, const void *reserved, const ExpFeatures *features, const void *reserved2,
            void *context);
const char *DOC_Error(int code);
// Asks a running delivery to stop; its callback ends it with MTP_ERR_ABORTED. 0, or
// negative for a document that is not running.
int DOC_Abort(int document);
// Asks every running delivery to stop (mode 2; mode 3 also cuts their connections)
// and returns how many still run: 0 once none does.
int DOC_Shutdown(int mode);
// Waits for every delivery thread and forgets the initialisation.
int EXP_Close();

void MTP_Block();
void MTP_Unblock();
// Waits for MTP_Wake (or the time; negative: no limit). No descriptors are watched.
int MTP_Select(int descriptorCount, const int *descriptors, int timeoutMs);
void MTP_Wake();
const char *MTP_Error(int code, int detail);
