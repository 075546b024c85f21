// Picture loading and the disk cache of GRVflickrPhoto: the cache paths, the
// first look for files stored earlier, the loads, the downloads and what is
// done with a finished or failed one.
//
// Threads. Loads run on the main thread. A download runs on a worker of its
// own: it streams the picture into a file of the private download folder,
// prepares it there (decoding, play badge, fitting, encoding) into the file
// to be stored, and hands its events to the main thread in order: begin,
// response, data, then finish or failure. The main thread stores the file
// with a rename into the cache, writes the companion and tells the delegate,
// so a cache file is always whole. A square, thumbnail or small picture comes
// into memory and is stored by its worker, made whole before it takes its
// name in the cache. Each download remembers which size it is
// for. Its events hold the record, so a record stays alive while one of its
// downloads runs.
#include "client/GRVflickrPhoto.h"

#include "client/GRVImageCacheCleaner.h"
#include "client/GRVPicturePreparation.h"
#include "client/GenerallyAccessible.h"
#include "client/ImageAdditions.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

using Size = GRVflickrPhoto::Size;
constexpr int kTimeoutMs = 60000;

// The extension the original file of a picture at `url` keeps: the suffix of
// the file name that ends the address's path (as
// QFileInfo(QUrl(url).path()).suffix() gives it) when it is "png", "jpg",
// "jpeg" or "gif", else "tiff"; each one text that every record shares. A
// plain http(s) address (no escapes, no characters a parser would mend) is
// read from the text; any other goes through QUrl. `Text` is QStringView or
// QLatin1String.
template <class Text>
const QString &originalExtensionOf(Text all)
{
    static const QString kKnown[] = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("gif")};
    static const QString kOther = QStringLiteral("tiff");
    static const std::array<bool, 128> kPlain = [] {
        std::array<bool, 128> out{};
        for (const char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                             "-._~/:@!$&'()*+,;=?#"))
            out[size_t(c)] = true;
        return out;
    }();
    const auto known = [&](auto suffix) -> const QString & {
        for (const QString &k : kKnown)
            if (suffix == k)
                return k;
        return kOther;
    };
    const auto at = [&](qsizetype i) { return QChar(all[i]).unicode(); };
    const auto startsWith = [&](std::string_view prefix) {
        if (all.size() < qsizetype(prefix.size()))
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (at(qsizetype(i)) != char16_t(prefix[i]))
                return false;
        return true;
    };
    const qsizetype scheme = startsWith("http://") ? 7 : startsWith("https://") ? 8 : -1;
    if (scheme >= 0) {
        // One pass: the path starts at the first '/' after the authority (a
        // query or fragment first leaves the path empty, which the slow road
        // decides) and ends at the first '?' or '#' after it; the file name
        // follows its last '/', the suffix its last '.'.
        qsizetype path = -1, end = -1, name = -1, dot = -1;
        bool plain = true;
        for (qsizetype i = 0; i < all.size(); ++i) {
            const char16_t c = at(i);
            plain = plain && c < 128 && kPlain[c];
            if (i < scheme || end >= 0)
                continue;
            if (c == u'?' || c == u'#') {
                end = i;
            } else if (c == u'/') {
                if (path < 0)
                    path = i;
                name = i + 1;
                dot = -1;
            } else if (c == u'.' && path >= 0) {
                dot = i;
            }
        }
        if (end < 0)
            end = all.size();
        if (plain && path >= 0) {
            if (dot < 0)
                return kOther; // no suffix
            if (dot > name && at(name) != u'.')
                return known(all.sliced(dot + 1, end - dot - 1));
        }
    }
    return known(QFileInfo(QUrl(all.toString()).path()).suffix());
}

// Whether the text may stand in a file name: not empty, with no '/', no NUL
// and no "..". One pass: every picture path asks it twice.
template <class Text>
bool isSafeComponent(const Text &part)
{
    if (part.isEmpty())
        return false;
    char16_t previous = 0;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t u = QChar(part.at(i)).unicode();
        if (u == u'/' || u == 0 || (u == u'.' && previous == u'.'))
            return false;
        previous = u;
    }
    return true;
}

const char *const kCacheSuffix[GRVflickrPhoto::kSizeCount] = {"_square.jpg", "_thumb.jpg", "_small.jpg",
                                                               "_medium.jpg", "_large.jpg", "_orig."};
const char *const kCompanionSuffix[GRVflickrPhoto::kSizeCount] = {nullptr, nullptr, nullptr,
                                                                   "_medium.plist", "_large.plist", "_orig.plist"};

