/*
 * Gathers helpers for the rest of the client: short links and geocoding over HTTP, tests of file
 * types and system versions, screen sizes, and the choice of which size of a photo to show. The
 * web helpers share one bounded fetch and fall back to a fixed answer when it fails. The photo
 * helpers first choose a size, by the user's thumbnail quality, by the largest screen or by plain
 * size, and then return its cached file or its picture. The variants named "WithoutLoading" do not
 * ask the photo to load anything.
 */
#include "client/GenerallyAccessible.h"

#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Http.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <mutex>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Atomic, since setRequestDeadlineMs may change it while other threads are fetching. A request
// takes the value in force when it is built.
std::atomic<int> gRequestDeadlineMs{GRVflickr::kRequestDeadlineMs};

// A one-line answer: cut off past its ceiling or its deadline.
std::optional<QString> fetchText(const QString &url, int timeoutMs, const std::atomic<bool> *cancel = nullptr)
{
    platform::net::HttpRequest request;
    request.url = url;
    // The timeout comes from the caller, while the deadline is common to all requests made here.
    request.timeoutMs = timeoutMs;
    request.deadlineMs = gRequestDeadlineMs;
    request.maxBodyBytes = GenerallyAccessible::kMaxAnswerBytes;
    request.setHeader("Cache-Control", "no-cache");
    const platform::net::HttpResponse response = platform::net::send(request, cancel);
    // An error page is no answer.
    if (!response.ok() || response.status >= 400 || response.body.isEmpty())
        return std::nullopt;
    return platform::decodeUtf8Strict(response.body);
}

// A plain search for any of the texts, so "10.6" is also found in "10.6.8".
bool containsAny(const QString &text, std::initializer_list<const char *> versions)
{
    for (const char *v : versions)
        if (text.contains(QLatin1String(v), Qt::CaseInsensitive))
            return true;
    return false;
}

// The text the answers are computed from: this program's systems report no
// version of the original platform at all.
const QString &systemVersionText()
{
    static const QString text = QStringLiteral("Linux");
    return text;
}

} // namespace

void GenerallyAccessible::setRequestDeadlineMs(int ms)
{
    gRequestDeadlineMs = ms;
}

QString GenerallyAccessible::shortenedURL(const QString &longURL)
{
    // The long address is escaped: its own "&" and "?" must not end the parameter.
    const QString url = service::shortenerURL() + QStringLiteral("/api.php?longurl=")
                        + QString::fromLatin1(QUrl::toPercentEncoding(longURL));
    // Only a single web address is a short link; anything else (a page of
    // the shortener's) leaves the long one.
    const auto text = fetchText(url, 60000);
    // A failed fetch gives an empty link, which is not a valid address, so the test below returns
    // the long one for it too. Trimming lets an answer that ends in a newline pass, while a
    // newline inside it is refused.
    const QString link = text ? text->trimmed() : QString();
    const QUrl parsed(link, QUrl::StrictMode);
    if (link.contains(QLatin1Char('\n')) || !parsed.isValid()
        || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) || parsed.host().isEmpty())
        return longURL;
    return link;
}

QString GenerallyAccessible::base58EncodedValue(uint64_t value)
{
    static const char kAlphabet[] = "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
    QString text;
    while (value >= 58) {
        text.prepend(QLatin1Char(kAlphabet[value % 58]));
        value /= 58;
    }
    // After the loop the value is zero only if the input was zero, so 0 gives an empty text and
    // not "1".
    if (value != 0)
        text.prepend(QLatin1Char(kAlphabet[value]));
    return text;
}

QStringList GenerallyAccessible::coordinatesForAddress(const QString &address)
{
    // The answer for "not found": -300 lies outside the range of both latitude and longitude, so
    // it cannot be mistaken for a place.
    QStringList result{QStringLiteral("-300.00"), QStringLiteral("-300.00")};
    const QString url = service::geocoderURL() + QStringLiteral("/maps/geo?q=%1&output=csv&sensoer=false")
                                                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(address)));
    const auto text = fetchText(url, 60000);
    if (!text)
        return result;
    const QStringList fields = text->trimmed().split(QLatin1Char(','));
    // The first field is the status and the second is skipped: "200,8,48.85,2.35" gives "48.85"
    // and "2.35". The fields are passed on as text, without a check that they are numbers.
    if (fields.size() >= 4 && fields[0] == QLatin1String("200")) {
        result[0] = fields[2];
        result[1] = fields[3];
    }
    return result;
}

