/*
 * Drives photo records against a fake picture server and checks three things: what they leave in
 * the cache folder, what their delegate hears, and which requests reach the server. A typical test
 * serves bytes under a path, makes a record, gives it a delegate, calls load and waits for the
 * delegate's count to rise before it looks at the disk. The cache folder, the quality setting, the
 * clock offset and the screen provider are shared state that the helpers set. A new record sees
 * what an earlier one stored, so tests use fresh identifiers, or remove files, where a download
 * must happen. The later tests run the cache cleaner and the loading queue over the same kind of
 * records.
 */
#include "PictureFixture.h"

#include "client/GRVImageCacheCleaner.h"
#include "client/GRVImageLoaderOperation.h"
#include "client/GRVPicturePreparation.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/PropertyList.h"

#include <QFile>
#include <QImageReader>
#include <gtest/gtest.h>

#include <future>
#include <utime.h>

using namespace picturetest;
using namespace Qt::Literals::StringLiterals;
using testsupport::waitFor;
using Size = GRVflickrPhoto::Size;

namespace {

// How long a test waits for loads to report: downloads that are decoded,
// fitted and encoded again take more than a few seconds on a busy machine
// under the sanitizers. A patience, not a speed target.
constexpr int kPatienceMs = 30000;

// Asks for the cache folder on each call and keeps no copy, so the path follows whatever folder is
// in force at that moment.
QString cacheFile(const QString &name)
{
    return platform::folders::pictureCache() + QLatin1Char('/') + name;
}

// Replaces an existing file whole. A short write counts as failure, and the file is closed on
// return, so a record made afterwards sees the full content.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// known bytes fails for a missing file without a separate check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The format comes from the content, even where the name says otherwise: a stored thumbnail is
// named .jpg and is still told as "tiff".
QByteArray formatOf(const QString &path)
{
    return QImageReader(path).format();
}

// Gives an invalid date when the companion cannot be read, has no creationDate or holds something
// that is no date. isValid() is therefore enough to show that a usable companion exists.
QDateTime companionDate(const QString &path)
{
    const auto value = platform::plist::readFile(path);
    return value ? value->toMap().value(QStringLiteral("creationDate")).toDateTime() : QDateTime();
}

// The size choice reads this setting: 0 prefers the thumbnail, 1 the small size, and the other
// values tried below (2, 5 and -1) the medium.
void setQuality(int quality)
{
    platform::UserDefaults::standard().setInteger(quality, QStringLiteral("thumbnailQuality"));
}

} // namespace

// ---- cache names and the first look

TEST_F(PictureFixture, CacheNamesAndTheOriginalExtension)
{
    const auto photo = makePhoto();
    const QString dir = platform::folders::pictureCache() + QLatin1Char('/');
    EXPECT_EQ(photo->squarePath(), dir + u"123_abc_square.jpg"_s);
    EXPECT_EQ(photo->thumbnailPath(), dir + u"123_abc_thumb.jpg"_s);
    EXPECT_EQ(photo->smallPath(), dir + u"123_abc_small.jpg"_s);
    EXPECT_EQ(photo->mediumPath(), dir + u"123_abc_medium.jpg"_s);
    EXPECT_EQ(photo->largePath(), dir + u"123_abc_large.jpg"_s);
    EXPECT_EQ(photo->originalPath(), dir + u"123_abc_orig.tiff"_s); // no "Original" entry
    EXPECT_EQ(photo->moviePath(), dir + u"123_abc.mp4"_s);
    // A companion has its picture's name with .plist in place of the extension, so the original's
    // companion stays 123_abc_orig.plist whether the picture is a .tiff or a .png. The thumbnail
    // has no companion, hence the empty path.
    EXPECT_EQ(photo->companionPath(Size::Medium), dir + u"123_abc_medium.plist"_s);
    EXPECT_EQ(photo->companionPath(Size::Original), dir + u"123_abc_orig.plist"_s);
    EXPECT_TRUE(photo->companionPath(Size::Thumbnail).isEmpty());
    EXPECT_EQ(photo->movieCompanionPath(), dir + u"123_abc.plist"_s);

    // The extension is taken from the path alone, before any query or fragment, and compared
    // exactly. So o.jpg?x=1.png gives jpg, o.png#x.gif gives png, .JPG and .bmp fall back to tiff,
    // and o.gif/ does too because nothing follows its last slash.
    const struct {
        const char *url;
        const char *extension;
    } cases[] = {
        {"https://h/a/1_x_o.png", "png"},  {"https://h/a/1_x_o.jpg", "jpg"},   {"https://h/a/1_x_o.jpeg", "jpeg"},
        {"https://h/a/1_x_o.gif", "gif"},  {"https://h/a/1_x_o.JPG", "tiff"},  {"https://h/a/1_x_o.bmp", "tiff"},
        {"https://h/a/1_x_o", "tiff"},     {"https://h/a/o.jpg?x=1.png", "jpg"},
        // Only the path's last name counts; an escaped dot is a dot.
        {"https://h.example.com/a/o", "tiff"}, {"http://h/a.png/o", "tiff"}, {"https://h/a/o.gif/", "tiff"},
        {"https://h/a/o.png#x.gif", "png"},    {"https://h?x=/o.jpg", "tiff"}, {"https://h/a/o%2Epng", "png"},
    };
    const auto parser = makeClient(nullptr);
    for (const auto &c : cases) {
        // One record takes the addresses in turn. An extension remembered from the row before
        // would show at once, as when jpg follows png.
        photo->setImageURLs({{QStringLiteral("Original"), QStringLiteral("10"), QStringLiteral("10"),
                              QString::fromLatin1(c.url)}});
        EXPECT_EQ(photo->originalPathExtension(), QLatin1String(c.extension)) << c.url;
        EXPECT_EQ(photo->originalPath(), dir + u"123_abc_orig."_s + QLatin1String(c.extension)) << c.url;
        // A parsed record reads the address from its element's bytes.
        const QVariantList parsed = parser->parsePhotoQuery(
            QStringLiteral("<photo id=\"123\" secret=\"abc\" server=\"1\" farm=\"1\" url_o=\"%1\" "
                           "height_o=\"10\" width_o=\"10\" />")
                .arg(QString::fromLatin1(c.url)));
        // value(0) of an empty list gives an invalid variant and so a null pointer. A reply that
        // parsed to nothing fails at the next line and is not dereferenced.
        const auto record = parsed.value(0).value<std::shared_ptr<GRVflickrPhoto>>();
        ASSERT_TRUE(record) << c.url;
        EXPECT_EQ(record->originalPathExtension(), QLatin1String(c.extension)) << c.url;
    }

    // Identifiers that cannot be part of a file name give no path at all.
    for (const QString &id : {QString(), QStringLiteral("../x"), QStringLiteral("a/b")}) {
        // An empty identifier and one with a slash are refused for pictures and movies alike, so
        // "../x" cannot lead to a path outside the cache folder.
        const auto bad = makePhoto(id);
        EXPECT_TRUE(bad->thumbnailPath().isEmpty()) << id.toStdString();
        EXPECT_TRUE(bad->moviePath().isEmpty()) << id.toStdString();
    }
}

TEST_F(PictureFixture, FirstLookFindsFilesStoredEarlier)
{
    // A single letter is enough, although it is no picture: the first look goes by the file's name
    // and presence, not by its content.
    ASSERT_TRUE(writeFile(cacheFile(QStringLiteral("123_abc_large.jpg")), "x"));
    ASSERT_TRUE(writeFile(cacheFile(QStringLiteral("124_abc.mp4")), "x"));
    const auto large = makePhoto();
    EXPECT_TRUE(large->triedLarge());
    EXPECT_FALSE(large->triedMedium());
    EXPECT_FALSE(large->triedOrig());
    EXPECT_TRUE(large->media().isNull());

    // Nothing told this record that it is a video; the kind follows from the .mp4 file stored
    // under its name.
    EXPECT_EQ(makePhoto(QStringLiteral("124"))->media(), u"video");
    // A record parsed from a reply keeps the reply's media kind.
    GRVflickrPhoto::Fields fields;
    fields.photoID = QStringLiteral("124");
    fields.secret = QStringLiteral("abc");
    fields.media = QStringLiteral("photo");
    // The same .mp4 file is still in the cache here, so this shows that the kind given in the
    // fields wins over the one the file suggests.
    EXPECT_EQ(GRVflickrPhoto::photoWithFields(std::move(fields))->media(), u"photo");
    // The first look touches no companion.
    EXPECT_TRUE(filesIn(platform::folders::pictureCache()).filter(QStringLiteral(".plist")).isEmpty());
}

// ---- size choice

