#pragma once
// What the service records share: the decoding of the texts they store, the
// compact form of long texts they rarely read, the addresses of pictures on the
// service's static hosts, and the observers of a record's picture.
#include "platform/foundation/Trackable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <memory>
#include <mutex>

// The text with its character entities decoded twice in a row, so that doubly
// escaped text shows plain. Null stays null.
QString grvDecodedTwice(const QString &text);

// A text kept for rare reads, in UTF-8 when that gives back exactly the same
// text (replies are mostly ASCII, so this halves them), otherwise as it is (a
// text with a lone surrogate half). Null and empty stay apart.
class GRVCompactText {
public:
    GRVCompactText() = default; // null
    explicit GRVCompactText(QStringView text);
    // The text whose exact UTF-8 form is `utf8` (shared, not copied): see
    // grvUtf8IsExact.
    static GRVCompactText fromUtf8(const QByteArray &utf8);
    QString toString() const;

private:
    QByteArray m_utf8; // the text, unless it is held in m_text
    QString m_text;    // the empty text, or one UTF-8 cannot carry exactly
};

// Whether UTF-8 gives back exactly this text: it holds no lone surrogate half
// (the encoder replaces one) and does not start with a byte order mark (the
// decoder drops it).
bool grvUtf8IsExact(QStringView text);

// The address of a picture on the static host of a farm; `path` follows the
// host without a leading "/" ("65535/123_abc_s.jpg"). Empty when the farm is
// not a decimal number.
QString grvFarmPictureURL(const QString &farm, const QString &path);

// Something that watches a record's picture: it hears the key of the field
// that changed ("buddyIcon", "squareImage" or "groupImage"), on the main thread.
template <class Record>
class GRVRecordObserver : public virtual platform::Trackable {
public:
    virtual void recordDidChangeValueForKey(const std::shared_ptr<Record> &record, const QString &key)
    {
        (void)record;
        (void)key;
    }
};

// The observers of one record. They are not owned: one that is gone is skipped.
template <class Record>
class GRVRecordObservers {
public:
    void add(GRVRecordObserver<Record> *observer)
    {
        std::lock_guard lock(m_mutex);
        if (observer)
            m_list.append(observer);
    }
    void remove(GRVRecordObserver<Record> *observer)
    {
        std::lock_guard lock(m_mutex);
        m_list.removeIf([observer](const auto &ref) { return !ref || ref.get() == observer; });
    }
    // Main thread only (observers are destroyed there, so a live one stays
    // alive while it is told).
    void notify(const std::shared_ptr<Record> &record, const QString &key) const
    {
        QList<platform::WeakRef<GRVRecordObserver<Record>>> list;
        {
            std::lock_guard lock(m_mutex);
            list = m_list;
        }
        for (const auto &ref : list) {
            if (auto *observer = ref.get())
                observer->recordDidChangeValueForKey(record, key);
        }
    }

private:
    mutable std::mutex m_mutex;
    QList<platform::WeakRef<GRVRecordObserver<Record>>> m_list;
};