// Writes a companion holding the time now as the file's last use.
void renewCompanion(const QString &path)
{
    if (path.isEmpty())
        return;
    // Not waited onto the disk: the cache cleaner takes the file's own date
    // when a crash left the companion empty.
    QString error;
    if (!platform::plist::writeFile(path, QVariantMap{{QStringLiteral("creationDate"), platform::clock::now()}},
                                    platform::files::kPrivateFileMode,
                                    &error, platform::files::Durability::Cache))
        platform::log(QStringLiteral("cannot write %1: %2")
                          .arg(cachedFileForLog(path), error.replace(QDir::cleanPath(path), cachedFileForLog(path))));
}

// A use of a cached file: true when it is there, its companion renewed, in
// one step that the cache cleaner cannot come between.
bool useCachedFile(const QString &path, const QString &companion)
{
    if (path.isEmpty())
        return false;
    const auto hold = holdPictureCache();
    if (!QFileInfo::exists(path))
        return false;
    renewCompanion(companion);
    return true;
}

bool isLargeSize(Size size)
{
    return size == Size::Medium || size == Size::Large || size == Size::Original;
}

// The most a download of a size may bring: well above the largest file the
// service serves for it, so a host that sends without end (or a length past
// it) is cut off before it fills the disk. Pictures up to "_b" are 1024
// pixels at the most; an original is the uploaded file (photos up to 200 MB,
// a video's up to 1 GB), and the site's movie is made from it.
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kMaxBytes[GRVflickrPhoto::kSizeCount] = {4 * kMiB,  4 * kMiB,  8 * kMiB,
                                                          16 * kMiB, 64 * kMiB, 2048 * kMiB};
constexpr qint64 kMaxMovieBytes = 2048 * kMiB;

// ---- the process's picture downloads

// The workers of the running downloads. A stop cancels them and holds every
// later download back (it fails at once as cancelled) until downloads are
// allowed again: a load handed to the main thread before the stop and run while
// the stop waits starts nothing that would outlive it.
struct DownloadWorkers {
    std::mutex mutex;
    std::shared_ptr<platform::WorkerGroup> group;
    bool stopped = false;
};

DownloadWorkers &downloadWorkers()
{
    static DownloadWorkers workers;
    return workers;
}

// The group new downloads start in; null while downloads are stopped.
std::shared_ptr<platform::WorkerGroup> currentDownloadWorkers()
{
    DownloadWorkers &workers = downloadWorkers();
    std::lock_guard lock(workers.mutex);
    if (workers.stopped)
        return nullptr;
    if (!workers.group)
        workers.group = std::make_shared<platform::WorkerGroup>();
    return workers.group;
}

// Renames a file over another one; false (and logged) on failure.
bool moveFile(const QString &from, const QString &to)
{
    if (to.isEmpty() || std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        platform::log(QStringLiteral("cannot store %1 as %2").arg(QFileInfo(from).fileName(), cachedFileForLog(to)));
        return false;
    }
    platform::folders::letGoOfPrivateFile(from);
    return true;
}

// Stores a prepared file in the cache with its companion, in one step that
// the cache cleaner cannot come between.
void storeFile(const QString &from, const QString &path, const QString &companion)
{
    const auto hold = holdPictureCache();
    moveFile(from, path); // logged when it fails; the companion is renewed as before
    renewCompanion(companion);
}

void removeFile(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile::remove(path);
    platform::folders::letGoOfPrivateFile(path);
}

// Fills a new, empty file (made by newDownloadFile) through `fill`; false,
// with the file removed, when it cannot. The file is opened as it is, not
// truncated: ext4 takes a truncation to nothing for a file about to be
// replaced and starts writing its data out as soon as it is closed, which
// would put every picture on the disk from the download's thread.
bool fillNewFile(const QString &path, const std::function<bool(int fd)> &fill)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool ok = fill(fd);
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        removeFile(path);
    return ok;
}

// Makes a new file at `path`, filled through `fill`, that shows under its
// name only once whole: it is made without a name in the path's folder
// (O_TMPFILE) and linked to the name when filled. Against a named file made
// in the download folder, opened again and renamed across folders, this is
// one file made and one entry added, and the making waits for no folder's
// lock: that lock, held while the file system looks for a free inode, was
// what ten downloads at a time queued on. Unnamed: nothing was made under the
// name (the name is taken, or the folder or the system makes no unnamed
// file), and the caller stores the file as before; Failed: `fill` failed.
enum class Publish { Done, Unnamed, Failed };
Publish publishNewFile(const QString &path, const std::function<bool(int fd)> &fill)
{
    const QByteArray name = QFile::encodeName(path);
    const qsizetype slash = name.lastIndexOf('/');
    if (slash <= 0)
        return Publish::Unnamed;
    const int fd = ::open(name.left(slash).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return Publish::Unnamed;
    if (!fill(fd)) {
        ::close(fd);
        return Publish::Failed;
    }
    // Linked by its name under /proc: linking the descriptor itself
    // (AT_EMPTY_PATH) is for privileged processes only.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const bool linked = ::linkat(AT_FDCWD, self, AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
    if (::close(fd) != 0 && linked) {
        ::unlink(name.constData());
        return Publish::Failed;
    }
    return linked ? Publish::Done : Publish::Unnamed;
}

QByteArray jpegData(const QImage &picture)
{
    return JPEGRepresentationWithCompression(picture.convertToFormat(QImage::Format_RGB32), 100.0);
}

} // namespace