TEST_F(PictureFixture, FittingSizeFollowsTheQualitySetting)
{
    // The 10 by 10 dimensions and the address only fill the entries, since nothing is downloaded
    // here. A null media string leaves the record's kind as the first look set it.
    const auto withSizes = [this](const QStringList &labels, const QString &media = QString()) {
        auto photo = makePhoto();
        QList<GRVSizeEntry> sizes;
        for (const QString &label : labels)
            sizes.append({label, QStringLiteral("10"), QStringLiteral("10"), QStringLiteral("https://h/x.jpg")});
        photo->setImageURLs(sizes);
        if (!media.isNull())
            photo->setMedia(media);
        return photo;
    };
    // Every size's file is on disk, so the path names the chosen size.
    for (const char *suffix : {"square.jpg", "thumb.jpg", "small.jpg", "medium.jpg", "large.jpg", "orig.tiff"})
        ASSERT_TRUE(writeFile(cacheFile(QStringLiteral("123_abc_") + QLatin1String(suffix)), "x"));

    const QStringList all{u"Square"_s, u"Thumbnail"_s, u"Small"_s, u"Medium"_s, u"Large"_s, u"Original"_s};
    // When the preferred size is not offered, another offered one is taken. At quality 1 with
    // square, thumbnail and medium the choice is the thumbnail, not the medium; at quality 0 with
    // only large and original it is the large. The two path columns differ just in the video row,
    // and a record without sizes gives no path.
    const struct {
        int quality;
        QStringList offered;
        const char *media;
        const char *fittingPath;      // fittingPathOfPhoto
        const char *fittingImagePath; // fittingImagePathOfPhoto
    } cases[] = {
        {0, all, "", "thumb.jpg", "thumb.jpg"},
        {1, all, "", "small.jpg", "small.jpg"},
        {2, all, "", "medium.jpg", "medium.jpg"},
        {5, all, "", "medium.jpg", "medium.jpg"},
        {-1, all, "", "medium.jpg", "medium.jpg"},
        {1, {u"Square"_s, u"Thumbnail"_s, u"Medium"_s}, "", "thumb.jpg", "thumb.jpg"},
        {0, {u"Large"_s, u"Original"_s}, "", "large.jpg", "large.jpg"},
        // A video without its movie file: small before square at 0.
        {0, {u"Square"_s, u"Small"_s}, "video", "small.jpg", "square.jpg"},
        {0, {}, "", "", ""},
    };
    for (const auto &c : cases) {
        setQuality(c.quality);
        const auto photo = withSizes(c.offered, c.media[0] ? QString::fromLatin1(c.media) : QString());
        // An empty suffix stands for no path. QString compares null and empty as equal, so these
        // rows accept either; the check for a null path comes further down.
        const auto expected = [](const char *suffix) {
            return suffix[0] ? cacheFile(QStringLiteral("123_abc_") + QLatin1String(suffix)) : QString();
        };
        EXPECT_EQ(GenerallyAccessible::fittingPathOfPhoto(photo), expected(c.fittingPath)) << c.quality;
        EXPECT_EQ(GenerallyAccessible::fittingImagePathOfPhoto(photo), expected(c.fittingImagePath)) << c.quality;
    }

    // No fallback: the chosen size's file is missing, so there is no path,
    // while the largest path moves on to the next file that exists.
    setQuality(1);
    // The small size is still offered by the record and only its file goes, which separates
    // choosing a size from finding its file.
    QFile::remove(cacheFile(QStringLiteral("123_abc_small.jpg")));
    QFile::remove(cacheFile(QStringLiteral("123_abc_orig.tiff")));
    const auto photo = withSizes(all);
    EXPECT_TRUE(GenerallyAccessible::fittingImagePathOfPhoto(photo).isNull());
    EXPECT_EQ(GenerallyAccessible::largestPathOfPhoto(photo), cacheFile(QStringLiteral("123_abc_large.jpg")));

    // A video's cached movie comes first.
    setQuality(0);
    // With the movie on disk the general path names the .mp4, while the image path keeps to
    // pictures and gives the thumbnail that quality 0 asks for.
    ASSERT_TRUE(writeFile(cacheFile(QStringLiteral("123_abc.mp4")), "x"));
    EXPECT_EQ(GenerallyAccessible::fittingPathOfPhoto(withSizes(all, QStringLiteral("video"))),
              cacheFile(QStringLiteral("123_abc.mp4")));
    EXPECT_EQ(GenerallyAccessible::fittingImagePathOfPhoto(withSizes(all, QStringLiteral("video"))),
              cacheFile(QStringLiteral("123_abc_thumb.jpg")));
}

TEST_F(PictureFixture, BestSizeForTheLargestScreen)
{
    const auto photoWith = [this](QList<GRVSizeEntry> sizes, const QString &media = QString()) {
        auto photo = makePhoto();
        photo->setImageURLs(sizes);
        if (!media.isNull())
            photo->setMedia(media);
        return photo;
    };
    const GRVSizeEntry medium{u"Medium"_s, u"500"_s, u"375"_s, u"https://h/m.jpg"_s};
    const GRVSizeEntry large{u"Large"_s, u"1024"_s, u"768"_s, u"https://h/l.jpg"_s};
    const GRVSizeEntry original{u"Original"_s, u"4000"_s, u"3000"_s, u"https://h/o.jpg"_s};
    using Screens = QList<QSizeF>;
    // The largest screen goes by area, and the first of equals is kept: 1920 by 1080 and 1080 by
    // 1920 have the same area, so their order decides. That matters for the result, because the
    // wide one leads to the original's 4000 by 3000 and the tall one to the large size's 1024 by
    // 768. Without screens the size is 0 by 0 and the large size is taken. A size that is not
    // offered is passed over, down to the medium.
    const struct {
        Screens screens;
        QList<GRVSizeEntry> sizes;
        QSizeF largest;
        QSizeF best;
    } cases[] = {
        {{QSizeF(1280, 800)}, {medium, large, original}, QSizeF(1280, 800), QSizeF(1024, 768)},   // 968 > 800
        {{QSizeF(1920, 1200)}, {medium, large, original}, QSizeF(1920, 1200), QSizeF(4000, 3000)}, // both fit
        {{QSizeF(1920, 1080), QSizeF(1080, 1920)}, {medium, large, original}, QSizeF(1920, 1080), QSizeF(4000, 3000)},
        {{QSizeF(1080, 1920), QSizeF(1920, 1080)}, {medium, large, original}, QSizeF(1080, 1920), QSizeF(1024, 768)},
        {{QSizeF(800, 600), QSizeF(1920, 1200)}, {medium, large, original}, QSizeF(1920, 1200), QSizeF(4000, 3000)},
        {{}, {medium, large, original}, QSizeF(0, 0), QSizeF(1024, 768)},
        {{QSizeF(1920, 1200)}, {medium, original}, QSizeF(1920, 1200), QSizeF(4000, 3000)},
        {{QSizeF(1920, 1200)}, {medium, large}, QSizeF(1920, 1200), QSizeF(1024, 768)},
        {{QSizeF(1920, 1200)}, {medium}, QSizeF(1920, 1200), QSizeF(500, 375)},
    };
    for (const auto &c : cases) {
        // The provider stays installed after this round, so it captures its own copy of the list
        // and not a reference to the row. The last one set is still in force for the video checks
        // below.
        const Screens screens = c.screens;
        GenerallyAccessible::setScreenSizesProvider([screens] { return screens; });
        EXPECT_EQ(GenerallyAccessible::largestScreenSize(), c.largest);
        EXPECT_EQ(GenerallyAccessible::bestImageSizeOfPhotoForLargestScreen(photoWith(c.sizes)), c.best)
            << c.best.width();
    }

    // A video: its medium size up to 640 by 480.
    const GRVSizeEntry wide{u"Medium"_s, u"640"_s, u"360"_s, u"https://h/m.jpg"_s};
    // Larger than the limit both ways, so the answer is 640 by 480, while 640 by 360 comes back
    // unchanged.
    const GRVSizeEntry big{u"Medium"_s, u"800"_s, u"600"_s, u"https://h/m.jpg"_s};
    EXPECT_EQ(GenerallyAccessible::bestImageSizeOfPhotoForLargestScreen(photoWith({wide}, u"video"_s)), QSizeF(640, 360));
    EXPECT_EQ(GenerallyAccessible::bestImageSizeOfPhotoForLargestScreen(photoWith({big}, u"video"_s)), QSizeF(640, 480));

    // Pictures in memory: large before original without loading; the loading
    // form asks for the original.
    const auto photo = photoWith({medium, large, original});
    // One colour for each size, so a single pixel tells which picture was returned. Both are in
    // memory before either question is asked, so the two answers differ by preference and not by
    // what is there.
    QImage red(4, 4, QImage::Format_RGB32), green(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    green.fill(Qt::green);
    photo->setLargeImage(red);
    photo->setOriginalImage(green);
    EXPECT_EQ(GenerallyAccessible::largestImageOfPhotoWithoutLoading(photo).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(GenerallyAccessible::largestImageOfPhoto(photo).pixelColor(0, 0), QColor(Qt::green));
}

// ---- loads

TEST_F(PictureFixture, ThumbnailLoadStoresTiffOnceAndReportsOnTheMainThread)
{
    const std::string path = farmPath("123", "abc", "_t");
    serve(path, pictureBytes(QSize(100, 75)));
    PictureDelegate delegate;
    const auto photo = makePhoto();
    photo->setDelegate(&delegate);

    // Downloading only says that the load has begun. The report comes later, while the test waits,
    // so nothing about the stored file may be checked before the delegate's count is 1.
    EXPECT_EQ(photo->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 1; }, kPatienceMs));
    EXPECT_TRUE(delegate.allOnMain());
    EXPECT_EQ(countOf(path), 1u);
    // The served JPEG was decoded and encoded again as TIFF, but kept its cache name ending in
    // .jpg. Code that reads the cache must therefore not go by the extension.
    EXPECT_EQ(formatOf(photo->thumbnailPath()), "tiff");
    EXPECT_EQ(QImage(photo->thumbnailPath()).size(), QSize(100, 75));
    EXPECT_TRUE(photo->thumbnailImage().isNull()); // nothing kept in memory

    // A second load sends nothing, though the file is there now.
    EXPECT_EQ(photo->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Nothing);
    // The absence of a request can only be seen after giving one the time to arrive, hence a pause
    // instead of a wait for a condition.
    testsupport::spin(100);
    EXPECT_EQ(countOf(path), 1u);
    // One report in all, which also shows that a thumbnail sends no progress reports.
    EXPECT_EQ(delegate.heard.size(), 1);

    // A new record of the photo finds it in the cache at once.
    const auto again = makePhoto();
    again->setDelegate(&delegate);
    // Reported means that the delegate was called within load itself, so the next line can check
    // the count without waiting.
    EXPECT_EQ(again->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Reported);
    EXPECT_EQ(delegate.count(u"Thumb"_s), 2);
    EXPECT_EQ(countOf(path), 1u);

    // With no identifier: the placeholder in memory, nothing sent or fetched.
    const auto nameless = makePhoto(QString());
    // The record is given a usable address, so it is the missing identifier alone that keeps it
    // from fetching.
    nameless->setImageURLs({entry(u"Thumbnail"_s, 100, 100, path)});
    nameless->setDelegate(&delegate);
    EXPECT_EQ(nameless->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Nothing);
    EXPECT_FALSE(nameless->thumbnailImage().isNull());
    // Still the two reports from before: this record put the placeholder in memory without telling
    // its delegate.
    EXPECT_EQ(delegate.heard.size(), 2);
}

