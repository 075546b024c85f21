#pragma once
// User defaults: registered defaults under a persistent domain that is stored as
// an XML property list (folders::defaultsFile()), written atomically with mode
// 0600 because it holds the access token. A corrupt file is set aside with a log
// line and the program starts from the registered defaults. Safe to use from
// any thread.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <mutex>

namespace platform {

class UserDefaults {
public:
    explicit UserDefaults(QString path);

    // The program's defaults, stored in folders::defaultsFile(). Never destroyed.
    static UserDefaults &standard();

    // Forgets everything in memory (registered defaults too) and reads the file
    // again, as a new launch would.
    void reloadFromDisk();

    void registerDefaults(const QVariantMap &defaults);

    QVariant objectForKey(const QString &key) const; // invalid when absent
    QString stringForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;

    void setObject(const QVariant &value, const QString &key); // an invalid value removes the key
    void setBool(bool value, const QString &key) { setObject(value, key); }
    void setInteger(qint64 value, const QString &key) { setObject(value, key); }
    void setDouble(double value, const QString &key) { setObject(value, key); }
    void removeObjectForKey(const QString &key);

    // Writes the persistent domain when it changed; false when writing failed
    // (the file on disk is then unchanged).
    bool synchronize();

    QString path() const { return m_path; }
    QVariantMap persistentDomain() const;

private:
    void loadLocked();

    const QString m_path;
    mutable std::mutex m_mutex;
    std::mutex m_writeMutex; // one save at a time, so an older snapshot never lands last
    QVariantMap m_registered;
    QVariantMap m_persistent;
    bool m_dirty = false;
};

} // namespace platform