// One download and what it is for. Made on the main thread; the worker fills
// in the prepared file before it hands the finish to the main thread.
struct GRVflickrPhoto::PictureDownload {
    bool movie = false;
    Size size = Size::Thumbnail; // the picture size, unless it is the movie
    QString url;
    bool video = false;   // the photo is a video: its pictures get the badge
    QSizeF declared;      // the size's declared pixel size
    QSizeF screen;        // the main screen when the load started
    QString extension;    // the original's extension
    QString destination;  // a square, thumbnail or small picture's place in the cache
    std::atomic<bool> cancelled{false};

    // Set by the worker.
    QString file;           // the prepared file, in the download folder
    QString fileExtension;  // the original's extension after re-encoding
    bool notPlayable = false;
    bool writeFailed = false; // the prepared picture could not be written

    // Called on the worker: prepares the downloaded file of a medium, large
    // or original picture or a movie for the cache. Returns false with a
    // reason when it cannot be stored.
    bool prepare(const QString &downloaded, QString *error);
    // The same for a square, thumbnail or small picture, downloaded into
    // memory: its TIFF data goes straight into a file, which is then stored
    // at `destination`.
    bool prepareSmall(const QByteArray &downloaded, QString *error);

private:
    // Makes the file to be stored, with the suffix, and fills it; false with
    // a reason (writeFailed set) when it cannot.
    bool storePrepared(const QString &suffix, const std::function<bool(int fd)> &fill, QString *error);
};

struct GRVflickrPhoto::PictureLoading {
    std::shared_ptr<PictureDownload> down; // the running medium, large, original or movie download
    bool isLoadingVideo = false;
    qint64 originalLength = 1;
    qint64 progressValue = 0;
};

void GRVflickrPhoto::PictureLoadingDeleter::operator()(PictureLoading *loading) const
{
    delete loading;
}

GRVflickrPhoto::~GRVflickrPhoto()
{
    // A download's events hold the record, so this runs only once a download
    // can no longer report; a download still in `down` is stopped. The last
    // holder may be the thread that lets go of the events once they have run
    // on the main thread (platform::ReleaseElsewhere).
    if (m_loading && m_loading->down)
        m_loading->down->cancelled = true;
}

// ---- paths

QString GRVflickrPhoto::cachePath(Size size) const
{
    // The identifier is read straight from the element's bytes where it
    // stands there (the grid asks for paths of every record it shows).
    QString heldID;
    QLatin1String sourceID;
    {
        std::lock_guard lock(m_lock);
        if (m_photoIDInSource.kind == SourceValue::InSource && m_sourceIsAscii && m_photoIDInSource.size > 0)
            sourceID = QLatin1String(m_source.constData() + m_photoIDInSource.at, qsizetype(m_photoIDInSource.size));
        else
            heldID = m_photoIDInSource.kind == SourceValue::InSource ? sourceText(m_photoIDInSource) : m_photoID;
    }
    const bool fromSource = sourceID.size() > 0;
    if (!(fromSource ? isSafeComponent(sourceID) : isSafeComponent(heldID)) || !isSafeComponent(m_secret))
        return {};
    const QString folder = platform::folders::pictureCache();
    const QLatin1String suffix(kCacheSuffix[index(size)]);
    const QString extension = size == Size::Original ? originalPathExtension() : QString();
    // Made at its size and filled in place: the grid asks for the paths of
    // every record it shows, and five appends cost more than the copies.
    const QStringView id = fromSource ? QStringView() : QStringView(heldID);
    QString path(folder.size() + 1 + sourceID.size() + id.size() + 1 + m_secret.size() + suffix.size()
                     + extension.size(),
                 Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(path.data());
    const auto put = [&out](QStringView text) {
        std::copy(text.utf16(), text.utf16() + text.size(), out);
        out += text.size();
    };
    const auto putLatin1 = [&out](QLatin1String text) {
        for (const char c : text)
            *out++ = char16_t(uchar(c));
    };
    put(folder);
    *out++ = u'/';
    if (fromSource)
        putLatin1(sourceID);
    else
        put(id);
    *out++ = u'_';
    put(m_secret);
    putLatin1(suffix);
    put(extension);
    return path;
}

QString GRVflickrPhoto::moviePath() const
{
    const QString id = photoID();
    if (!isSafeComponent(id) || !isSafeComponent(m_secret))
        return {};
    return platform::folders::pictureCache() + QLatin1Char('/') + id + QLatin1Char('_') + m_secret
           + QStringLiteral(".mp4");
}

QString GRVflickrPhoto::companionPath(Size size) const
{
    const QString id = photoID();
    if (!kCompanionSuffix[index(size)] || !isSafeComponent(id) || !isSafeComponent(m_secret))
        return {};
    return platform::folders::pictureCache() + QLatin1Char('/') + id + QLatin1Char('_') + m_secret
           + QLatin1String(kCompanionSuffix[index(size)]);
}

QString GRVflickrPhoto::movieCompanionPath() const
{
    const QString id = photoID();
    if (!isSafeComponent(id) || !isSafeComponent(m_secret))
        return {};
    return platform::folders::pictureCache() + QLatin1Char('/') + id + QLatin1Char('_') + m_secret
           + QStringLiteral(".plist");
}

QString GRVflickrPhoto::originalPathExtension() const
{
    std::optional<SizeTexts> held; // made in place: a copy of one costs more than the look-up
    quint32 sizesVersion = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_originalExtension.isNull())
            return m_originalExtension; // worked out once for the size list held
        sizesVersion = m_sizesVersion;
        held.emplace(sizeLocked(Size::Original));
    }
    const SizeTexts &original = *held;
    const QByteArrayView bytes = original.bytes[2];
    const QString &extension = !original.utf8 ? originalExtensionOf(QStringView(original.held.url))
                               : QtPrivate::isAscii(QLatin1String(bytes)) ? originalExtensionOf(QLatin1String(bytes))
                                                           : originalExtensionOf(QStringView(QString::fromUtf8(bytes)));
    std::lock_guard lock(m_lock);
    if (m_sizesVersion == sizesVersion)
        m_originalExtension = extension;
    return extension;
}

