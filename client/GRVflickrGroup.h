#pragma once
// A group of the photo service, with its icon.
//
// The icon comes from the picture cache when its file is there; otherwise the
// record fetches it once, at creation, in the background (IconFetcher), rounds
// it, stores it in the cache and tells its observers of "groupImage" on the
// main thread. The group has no delegate. Records are made through the
// factory (often on a worker, by the group-list parser) and are shared; every
// field that changes is read and written under the record's lock.
#include "client/GRVRecordSupport.h"

#include <QImage>
#include <QMetaType>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class GRVflickrGroup : public std::enable_shared_from_this<GRVflickrGroup> {
public:
    using Observer = GRVRecordObserver<GRVflickrGroup>;

    // The name is stored with its entities decoded twice. Creation queues the
    // icon work on the icon fetcher: the cached file when present, else a
    // fetch when both iconserver and iconfarm are given and neither is "0"
    // (no icon: the placeholder stays).
    static std::shared_ptr<GRVflickrGroup> groupWithID(const QString &groupID, const QString &groupName,
                                                       const QString &iconserver, const QString &iconfarm);

    // The picture-cache file of a group's icon ("<groupID>_groupphoto.jpg");
    // empty when the identifier cannot be part of a file name.
    static QString groupImageFileName(const QString &groupID);

    GRVflickrGroup(const GRVflickrGroup &) = delete;
    GRVflickrGroup &operator=(const GRVflickrGroup &) = delete;

    QString groupID() const { return m_groupID; }
    QString groupName() const { return m_groupName; }
    QString iconserver() const { return m_iconserver; }
    QString iconfarm() const { return m_iconfarm; }

    bool isAdmin() const { return m_isAdmin; }
    void setIsAdmin(bool value) { m_isAdmin = value; }
    qint64 numberOfPhotos() const { return m_numberOfPhotos; }
    void setNumberOfPhotos(qint64 count) { m_numberOfPhotos = count; }
    int privacy() const { return m_privacy; }
    void setPrivacy(int privacy) { m_privacy = privacy; }

    // The icon: a placeholder until loaded.
    QImage groupImage() const;
    // Replaces the icon and tells the observers of "groupImage" on the main
    // thread.
    void setGroupImage(const QImage &image);

    void addObserver(Observer *observer) { m_observers.add(observer); }
    void removeObserver(Observer *observer) { m_observers.remove(observer); }

    // The fetch itself, on the calling (worker) thread: takes the cached file
    // when it is there, else downloads the icon, stores it rounded and sets it.
    void loadGroupImage(const std::atomic<bool> *cancel = nullptr);

    // Made only by groupWithID (std::make_shared needs a public constructor:
    // the record and its count then share one allocation).
    struct Made {
        explicit Made() = default;
    };
    GRVflickrGroup(Made, const QString &groupID, const QString &groupName, const QString &iconserver,
                   const QString &iconfarm);

private:
    QString cachePath() const;
    QString iconURL() const; // empty when server or farm names no icon or is unfit for an address

    const QString m_groupID;
    const QString m_groupName;
    const QString m_iconserver;
    const QString m_iconfarm;
    std::atomic<bool> m_isAdmin{false};
    std::atomic<int> m_privacy{0};
    std::atomic<qint64> m_numberOfPhotos{0};
    mutable std::mutex m_lock; // guards m_groupImage
    QImage m_groupImage;
    GRVRecordObservers<GRVflickrGroup> m_observers;
};

Q_DECLARE_METATYPE(std::shared_ptr<GRVflickrGroup>)
