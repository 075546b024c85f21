#include "client/IconFetcher.h"

#include "client/GRVImageCacheCleaner.h"
#include "client/ImageAdditions.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>
#include <chrono>
#include <optional>
#include <thread>

namespace {
constexpr double kCornerRadius = 5.0;
// A buddy icon is a few kilobytes (48 by 48 pixels); a cached one larger
// than this is no icon.
constexpr qint64 kMaxIconFileBytes = 1024 * 1024;
constexpr int kIconTimeoutMs = 60000;
} // namespace

IconFetcher &IconFetcher::shared()
{
    // Never destroyed: the application stops it when it quits, while the main
    // loop can still run what the fetches hand to it.
    static IconFetcher *fetcher = new IconFetcher;
    return *fetcher;
}

IconFetcher::IconFetcher(int maxRunning)
    : m_maxRunning(maxRunning > 0 ? maxRunning : 1)
    , m_workers(std::make_unique<platform::WorkerGroup>())
{
}

IconFetcher::~IconFetcher()
{
    stop();
}

bool IconFetcher::enqueue(const std::weak_ptr<const void> &record, Task task)
{
    if (record.expired() || !task)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped || m_busy.count(record))
            return false;
        m_busy.insert(record);
        m_queue.push_back({record, std::move(task)});
    }
    return startWorker();
}

bool IconFetcher::startWorker()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_held || m_stopped || m_queue.empty() || m_running >= m_maxRunning)
            return true;
        ++m_running;
    }
    if (m_workers->start([this] { runQueue(); }))
        return true;
    // Stopping, or no thread could be made: another running worker takes
    // the queue on; without one, what is queued is dropped.
    std::lock_guard lock(m_mutex);
    if (--m_running == 0) {
        m_queue.clear();
        m_busy.clear();
        return false;
    }
    return true;
}

void IconFetcher::holdBack()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void IconFetcher::letGo()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_held)
            return;
        m_held = false;
    }
    for (int i = 0; i < m_maxRunning; ++i)
        if (!startWorker())
            return;
}

// One worker: takes fetches from the queue until it is empty.
void IconFetcher::runQueue()
{
    const platform::CancelFlag cancel = m_workers->cancelFlag();
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty() || m_stopped || m_held) {
                --m_running;
                return;
            }
            entry = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (auto alive = entry.record.lock()) {
            entry.task(cancel.get());
            entry.task = nullptr; // drops the task's hold on the record before the record's
        }
        std::lock_guard lock(m_mutex);
        m_busy.erase(entry.record);
    }
}

void IconFetcher::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_queue.clear();
        m_busy.clear();
    }
    m_workers->cancel();
    m_workers->waitIdle(-1);
}

bool IconFetcher::waitIdle(int timeoutMs)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0)
            left = int(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count()));
        if (!m_workers->waitIdle(left))
            return false;
        {
            // A worker may be about to start for a fetch just queued.
            std::lock_guard lock(m_mutex);
            if (m_running == 0 && m_queue.empty())
                return true;
        }
        if (timeoutMs >= 0 && clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace {
// Icons are small pictures (a buddy icon is 48 by 48, a few kilobytes); a
// reply past this is refused without being kept.
constexpr qint64 kMaxIconBytes = 1024 * 1024;
} // namespace

std::optional<QByteArray> IconFetcher::download(const QString &url, const std::atomic<bool> *cancel)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        platform::log(QStringLiteral("icon address refused: %1").arg(cachedFileForLog(address.path())));
        return std::nullopt;
    }
    platform::net::HttpRequest request;
    request.url = url;
    request.timeoutMs = kIconTimeoutMs;
    request.maxBodyBytes = kMaxIconBytes;
    request.setHeader("Cache-Control", "no-cache");
    request.setHeader("Pragma", "no-cache");
    const platform::net::HttpResponse response = platform::net::send(request, cancel);
    if (!response.ok()) {
        if (response.error != platform::net::HttpResponse::Error::Cancelled)
            platform::log(QStringLiteral("icon download failed: %1: %2")
                              .arg(cachedFileForLog(address.path()), response.errorText));
        return std::nullopt;
    }
    if (response.status < 200 || response.status > 299 || response.body.isEmpty()) {
        platform::log(QStringLiteral("icon download failed: %1: status %2")
                          .arg(cachedFileForLog(address.path()))
                          .arg(response.status));
        return std::nullopt;
    }
    return response.body;
}