// ---- the first look

void GRVflickrPhoto::ensureProbed() const
{
    std::call_once(m_probed, [this] { const_cast<GRVflickrPhoto *>(this)->probePictureCache(); });
}

void GRVflickrPhoto::probePictureCache()
{
    for (Size size : {Size::Original, Size::Large, Size::Medium}) {
        const QString path = cachePath(size);
        if (!path.isEmpty() && QFileInfo::exists(path))
            m_tried[index(size)] = true;
    }
    const QString movie = moviePath();
    if (!movie.isEmpty() && QFileInfo::exists(movie)) {
        std::lock_guard lock(m_lock);
        if (m_media.isNull())
            m_media = QStringLiteral("video");
    }
}

// ---- loads

bool GRVflickrPhoto::isDownloadingLargeSize() const
{
    return m_loading && m_loading->down;
}

bool GRVflickrPhoto::isLoadingVideo() const
{
    return m_loading && m_loading->isLoadingVideo;
}

qint64 GRVflickrPhoto::progressValue() const
{
    return m_loading ? m_loading->progressValue : 0;
}

qint64 GRVflickrPhoto::originalLength() const
{
    return m_loading ? m_loading->originalLength : 1;
}

GRVflickrPhoto::LoadStart GRVflickrPhoto::load(Size size)
{
    if (!platform::isMainThread()) {
        platform::runOnMain([self = shared_from_this(), size] { self->load(size); });
        return LoadStart::Handed;
    }
    if (!m_loading)
        m_loading.reset(new PictureLoading);
    if (!isLargeSize(size))
        return loadSmallSize(size); // reads no flag the first look sets (media() looks itself)
    ensureProbed();
    return loadLargeSize(size);
}

bool GRVflickrPhoto::dropDamagedCachedPicture(Size size, bool *whole)
{
    if (whole)
        *whole = false;
    const QString path = cachePath(size);
    if (path.isEmpty())
        return false;
    QString aside;
    {
        const auto hold = holdPictureCache();
        platform::files::Refusal refusal = platform::files::Refusal::None;
        if (grvpictures::isWholePictureFile(path, &refusal)) {
            if (whole)
                *whole = true;
            return false;
        }
        if (refusal == platform::files::Refusal::Missing)
            return false;
        if (refusal == platform::files::Refusal::None || refusal == platform::files::Refusal::Unreadable) {
            QFile::remove(path);
        } else {
            // No picture file at all (a folder, a FIFO, a link, one larger
            // than any picture): set aside, never removed nor read.
            aside = platform::files::setAside(path);
            if (aside.isEmpty())
                aside = QStringLiteral("(rename failed)");
        }
        if (const QString companion = companionPath(size); !companion.isEmpty())
            QFile::remove(companion);
    }
    // Fetched again by the next load.
    m_tried[index(size)] = false;
    if (aside.isEmpty())
        platform::log(QStringLiteral("picture cache: %1 is no whole picture; removed to be fetched again")
                          .arg(cachedFileForLog(path)));
    else
        platform::log(QStringLiteral("picture cache: %1 is no picture file; set aside as %2, fetched again")
                          .arg(cachedFileForLog(path), cachedFileForLog(aside)));
    return true;
}

