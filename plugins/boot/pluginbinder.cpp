/*
 * Brings a plug-in library from file path to root object in fixed steps: load, compare the
 * metadata identifier, create the instance, with each failing step ending the sequence and leaving
 * its reason in error.
 */
#include "pluginbinder.h"

#include <QJsonObject>

QString PluginBinder::interfaceId(const QPluginLoader &loader)
{
    return loader.metaData().value(QStringLiteral("IID")).toString();
}

QObject *PluginBinder::bindRoot(QPluginLoader *loader, const QString &path, const char *iid,
                                QString *error)
{
    // An absolute path keeps QPluginLoader from searching the library paths for a relative name.
    loader->setFileName(QFileInfo(path).absoluteFilePath());
    if (!loader->load()) {
        if (error)
            *error = loader->errorString();
        return nullptr;
    }
    // The comparison comes before instance(), which is the call that creates the root object.
    const QString found = interfaceId(*loader);
    if (found != QLatin1String(iid)) {
        if (error)
            *error = QStringLiteral("The plugin uses the interface identifier \"%1\", expected \"%2\"")
                         .arg(found, QLatin1String(iid));
        return nullptr;
    }
    QObject *root = loader->instance();
    if (!root && error)
        *error = loader->errorString();
    return root;
}

QString PluginBinder::notImplementedText(const char *iid)
{
    return QStringLiteral("The plugin's root object does not implement \"%1\"").arg(QLatin1String(iid));
}
