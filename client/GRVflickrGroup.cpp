#include "client/GRVflickrGroup.h"

#include "client/IconFetcher.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

namespace {
// Whether a group's icon details name a picture. The service gives a group
// without an icon server and farm "0", and there is no picture host for farm
// 0: such a group keeps the default icon, as a person without one does.
bool namesAnIcon(const QString &iconserver, const QString &iconfarm)
{
    return !iconserver.isEmpty() && !iconfarm.isEmpty() && iconserver != QLatin1String("0")
        && iconfarm != QLatin1String("0");
}
} // namespace

std::shared_ptr<GRVflickrGroup> GRVflickrGroup::groupWithID(const QString &groupID, const QString &groupName,
                                                            const QString &iconserver, const QString &iconfarm)
{
    auto group = std::make_shared<GRVflickrGroup>(Made(), groupID, groupName, iconserver, iconfarm);
    const QString path = group->cachePath();
    if (path.isEmpty()) {
        platform::log(QStringLiteral("group icon refused for group \"%1\"").arg(groupID));
        return group;
    }
    // The cached file is looked for by the fetch, on a worker, not on the
    // thread that makes the records.
    const std::weak_ptr<GRVflickrGroup> weak = group;
    IconFetcher::shared().enqueue(weak, [weak](const std::atomic<bool> *cancel) {
        if (auto self = weak.lock())
            self->loadGroupImage(cancel);
    });
    return group;
}

GRVflickrGroup::GRVflickrGroup(Made, const QString &groupID, const QString &groupName, const QString &iconserver,
                               const QString &iconfarm)
    : m_groupID(groupID)
    , m_groupName(grvDecodedTwice(groupName))
    , m_iconserver(iconserver)
    , m_iconfarm(iconfarm)
    , m_groupImage(icons::groupIconPlaceholder())
{
}

QString GRVflickrGroup::groupImageFileName(const QString &groupID)
{
    if (!icons::isSafeFileComponent(groupID))
        return {};
    return QStringLiteral("%1_groupphoto.jpg").arg(groupID);
}

QString GRVflickrGroup::cachePath() const
{
    const QString name = groupImageFileName(m_groupID);
    return name.isEmpty() ? QString() : icons::cacheFilePath(name);
}

QString GRVflickrGroup::iconURL() const
{
    if (!namesAnIcon(m_iconserver, m_iconfarm) || !icons::isSafeFileComponent(m_iconserver))
        return {};
    return grvFarmPictureURL(m_iconfarm, QStringLiteral("%1/buddyicons/%2.jpg").arg(m_iconserver, m_groupID));
}

QImage GRVflickrGroup::groupImage() const
{
    std::lock_guard lock(m_lock);
    return m_groupImage;
}

void GRVflickrGroup::setGroupImage(const QImage &image)
{
    {
        std::lock_guard lock(m_lock);
        m_groupImage = image;
    }
    const std::weak_ptr<GRVflickrGroup> weak = weak_from_this();
    auto announce = [weak] {
        if (auto self = weak.lock())
            self->m_observers.notify(self, QStringLiteral("groupImage"));
    };
    if (platform::isMainThread())
        announce();
    else
        platform::runOnMain(weak, announce);
}

void GRVflickrGroup::loadGroupImage(const std::atomic<bool> *cancel)
{
    const QString path = cachePath();
    if (path.isEmpty())
        return;
    const QImage cached = icons::loadCached(path);
    if (!cached.isNull()) {
        setGroupImage(cached);
        return;
    }
    if (!namesAnIcon(m_iconserver, m_iconfarm))
        return; // no icon: the placeholder stays
    const QString url = iconURL();
    if (url.isEmpty()) {
        platform::log(QStringLiteral("group icon address refused for group \"%1\"").arg(m_groupID));
        return;
    }
    const std::optional<QImage> fetched = icons::fetchRounded(url, path, cancel);
    if (!fetched)
        return;
    const QImage &icon = *fetched;
    setGroupImage(icon); // null for data that is not a picture
}