GRVflickrPhoto::LoadStart GRVflickrPhoto::loadSmallSize(Size size)
{
    const QList<GRVSizeEntry> sizes = imageURLs();
    if (!image(size).isNull() || sizes.isEmpty() || m_tried[index(size)])
        return LoadStart::Nothing;
    m_tried[index(size)] = true;

    const QString path = cachePath(size);
    bool cached = false; // a whole picture of the size is in the cache
    dropDamagedCachedPicture(size, &cached);
    m_tried[index(size)] = true;
    const auto entryOf = [&sizes](Size wanted) -> const GRVSizeEntry * {
        for (const GRVSizeEntry &entry : sizes)
            if (!entry.label.isNull() && entry.label == label(wanted))
                return &entry;
        return nullptr;
    };
    const GRVSizeEntry *entry = nullptr;
    if (size == Size::Small) {
        if (cached) {
            sendDidLoad(size);
            return LoadStart::Reported;
        }
        if (!(entry = entryOf(size)))
            return LoadStart::Nothing;
    } else {
        if (!(entry = entryOf(size)))
            return LoadStart::Nothing;
        if (cached) {
            sendDidLoad(size);
            return LoadStart::Reported;
        }
    }
    if (size == Size::Thumbnail) {
        if (!QUrl(entry->url, QUrl::StrictMode).isValid())
            return LoadStart::Nothing;
        if (photoID().isEmpty()) {
            setImage(size, grvpictures::namedImage(QStringLiteral("unavthumb")));
            return LoadStart::Nothing;
        }
    }
    if (path.isEmpty())
        return LoadStart::Nothing; // nowhere to store it

    auto download = std::make_shared<PictureDownload>();
    download->size = size;
    download->url = entry->url;
    download->video = media() == QLatin1String("video");
    download->destination = path;
    startDownload(download);
    return LoadStart::Downloading;
}

GRVflickrPhoto::LoadStart GRVflickrPhoto::loadLargeSize(Size size)
{
    const QList<GRVSizeEntry> sizes = imageURLs();
    const QString path = cachePath(size);
    dropDamagedCachedPicture(size);
    if (useCachedFile(path, companionPath(size))) {
        m_tried[index(size)] = true;
        sendDidLoad(size);
        return LoadStart::Reported;
    }
    if (!image(size).isNull()) {
        sendDidLoad(size);
        return LoadStart::Reported;
    }
    if (sizes.isEmpty() || m_tried[index(size)])
        return LoadStart::Nothing;
    m_tried[index(size)] = true;
    const GRVSizeEntry *entry = nullptr;
    for (const GRVSizeEntry &candidate : sizes) {
        if (!candidate.label.isNull() && candidate.label == label(size)) {
            entry = &candidate;
            break;
        }
    }
    // Another large download runs: this size is not downloaded by this record.
    if (!entry || m_loading->down || path.isEmpty())
        return LoadStart::Nothing;

    auto download = std::make_shared<PictureDownload>();
    download->size = size;
    download->url = entry->url;
    download->video = media() == QLatin1String("video");
    download->declared = pixelSize(size);
    download->screen = GenerallyAccessible::mainScreenSize();
    if (size == Size::Original)
        download->extension = originalPathExtension();
    m_loading->down = download;
    startDownload(download);
    return LoadStart::Downloading;
}

GRVflickrPhoto::LoadStart GRVflickrPhoto::loadMovie()
{
    if (!platform::isMainThread()) {
        platform::runOnMain([self = shared_from_this()] { self->loadMovie(); });
        return LoadStart::Handed;
    }
    if (media() != QLatin1String("video"))
        return LoadStart::Nothing;
    if (!m_loading)
        m_loading.reset(new PictureLoading);
    const QString path = moviePath();
    if (useCachedFile(path, movieCompanionPath())) {
        m_loading->isLoadingVideo = false;
        if (auto *receiver = delegate())
            receiver->photoDidLoadVideo(shared_from_this());
        return LoadStart::Reported;
    }
    // One large download at a time; the movie needs an owner to be addressed.
    const QString owner = ownerID();
    if (m_loading->isLoadingVideo || m_loading->down || path.isEmpty() || owner.isEmpty())
        return LoadStart::Nothing;
    m_loading->isLoadingVideo = true;
    // Always the site address: no system here chooses the HD one.
    const auto escaped = [](const QString &part) { return QString::fromLatin1(QUrl::toPercentEncoding(part)); };
    auto download = std::make_shared<PictureDownload>();
    download->movie = true;
    download->url = service::webURL(QStringLiteral("/photos/%1/%2/play/site/%3/")
                                        .arg(escaped(owner), escaped(photoID()), escaped(m_secret)));
    m_loading->down = download;
    startDownload(download);
    return LoadStart::Downloading;
}

// ---- downloads