// Replies the service's static hosts name (as the sample service's do,
// whatever its port) are fetched from the farm's host under the base address;
// other addresses are fetched as they are.
TEST_F(PictureFixture, PicturesOnTheServiceStaticHostsAreFetchedUnderTheBaseAddress)
{
    // The host must match whole, as "farm" and digits before the service's static domain, in
    // either case. FARM12 becomes /farm12 under the base address, and the query is kept. The names
    // "live" and "farmx", and a host that merely begins with the same words, come back unchanged.
    const struct {
        const char *url;
        QString fetched;
    } cases[] = {
        {"https://farm5.staticflickr.com/65535/1_a_t.jpg", base() + u"/farm5/65535/1_a_t.jpg"_s},
        {"http://FARM12.staticflickr.com/7/1_a_t.jpg?x=1", base() + u"/farm12/7/1_a_t.jpg?x=1"_s},
        {"https://live.staticflickr.com/65535/1_a_t.jpg", u"https://live.staticflickr.com/65535/1_a_t.jpg"_s},
        {"https://farm5.staticflickr.com.evil.example/1_a_t.jpg", u"https://farm5.staticflickr.com.evil.example/1_a_t.jpg"_s},
        {"https://farmx.staticflickr.com/1/1_a_t.jpg", u"https://farmx.staticflickr.com/1/1_a_t.jpg"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(service::fetchablePictureURL(QString::fromLatin1(c.url)), c.fetched) << c.url;

    const std::string path = farmPath("123", "abc", "_t");
    serve(path, pictureBytes(QSize(100, 75)));
    PictureDelegate delegate;
    const auto photo = makePhoto();
    // The address is https on the static host, yet the request must arrive at the fake server
    // under the farm path. This checks that a load uses the mapping, not just that the function
    // computes it.
    photo->setImageURLs({{u"Thumbnail"_s, u"100"_s, u"75"_s, u"https://farm5.staticflickr.com/65535/123_abc_t.jpg"_s}});
    photo->setDelegate(&delegate);
    EXPECT_EQ(photo->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 1; }));
    EXPECT_EQ(countOf(path), 1u);
    EXPECT_EQ(QImage(photo->thumbnailPath()).size(), QSize(100, 75));
}

TEST_F(PictureFixture, JustUploadedPhotoReportsItsCachedMediumWithoutARequest)
{
    // Stored before the record is made and under the name meant for uploads, so the record has a
    // picture to report without knowing any address.
    ASSERT_TRUE(writeFile(cacheFile(GRVflickrPhoto::justUploadedMediumFileName(u"777"_s)),
                          pictureBytes(QSize(500, 375))));
    const auto photo = GRVflickrPhoto::justUploadedPhoto(u"777"_s, u"me"_s, u"12@N01"_s);
    PictureDelegate delegate;
    photo->setDelegate(&delegate);
    // Taken just before the load, so that the comparison afterwards covers this load alone.
    const size_t before = server.requestCount();
    EXPECT_EQ(photo->load(Size::Medium), GRVflickrPhoto::LoadStart::Reported);
    EXPECT_EQ(delegate.names(), QStringList{u"Medium"_s});
    EXPECT_EQ(server.requestCount(), before);
    // No companion was written by the test, so this one was made when the cached picture was
    // reported. Use gives a picture its date, and the cleaner goes by that date.
    EXPECT_TRUE(companionDate(photo->companionPath(Size::Medium)).isValid());
}

TEST_F(PictureFixture, LargePicturesAreFittedToTheScreen)
{
    // The screen is 1440 by 900. For 1600 by 1200 the height gives the factor 900 / 1200 = 0.75,
    // so 1200 by 900 is stored. For 4000 by 1000 a height of 900 would leave a width of 3600, so
    // the width decides: 1440 / 4000 = 0.36 gives 360 rows. Pictures that fit are not enlarged.
    const struct {
        QSize served;
        QSize stored;
        bool asDownloaded;
    } cases[] = {
        {QSize(1600, 1200), QSize(1200, 900), false}, // height first
        {QSize(4000, 1000), QSize(1440, 360), false}, // the width limits
        {QSize(1440, 900), QSize(1440, 900), true},   // exactly the screen
        {QSize(800, 600), QSize(800, 600), true},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A new identifier for each row, as a picture stored by the row before would otherwise be
        // reported from the cache.
        const QString id = QString::number(500 + n++);
        const std::string path = "/pictures/" + id.toStdString() + ".jpg";
        const QByteArray bytes = pictureBytes(c.served);
        serve(path, bytes);
        PictureDelegate delegate;
        const auto photo = makePhoto(id);
        photo->setImageURLs({entry(u"Medium"_s, c.served.width(), c.served.height(), path)});
        photo->setDelegate(&delegate);
        ASSERT_EQ(photo->load(Size::Medium), GRVflickrPhoto::LoadStart::Downloading);
        ASSERT_TRUE(waitFor([&] { return delegate.count(u"Medium"_s) == 1; }, kPatienceMs)) << id.toStdString();
        EXPECT_EQ(formatOf(photo->mediumPath()), "jpeg");
        EXPECT_EQ(QImage(photo->mediumPath()).size(), c.stored) << c.served.width();
        // A picture that fits is kept byte for byte, which avoids a second lossy encoding. Only a
        // scaled one is encoded again, so its bytes must differ from those served.
        EXPECT_EQ(readFile(photo->mediumPath()) == bytes, c.asDownloaded) << c.served.width();
        EXPECT_TRUE(companionDate(photo->companionPath(Size::Medium)).isValid());
        EXPECT_TRUE(photo->mediumImage().isNull());
        // The first report comes before the length is known, so it says 0 of 1, which lets a
        // receiver divide by the total from the start.
        EXPECT_EQ(delegate.heard.first().name, u"ProgressMedium");
        EXPECT_EQ(delegate.heard.first().done, 0);
        EXPECT_EQ(delegate.heard.first().total, 1);
        EXPECT_TRUE(delegate.allOnMain());
    }
}

TEST_F(PictureFixture, AVideosPicturesCarryThePlayBadge)
{
    // Dark in red and green, so the light middle of a badge, above 200 in both, cannot be mistaken
    // for the picture itself.
    const QColor blue(20, 60, 200);
    // The badge column is the choice expected, not an input. A medium of 375 rows takes the 128
    // badge and one of 120 rows the 64 one; the small size and the thumbnail have one badge each.
    const struct {
        Size size;
        QSize served;
        const char *badge;
    } cases[] = {
        {Size::Medium, QSize(500, 375), "playOverlay128"},
        {Size::Medium, QSize(240, 120), "playOverlay64"}, // 128 points high or less
        {Size::Small, QSize(240, 180), "playOverlay64"},
        {Size::Thumbnail, QSize(100, 75), "playOverlay32"},
    };
    int n = 0;
    for (const auto &c : cases) {
        for (const bool video : {true, false}) {
            const QString id = QString::number(600 + n++);
            const std::string path = "/pictures/" + id.toStdString() + ".jpg";
            serve(path, pictureBytes(c.served, blue));
            PictureDelegate delegate;
            const auto photo = makePhoto(id);
            photo->setImageURLs({entry(GRVflickrPhoto::label(c.size), c.served.width(), c.served.height(), path)});
            if (video)
                photo->setMedia(QStringLiteral("video"));
            photo->setDelegate(&delegate);
            ASSERT_EQ(photo->load(c.size), GRVflickrPhoto::LoadStart::Downloading);
            // Ends at the first report that is not progress. Medium is the only size in the table
            // that sends progress, so no other progress name needs to be left out.
            ASSERT_TRUE(waitFor([&] { return delegate.heard.size() > 0 && delegate.heard.last().name != u"ProgressMedium"; }, kPatienceMs));
            const QImage stored(photo->cachePath(c.size));
            ASSERT_EQ(stored.size(), c.served) << c.badge;

            // The badge's middle is light; a point inside the large badge's
            // dark disc, outside the smaller ones, tells them apart.
            const QPoint centre(stored.width() / 2, stored.height() / 2);
            const QColor middle = stored.pixelColor(centre);
            if (!video) {
                // A few steps of difference are allowed, in red and blue together, because the
                // picture has been through a lossy encoding.
                EXPECT_LT(std::abs(middle.blue() - blue.blue()) + std::abs(middle.red() - blue.red()), 20) << c.badge;
                continue;
            }
            EXPECT_GT(middle.red(), 200) << c.badge;
            EXPECT_GT(middle.green(), 200) << c.badge;
            if (c.size != Size::Thumbnail) {
                // This point is about 57 from the middle: within half of 128, which is 64, and
                // beyond half of 64, which is 32. It lies inside the lowest picture too, at row 60
                // - 40 = 20.
                const QColor ring = stored.pixelColor(centre + QPoint(-40, -40));
                const bool inLargeBadge = QLatin1String(c.badge) == QLatin1String("playOverlay128");
                EXPECT_EQ(ring.blue() < 120, inLargeBadge) << c.badge << " " << ring.name().toStdString();
            } else {
                // Only the small badge: 20 points from the middle is outside it.
                const QColor outside = stored.pixelColor(centre + QPoint(-20, 0));
                // At 20 from the middle the 32 badge, reaching 16, has ended, while a 64 one would
                // still cover the point. The next point, about 14 away, must be covered, so the
                // two together fix the badge's size.
                EXPECT_GT(outside.blue(), 150) << c.badge;
                const QColor inside = stored.pixelColor(centre + QPoint(-13, -5));
                EXPECT_LT(inside.blue(), 150) << c.badge;
            }
        }
    }
}

