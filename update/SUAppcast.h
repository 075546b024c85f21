#pragma once
// The update feed: an RSS document whose "/rss/channel/item" elements each
// describe a release. It is fetched over https (loopback excepted, for tests
// and the demo) into memory, at most 4 MiB, off the main thread, and read
// without any document type definition: a feed that declares one is refused.
// Its items reach the delegate newest first, undated ones last in feed order.
#include "update/SUAppcastItem.h"
#include "update/SUErrors.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

namespace platform {
class WorkerGroup;
}

namespace update {

class SUAppcast;

class SUAppcastDelegate {
public:
    virtual ~SUAppcastDelegate() = default;
    virtual void appcastDidFinishLoading(SUAppcast *appcast) = 0;
    virtual void appcastFailedToLoad(SUAppcast *appcast, const SUError &error) = 0;
};

class SUAppcast : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 30000;
    static constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;
    // Slower than this over the window, the feed is given up.
    static constexpr long kMinBytesPerSecond = 256;
    static constexpr long kRateWindowSeconds = 30;

    SUAppcast();
    ~SUAppcast() override; // a fetch under way is cancelled and its answer dropped

    void setUserAgentString(const QString &agent) { m_userAgent = agent; }
    void setDelegate(SUAppcastDelegate *delegate) { m_delegate = delegate; }
    void setRateWindowSeconds(long seconds) { m_rateWindow = seconds; }
    // Tests: the rate window of every feed made from now on (0 restores it).
    static void setDefaultRateWindowForTesting(long seconds);
    // Starts the fetch; the delegate hears the outcome on the main thread.
    void fetchAppcastFromURL(const QUrl &url);
    const QList<SUAppcastItem> &items() const { return m_items; }

    // The items of a feed document, newest first; none with `error` set
    // (code SUAppcastParseError) when it is no readable feed.
    static QList<SUAppcastItem> parse(const QByteArray &document, SUError *error);
    // The dictionaries of the items of a feed, before items are built.
    static std::optional<QList<QVariantMap>> itemDictionaries(const QByteArray &document);

private:
    void finished(const QList<SUAppcastItem> &items, const SUError &error);

    QString m_userAgent;
    SUAppcastDelegate *m_delegate = nullptr;
    long m_rateWindow = kRateWindowSeconds;
    QList<SUAppcastItem> m_items;
    std::unique_ptr<platform::WorkerGroup> m_workers;
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0');
};

// A feed's "pubDate" (RFC 822/2822 and common variants); invalid when unreadable.
QDateTime parseFeedDate(const QString &text);

// A dictionary as text, for the log.
QString describeDictionary(const QVariant &value);

} // namespace update