namespace {

// A new file in the private download folder (mode 0600, an unpredictable
// name); empty when it cannot be made.
QString newDownloadFile(const QString &suffix)
{
    return platform::folders::createDownloadFile(suffix);
}

} // namespace

void GRVflickrPhoto::startDownload(const std::shared_ptr<PictureDownload> &download)
{
    const auto self = shared_from_this();
    const bool reportsProgress = download->movie || isLargeSize(download->size);
    const auto workers = currentDownloadWorkers();
    const platform::CancelFlag stopping = workers ? workers->cancelFlag() : nullptr;
    const bool started = workers && workers->start([self, download, reportsProgress, stopping] {
        if (reportsProgress)
            platform::runOnMain([self, download] { self->downloadDidBegin(download); }, platform::ReleaseElsewhere);

        // Square, thumbnail and small pictures (a few dozen kilobytes) come
        // into memory, where they are decoded; the others into a file.
        const bool inMemory = !download->movie && !isLargeSize(download->size);
        const QString file = inMemory ? QString()
                                      : newDownloadFile(download->movie ? QStringLiteral(".mp4") : QStringLiteral(".download"));
        if (!inMemory && file.isEmpty()) {
            platform::runOnMain([self, download] {
                self->downloadDidFail(download, platform::net::failureKind(platform::net::HttpResponse::Error::File),
                                      QStringLiteral("no download folder"));
            }, platform::ReleaseElsewhere);
            return;
        }
        platform::net::HttpRequest request;
        request.url = service::fetchablePictureURL(download->url);
        request.timeoutMs = kTimeoutMs;
        request.downloadTo = file;
        request.maxBodyBytes = download->movie ? kMaxMovieBytes : kMaxBytes[index(download->size)];
        // A picture's address holds its secret: never led off the scheme it
        // started with (from https to http above all).
        request.followRedirects = true;
        request.redirectSchemes = platform::net::HttpRequest::RedirectSchemes::SameAsRequest;
        if (!download->movie) {
            // Pictures ignore any cached copy on the way.
            request.setHeader("Cache-Control", "no-cache");
            request.setHeader("Pragma", "no-cache");
        }
        qint64 received = 0;
        bool responded = false;
        const platform::net::Progress progress = [&](qint64 done, qint64 total, qint64, qint64) {
            if (*stopping || download->cancelled)
                return false;
            if (!reportsProgress || done <= received)
                return true;
            if (!responded) {
                responded = true;
                const qint64 expected = total > 0 ? total : -1;
                platform::runOnMain([self, download, expected] { self->downloadDidReceiveResponse(download, expected); }, platform::ReleaseElsewhere);
            }
            const qint64 length = done - received;
            received = done;
            platform::runOnMain([self, download, length] { self->downloadDidReceiveDataOfLength(download, length); }, platform::ReleaseElsewhere);
            return true;
        };
        const platform::net::HttpResponse response = platform::net::send(request, &download->cancelled, progress);

        QString kind = platform::net::failureKind(response);
        QString error;
        if (!response.ok())
            error = response.errorText.isEmpty() ? QStringLiteral("download failed") : response.errorText;
        else if (!kind.isEmpty())
            error = QStringLiteral("HTTP status %1").arg(response.status);
        if (error.isEmpty() && !(inMemory ? download->prepareSmall(response.body, &error) : download->prepare(file, &error))) {
            kind = download->writeFailed ? platform::net::failureKind(platform::net::HttpResponse::Error::File)
                                         : pictureContentFailure();
            if (error.isEmpty())
                error = QStringLiteral("not a movie that can be played");
        }
        if (!error.isEmpty())
            removeFile(file); // nothing for a download into memory

        if (error.isEmpty())
            platform::runOnMain([self, download] { self->downloadDidFinish(download); }, platform::ReleaseElsewhere);
        else
            platform::runOnMain([self, download, kind, error] { self->downloadDidFail(download, kind, error); }, platform::ReleaseElsewhere);
    });
    if (!started) {
        // The downloads are stopping: the load fails at once.
        downloadDidFail(download, platform::net::failureKind(platform::net::HttpResponse::Error::Cancelled),
                        QStringLiteral("cancelled"));
    }
}

bool GRVflickrPhoto::PictureDownload::storePrepared(const QString &suffix, const std::function<bool(int fd)> &fill,
                                                    QString *error)
{
    const QString prepared = newDownloadFile(suffix);
    if (prepared.isEmpty() || !fillNewFile(prepared, fill)) {
        writeFailed = true;
        *error = QStringLiteral("cannot write the picture");
        return false;
    }
    file = prepared;
    return true;
}