QString GenerallyAccessible::addressForLatitude(const QString &latitude, const QString &longitude,
                                                const std::atomic<bool> *cancel)
{
    const QString url = service::geocoderURL()
                        + QStringLiteral("/maps/geo?q=%1,%2&output=csv&sensoer=false")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(latitude)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(longitude)));
    const auto text = fetchText(url, 60000, cancel);
    // Any failure gives a null text: no answer, or a status other than 200 in the first field.
    if (!text || text->split(QLatin1Char(',')).value(0) != QLatin1String("200"))
        return QString();
    // The address is taken from between the quotes and not by splitting, as it may hold commas
    // itself: 200,8,"1 Main St, Springfield" gives the whole address. If the closing quote is
    // missing, the rest of the text is taken.
    const qsizetype open = text->indexOf(QLatin1Char('"'));
    if (open < 0)
        return QString();
    const qsizetype close = text->indexOf(QLatin1Char('"'), open + 1);
    return text->mid(open + 1, close < 0 ? -1 : close - open - 1);
}

bool GenerallyAccessible::fileIsPhotoOrVideoAtPath(const QString &path)
{
    const QFileInfo info(path);
    // Folders count as yes here but as no in fileIsSupportedAtPath. They are answered before the
    // type lookup, which may have to read the file's content.
    if (info.isDir())
        return true;
    return fileIsPhotoOrVideo(info, QMimeDatabase().mimeTypeForFile(info).name());
}

bool GenerallyAccessible::fileIsPhotoOrVideo(const QFileInfo &info, const QString &type)
{
    // Wider than fileIsSupported: an mp3 song passes here by its audio type but is not supported
    // there.
    return info.isDir() || type.startsWith(QLatin1String("image/")) || type.startsWith(QLatin1String("video/"))
           || type.startsWith(QLatin1String("audio/"));
}

bool GenerallyAccessible::fileIsSupportedAtPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    return fileIsSupported(info, QMimeDatabase().mimeTypeForFile(info).name());
}

bool GenerallyAccessible::fileIsSupported(const QFileInfo &info, const QString &type)
{
    if (info.isDir())
        return false;
    return fileOfSuffixIsSupported(info.suffix(), type);
}

bool GenerallyAccessible::fileOfSuffixIsSupported(const QString &suffix, const QString &type)
{
    // Any image type is accepted whatever the suffix; the list below concerns movies.
    if (type.startsWith(QLatin1String("image/")))
        return true;
    static const QStringList movies{QStringLiteral("m4v"), QStringLiteral("avi"), QStringLiteral("mpg"),
                                    QStringLiteral("mpeg"), QStringLiteral("mp4"), QStringLiteral("3gp"),
                                    QStringLiteral("mov"), QStringLiteral("wmv")};
    // A listed suffix is enough, whatever type was detected. Lower-cased first, so "MOV" counts as
    // well.
    if (movies.contains(suffix.toLower()))
        return true;
    // A movie named without its extension is one of those by its content.
    if (!type.startsWith(QLatin1String("video/")))
        return false;
    // The movie passes if one of the usual suffixes of its type is listed: video/mp4 has "mp4" and
    // is accepted, video/webm has "webm" and is not. A type unknown to the database has no
    // suffixes and is refused.
    const QStringList suffixes = QMimeDatabase().mimeTypeForName(type).suffixes();
    return std::any_of(suffixes.cbegin(), suffixes.cend(), [](const QString &known) { return movies.contains(known); });
}

bool GenerallyAccessible::isRunningSnow(const QString &v)
{
    // Yes for 10.6, 10.7 and 10.8, the last by way of isRunningLion.
    return containsAny(v, {"10.6", "10.7"}) || isRunningLion(v);
}