TEST_F(PictureFixture, SizesLoadingSideBySideKeepTheirOwnResults)
{
    const std::string thumb = farmPath("123", "abc", "_t");
    const std::string small = "/pictures/small.jpg";
    // The 400 holds this reply back so that the thumbnail's failure comes first, although the
    // small size is asked for first. The order of the reports checked below rests on it.
    serve(small, pictureBytes(QSize(240, 180)), "image/jpeg", 400);
    server.injectFault(thumb, fakeflickr::Fault::drop());
    PictureDelegate delegate;
    const auto photo = makePhoto();
    photo->setImageURLs({entry(u"Thumbnail"_s, 100, 75, thumb), entry(u"Small"_s, 240, 180, small)});
    photo->setDelegate(&delegate);
    ASSERT_EQ(photo->load(Size::Small), GRVflickrPhoto::LoadStart::Downloading);
    ASSERT_EQ(photo->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    // Neither size sends progress, so two reports are the two results and nothing else.
    ASSERT_TRUE(waitFor([&] { return delegate.heard.size() == 2; }, kPatienceMs));

    // The thumbnail failed first and is reported as the thumbnail, with the
    // placeholder in memory and nothing under its name.
    EXPECT_EQ(delegate.names(), (QStringList{u"Thumb"_s, u"Small"_s}));
    EXPECT_FALSE(photo->thumbnailImage().isNull());
    EXPECT_FALSE(QFile::exists(photo->thumbnailPath()));
    EXPECT_TRUE(photo->smallImage().isNull());
    EXPECT_EQ(QImage(photo->smallPath()).size(), QSize(240, 180));
}

// Pictures fetched while the server's keep-alive runs out as the client
// reuses a connection (here: every reuse): each fetch that meets the close
// goes out again on a new connection, and every thumbnail is stored.
TEST_F(PictureFixture, PicturesThatMeetTheServersKeepAliveCloseAreFetchedAgain)
{
    // One delegate serves the twelve records, so its count is the number of thumbnails finished so
    // far, whichever record they belong to.
    PictureDelegate delegate;
    std::vector<std::shared_ptr<GRVflickrPhoto>> photos;
    for (int i = 0; i < 12; ++i) {
        const std::string id = std::to_string(900 + i);
        serve(farmPath(id, "abc", "_t"), pictureBytes(QSize(100, 75)));
        photos.push_back(makePhoto(QString::fromStdString(id)));
        photos.back()->setDelegate(&delegate);
    }
    // Connections kept from earlier fetches, to begin with.
    ASSERT_EQ(photos[0]->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 1; }, kPatienceMs));
    server.setKeptConnectionIdleCloseMs(0);
    // Read after the first fetch and before the others, so that a rise can only come from
    // connections that the following loads met.
    const long long closedBefore = server.keptConnectionsClosed();
    for (size_t i = 1; i < photos.size(); ++i)
        ASSERT_EQ(photos[i]->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == int(photos.size()); }, kPatienceMs));
    // Ends the immediate closing once the loads are in, so that it does not reach beyond this
    // test.
    server.setKeptConnectionIdleCloseMs(-1);
    // Without this the test could pass with no connection closed at all and would say nothing
    // about fetching again.
    EXPECT_GT(server.keptConnectionsClosed(), closedBefore) << "no fetch met the close";
    for (const auto &photo : photos)
        EXPECT_EQ(QImage(photo->thumbnailPath()).size(), QSize(100, 75)) << photo->photoID().toStdString();
}

TEST_F(PictureFixture, AFailedSmallDownloadStoresNothingAndIsTriedAgainByANewRecord)
{
    // A fetch that meets a close on a reused connection is sent again, as the test above shows.
    // Without reuse each load makes one request, which the count of two below depends on.
    noKeptConnections();
    const std::string path = farmPath("123", "abc", "_t");
    for (const auto &fault : {fakeflickr::Fault::httpStatus(404), fakeflickr::Fault::truncated(), fakeflickr::Fault::drop()}) {
        server.clearLog();
        server.clearFaults();
        serve(path, pictureBytes(QSize(100, 75)));
        // The 1 limits the fault to one request, so the first record fails and the second gets the
        // real picture from the same path.
        server.injectFault(path, fault, 1);
        PictureDelegate delegate;
        const auto photo = makePhoto();
        photo->setDelegate(&delegate);
        ASSERT_EQ(photo->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
        ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 1; }, kPatienceMs));
        EXPECT_FALSE(QFile::exists(photo->thumbnailPath()));
        EXPECT_FALSE(photo->thumbnailImage().isNull()); // the placeholder, in memory only

        // A record tries a size once, so a second load on the first record would start nothing.
        // Only a new record, whose first look finds no file, asks again.
        const auto again = makePhoto();
        again->setDelegate(&delegate);
        ASSERT_EQ(again->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
        ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 2; }, kPatienceMs));
        EXPECT_EQ(countOf(path), 2u);
        EXPECT_EQ(QImage(photo->thumbnailPath()).size(), QSize(100, 75));
        // Clears the way for the next fault: its first record would otherwise find the picture in
        // the cache and send no request.
        QFile::remove(photo->thumbnailPath());
    }
}

// A thumbnail decoded but not storable (the cache folder went while it came,
// and a file stands in its place) is a failed load: the placeholder is shown,
// nothing is reported as stored, and its prepared file does not stay behind.
TEST_F(PictureFixture, ASmallPictureThatCannotBeStoredIsAFailedLoad)
{
    const std::string path = farmPath("123", "abc", "_t");
    serve(path, pictureBytes(QSize(100, 75)));
    // The reply is held until releaseDelayedReplies is called further down. The long delay is no
    // waiting time but a guarantee that the reply does not come before the folder is gone.
    server.injectFault(path, fakeflickr::Fault::delay(60000), 1);
    PictureDelegate delegate;
    const auto photo = makePhoto();
    photo->setDelegate(&delegate);
    ASSERT_EQ(photo->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    // The folder may only go once the request has arrived. By then the load has looked at the
    // cache and started its download, so the failure falls on the storing.
    ASSERT_TRUE(waitFor([&] { return countOf(path) == 1; }, kPatienceMs));
    const QString cache = platform::folders::pictureCache();
    ASSERT_TRUE(QDir(cache).removeRecursively());
    {
        // With a file of the same name in its place, the folder cannot simply be created again
        // when the picture is to be stored.
        QFile standIn(cache);
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
    }
    server.releaseDelayedReplies();
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 1; }, kPatienceMs));
    EXPECT_FALSE(photo->thumbnailImage().isNull()) << "the placeholder should be shown";
    EXPECT_FALSE(QFileInfo(photo->thumbnailPath()).exists());
    EXPECT_TRUE(filesIn(downloadFolder()).isEmpty()) << filesIn(downloadFolder()).join(u' ').toStdString();
    ASSERT_TRUE(GRVflickrPhoto::waitForPictureDownloads(kPatienceMs));
    QFile::remove(cache);
}