bool GRVflickrPhoto::PictureDownload::prepareSmall(const QByteArray &downloaded, QString *error)
{
    using namespace grvpictures;
    bool stored = false;
    bool published = false;
    const auto store = [this, error, &stored, &published](QImage &picture) {
        if (video)
            drawPlayBadge(picture, namedImage(badgeName(size == Size::Small ? BadgeFor::Small
                                                                            : BadgeFor::SquareOrThumbnail,
                                                        picture.size())));
        const auto fill = [&picture](int fd) {
            return encodeTiff(picture, [fd](const char *data, qint64 length) {
                return platform::files::writeAll(fd, data, length);
            });
        };
        // Made in the cache at once when its name is free, as it nearly
        // always is; otherwise prepared in the download folder and renamed
        // over the file there.
        switch (publishNewFile(destination, fill)) {
        case Publish::Done:
            stored = published = true;
            return;
        case Publish::Failed:
            writeFailed = true;
            *error = QStringLiteral("cannot write the picture");
            return;
        case Publish::Unnamed:
            break;
        }
        stored = storePrepared(QStringLiteral(".tiff"), fill, error);
    };
    // A video's badge is drawn into a 32-bit picture, which Qt's reader makes.
    const bool decoded = (!video && withDecodedColourJpeg(downloaded, store)) || withDecodedPicture(downloaded, store);
    if (!decoded)
        *error = QStringLiteral("not a picture");
    if (!stored)
        return false;
    if (published)
        return true;
    // Stored here rather than on the main thread, where each rename would
    // wait for the download folder that every running download adds to.
    if (!moveFile(file, destination)) {
        removeFile(file);
        writeFailed = true;
        *error = QStringLiteral("cannot store the picture");
        return false;
    }
    return true;
}

bool GRVflickrPhoto::PictureDownload::prepare(const QString &downloaded, QString *error)
{
    using namespace grvpictures;
    if (movie) {
        notPlayable = !isPlayableMovie(downloaded);
        if (notPlayable)
            return false;
        file = downloaded;
        return true;
    }
    const auto decoded = [&downloaded, error]() {
        QImage picture(downloaded);
        if (picture.isNull())
            *error = QStringLiteral("not a picture");
        return picture;
    };
    // Writes the picture's data to a new file that replaces the downloaded one.
    const auto store = [this, &downloaded, error](const QByteArray &data, const QString &suffix) {
        const auto fill = [&data](int fd) {
            return !data.isEmpty() && platform::files::writeAll(fd, data.constData(), data.size());
        };
        if (!storePrepared(suffix, fill, error))
            return false;
        removeFile(downloaded);
        return true;
    };

    const bool fit = exceedsScreen(declared, screen);
    if (size == Size::Medium && video) {
        QImage picture = decoded();
        if (picture.isNull())
            return false;
        QSize target = picture.size();
        if (fit)
            target = fittedSize(declared, screen);
        else if (declared.width() >= 1 && declared.height() >= 1)
            target = declared.toSize();
        picture = scaledTo(picture, target);
        picture = withPlayBadge(picture, namedImage(badgeName(BadgeFor::Medium, picture.size())));
        return store(jpegData(picture), QStringLiteral(".jpg"));
    }
    if (!fit) {
        // Stored as downloaded, once it is known to be a picture.
        if (!QImageReader(downloaded).canRead()) {
            *error = QStringLiteral("not a picture");
            return false;
        }
        file = downloaded;
        fileExtension = extension;
        return true;
    }
    QImage picture = decoded();
    if (picture.isNull())
        return false;
    picture = scaledTo(picture, fittedSize(declared, screen));
    if (size != Size::Original)
        return store(jpegData(picture), QStringLiteral(".jpg"));
    QByteArray data;
    if (extension == u"jpg" || extension == u"jpeg")
        data = jpegData(picture);
    else if (extension == u"png")
        data = PNGRepresentation(picture);
    else if (extension == u"gif")
        data = GIFRepresentation(picture);
    fileExtension = extension;
    if (data.isEmpty()) {
        data = tiffData(picture);
        fileExtension = QStringLiteral("tiff");
    }
    return store(data, QLatin1Char('.') + fileExtension);
}

// ---- download events (main thread)

void GRVflickrPhoto::downloadDidBegin(const std::shared_ptr<PictureDownload> &download)
{
    if (!m_loading || m_loading->down != download)
        return;
    m_loading->progressValue = 0;
    m_loading->originalLength = 1;
    sendProgress(download);
}

void GRVflickrPhoto::downloadDidReceiveResponse(const std::shared_ptr<PictureDownload> &download,
                                                qint64 expectedLength)
{
    if (!m_loading || m_loading->down != download)
        return;
    m_loading->originalLength = expectedLength;
}

void GRVflickrPhoto::downloadDidReceiveDataOfLength(const std::shared_ptr<PictureDownload> &download,
                                                    qint64 length)
{
    if (!m_loading || m_loading->down != download)
        return;
    m_loading->progressValue += length;
    sendProgress(download);
}

