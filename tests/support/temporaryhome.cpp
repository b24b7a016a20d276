/*
 * Swaps HOME for a temporary folder and later restores both variables, telling an unset
 * XDG_CONFIG_HOME from an empty one.
 */
#include "temporaryhome.h"

TemporaryHome::TemporaryHome()
    : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")),
      m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("HOME", m_dir.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
}

TemporaryHome::~TemporaryHome()
{
    qputenv("HOME", m_home);
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_config);
    else
        qunsetenv("XDG_CONFIG_HOME");
}
