#pragma once

#include <QString>

// A test server's throwaway login: a name and a random password, or another login for
// the next start (several servers of one client share its login).
class TestLogin
{
public:
    explicit TestLogin(const QString &user);

    QString user() const { return m_user; }
    QString password() const { return m_password; }
    void setLogin(const QString &user, const QString &password)
    {
        m_user = user;
        m_password = password;
    }

private:
    QString m_user;
    QString m_password;
};
