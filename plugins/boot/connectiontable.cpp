/*
 * Holds the signal wiring between the boot plug-ins and the updater as data, and makes one
 * connection from one row at run time. Endpoints are enum values and methods are signature
 * strings, so the wiring needs no plug-in's class declaration here; the caller supplies the two
 * objects that a row's endpoints stand for. Names are therefore checked only when a row is
 * connected, and a mismatch comes back as an error text in the result instead of stopping the
 * program.
 */
#include "connectiontable.h"

#include <QMetaMethod>
#include <QObject>

namespace {

using E = BootEndpoint;

// Signatures list argument types only and are case-sensitive: UploadJobSignal() and
// uploadJobSignal() are different signals. A receiver may itself be a signal, which passes the
// emission on: row 1 hands the updater's reconnect signal to VaneBoot, and row 2 carries it from
// there to a slot of VaneLink. Qt calls the receivers of one signal in the order they were
// connected, so moving rows that share a sender and signal, such as 31 to 36, can change the order
// in which they run.
const QVector<ConnectionRow> kRows = {
    {1, E::Updater, "reconnectWebsocketSignal()", E::Boot, "reconnectWebsocketSignal()"},
    {2, E::Boot, "reconnectWebsocketSignal()", E::Link, "reconnectWebsocketSlot()"},
    {3, E::Updater, "updateReadySignal()", E::Prefs, "updateReadySignal()"},
    {4, E::Prefs, "requestUpdateSignal()", E::Link, "checkforUpdates()"},
    {5, E::Updater, "openNetworkSettingsSignal()", E::Prefs, "openNetworkSettingsSlot()"},
    {6, E::Prefs, "restartApplicationSignal(bool)", E::Boot, "readyForExitSignalToLoader(bool)"},
    {7, E::Link, "downloadJobSignal()", E::Fetch, "downloadJob()"},
    {8, E::Fetch, "jobDownloadFinishedSignal(PeskProject*,int)", E::Link,
     "downloadJobFinishedSlot(PeskProject*,int)"},
    {9, E::Link, "buildRenderJobSubmenuSignal()", E::Status, "buildRenderJobSubmenuSlot()"},
    {10, E::Status, "loginSignal(QString,QString)", E::Link, "loginSlot(QString,QString)"},
    {11, E::Link, "loginSuccessSignal(int)", E::Status, "loginSuccessSignal(int)"},
    {12, E::Link, "loginSuccessSignal(int)", E::Prefs, "loginSuccessSignal(int)"},
    {13, E::Status, "disconnectSignal()", E::Link, "disconnectSlot()"},
    {14, E::Status, "openLinkWithTokenSignal(QString)", E::Link, "openLinkWithTokenSlot(QString)"},
    {15, E::Link, "websocketTimeoutSignal()", E::Status, "websocketTimeoutSlot()"},
    {16, E::Link, "websocketFailedSignal()", E::Status, "websocketFailedSignal()"},
    {17, E::Link, "UploadJobSignal()", E::Send, "uploadJobSlot()"},
    {18, E::Updater, "UploadJobSignal()", E::Send, "uploadJobSlot()"},
    {19, E::Link, "texDbResultSignal(QString,QString,QString)", E::Send,
     "texDbResultSlot(QString,QString,QString)"},
    {20, E::Status, "preferencesSignal()", E::Prefs, "openSettingsDialog()"},
    {21, E::Prefs, "settingsSavedSignal()", E::Link, "settingsSavedSlot()"},
    {22, E::Send, "checkFilesSignal(PeskProject*)", E::Link, "checkFilesSlot(PeskProject*)"},
    {23, E::Link, "updateDataSignal(QJsonObject)", E::Updater, "updateDataSlot(QJsonObject)"},
    {24, E::Link, "showMessageSignal(QString,QString,QString,PeskProject*)", E::Status,
     "showMessageSlot(QString,QString,QString,PeskProject*)"},
    {25, E::Prefs, "showMessageSignal(QString,QString,QString,PeskProject*)", E::Status,
     "showMessageSlot(QString,QString,QString,PeskProject*)"},
    {26, E::Status, "showPluginErrorDialogSignal()", E::Prefs, "retryPluginInstallSignal()"},
    {27, E::Status, "logoutPluginSignal()", E::Prefs, "logoutPluginSignal()"},
    {28, E::Prefs, "makeRequest(QString,QJsonObject,PeskProject*,QString)", E::Link,
     "makeRequest(QString,QJsonObject,PeskProject*,QString)"},
    {29, E::Status, "openImporterSignal(AppType)", E::Intake, "openImporterDialog(AppType)"},
    {30, E::Intake, "installPluginSignal(AppType)", E::Prefs, "installPluginSlot(AppType)"},
    {31, E::Status, "exitSignal()", E::Fetch, "exitApplicationSlot()"},
    {32, E::Status, "exitSignal()", E::Intake, "exitApplicationSlot()"},
    {33, E::Status, "exitSignal()", E::Link, "exitApplicationSlot()"},
    {34, E::Status, "exitSignal()", E::Prefs, "exitApplicationSlot()"},
    {35, E::Status, "exitSignal()", E::Boot, "exitApplicationSlot()"},
    {36, E::Status, "exitSignal()", E::Send, "exitApplicationSlot()"},
    {37, E::Fetch, "readyForExitSignal(QString)", E::Boot, "readyForExitSlot(QString)"},
    {38, E::Intake, "readyForExitSignal(QString)", E::Boot, "readyForExitSlot(QString)"},
    {39, E::Link, "readyForExitSignal(QString)", E::Boot, "readyForExitSlot(QString)"},
    {40, E::Prefs, "readyForExitSignal(QString)", E::Boot, "readyForExitSlot(QString)"},
    {41, E::Status, "readyForExitSignal(QString)", E::Boot, "readyForExitSlot(QString)"},
    {42, E::Send, "readyForExitSignal(QString)", E::Boot, "readyForExitSlot(QString)"},
    {43, E::Boot, "exitSignal()", E::Status, "exitApplicationSlot()"},
    {44, E::Status, "syncSignal()", E::Link, "syncSlot()"},
    {45, E::Link, "setSyncStateSignal()", E::Status, "syncSlot()"},
    {46, E::Prefs, "setSyncStateSignal()", E::Status, "syncSlot()"},
    {47, E::Boot, "appRefreshSignal()", E::Link, "appRefreshSlot()"},
    {48, E::Updater, "updateReadyForInstallSignal(bool)", E::Status, "updateReadyForInstallSlot(bool)"},
    {49, E::Updater, "downloadUpdateFilesSignal(QStringList)", E::Link, "downloadUpdateFiles(QStringList)"},
    {50, E::Prefs, "loadLanguageSignal(QString)", E::Boot, "loadLanguageSignal(QString)"},
    {51, E::Prefs, "loadLanguageSignal(QString)", E::Status, "loadLanguageSlot(QString)"},
    {52, E::Prefs, "downloadJobSignal()", E::Fetch, "downloadJob()"},
    {53, E::Prefs, "uploadJobSignal()", E::Send, "uploadJobSlot()"},
    {54, E::Link, "testFilePreparedSignal(bool)", E::Prefs, "testFilePreparedSignal(bool)"},
    {55, E::Link, "websocketTimeoutSignal()", E::Prefs, "websocketTimeoutSignal()"},
    {56, E::Status, "closeAllWindowsSignal()", E::Prefs, "closeAllWindowsSignal()"},
    {57, E::Link, "websocketFailedSignal()", E::Prefs, "websocketFailedSignal()"},
    {58, E::Prefs, "copyReadySignal(int)", E::Intake, "copyReadySlot(int)"},
    {59, E::Status, "betaSwitchSignal()", E::Prefs, "betaSwitchSlot()"},
    {60, E::Link, "updateStatusInfoSignal()", E::Status, "refreshStatusInfo()"},
    {61, E::Link, "tunnelConnectedSignal(bool)", E::Prefs, "tunnelConnectedSignal(bool)"},
    {62, E::Prefs, "connectLicenseTunnelSignal()", E::Link, "connectLicenseTunnel()"},
    {63, E::Prefs, "disconnectLicenseTunnelSignal()", E::Link, "disconnectLicenseTunnelSignal()"},
};

} // namespace

