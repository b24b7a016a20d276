#pragma once

#include <QFileInfo>
#include <QObject>
#include <QPluginLoader>
#include <QString>

// Loads one plug-in library and casts its root object to the expected interface.
// The library's metadata must name the interface identifier before its root object
// is created, so a library built for another installation never runs its code here.
class PluginBinder
{
public:
    // The interface identifier in a library's metadata (empty when it has none).
    static QString interfaceId(const QPluginLoader &loader);

    // Returns null and fills error on any failure: the library does not load, carries
    // another identifier, has no root object, or the root object does not implement
    // the interface. The library stays loaded either way.
    template<class Interface>
    static Interface *bind(QPluginLoader *loader, const QString &path, QString *error)
    {
        QObject *root = bindRoot(loader, path, qobject_interface_iid<Interface *>(), error);
        if (!root)
            return nullptr;
        Interface *result = qobject_cast<Interface *>(root);
        if (!result && error)
            *error = notImplementedText(qobject_interface_iid<Interface *>());
        return result;
    }

private:
    static QObject *bindRoot(QPluginLoader *loader, const QString &path, const char *iid,
                             QString *error);
    static QString notImplementedText(const char *iid);
};
