#pragma once

// The client's built German translation (quilmpesk_de.qm beside the built plug-ins),
// installed for as long as the object lives. Windows built meanwhile show German.

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

class GermanTranslation
{
public:
    GermanTranslation()
    {
        loaded = m_translator.load(qEnvironmentVariable("PESK_PLUGIN_DIR") + QStringLiteral("/quilmpesk_de.qm"))
                 && QCoreApplication::installTranslator(&m_translator);
    }
    ~GermanTranslation() { QCoreApplication::removeTranslator(&m_translator); }
    GermanTranslation(const GermanTranslation &) = delete;
    GermanTranslation &operator=(const GermanTranslation &) = delete;

    bool loaded = false;

private:
    QTranslator m_translator;
};
