/*
 * Sets up the folder, the certificates and the server in that order, as the server is started with
 * the certificates.
 */
#include "ftpsuploadfixture.h"

#include <QDir>

FtpsUploadFixture::~FtpsUploadFixture()
{
    if (!m_previousDir.isEmpty())
        QDir::setCurrent(m_previousDir);
}

bool FtpsUploadFixture::start()
{
    if (!m_workingDir.isValid()) {
        m_error = QStringLiteral("no working folder: ") + m_workingDir.errorString();
        return false;
    }
    // Remembered once only: at a second start() the current folder is already the temporary one.
    if (m_previousDir.isEmpty())
        m_previousDir = QDir::currentPath();
    QDir::setCurrent(m_workingDir.path());
    if (!certificates.make()) {
        m_error = certificates.errorString();
        return false;
    }
    if (!ftp.start(&certificates)) {
        m_error = ftp.errorString();
        return false;
    }
    return true;
}