// A thumbnail whose cache name was taken while it came (another record of the
// photo stored it, or a placeholder stands there) replaces that file whole,
// and leaves nothing in the download folder.
TEST_F(PictureFixture, ASmallPictureReplacesAFileThatTookItsNameMeanwhile)
{
    const std::string path = farmPath("123", "abc", "_t");
    serve(path, pictureBytes(QSize(100, 75)));
    server.injectFault(path, fakeflickr::Fault::delay(60000), 1);
    PictureDelegate delegate;
    const auto photo = makePhoto();
    photo->setDelegate(&delegate);
    ASSERT_EQ(photo->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    // The request has arrived, so the record has already found its name free. A file written
    // earlier would be reported from the cache, and nothing would be downloaded.
    ASSERT_TRUE(waitFor([&] { return countOf(path) == 1; }, kPatienceMs));
    {
        QFile earlier(photo->thumbnailPath());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        // A size of 7 by 5 cannot be confused with the 100 by 75 served, so the stored size alone
        // tells which of the two files is left.
        const QByteArray placeholder = grvpictures::tiffData(QImage(QSize(7, 5), QImage::Format_RGB32));
        ASSERT_EQ(earlier.write(placeholder), placeholder.size());
    }
    server.releaseDelayedReplies();
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 1; }, kPatienceMs));
    EXPECT_TRUE(photo->thumbnailImage().isNull()) << "no placeholder: the picture was stored";
    EXPECT_EQ(QImage(photo->thumbnailPath()).size(), QSize(100, 75));
    EXPECT_TRUE(filesIn(downloadFolder()).isEmpty()) << filesIn(downloadFolder()).join(u' ').toStdString();
    // The whole list is compared, so a second file left beside the picture, such as a renamed
    // older one, would fail here.
    EXPECT_EQ(filesIn(platform::folders::pictureCache()), QStringList{QFileInfo(photo->thumbnailPath()).fileName()});
}

TEST_F(PictureFixture, NoTemporaryFileOutlivesADownload)
{
    // The system's temporary folder is shared with other programs. What was there before is noted,
    // and at the end only new names starting with 7, as the identifiers 700 to 705 do, count as
    // left behind.
    const QStringList tempBefore = filesIn(QDir::tempPath());
    serve("/pictures/ok.jpg", pictureBytes(QSize(1600, 1200)));
    serve("/pictures/bad.jpg", QByteArray("<html>not a picture</html>"));
    server.injectFault("/pictures/cut.jpg", fakeflickr::Fault::truncated());
    serve("/pictures/cut.jpg", pictureBytes(QSize(800, 600)));
    PictureDelegate delegate;
    int n = 0;
    // The identifiers run through both loops: 700 and 701 are the good picture as medium and
    // small, 702 and 703 the page, 704 and 705 the picture cut short.
    for (const char *name : {"ok", "bad", "cut"}) {
        for (const Size size : {Size::Medium, Size::Small}) {
            const auto photo = makePhoto(QString::number(700 + n++));
            photo->setImageURLs({entry(GRVflickrPhoto::label(size), 1600, 1200,
                                       std::string("/pictures/") + name + ".jpg")});
            photo->setDelegate(&delegate);
            ASSERT_EQ(photo->load(size), GRVflickrPhoto::LoadStart::Downloading);
        }
    }
    // Six loads give six endings: one Medium, two Error for the failed mediums, and three Small. A
    // small size reports its own name even when it failed, since a placeholder then stands in for
    // it.
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Medium"_s) + delegate.count(u"Error"_s) + delegate.count(u"Small"_s) == 6; },
                        kPatienceMs));
    EXPECT_EQ(delegate.count(u"Medium"_s), 1);
    EXPECT_EQ(delegate.count(u"Error"_s), 2);
    EXPECT_TRUE(filesIn(downloadFolder()).isEmpty()) << filesIn(downloadFolder()).join(u' ').toStdString();
    // Three files from two good loads: the medium has a companion and the small picture has none.
    EXPECT_EQ(filesIn(platform::folders::pictureCache()),
              (QStringList{u"700_abc_medium.jpg"_s, u"700_abc_medium.plist"_s, u"701_abc_small.jpg"_s}));
    for (const QString &name : filesIn(QDir::tempPath()))
        EXPECT_TRUE(tempBefore.contains(name) || !name.startsWith(u"7")) << name.toStdString();
}

TEST_F(PictureFixture, AFailedLargeDownloadIsReportedOnceWithThePlaceholderInMemory)
{
    const std::string path = "/pictures/medium.jpg";
    serve(path, pictureBytes(QSize(500, 375)));
    server.injectFault(path, fakeflickr::Fault::httpStatus(500));
    // The word in the report follows the largest size the record offers, not the one that failed.
    // The medium fails in each row, yet with Large offered the word is "large", and with Original
    // as well it is "orig".
    const struct {
        QStringList extra;
        const char *word;
    } cases[] = {{{}, "medium"}, {{u"Large"_s}, "large"}, {{u"Large"_s, u"Original"_s}, "orig"}};
    int n = 0;
    for (const auto &c : cases) {
        PictureDelegate delegate;
        const auto photo = makePhoto(QString::number(800 + n++));
        QList<GRVSizeEntry> sizes{entry(u"Medium"_s, 500, 375, path)};
        for (const QString &label : c.extra)
            sizes.append(entry(label, 1024, 768, "/pictures/other.jpg"));
        photo->setImageURLs(sizes);
        photo->setDelegate(&delegate);
        ASSERT_EQ(photo->load(Size::Medium), GRVflickrPhoto::LoadStart::Downloading);
        ASSERT_TRUE(waitFor([&] { return delegate.count(u"Error"_s) == 1; }, kPatienceMs));
        EXPECT_EQ(delegate.heard.last().sizeWord, QLatin1String(c.word));
        EXPECT_FALSE(photo->mediumImage().isNull());
        EXPECT_TRUE(photo->largeImage().isNull());
        // The mark for a running large download must be cleared on failure too, because while such
        // a download runs another large size starts nothing.
        EXPECT_FALSE(photo->isDownloadingLargeSize());
        EXPECT_FALSE(QFile::exists(photo->mediumPath()));
        // The next load reports the placeholder as loaded.
        EXPECT_EQ(photo->load(Size::Medium), GRVflickrPhoto::LoadStart::Reported);
        EXPECT_EQ(delegate.count(u"Medium"_s), 1);
        // The second load is answered from the placeholder in memory, so the failure is not
        // reported again.
        EXPECT_EQ(delegate.count(u"Error"_s), 1);
    }
}

// The delegate hears what kind of failure it was, through the loader too:
// the application tells a lost connection from a broken picture by it.
TEST_F(PictureFixture, AFailedLoadIsReportedWithItsKind)
{
    setQuality(2); // medium first
    // Must live as long as the loads do, since the first row's address points to its port. Port 0
    // would mean there is no port to use, which is checked next.
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const QByteArray medium = pictureBytes(QSize(500, 375));
    for (const char *path : {"/pictures/gone.jpg", "/pictures/broken.jpg", "/pictures/cut.jpg"})
        serve(path, medium);
    server.injectFault("/pictures/gone.jpg", fakeflickr::Fault::httpStatus(404));
    server.injectFault("/pictures/broken.jpg", fakeflickr::Fault::httpStatus(500));
    server.injectFault("/pictures/cut.jpg", fakeflickr::Fault::truncated());
    serve("/pictures/page.jpg", QByteArray("<html>a proxy's page</html>"), "text/html");
    // A status of 404 and one of 500 give the same kind. A body cut short is a fault of the
    // transfer, and a complete reply that holds no picture is one of content.
    const struct {
        const char *name;
        QString url;
        QString kind;
    } cases[] = {
        {"refused", QString::fromStdString(refusing.baseUrl()) + u"/farm5/1/1_a.jpg"_s, u"connection"_s},
        {"not found", base() + u"/pictures/gone.jpg"_s, u"status"_s},
        {"server error", base() + u"/pictures/broken.jpg"_s, u"status"_s},
        {"cut short", base() + u"/pictures/cut.jpg"_s, u"transfer"_s},
        {"no picture", base() + u"/pictures/page.jpg"_s, GRVflickrPhoto::pictureContentFailure()},
    };
    platform::LoadingQueue queue(GRVImageLoaderOperation::kMaxRunning);
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PictureDelegate app;
        const auto photo = makePhoto(QString::number(3100 + n++));
        photo->setImageURLs({{u"Medium"_s, u"500"_s, u"375"_s, c.url}});
        // The operation is given the delegate meant for the application and passes the reports on
        // to it, so the kind of failure must survive this extra step.
        const auto operation = GRVImageLoaderOperation::initWithPhoto(photo, &app);
        ASSERT_TRUE(queue.add(operation));
        ASSERT_TRUE(waitFor([&] { return operation->isFinished(); }, 20000));
        QStringList reports = app.names();
        // How many progress reports come depends on how the data arrives, so they are dropped and
        // only the outcome is compared.
        reports.removeIf([](const QString &name) { return name.startsWith(u"Progress"); });
        ASSERT_EQ(reports, QStringList{u"Error"_s});
        EXPECT_EQ(app.heard.last().error, c.kind);
        EXPECT_EQ(app.heard.last().sizeWord, u"medium"_s);
        EXPECT_FALSE(QFile::exists(photo->mediumPath()));
    }
    ASSERT_TRUE(queue.waitIdle(10000));
}