bool GenerallyAccessible::isRunningLion(const QString &v)
{
    return containsAny(v, {"10.7", "10.8"});
}

bool GenerallyAccessible::isRunningAtLeastLion(const QString &v)
{
    // Judged by the number, so that a system newer than any listed (or one
    // that reports no version of the original platform) is at least Lion too.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\b10\\.(\\d+)")).match(v);
    return !m.hasMatch() || m.captured(1).toInt() >= 7;
}

bool GenerallyAccessible::isRunningMountainLion(const QString &v)
{
    return containsAny(v, {"10.8", "10.9", "10.10", "10.11", "10.12", "10.13", "10.14"});
}

bool GenerallyAccessible::isRunningMavericks(const QString &v)
{
    return containsAny(v, {"10.9"});
}

// The forms without an argument judge the fixed text "Linux". It holds none of the listed
// versions, so they answer no, except isRunningAtLeastLion, which answers yes when it finds no
// version.
bool GenerallyAccessible::isRunningSnow() { return isRunningSnow(systemVersionText()); }
bool GenerallyAccessible::isRunningLion() { return isRunningLion(systemVersionText()); }
bool GenerallyAccessible::isRunningAtLeastLion() { return isRunningAtLeastLion(systemVersionText()); }
bool GenerallyAccessible::isRunningMountainLion() { return isRunningMountainLion(systemVersionText()); }
bool GenerallyAccessible::isRunningMavericks() { return isRunningMavericks(systemVersionText()); }

// ---- Screens

namespace {

std::mutex &screenMutex()
{
    // Created on first use, so it can be locked even while other static objects are still being
    // set up.
    static std::mutex mutex;
    return mutex;
}

GenerallyAccessible::ScreenSizes &screenProvider()
{
    static GenerallyAccessible::ScreenSizes provider;
    return provider;
}

// The real screens, the primary one first; main thread only.
QList<QSizeF> systemScreenSizes()
{
    QList<QSizeF> sizes;
    // Screens need a GUI application. With none, or with a plain console one, the list is empty.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return sizes;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        sizes.append(QSizeF(primary->geometry().size()));
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != primary)
            sizes.append(QSizeF(screen->geometry().size()));
    return sizes;
}

} // namespace

void GenerallyAccessible::setScreenSizesProvider(ScreenSizes provider)
{
    std::lock_guard lock(screenMutex());
    screenProvider() = std::move(provider);
}

QList<QSizeF> GenerallyAccessible::screenSizes()
{
    ScreenSizes provider;
    {
        std::lock_guard lock(screenMutex());
        // Copied under the lock and called after its release, so a provider may take its time, or
        // set another provider, without blocking on this mutex. It runs on the calling thread.
        provider = screenProvider();
    }
    if (provider)
        return provider();
    if (platform::isMainThread())
        return systemScreenSizes();
    // Qt's screens belong to the main thread.
    QList<QSizeF> sizes;
    // The lambda writes to a local variable by reference, which is valid because Wait keeps this
    // function here until the lambda has run.
    platform::runOnMain([&sizes] { sizes = systemScreenSizes(); }, platform::Wait);
    return sizes;
}

QSizeF GenerallyAccessible::mainScreenSize()
{
    const QList<QSizeF> sizes = screenSizes();
    // Without screens the size is 0 by 0, so callers that divide by it must check first.
    return sizes.isEmpty() ? QSizeF(0, 0) : sizes.first();
}

QSizeF GenerallyAccessible::largestScreenSize()
{
    QSizeF largest(0, 0);
    for (const QSizeF &size : screenSizes())
        if (size.width() > largest.width() && size.height() > largest.height())
            largest = size;
    return largest;
}

// ---- Picture size choice