void GRVflickrPhoto::sendProgress(const std::shared_ptr<PictureDownload> &download)
{
    GRVflickrPhotoDelegate *receiver = delegate();
    if (!receiver)
        return;
    const auto self = shared_from_this();
    const qint64 done = m_loading->progressValue;
    const qint64 total = m_loading->originalLength;
    if (download->movie)
        receiver->photoUpdatedLoadingVideoOfTotalBytes(self, done, total);
    else if (download->size == Size::Medium)
        receiver->photoUpdatedLoadingMediumOfTotalBytes(self, done, total);
    else if (download->size == Size::Large)
        receiver->photoUpdatedLoadingLargeOfTotalBytes(self, done, total);
    else if (download->size == Size::Original)
        receiver->photoUpdatedLoadingOriginalOfTotalBytes(self, done, total);
}

QString GRVflickrPhoto::pictureContentFailure()
{
    return QStringLiteral("content");
}

void GRVflickrPhoto::downloadDidFail(const std::shared_ptr<PictureDownload> &download, const QString &kind,
                                     const QString &error)
{
    if (!download->movie && !isLargeSize(download->size)) {
        // The placeholder is shown, but nothing is stored under the picture's
        // name: the next record of this photo downloads it again.
        setImage(download->size, grvpictures::namedImage(QStringLiteral("unavthumb")));
        sendDidLoad(download->size);
        return;
    }
    if (m_loading->down == download)
        m_loading->down.reset();
    if (download->movie) {
        m_loading->isLoadingVideo = false;
        if (download->notPlayable)
            return; // not a movie we can play: nothing to report
    }
    // The photo by its identifier: the picture's address carries its secret.
    platform::log(QStringLiteral("picture download failed: photo %1 (%2): %3")
                      .arg(photoID(), download->movie ? QStringLiteral("movie") : GRVflickrPhoto::label(download->size), error));
    if (auto *receiver = delegate()) {
        const QString word = hasOriginal() ? QStringLiteral("orig")
                             : hasLarge()  ? QStringLiteral("large")
                                           : QStringLiteral("medium");
        receiver->grvflickrPhotoEncounteredErrorLoadingImage(shared_from_this(), kind, word);
    }
    if (!download->movie)
        setImage(download->size, grvpictures::namedImage(QStringLiteral("unavmed")));
}

void GRVflickrPhoto::downloadDidFinish(const std::shared_ptr<PictureDownload> &download)
{
    if (download->movie) {
        if (m_loading->down == download)
            m_loading->down.reset();
        m_loading->isLoadingVideo = false;
        storeFile(download->file, moviePath(), movieCompanionPath());
        if (auto *receiver = delegate())
            receiver->photoDidLoadVideo(shared_from_this());
        return;
    }
    const Size size = download->size;
    if (!isLargeSize(size)) {
        sendDidLoad(size); // stored in the cache by the download's worker
        return;
    }
    if (m_loading->down == download)
        m_loading->down.reset();
    QString path = cachePath(size);
    if (size == Size::Original && !path.isEmpty())
        path = path.left(path.size() - originalPathExtension().size()) + download->fileExtension;
    storeFile(download->file, path, companionPath(size));
    sendDidLoad(size);
}

void GRVflickrPhoto::sendDidLoad(Size size)
{
    GRVflickrPhotoDelegate *receiver = delegate();
    if (!receiver)
        return;
    const auto self = shared_from_this();
    switch (size) {
    case Size::Square:
        receiver->photoDidLoadSquare(self);
        break;
    case Size::Thumbnail:
        receiver->photoDidLoadThumb(self);
        break;
    case Size::Small:
        receiver->photoDidLoadSmall(self);
        break;
    case Size::Medium:
        receiver->photoDidLoadMedium(self);
        break;
    case Size::Large:
        receiver->photoDidLoadLarge(self);
        break;
    case Size::Original:
        receiver->photoDidLoadOriginal(self);
        break;
    }
}

void GRVflickrPhoto::writeCompanion(const QString &path) const
{
    renewCompanion(path);
}

void GRVflickrPhoto::stopPictureDownloads()
{
    DownloadWorkers &workers = downloadWorkers();
    std::shared_ptr<platform::WorkerGroup> group;
    {
        std::lock_guard lock(workers.mutex);
        workers.stopped = true;
        group = std::move(workers.group);
    }
    if (group) {
        group->cancel();
        group->waitIdle(-1);
    }
}

void GRVflickrPhoto::allowPictureDownloads()
{
    DownloadWorkers &workers = downloadWorkers();
    std::lock_guard lock(workers.mutex);
    workers.stopped = false;
}

bool GRVflickrPhoto::waitForPictureDownloads(int timeoutMs)
{
    DownloadWorkers &workers = downloadWorkers();
    std::shared_ptr<platform::WorkerGroup> group;
    {
        std::lock_guard lock(workers.mutex);
        group = workers.group;
    }
    return !group || group->waitIdle(timeoutMs);
}