// Returns a reference to the one shared table, so nothing is copied. The table is filled during
// static initialization and must not be read from another file's static initializer.
const QVector<ConnectionRow> &ConnectionTable::rows()
{
    return kRows;
}

// Used here for the error texts; connecting does not depend on these names.
QString ConnectionTable::endpointName(BootEndpoint endpoint)
{
    switch (endpoint) {
    case E::Boot: return QStringLiteral("VaneBoot");
    case E::Prefs: return QStringLiteral("VanePrefs");
    case E::Link: return QStringLiteral("VaneLink");
    case E::Status: return QStringLiteral("VaneStatus");
    case E::Send: return QStringLiteral("VaneSend");
    case E::Fetch: return QStringLiteral("VaneFetch");
    case E::Intake: return QStringLiteral("VaneIntake");
    case E::Updater: return QStringLiteral("AutoUpdater");
    }
    // Reached only by a value without a case above. There is no default branch, so a compiler that
    // checks enum switches can point out a newly added endpoint.
    return QString();
}

// Checks run from cheap to specific, and the first that fails returns with its reason in error.
// The connection is not made unique: connecting the same row twice between the same objects makes
// the receiver run twice per emission.
MadeConnection ConnectionTable::connectRow(const ConnectionRow &row, QObject *sender, QObject *receiver)
{
    MadeConnection made;
    // Set before any return, so that a failed result can still be traced to its row.
    made.number = row.number;
    // Built ahead of the checks because every error starts with it. Row 3 reads: 3
    // AutoUpdater::updateReadySignal() -> VanePrefs::updateReadySignal().
    const QString where = QStringLiteral("%1 %2::%3 -> %4::%5")
                              .arg(row.number)
                              .arg(endpointName(row.sender), QLatin1String(row.signal),
                                   endpointName(row.receiver), QLatin1String(row.method));
    // Must come before the lookups, which call metaObject() on both objects.
    if (!sender || !receiver) {
        made.error = where + QStringLiteral(": endpoint missing");
        return made;
    }
    // The lookups compare exact text, and Qt's meta-object stores normalized signatures. Spaces
    // and const references would otherwise miss: f( const QString & ) becomes f(QString).
    const QByteArray signalName = QMetaObject::normalizedSignature(row.signal);
    const QByteArray methodName = QMetaObject::normalizedSignature(row.method);
    // Searches the object's run-time class and its bases, signals only; a slot named as the
    // sender's signal gives -1 here.
    const int signalIndex = sender->metaObject()->indexOfSignal(signalName.constData());
    if (signalIndex < 0) {
        made.error = where + QStringLiteral(": no such signal");
        return made;
    }
    // Unlike the signal lookup, this one finds methods of every kind, because a row may end in a
    // slot or in another signal.
    const int methodIndex = receiver->metaObject()->indexOfMethod(methodName.constData());
    if (methodIndex < 0) {
        made.error = where + QStringLiteral(": no such slot or signal");
        return made;
    }
    const QMetaMethod signal = sender->metaObject()->method(signalIndex);
    const QMetaMethod method = receiver->metaObject()->method(methodIndex);
    // The lookup also finds methods marked Q_INVOKABLE; these are turned away so that a row can
    // only end in a slot or a signal.
    if (method.methodType() != QMetaMethod::Signal && method.methodType() != QMetaMethod::Slot) {
        made.error = where + QStringLiteral(": receiver is neither slot nor signal");
        return made;
    }
    // With AutoConnection Qt decides at each emission: a direct call when the receiver lives in
    // the emitting thread, otherwise a queued one, which needs argument types known to the
    // meta-type system.
    made.connection = QObject::connect(sender, signal, receiver, method, Qt::AutoConnection);
    // Both methods exist by now, but Qt still refuses arguments that do not fit, for instance a
    // receiver that takes more than the signal sends. Taking fewer is allowed.
    if (!made.connection)
        made.error = where + QStringLiteral(": connect refused");
    return made;
}
