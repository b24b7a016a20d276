/*
 * Builds a loadable Qt plugin whose interface identifier is not the launcher's, so that a test can
 * offer a library that loads as a plugin and still has to be turned down.
 */
#pragma once

#include <QObject>
#include <QStringList>
#include <QtPlugin>

// The starter interface as a build with another identifier prefix declares it.
class ForeignBootInterface
{
public:
    virtual ~ForeignBootInterface() = default;
    virtual QObject *getObject() = 0;
    virtual int getVersion() = 0;
};
// qobject_cast goes by this string, not by the class name.
Q_DECLARE_INTERFACE(ForeignBootInterface, "org.example.other.Qt.Pesk.VaneBootInterface")

class ForeignBoot : public QObject, public ForeignBootInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.other.Qt.Pesk.VaneBootInterface")
    Q_INTERFACES(ForeignBootInterface)
public:
    QObject *getObject() override { return this; }
    int getVersion() override { return 17; }
};