namespace icons {

bool isSafeFileComponent(const QString &part)
{
    return !part.isEmpty() && !part.contains(QLatin1Char('/')) && !part.contains(QStringLiteral(".."))
        && !part.contains(QChar(0));
}

QString cacheFilePath(const QString &fileName)
{
    return platform::folders::pictureCache() + QLatin1Char('/') + fileName;
}

QImage loadCached(const QString &path)
{
    // Opened without waiting, and read only as a regular file of an icon's
    // size: anything else under its name is no icon.
    platform::files::Refusal refusal = platform::files::Refusal::None;
    const std::optional<QByteArray> bytes = platform::files::readRegularFile(path, kMaxIconFileBytes, &refusal);
    if (refusal == platform::files::Refusal::Missing)
        return {};
    QImage picture;
    if (!bytes || !picture.loadFromData(*bytes))
        picture = QImage();
    if (picture.isNull())
        platform::log(QStringLiteral("cached icon is not a picture: %1").arg(cachedFileForLog(path)));
    return picture;
}

QImage rounded(const QImage &picture)
{
    // A frame without outline (negative width) and without veil: the picture
    // itself, cut to the rounded rectangle.
    return imageWithRoundedCornersOfColor(picture, QColor(Qt::transparent), kCornerRadius, -1.0);
}

namespace {
// The rounded picture written over the file, read back; null when it cannot be
// written.
QImage writeRounded(const QImage &picture, const QString &path)
{
    // The application makes the picture cache at start; a fetch never does.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        platform::log(QStringLiteral("cannot write icon %1: no folder %2").arg(cachedFileForLog(path), folder));
        return {};
    }
    const QByteArray png = PNGRepresentation(rounded(picture));
    QString error;
    if (png.isEmpty() || !platform::files::writeAtomically(path, png, platform::files::kPrivateFileMode, &error)) {
        platform::log(QStringLiteral("cannot write icon %1: %2")
                          .arg(cachedFileForLog(path), error.replace(path, cachedFileForLog(path))));
        return {};
    }
    return QImage(path);
}
} // namespace

StoreOutcome storeRounded(const QByteArray &data, const QString &path, QImage *picture)
{
    *picture = QImage();
    QImage downloaded;
    if (!downloaded.loadFromData(data) || downloaded.width() <= 0 || downloaded.height() <= 0) {
        platform::log(QStringLiteral("downloaded icon is not a picture: %1").arg(cachedFileForLog(path)));
        return StoreOutcome::NotAPicture;
    }
    *picture = writeRounded(downloaded, path);
    return picture->isNull() ? StoreOutcome::WriteFailed : StoreOutcome::Stored;
}

std::optional<QImage> fetchRounded(const QString &url, const QString &path, const std::atomic<bool> *cancel)
{
    const std::optional<QByteArray> data = IconFetcher::download(url, cancel);
    if (!data)
        return std::nullopt;
    QImage icon;
    if (storeRounded(*data, path, &icon) == StoreOutcome::WriteFailed)
        return std::nullopt;
    return icon;
}

QImage reroundCached(const QString &path)
{
    const QImage picture = loadCached(path);
    if (picture.isNull())
        return {};
    const QImage stored = writeRounded(picture, path);
    return stored.isNull() ? rounded(picture) : stored;
}

namespace {
// A head and shoulders in grey, centred at x within a square of side `side`.
void drawPerson(QPainter &painter, double x, double side, double scale, const QColor &color)
{
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    const double head = side * 0.26 * scale;
    painter.drawEllipse(QRectF(x - head / 2, side * 0.52 - side * 0.30 * scale, head, head));
    const double body = side * 0.52 * scale;
    painter.drawEllipse(QRectF(x - body / 2, side * 0.56, body, body * 0.9));
}

QImage placeholderBase(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xdd, 0xdd, 0xdd));
    painter.drawRoundedRect(QRectF(0, 0, side, side), kCornerRadius, kCornerRadius);
    return image;
}

QImage drawnBuddyIconPlaceholder()
{
    constexpr int side = 48;
    QImage image = placeholderBase(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(0, 0, side, side));
    drawPerson(painter, side / 2.0, side, 1.0, QColor(0x99, 0x99, 0x99));
    return image;
}

QImage drawnGroupIconPlaceholder()
{
    constexpr int side = 48;
    QImage image = placeholderBase(side);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawPerson(painter, side * 0.34, side, 0.8, QColor(0xb0, 0xb0, 0xb0));
    drawPerson(painter, side * 0.62, side, 0.9, QColor(0x90, 0x90, 0x90));
    return image;
}
} // namespace

// Drawn once, on first use; every record holds a shared copy of the same data.
QImage buddyIconPlaceholder()
{
    static const QImage placeholder = drawnBuddyIconPlaceholder();
    return placeholder;
}

QImage groupIconPlaceholder()
{
    static const QImage placeholder = drawnGroupIconPlaceholder();
    return placeholder;
}

} // namespace icons