// A host that sends a picture without end, or announces one of gigabytes, is
// cut off at the size's ceiling: the load fails (a placeholder for the small
// sizes, "tooLarge" for the others), nothing is stored and no download file
// is left. The body starts as a real picture, so only the ceiling stops it.
TEST_F(PictureFixture, APictureWithoutEndIsCutOffAtItsSizesCeiling)
{
    // The LL matters: the product is 2147483648, one more than a 32-bit int can hold. Three times
    // it, used in the table for the largest bodies, is beyond 32 bits without a sign as well.
    constexpr long long kTwoGiB = 2048LL * 1024 * 1024;
    const QByteArray picture = pictureBytes(QSize(100, 75));
    // With an announced length the excess can be known from the headers; without one it only shows
    // while the data comes in. Thumbnail and medium appear both ways, so that each kind of report
    // is covered for both.
    const struct {
        Size size;
        bool movie;
        long long bytes;
        bool withLength;
    } rows[] = {
        {Size::Square, false, kTwoGiB, false},   {Size::Thumbnail, false, kTwoGiB, false},
        {Size::Small, false, kTwoGiB, false},    {Size::Medium, false, kTwoGiB, false},
        {Size::Large, false, kTwoGiB, false},    {Size::Thumbnail, false, kTwoGiB, true},
        {Size::Medium, false, kTwoGiB, true},    {Size::Original, false, 3 * kTwoGiB, true},
        {Size::Original, true, 3 * kTwoGiB, true},
    };
    int n = 0;
    for (const auto &row : rows) {
        const QString id = QString::number(4200 + n++);
        // A movie's address is not given to the record; the record builds it from owner,
        // identifier and secret, so the path served here must have exactly that form.
        const std::string path = row.movie ? "/photos/12@N01/" + id.toStdString() + "/play/site/abc/"
                                           : "/pictures/huge" + id.toStdString() + ".jpg";
        SCOPED_TRACE(path + (row.withLength ? " with its length" : " without a length"));
        serve(path, picture);
        server.injectFault(path, fakeflickr::Fault::hugeBody(row.bytes, row.withLength));
        PictureDelegate delegate;
        const auto photo = makePhoto(id);
        photo->setDelegate(&delegate);
        QString stored;
        if (row.movie) {
            photo->setOwnerID(u"12@N01"_s);
            photo->setMedia(u"video"_s);
            ASSERT_EQ(photo->loadMovie(), GRVflickrPhoto::LoadStart::Downloading);
            stored = photo->moviePath();
        } else {
            photo->setImageURLs({entry(GRVflickrPhoto::label(row.size), 100, 75, path)});
            ASSERT_EQ(photo->load(row.size), GRVflickrPhoto::LoadStart::Downloading);
            stored = photo->cachePath(row.size);
        }
        // Waits for the downloads and not for a report, as the outcome differs by size. The short
        // spin after it lets reports still on their way to the main thread arrive.
        ASSERT_TRUE(GRVflickrPhoto::waitForPictureDownloads(60000));
        testsupport::spin(50);
        if (row.movie || row.size == Size::Medium || row.size == Size::Large || row.size == Size::Original) {
            ASSERT_EQ(delegate.count(u"Error"_s), 1) << delegate.names().join(u' ').toStdString();
            EXPECT_EQ(delegate.heard.last().error, u"tooLarge"_s);
        } else {
            EXPECT_EQ(delegate.names().filter(u"Error"_s), QStringList());
            // The small sizes show a failure through the placeholder alone, recognised here by
            // having the size of the "unavthumb" image.
            EXPECT_EQ(photo->image(row.size).size(), grvpictures::namedImage(u"unavthumb"_s).size());
        }
        EXPECT_FALSE(QFile::exists(stored));
        EXPECT_TRUE(filesIn(downloadFolder()).isEmpty()) << filesIn(downloadFolder()).join(u' ').toStdString();
        // The delegate is a local of this round. The record lets go of it first, in case something
        // still holds the record when the round ends.
        photo->setDelegate(nullptr);
    }
}

// A picture's address carries its secret: a redirect that leaves the scheme
// the address started with (here http, the fake's) is never followed; one
// that keeps it is.
TEST_F(PictureFixture, APictureRedirectMayNotLeaveItsScheme)
{
    // Nothing answers on this port. Had the redirect been followed, the failure would be a refused
    // connection, of kind "connection" as in the test of kinds above; the kind "other" checked
    // below shows that it was not followed.
    const RefusingPort elsewhere;
    ASSERT_NE(elsewhere.port(), 0);
    const QByteArray medium = pictureBytes(QSize(500, 375));
    serve("/pictures/here.jpg", medium);
    const auto redirectTo = [this](const std::string &from, const std::string &to) {
        // The target is captured by value, because the handler is called long after redirectTo has
        // returned and its arguments are gone.
        server.setPathHandler(from, [to](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
            fakeflickr::Reply reply;
            reply.status = 302;
            reply.contentType = "text/plain";
            reply.headers = {{"Location", to}};
            reply.body = "moved";
            return reply;
        });
    };
    redirectTo("/pictures/away.jpg", "https://127.0.0.1:" + std::to_string(elsewhere.port()) + "/pictures/here.jpg");
    redirectTo("/pictures/near.jpg", server.baseUrl() + "/pictures/here.jpg");
    const struct {
        const char *path;
        bool loads;
    } rows[] = {{"/pictures/away.jpg", false}, {"/pictures/near.jpg", true}};
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        PictureDelegate delegate;
        const auto photo = makePhoto(QString::number(4300 + n++));
        photo->setImageURLs({entry(u"Medium"_s, 500, 375, row.path)});
        photo->setDelegate(&delegate);
        // Counts requests at the redirect's target, not at the address loaded. One more than
        // before means that the redirect was followed.
        const size_t before = server.requestsFor("/pictures/here.jpg").size();
        ASSERT_EQ(photo->load(Size::Medium), GRVflickrPhoto::LoadStart::Downloading);
        ASSERT_TRUE(waitFor([&] { return delegate.count(u"Medium"_s) + delegate.count(u"Error"_s) == 1; }, 20000));
        EXPECT_EQ(delegate.count(u"Medium"_s), row.loads ? 1 : 0);
        EXPECT_EQ(QFile::exists(photo->mediumPath()), row.loads);
        EXPECT_EQ(server.requestsFor("/pictures/here.jpg").size(), before + (row.loads ? 1 : 0));
        if (!row.loads) {
            EXPECT_EQ(delegate.heard.last().error, u"other"_s);
        }
        photo->setDelegate(nullptr);
    }
}

TEST_F(PictureFixture, OneLargeDownloadAtATimeEachWithItsOwnProgress)
{
    const QByteArray medium = pictureBytes(QSize(500, 375));
    const QByteArray large = pictureBytes(QSize(1024, 768));
    // The 200 slows the medium down so that it is still running when the large size is asked for a
    // few lines below.
    serve("/pictures/m.jpg", medium, "image/jpeg", 200);
    serve("/pictures/l.jpg", large);
    // An original stored earlier: the medium download must still be stored
    // as the medium.
    ASSERT_TRUE(writeFile(cacheFile(u"900_abc_orig.jpg"_s), pictureBytes(QSize(2000, 1500))));
    PictureDelegate delegate;
    const auto photo = makePhoto(u"900"_s);
    photo->setImageURLs({entry(u"Medium"_s, 500, 375, "/pictures/m.jpg"), entry(u"Large"_s, 1024, 768, "/pictures/l.jpg"),
                         entry(u"Original"_s, 2000, 1500, "/pictures/o.jpg")});
    photo->setDelegate(&delegate);
    EXPECT_TRUE(photo->triedOrig());
    ASSERT_EQ(photo->load(Size::Medium), GRVflickrPhoto::LoadStart::Downloading);
    // While the medium runs, the large size starts nothing and is never
    // downloaded by this record.
    EXPECT_EQ(photo->load(Size::Large), GRVflickrPhoto::LoadStart::Nothing);
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Medium"_s) == 1; }, kPatienceMs));
    // The picture fits the screen, so the stored bytes equal those served. The next line checks
    // that the original stored earlier was not overwritten by them.
    EXPECT_EQ(readFile(photo->mediumPath()), medium);
    EXPECT_EQ(readFile(cacheFile(u"900_abc_orig.jpg"_s)).size(), pictureBytes(QSize(2000, 1500)).size());
    // The medium is done and nothing stands in the way any more, yet the answer stays the same:
    // the earlier request used up this record's one try at the large size.
    EXPECT_EQ(photo->load(Size::Large), GRVflickrPhoto::LoadStart::Nothing);
    EXPECT_EQ(countOf("/pictures/l.jpg"), 0u);

    // Progress: 0 of 1 at the start, then the bytes against the length.
    QList<Heard> progress;
    for (const Heard &h : delegate.heard)
        if (h.name.startsWith(u"Progress"))
            progress.append(h);
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first().name, u"ProgressMedium");
    EXPECT_EQ(progress.first().done, 0);
    EXPECT_EQ(progress.first().total, 1);
    // The last progress report must reach the full length, or a progress bar would stop short of
    // its end.
    EXPECT_EQ(progress.last().done, medium.size());
    EXPECT_EQ(progress.last().total, medium.size());

    // A new record's large download counts from 0 again after its medium.
    PictureDelegate second;
    const auto other = makePhoto(u"901"_s);
    // The same addresses under another identifier, so no cached file and no earlier try stands in
    // the way of the large size.
    other->setImageURLs(photo->imageURLs());
    other->setDelegate(&second);
    ASSERT_EQ(other->load(Size::Medium), GRVflickrPhoto::LoadStart::Downloading);
    ASSERT_TRUE(waitFor([&] { return second.count(u"Medium"_s) == 1; }, kPatienceMs));
    ASSERT_EQ(other->load(Size::Large), GRVflickrPhoto::LoadStart::Downloading);
    ASSERT_TRUE(waitFor([&] { return second.count(u"Large"_s) == 1; }, kPatienceMs));
    const auto firstLarge = std::find_if(second.heard.begin(), second.heard.end(),
                                         [](const Heard &h) { return h.name == u"ProgressLarge"; });
    ASSERT_NE(firstLarge, second.heard.end());
    EXPECT_EQ(firstLarge->done, 0);
    // The last report is Large itself, so the one before it is the final progress. It counts the
    // large picture's own bytes, without those of the medium loaded before it.
    EXPECT_EQ(second.heard[second.heard.size() - 2].done, large.size());
}