namespace {

using Size = GRVflickrPhoto::Size;
using Photo = GenerallyAccessible::Photo;

// The fitting order for "thumbnailQuality"; a video's movie column differs
// at 0 (small before square).
// (Fixed tables: the grid asks for every cell it draws.)
using Order = std::array<Size, GRVflickrPhoto::kSizeCount>;
const Order &fittingOrder(bool videoColumn)
{
    static constexpr Order kThumbnailFirst = {Size::Thumbnail, Size::Square, Size::Small,
                                              Size::Medium,    Size::Large,  Size::Original};
    static constexpr Order kThumbnailFirstVideo = {Size::Thumbnail, Size::Small, Size::Square,
                                                   Size::Medium,    Size::Large, Size::Original};
    static constexpr Order kSmallFirst = {Size::Small,  Size::Thumbnail, Size::Square,
                                          Size::Medium, Size::Large,     Size::Original};
    static constexpr Order kMediumFirst = {Size::Medium, Size::Small, Size::Thumbnail,
                                           Size::Square, Size::Large, Size::Original};
    static const QString kQuality = QStringLiteral("thumbnailQuality");
    // 0 puts the thumbnail first and 1 the small size; any other value puts the medium first. Each
    // order lists all six sizes, so a photo that offers any size gets one.
    const qint64 quality = platform::UserDefaults::standard().integerForKey(kQuality);
    if (quality == 0)
        return videoColumn ? kThumbnailFirstVideo : kThumbnailFirst;
    if (quality == 1)
        return kSmallFirst;
    return kMediumFirst;
}

// The first offered size of the order, if any.
std::optional<Size> firstOffered(const Photo &photo, const Order &order)
{
    for (Size size : order)
        if (photo->hasSize(size))
            return size;
    return std::nullopt;
}

std::optional<Size> fittingSize(const Photo &photo, bool videoColumn = false)
{
    return firstOffered(photo, fittingOrder(videoColumn));
}

QString existing(const QString &path)
{
    // Turns a path into an answer: the path when its file is there, otherwise an empty text. The
    // empty path is tested first, as it names no file.
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

bool isVideo(const Photo &photo)
{
    return photo->media() == QLatin1String("video");
}

// The original or the large size for the largest screen (the medium when
// there is neither).
Size bestSize(const Photo &photo)
{
    // Without a large size, the original is used if offered. Otherwise the medium is returned
    // without checking that the photo has it.
    if (!photo->hasLarge())
        return photo->hasOriginal() ? Size::Original : Size::Medium;
    if (!photo->hasOriginal())
        return Size::Large;
    const QSizeF screen = GenerallyAccessible::largestScreenSize();
    const QSizeF large = photo->largeSize();
    // The large size will do once it comes within 200 pixels of the screen, or exceeds it, in
    // either direction. On 1920 by 1080, a large of 1600 by 900 is chosen since 900 + 200 > 1080,
    // while 1024 by 768 falls short both ways and gives way to the original. With no screens (0 by
    // 0) the large is chosen.
    if (large.width() + 200 > screen.width() || large.height() + 200 > screen.height())
        return Size::Large;
    return Size::Original;
}

QImage loadedImage(const Photo &photo, Size size)
{
    photo->load(size);
    return photo->image(size);
}

} // namespace

std::optional<GRVflickrPhoto::Size> GenerallyAccessible::fittingSizeOfPhoto(const Photo &photo)
{
    // Uses the video order for videos, as fittingPathOfPhoto does, so the two agree on the size.
    return photo ? fittingSize(photo, isVideo(photo)) : std::nullopt;
}

QString GenerallyAccessible::fittingPathOfPhoto(const Photo &photo)
{
    if (!photo)
        return {};
    const bool video = isVideo(photo);
    if (video) {
        // For a video, the movie file itself is preferred. While it is not on disk, the path of a
        // still picture is returned instead.
        if (QString movie = existing(photo->moviePath()); !movie.isEmpty())
            return movie;
    }
    const auto size = fittingSize(photo, video);
    // The size is chosen by what the photo offers, not by what is cached. If its file is missing,
    // the answer is empty and no other size is tried.
    return size ? existing(photo->cachePath(*size)) : QString();
}

QString GenerallyAccessible::fittingImagePathOfPhoto(const Photo &photo)
{
    if (!photo)
        return {};
    // Wants a still picture even for a video, so it uses the photo order and skips the movie file.
    // At quality 0, a video that offers the square and small sizes but no thumbnail gives the
    // square here and the small in fittingPathOfPhoto.
    const auto size = fittingSize(photo);
    return size ? existing(photo->cachePath(*size)) : QString();
}

QImage GenerallyAccessible::fittingImageOfPhoto(const Photo &photo)
{
    if (!photo)
        return {};
    const auto size = fittingSize(photo);
    return size ? loadedImage(photo, *size) : QImage();
}

QImage GenerallyAccessible::fittingImageOfPhotoNonThreaded(const Photo &photo)
{
    // Loads run on the main thread wherever they are asked for, so this is
    // the same as fittingImageOfPhoto.
    return fittingImageOfPhoto(photo);
}

QImage GenerallyAccessible::fittingImageOfPhotoWithoutLoading(const Photo &photo)
{
    if (!photo)
        return {};
    const auto size = fittingSize(photo);
    // Returns what the record holds at the moment, which may be a null image.
    return size ? photo->image(*size) : QImage();
}

QString GenerallyAccessible::largestPathOfPhoto(const Photo &photo)
{
    if (!photo)
        return {};
    for (Size size : {Size::Original, Size::Large, Size::Medium, Size::Small, Size::Thumbnail, Size::Square}) {
        if (!photo->hasSize(size))
            continue;
        // Unlike fittingPathOfPhoto, goes on to the next smaller size when a file is missing: with
        // the original offered but not cached and the large on disk, the large is returned.
        if (QString path = existing(photo->cachePath(size)); !path.isEmpty())
            return path;
    }
    return {};
}

QImage GenerallyAccessible::largestImageOfPhoto(const Photo &photo)
{
    if (!photo)
        return {};
    // Settles on the largest size offered and loads that one. If the load brings no picture, no
    // smaller size is tried.
    const auto size =
        firstOffered(photo, {Size::Original, Size::Large, Size::Medium, Size::Small, Size::Thumbnail, Size::Square});
    return size ? loadedImage(photo, *size) : QImage();
}

QImage GenerallyAccessible::largestImageOfPhotoWithoutLoading(const Photo &photo)
{
    if (!photo)
        return {};
    // Looks for a picture the record already holds, from the large size down, with the original in
    // second place. This order differs from that of largestImageOfPhoto, so the two can return
    // different sizes.
    for (Size size : {Size::Large, Size::Original, Size::Medium, Size::Small, Size::Thumbnail, Size::Square}) {
        if (!photo->hasSize(size))
            continue;
        if (QImage image = photo->image(size); !image.isNull())
            return image;
    }
    return {};
}

QString GenerallyAccessible::bestPathOfPhoto(const Photo &photo)
{
    if (!photo)
        return {};
    const Size size = bestSize(photo);
    photo->load(size);
    // The file is checked after the load, so the path is empty if the load has not left one in the
    // cache.
    return existing(photo->cachePath(size));
}

QString GenerallyAccessible::bestPathOfPhotoWithoutLoading(const Photo &photo)
{
    return photo ? existing(photo->cachePath(bestSize(photo))) : QString();
}

QImage GenerallyAccessible::bestImageOfPhotoForLargestScreen(const Photo &photo)
{
    return photo ? loadedImage(photo, bestSize(photo)) : QImage();
}

QImage GenerallyAccessible::bestImageOfPhotoForLargestScreenWithoutLoading(const Photo &photo)
{
    return photo ? photo->image(bestSize(photo)) : QImage();
}

QSizeF GenerallyAccessible::bestImageSizeOfPhotoForLargestScreen(const Photo &photo)
{
    if (!photo)
        return QSizeF(0, 0);
    // A video is shown at its medium size, limited to 640 by 480. The limit applies when both
    // sides reach it: 1280 by 720 gives 640 by 480, while 800 by 450 stays as it is because 450 is
    // below 480.
    if (isVideo(photo)) {
        const QSizeF medium = photo->mediumSize();
        if (medium.width() < 640 || medium.height() < 480)
            return medium;
        return QSizeF(640, 480);
    }
    // The same choice as bestImageOfPhotoForLargestScreen makes, so a layout can be prepared
    // before the picture is loaded.
    return photo->pixelSize(bestSize(photo));
}
