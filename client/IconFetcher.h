#pragma once
// Fetching the small pictures of the service records (buddy icons, set and
// gallery thumbnails, group icons) into the picture cache.
//
// One fetcher serves the whole process. It runs at most a few fetches at once
// on workers of its own and queues the rest; each record has at most one fetch
// queued or running. A queued fetch whose record is gone by the time its turn
// comes is skipped. stop() (or destruction) drops what is queued, cancels the
// downloads that run and waits for them; the application calls it when it
// quits. Use it from the main thread only for stop() and waitIdle().
#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace platform {
class WorkerGroup;
}

class IconFetcher {
public:
    static constexpr int kDefaultMaxRunning = 4;

    // A fetch: runs on a worker; `cancel` turns true when the fetcher stops.
    using Task = std::function<void(const std::atomic<bool> *cancel)>;

    // The process-wide fetcher (made on first use, never destroyed).
    static IconFetcher &shared();

    explicit IconFetcher(int maxRunning = kDefaultMaxRunning);
    ~IconFetcher(); // stop()
    IconFetcher(const IconFetcher &) = delete;
    IconFetcher &operator=(const IconFetcher &) = delete;

    // Queues a fetch on behalf of a record. False, and nothing is queued, when
    // the record already has one queued or running, when it is gone, or when
    // the fetcher has stopped.
    bool enqueue(const std::weak_ptr<const void> &record, Task task);

    // Holds the queue back: what is queued waits, no fetch starts, until
    // letGo() (those already running end as they would). The program's start holds
    // it while it reads and shows the account's lists: their records, by the
    // thousand, each queue a picture as they are made, and fetching them then
    // would take the processors and the heap from the start that shows their
    // rows. Calling either again does nothing.
    void holdBack();
    // Starts what was queued while held, a few at a time as ever.
    void letGo();

    // Drops queued fetches, cancels running downloads and waits for them; no
    // fetch is accepted afterwards.
    void stop();
    // Waits until nothing is queued or running; -1 waits without limit (a
    // queue held back is not idle until it is let go). On the main thread the
    // calls that fetches hand to it keep running meanwhile.
    bool waitIdle(int timeoutMs = -1);

    int maxRunning() const { return m_maxRunning; }

    // A picture's bytes: a GET that ignores cached copies, with a 60-second
    // time-out. Null for a failure, a status other than 2xx or an empty body.
    static std::optional<QByteArray> download(const QString &url, const std::atomic<bool> *cancel);

private:
    struct Entry {
        std::weak_ptr<const void> record;
        Task task;
    };
    void runQueue();
    // Starts a worker for the queue when it is not held and fewer than the
    // bound run; false when none could be started and what was queued was
    // dropped. Called with m_mutex unlocked.
    bool startWorker();

    const int m_maxRunning;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_queue;
    std::set<std::weak_ptr<const void>, std::owner_less<>> m_busy; // queued or running
    int m_running = 0;
    bool m_stopped = false;
    bool m_held = false;
    std::unique_ptr<platform::WorkerGroup> m_workers;
};

// The icon files of the picture cache. Every file holds PNG data of the
// rounded picture, whatever its name's extension says.
namespace icons {

// True when `part` may go into a file name: not empty, no "/", no "..", no
// NUL character.
bool isSafeFileComponent(const QString &part);

// The path of a file in the picture cache.
QString cacheFilePath(const QString &fileName);

// The picture of a cache file, or a null image when the file is missing or is
// not a picture.
QImage loadCached(const QString &path);

// The picture clipped to a rounded rectangle of radius 5 over its whole area.
QImage rounded(const QImage &picture);

// Stores a downloaded picture: rounds it, writes the PNG data over the cache
// file (atomically) and gives the picture read back from the file. Data that
// is not a picture of positive size writes nothing and gives a null picture.
// A failure to write is logged.
enum class StoreOutcome { Stored, NotAPicture, WriteFailed };
StoreOutcome storeRounded(const QByteArray &data, const QString &path, QImage *picture);

// Downloads a record's picture and stores it rounded (as storeRounded): the
// picture, null for data that is not a picture; nothing when the download or
// the write failed.
std::optional<QImage> fetchRounded(const QString &url, const QString &path, const std::atomic<bool> *cancel);

// Rounds the picture of a cache file again and rewrites the file (a failed
// rewrite is logged); a null image when the file is missing or not a picture.
QImage reroundCached(const QString &path);

// Placeholders shown until a record's picture is loaded: a person (48 by 48)
// and a group of people. Each is drawn once, when first asked for; the images
// returned share that one copy's data.
QImage buddyIconPlaceholder();
QImage groupIconPlaceholder();

} // namespace icons