TEST_F(PictureFixture, OriginalsFittedAreEncodedByTheirExtension)
{
    const struct {
        const char *address;
        const char *stored;
        QByteArray format;
    } cases[] = {
        {"/pictures/o1.jpg", "950_abc_orig.jpg", "jpeg"},
        {"/pictures/o2.png", "951_abc_orig.png", "png"},
        {"/pictures/o3.JPG", "952_abc_orig.tiff", "tiff"}, // the comparison is exact
    };
    int n = 0;
    for (const auto &c : cases) {
        // The same JPEG data is served at each address, so the stored format can only come from
        // the extension. At 3000 by 2000 each one needs scaling (900 / 2000 = 0.45 gives 1350 by
        // 900) and therefore a new encoding.
        serve(c.address, pictureBytes(QSize(3000, 2000)));
        PictureDelegate delegate;
        const auto photo = makePhoto(QString::number(950 + n++));
        photo->setImageURLs({entry(u"Original"_s, 3000, 2000, c.address)});
        photo->setDelegate(&delegate);
        ASSERT_EQ(photo->load(Size::Original), GRVflickrPhoto::LoadStart::Downloading);
        ASSERT_TRUE(waitFor([&] { return delegate.count(u"Original"_s) == 1; }, kPatienceMs)) << c.address;
        const QString stored = cacheFile(QLatin1String(c.stored));
        EXPECT_EQ(photo->originalPath(), stored);
        EXPECT_EQ(formatOf(stored), c.format) << c.address;
        EXPECT_EQ(QImage(stored).size(), QSize(1350, 900)) << c.address;
        EXPECT_TRUE(companionDate(photo->companionPath(Size::Original)).isValid());
    }
}

TEST_F(PictureFixture, MoviesComeFromTheSiteAddress)
{
    const std::string playable = "/photos/12@N01/960/play/site/abc/";
    const std::string broken = "/photos/12@N01/961/play/site/abc/";
    serve(playable, movieBytes(), "video/mp4");
    serve(broken, QByteArray("<html>sign in first</html>"), "text/html");
    PictureDelegate delegate;
    const auto movie = makePhoto(u"960"_s);
    const auto notAMovie = makePhoto(u"961"_s);
    for (const auto &photo : {movie, notAMovie}) {
        photo->setOwnerID(u"12@N01"_s);
        photo->setDelegate(&delegate);
        // A refused call must not use up the record's one try: right after the kind is set to
        // video, the same call starts the download.
        EXPECT_EQ(photo->loadMovie(), GRVflickrPhoto::LoadStart::Nothing); // not a video yet
        photo->setMedia(u"video"_s);
        EXPECT_EQ(photo->loadMovie(), GRVflickrPhoto::LoadStart::Downloading);
        EXPECT_TRUE(photo->isLoadingVideo());
        EXPECT_EQ(photo->loadMovie(), GRVflickrPhoto::LoadStart::Nothing); // already loading
    }
    // The page served in place of a movie ends without a Video or an Error report. The only sign
    // that its load is over is that the record no longer counts as loading.
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Video"_s) == 1 && !notAMovie->isLoadingVideo(); }, kPatienceMs));
    ASSERT_TRUE(GRVflickrPhoto::waitForPictureDownloads(5000));
    testsupport::spin(50);
    EXPECT_EQ(countOf(playable), 1u);
    EXPECT_EQ(countOf(broken), 1u);
    // Movies are stored as they came; no fitting or encoding is applied to them.
    EXPECT_EQ(readFile(movie->moviePath()), movieBytes());
    EXPECT_TRUE(companionDate(movie->movieCompanionPath()).isValid());
    EXPECT_EQ(delegate.count(u"Video"_s), 1);
    EXPECT_EQ(delegate.count(u"Error"_s), 0);
    EXPECT_FALSE(QFile::exists(notAMovie->moviePath()));
    EXPECT_TRUE(filesIn(downloadFolder()).isEmpty());
    EXPECT_EQ(delegate.heard.first().name, u"ProgressVideo");

    // Cached: reported at once, its companion renewed.
    platform::clock::setOffsetForTesting(3600);
    EXPECT_EQ(movie->loadMovie(), GRVflickrPhoto::LoadStart::Reported);
    EXPECT_EQ(delegate.count(u"Video"_s), 2);
    // The clock was moved an hour ahead, so a date more than half an hour past the real time can
    // only have been written by the second call. The companion from the download would be too old.
    EXPECT_GT(companionDate(movie->movieCompanionPath()), QDateTime::currentDateTimeUtc().addSecs(1800));
}

TEST_F(PictureFixture, ARecordStaysAliveWhileItDownloads)
{
    const std::string path = farmPath("123", "abc", "_t");
    serve(path, pictureBytes(QSize(100, 75)), "image/jpeg", 300);
    PictureDelegate delegate;
    std::weak_ptr<GRVflickrPhoto> weak;
    {
        // The test's only strong reference ends with this block, while the delayed reply is still
        // to come. From then on the download itself must keep the record alive.
        const auto photo = makePhoto();
        photo->setDelegate(&delegate);
        weak = photo;
        ASSERT_EQ(photo->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    }
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 1; }, kPatienceMs));
    ASSERT_TRUE(GRVflickrPhoto::waitForPictureDownloads(5000));
    // The last reference may be dropped a little after the report, so the end of the record is
    // waited for. One that never ends would mean that the download still holds it.
    EXPECT_TRUE(waitFor([&] { return weak.expired(); }, kPatienceMs));
}

TEST_F(PictureFixture, LoadsAskedForOnAWorkerRunOnTheMainThread)
{
    const std::string path = farmPath("123", "abc", "_t");
    serve(path, pictureBytes(QSize(100, 75)));
    PictureDelegate delegate;
    const auto photo = makePhoto();
    photo->setDelegate(&delegate);
    setQuality(0);
    // Starts as a real picture, so a null one afterwards proves that the worker's call returned
    // and what it returned.
    QImage fromWorker(1, 1, QImage::Format_RGB32);
    std::thread worker([&] { fromWorker = GenerallyAccessible::fittingImageOfPhoto(photo); });
    // The main thread is blocked here, so the call on the worker must hand the load over and
    // return without waiting for it. Waiting for the main thread at this point would stop both.
    worker.join();
    EXPECT_TRUE(fromWorker.isNull());
    ASSERT_TRUE(waitFor([&] { return delegate.count(u"Thumb"_s) == 1; }, kPatienceMs));
    EXPECT_TRUE(delegate.allOnMain());
    EXPECT_EQ(GenerallyAccessible::fittingPathOfPhoto(photo), photo->thumbnailPath());
}

// ---- the cache cleaner

TEST_F(PictureFixture, CleanerRemovesWhatWasNotUsedForADay)
{
    const QDateTime now = platform::clock::now();
    // A failed ASSERT in here leaves only the lambda: the failure is recorded, but the test goes
    // on.
    const auto companion = [](const QString &name, const QDateTime &date) {
        ASSERT_TRUE(platform::plist::writeFile(cacheFile(name), QVariantMap{{u"creationDate"_s, date}}));
    };
    for (const char *name : {"1_a_medium.jpg", "2_a_medium.jpg", "3_a_thumb.jpg", "4_a.glimmoraRecordedMovie.mov",
                             "5_a_large.jpg"})
        ASSERT_TRUE(writeFile(cacheFile(QLatin1String(name)), "x"));
    // One hour to either side of a day, so the first file is kept and the second removed.
    companion(u"1_a_medium.plist"_s, now.addSecs(-23 * 3600));
    companion(u"2_a_medium.plist"_s, now.addSecs(-25 * 3600));
    ASSERT_TRUE(writeFile(cacheFile(u"5_a_large.plist"_s), "not a property list"));
    const QDateTime youngDate = companionDate(cacheFile(u"1_a_medium.plist"_s));

    // The count is of pictures: 2_a_medium.jpg goes together with its companion and counts once.
    // The thumbnail without a companion and the large picture with an unreadable one are judged by
    // their own file times, which are new.
    EXPECT_EQ(cleanUpImageCaches(), 1);
    EXPECT_EQ(filesIn(platform::folders::pictureCache()),
              (QStringList{u"1_a_medium.jpg"_s, u"1_a_medium.plist"_s, u"3_a_thumb.jpg"_s,
                           u"4_a.glimmoraRecordedMovie.mov"_s, u"5_a_large.jpg"_s, u"5_a_large.plist"_s}));
    EXPECT_EQ(companionDate(cacheFile(u"1_a_medium.plist"_s)), youngDate); // left alone

    // A day on: files without a companion date go by their own time; the
    // recorded movie stays.
    platform::clock::setOffsetForTesting(25 * 3600);
    // The medium is now 23 + 25 = 48 hours old; the thumbnail and the large picture are 25 hours
    // old by their file times. That makes three, and the two companions go with their pictures.
    EXPECT_EQ(cleanUpImageCaches(), 3);
    EXPECT_EQ(filesIn(platform::folders::pictureCache()), QStringList{u"4_a.glimmoraRecordedMovie.mov"_s});
}

