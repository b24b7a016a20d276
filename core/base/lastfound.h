#pragma once

#include "sametext.h"

#include <QHash>
#include <QString>

// The value of the key last looked up in a QHash<QString, T>, for the next question about
// the same key (an appended line asks about its file several times in a row). A node
// keeps its place in the hash until it is erased: the owner says so before erasing one,
// and forgets all on clearing the hash.
template <typename T>
class LastFound
{
public:
    // The value for `key`, or null when the hash has none.
    T *find(const QHash<QString, T> &hash, const QString &key)
    {
        if (remembers(key))
            return m_value;
        const auto it = hash.constFind(key);
        remember(key, it == hash.constEnd() ? nullptr : const_cast<T *>(&*it));
        return m_value;
    }
    bool remembers(const QString &key) const { return m_known && sameText(m_key, key); }
    T *value() const { return m_value; }
    void remember(const QString &key, T *value)
    {
        m_key = key;
        m_value = value;
        m_known = true;
    }
    // `value`'s node leaves the hash: its key has none now.
    void erasing(const T *value)
    {
        if (value == m_value)
            m_value = nullptr;
    }
    void forget()
    {
        m_key = QString();
        m_value = nullptr;
        m_known = false;
    }

private:
    QString m_key;
    T *m_value = nullptr;
    bool m_known = false;
};
