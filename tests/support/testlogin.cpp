/*
 * Makes a login whose random password has 20 hex digits.
 */
#include "testlogin.h"

#include <QUuid>

TestLogin::TestLogin(const QString &user)
    : m_user(user)
    , m_password(QUuid::createUuid().toString(QUuid::Id128).left(20))
{
}