// The cleaner judges a file stale on its worker while the main thread uses
// the same file (finds it, renews its companion, shows it). Held between its
// judgement and the removal, the cleaner must then leave the file: the use
// made it young again.
TEST_F(PictureFixture, CleanerNeverRemovesAFileUsedAfterItWasJudged)
{
    const struct {
        const char *name;
        std::function<QString(const std::shared_ptr<GRVflickrPhoto> &)> file;
        std::function<QString(const std::shared_ptr<GRVflickrPhoto> &)> companion;
        std::function<GRVflickrPhoto::LoadStart(const std::shared_ptr<GRVflickrPhoto> &)> use;
        const char *heard;
    } rows[] = {
        {"medium", [](const auto &p) { return p->mediumPath(); },
         [](const auto &p) { return p->companionPath(Size::Medium); }, [](const auto &p) { return p->load(Size::Medium); },
         "Medium"},
        {"movie", [](const auto &p) { return p->moviePath(); }, [](const auto &p) { return p->movieCompanionPath(); },
         [](const auto &p) { return p->loadMovie(); }, "Video"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows use the same identifier, so the folder is emptied and made again to keep the
        // first row's files out of the second.
        QDir(platform::folders::pictureCache()).removeRecursively();
        ASSERT_TRUE(service::createCacheFolders());
        const auto photo = makePhoto(u"321"_s);
        photo->setOwnerID(u"12@N01"_s);
        photo->setMedia(u"video"_s);
        PictureDelegate delegate;
        photo->setDelegate(&delegate);
        ASSERT_TRUE(writeFile(row.file(photo), pictureBytes(QSize(500, 375))));
        // Two days old, so the cleaner must judge the file stale; only the use further down can
        // save it.
        ASSERT_TRUE(platform::plist::writeFile(row.companion(photo),
                                               QVariantMap{{u"creationDate"_s, platform::clock::now().addDays(-2)}}));

        // Two signals in opposite directions: "judged" tells the test that the cleaner has made up
        // its mind, and "release" lets the cleaner go on to the removal.
        std::promise<void> judged;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::future<int> cleaned = std::async(std::launch::async, [&] {
            return cleanUpImageCachesInFolder(platform::folders::pictureCache(), [&](const QString &path) {
                // Other files pass without stopping. The signal may be set only once, as a second
                // set_value on a promise throws.
                if (path != row.file(photo))
                    return;
                judged.set_value();
                released.wait();
            });
        });
        // The result is kept and asserted only after the release. Leaving the test earlier would
        // hang, because the future from std::async waits in its destructor for a cleaner that may
        // itself be waiting for the release.
        const bool held = judged.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (held) {
            EXPECT_EQ(row.use(photo), GRVflickrPhoto::LoadStart::Reported);
            EXPECT_EQ(delegate.names(), QStringList{QString::fromLatin1(row.heard)});
        }
        release.set_value();
        const int removed = cleaned.get();
        ASSERT_TRUE(held) << "the cleaner never judged the file stale";
        EXPECT_EQ(removed, 0);
        EXPECT_TRUE(QFile::exists(row.file(photo)));
        // The companion was two days old, so a date within the last minute shows that the use
        // renewed it and that the cleaner left it in place.
        EXPECT_GT(companionDate(row.companion(photo)), platform::clock::now().addSecs(-60));
        photo->setDelegate(nullptr);
    }
}

// ---- the loading queue

TEST_F(PictureFixture, TheQueueRunsTenLoadsAtATimeAndEveryOperationFinishes)
{
    setQuality(0);
    PictureDelegate app;
    std::vector<std::shared_ptr<GRVflickrPhoto>> photos;
    // Twenty-one loads are more than twice the limit of ten, so the queue has to refill its places
    // as earlier loads finish.
    for (int i = 0; i < 21; ++i) {
        const QString id = QString::number(1000 + i);
        serve(farmPath(id.toStdString(), "abc", "_t"), pictureBytes(QSize(100, 75)), "image/jpeg", 100, 10);
        photos.push_back(makePhoto(id));
    }
    // Four that start no load: no size at all, a size tried already, no
    // identifier, and a thumbnail already in memory.
    auto noSizes = makePhoto(u"2001"_s);
    noSizes->setImageURLs({});
    auto tried = makePhoto(u"2002"_s);
    server.injectFault(farmPath("2002", "abc", "_t"), fakeflickr::Fault::httpStatus(404));
    tried->setDelegate(&app);
    ASSERT_EQ(tried->load(Size::Thumbnail), GRVflickrPhoto::LoadStart::Downloading);
    ASSERT_TRUE(waitFor([&] { return app.count(u"Thumb"_s) == 1; }, kPatienceMs));
    tried->setImage(Size::Thumbnail, QImage()); // the placeholder gone, the size still tried
    auto nameless = makePhoto(QString());
    auto inMemory = makePhoto(u"2004"_s);
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    inMemory->setThumbnailImage(picture);
    // Placed among the first ten, so they take up running places early. An operation that starts
    // no load and did not finish would hold its place and keep the queue from emptying.
    photos.insert(photos.begin() + 3, {noSizes, tried, nameless, inMemory});
    // Removes the report of the load that was made to fail above, so the count below covers the
    // queue's work alone.
    app.heard.clear();

    platform::LoadingQueue queue(GRVImageLoaderOperation::kMaxRunning);
    std::vector<std::shared_ptr<GRVImageLoaderOperation>> operations;
    for (const auto &photo : photos) {
        operations.push_back(GRVImageLoaderOperation::initWithPhoto(photo, &app));
        ASSERT_TRUE(queue.add(operations.back(), platform::LoadingQueue::Low, GRVImageLoaderOperation::queueKey(*photo)));
    }
    // A photo is queued once.
    EXPECT_FALSE(queue.add(GRVImageLoaderOperation::initWithPhoto(photos.back(), &app), platform::LoadingQueue::Low,
                           GRVImageLoaderOperation::queueKey(*photos.back())));

    ASSERT_TRUE(waitFor([&] { return queue.queuedCount() == 0 && queue.runningCount() == 0; }, 20000));
    EXPECT_TRUE(std::all_of(operations.begin(), operations.end(), [](const auto &op) { return op->isFinished(); }));
    // Exactly ten: more would break the limit, and fewer would mean that the queue does not use it
    // fully.
    EXPECT_EQ(maxInFlight.load(), 10);
    // One report for each load that ran; the four operations that start none finish without
    // reporting.
    EXPECT_EQ(app.count(u"Thumb"_s), 21);
    EXPECT_TRUE(app.allOnMain());
    for (const auto &photo : photos)
        EXPECT_EQ(photo->delegate(), &app) << photo->photoID().toStdString();
    ASSERT_TRUE(queue.waitIdle(10000));
}

TEST_F(PictureFixture, TheLoaderPassesReportsOnAndFinishesOnlyWithTheLoad)
{
    setQuality(2); // medium first
    const QByteArray medium = pictureBytes(QSize(500, 375));
    serve("/pictures/slow.jpg", medium, "image/jpeg", 300);
    serve("/pictures/broken.jpg", medium);
    server.injectFault("/pictures/broken.jpg", fakeflickr::Fault::drop());
    serve("/pictures/small.jpg", medium);
    server.injectFault("/pictures/small.jpg", fakeflickr::Fault::httpStatus(503));

    const auto photoWith = [this](const QString &id, const QString &label, const std::string &path) {
        auto photo = makePhoto(id);
        photo->setImageURLs({entry(label, 500, 375, path)});
        return photo;
    };
    // The last two rows both fail and are reported differently: a medium as Error, a small size
    // under its own name because a placeholder takes its place.
    const struct {
        std::shared_ptr<GRVflickrPhoto> photo;
        QStringList heard; // without progress
    } cases[] = {
        {photoWith(u"3001"_s, u"Medium"_s, "/pictures/slow.jpg"), {u"Medium"_s}},
        {photoWith(u"3002"_s, u"Medium"_s, "/pictures/broken.jpg"), {u"Error"_s}},
        {photoWith(u"3003"_s, u"Small"_s, "/pictures/small.jpg"), {u"Small"_s}},
    };
    platform::LoadingQueue queue(GRVImageLoaderOperation::kMaxRunning);
    for (const auto &c : cases) {
        PictureDelegate app;
        const auto operation = GRVImageLoaderOperation::initWithPhoto(c.photo, &app);
        ASSERT_TRUE(queue.add(operation));
        if (c.photo->photoID() == u"3001") {
            // Progress reaches the application while the load runs.
            ASSERT_TRUE(waitFor([&] { return app.count(u"ProgressMedium"_s) >= 1; }, kPatienceMs));
            // Progress passed on to the application must not be taken for the end of the load;
            // only the final report may finish the operation.
            EXPECT_FALSE(operation->isFinished());
        }
        ASSERT_TRUE(waitFor([&] { return operation->isFinished(); }, 10000));
        QStringList reports = app.names();
        reports.removeIf([](const QString &name) { return name.startsWith(u"Progress"); });
        EXPECT_EQ(reports, c.heard);
        // Once the operation has finished, the record must report to the application directly, so
        // that later loads are heard without an operation in between.
        EXPECT_EQ(c.photo->delegate(), &app);
    }
    EXPECT_EQ(QImage(cases[0].photo->mediumPath()).size(), QSize(500, 375));
    EXPECT_FALSE(QFile::exists(cases[1].photo->mediumPath()));
    EXPECT_FALSE(QFile::exists(cases[2].photo->smallPath())); // nothing stored for the failed small size
    // Lets the queue come to rest before it and the records go out of scope.
    ASSERT_TRUE(queue.waitIdle(10000));
}
