/*
 * Pins down the behaviour of a photo record: its starting values, the addresses and pixel sizes
 * derived from its size list, text decoding, change detection in the setters, staging of a
 * just-uploaded picture, and reads from several threads. Most tests build a fresh record through
 * one helper, change it through setters and read it back through the getters. State shared between
 * tests is the service base address, which the fixture resets after each one, and the folders on
 * disk that the staging test writes to. Many checks tell a null string from an empty one, because
 * the record gives the two different meanings.
 */
#include "client/GRVflickrPhoto.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Folders.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QVariant>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

using Size = GRVflickrPhoto::Size;

// Fills a size entry by position: label, width, height, url. Without a fourth argument the url is
// null, which counts as absent, so such an entry differs from one made with an empty url.
GRVSizeEntry entry(const QString &label, const QString &width, const QString &height, const QString &url = {})
{
    return {label, width, height, url};
}

// Owner and title arrive escaped twice, so a record that decoded just once would still show an
// entity. The three flags at the end are public, friend and family, in that order; they are not
// all equal, so the friend flag can't be confused with its neighbours unnoticed.
std::shared_ptr<GRVflickrPhoto> samplePhoto(const QString &secret = QStringLiteral("abc"))
{
    return GRVflickrPhoto::photoWithID(QStringLiteral("123"), QStringLiteral("Tom &amp;amp; Jerry"), secret,
                                       QStringLiteral("65535"), QStringLiteral("5"),
                                       QStringLiteral("Fish &amp;lt;3 chips"),
                                       QUrl(QStringLiteral("https://www.flickr.com/photos/x/123")), true, false,
                                       true);
}

class PhotoRecordTest : public ::testing::Test {
protected:
    // The base address belongs to the process, not to a record. A test that points it at a local
    // server would otherwise leave later tests in the same run building their picture addresses on
    // that server.
    void TearDown() override { service::setBaseURL(QString()); }
};

TEST_F(PhotoRecordTest, NewRecordHasItsStartingValues)
{
    const auto photo = samplePhoto();
    EXPECT_EQ(photo->photoID(), u"123");
    // First pass: "&amp;amp;" becomes "&amp;"; second pass: "&amp;" becomes "&".
    EXPECT_EQ(photo->owner(), u"Tom & Jerry"); // entities decoded twice
    EXPECT_EQ(photo->title(), u"Fish <3 chips");
    EXPECT_EQ(photo->secret(), u"abc");
    EXPECT_EQ(photo->actualSecret(), u"abc");
    // Null means the value was never given. Comparing with an empty string would not show this,
    // since QString treats null and empty as equal.
    EXPECT_TRUE(photo->picDescription().isNull());
    EXPECT_TRUE(photo->ownerID().isNull());
    EXPECT_TRUE(photo->media().isNull());
    EXPECT_TRUE(photo->stringRepresentation().isNull());
    EXPECT_FALSE(photo->dateTaken().isValid());
    EXPECT_TRUE(photo->isPublic());
    EXPECT_FALSE(photo->isFriend());
    EXPECT_TRUE(photo->isFamily());
    EXPECT_FALSE(photo->canBeDownloaded());
    EXPECT_TRUE(photo->canComment());
    EXPECT_FALSE(photo->imageURLsLoaded());
    EXPECT_FALSE(photo->commentsLoaded());
    EXPECT_FALSE(photo->isOwnedByUser());
    EXPECT_EQ(photo->views(), 999999u);
    EXPECT_EQ(photo->license(), 0);
    // The labels are joined without a separator, in the order Square, Thumbnail, Medium. The
    // entries of the size list itself come in another order, with Square last.
    EXPECT_EQ(photo->availableSizes(), u"SquareThumbnailMedium");
    // The cast needs the Size values to run from 0 to kSizeCount - 1 without gaps.
    for (int i = 0; i < GRVflickrPhoto::kSizeCount; ++i) {
        EXPECT_FALSE(photo->tried(Size(i)));
        EXPECT_TRUE(photo->image(Size(i)).isNull());
    }
    photo->setViews(42);
    EXPECT_EQ(photo->views(), 42u);

    // The size tests and pixel sizes of the three sizes every photo has.
    const struct {
        Size size;
        bool has;
        QSizeF pixels;
    } cases[] = {
        {Size::Square, true, {75, 75}},  {Size::Thumbnail, true, {100, 100}}, {Size::Small, false, {0, 0}},
        {Size::Medium, true, {500, 500}}, {Size::Large, false, {0, 0}},       {Size::Original, false, {0, 0}},
    };
    // A size the record doesn't have answers 0 by 0, not an invalid QSizeF of -1 by -1, so callers
    // can't rely on isValid() to detect it.
    for (const auto &c : cases) {
        SCOPED_TRACE(GRVflickrPhoto::label(c.size).toStdString());
        EXPECT_EQ(photo->hasSize(c.size), c.has);
        EXPECT_EQ(photo->pixelSize(c.size), c.pixels);
    }
    EXPECT_TRUE(photo->hasMedium());
    EXPECT_EQ(photo->largeSize(), QSizeF(0, 0));
}

TEST_F(PhotoRecordTest, SizeListAddressesArePicturesOnTheFarmHost)
{
    // A null base address selects the public picture host, where the farm number is part of the
    // host name. Thumbnail and Square add a letter after the secret; Medium has none.
    service::setBaseURL(QString());
    auto urls = samplePhoto()->imageURLs();
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls[0].value(u"label"_s), u"Thumbnail");
    EXPECT_EQ(urls[0].value(u"url"_s), u"https://farm5.staticflickr.com/65535/123_abc_t.jpg");
    EXPECT_EQ(urls[1].value(u"label"_s), u"Medium");
    EXPECT_EQ(urls[1].value(u"url"_s), u"https://farm5.staticflickr.com/65535/123_abc.jpg");
    EXPECT_EQ(urls[2].value(u"label"_s), u"Square");
    EXPECT_EQ(urls[2].value(u"url"_s), u"https://farm5.staticflickr.com/65535/123_abc_s.jpg");

    // With a base address set, the farm moves from the host name into the path as "farm5"; server,
    // identifier, secret and size letter stay as they were. A new record is made here, so the test
    // doesn't depend on whether an existing one would notice the change.
    service::setBaseURL(QStringLiteral("http://127.0.0.1:9"));
    urls = samplePhoto()->imageURLs();
    EXPECT_EQ(urls[2].value(u"url"_s), u"http://127.0.0.1:9/farm5/65535/123_abc_s.jpg");

    // A farm that is not a number gives no address, whatever it holds.
    for (const QString &farm : {QString(), QStringLiteral(""), QStringLiteral("x"), QStringLiteral("5/../1"),
                                QStringLiteral(" 5"), QStringLiteral("-1")}) {
        // The farm becomes part of a host name or path, so it is taken strictly: even a leading
        // space or a minus sign rules it out, unlike widths and heights, which are read leniently.
        const auto photo = GRVflickrPhoto::photoWithID(QStringLiteral("1"), {}, QStringLiteral("s"),
                                                       QStringLiteral("2"), farm, {}, {}, false, false, false);
        for (const GRVSizeEntry &e : photo->imageURLs())
            EXPECT_TRUE(e.value(u"url"_s).isEmpty()) << farm.toStdString();
    }
}

TEST_F(PhotoRecordTest, TextSettersDecodeAsDocumented)
{
    const auto photo = samplePhoto();
    // The title is decoded when the record is created but not by its setter, while the description
    // is decoded twice by its setter. A caller that passes escaped text to setTitle gets it back
    // escaped.
    photo->setTitle(QStringLiteral("A &amp;amp; B"));
    EXPECT_EQ(photo->title(), u"A &amp;amp; B"); // stored as given
    photo->setPicDescription(QStringLiteral("C &amp;amp; D"));
    EXPECT_EQ(photo->picDescription(), u"C & D");
    // Decoding has to pass null through as null; turning it into an empty string would lose the
    // difference between no description and a blank one.
    photo->setPicDescription(QString());
    EXPECT_TRUE(photo->picDescription().isNull());

    const auto anonymous = GRVflickrPhoto::photoWithID(QStringLiteral("1"), QString(), QStringLiteral("s"), {}, {},
                                                       QString(), {}, false, false, false);
    EXPECT_TRUE(anonymous->owner().isNull());
    EXPECT_TRUE(anonymous->title().isNull());
}

TEST_F(PhotoRecordTest, SizeListReplacesTheKnownSizes)
{
    const struct {
        const char *name;
        QList<GRVSizeEntry> list;
        QString available;
        // Indexed by the numeric value of Size, so the order here must follow the enum.
        bool has[GRVflickrPhoto::kSizeCount]; // square ... original
        QSizeF small, large, original;
    } cases[] = {
        {"every size",
         {entry(u"Square"_s, u"75"_s, u"75"_s), entry(u"Thumbnail"_s, u"100"_s, u"67"_s),
          entry(u"Small"_s, u"240"_s, u"160"_s), entry(u"Medium"_s, u"500"_s, u"333"_s),
          entry(u"Large"_s, u"1024"_s, u"683"_s), entry(u"Original"_s, u"4000"_s, u"2667"_s)},
         u"SquareThumbnailSmallMediumLargeOriginal"_s,
         {true, true, true, true, true, true},
         {240, 160},
         {1024, 683},
         {4000, 2667}},
        // Labels that merely contain the words count for the tests but not
        // for the pixel sizes, which want the exact label.
        {"labels with pixel counts",
         {entry(u"Small 320"_s, u"320"_s, u"213"_s), entry(u"Large 1600"_s, u"1600"_s, u"1067"_s)},
         u"Small 320Large 1600"_s,
         {false, false, true, false, true, false},
         {0, 0},
         {0, 0},
         {0, 0}},
        // An entry without label is kept in the list but names no size.
        {"entry without label",
         {entry(QString(), u"640"_s, u"480"_s), entry(u"Original"_s, u"640"_s, u"480"_s)},
         u"Original"_s,
         {false, false, false, false, false, true},
         {0, 0},
         {0, 0},
         {640, 480}},
        // Widths and heights are read leniently, like the service's numbers.
        {"lenient numbers",
         {entry(u"Large"_s, u" 1024px"_s, u"abc"_s), entry(u"Large"_s, u"9"_s, u"9"_s)},
         u"LargeLarge"_s,
         {false, false, false, false, true, false},
         {0, 0},
         {1024, 0},
         {0, 0}},
        {"empty list", {}, u""_s, {false, false, false, false, false, false}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto photo = samplePhoto();
        // Replaces the whole list rather than merging: with only "Small 320" and "Large 1600"
        // given, the Square, Thumbnail and Medium the record started with are gone.
        photo->setImageURLs(c.list);
        EXPECT_TRUE(photo->imageURLsLoaded());
        EXPECT_EQ(photo->imageURLs(), c.list);
        EXPECT_EQ(photo->availableSizes(), c.available);
        // The size tests look for the word anywhere in a label, so "Large 1600" makes
        // hasSize(Large) true although largeSize() stays 0 by 0. Having a size therefore doesn't
        // guarantee known pixels.
        for (int i = 0; i < GRVflickrPhoto::kSizeCount; ++i)
            EXPECT_EQ(photo->hasSize(Size(i)), c.has[i]) << GRVflickrPhoto::label(Size(i)).toStdString();
        EXPECT_EQ(photo->smallSize(), c.small);
        // In the lenient case " 1024px" reads as 1024 and "abc" as 0, giving 1024 by 0. The second
        // Large entry, 9 by 9, is ignored because the first exact label wins.
        EXPECT_EQ(photo->largeSize(), c.large);
        EXPECT_EQ(photo->originalSize(), c.original);
    }

    // The list already held changes nothing, not even the loaded mark.
    const auto photo = samplePhoto();
    // The starting list is derived, not loaded. Handing it back compares equal, so the setter
    // leaves early and the record still counts as waiting for its real sizes.
    photo->setImageURLs(photo->imageURLs());
    EXPECT_FALSE(photo->imageURLsLoaded());
}

// Keyed access to a size entry reaches its four values; absent and empty
// values differ, and other keys name nothing.
TEST_F(PhotoRecordTest, SizeEntryKeysNameItsValues)
{
    const struct {
        QString key;
        // A pointer to member ties each key to its field, so a key wired to the wrong field shows
        // up as a mismatch between e.*k.field and value().
        QString GRVSizeEntry::*field;
    } keys[] = {{u"label"_s, &GRVSizeEntry::label},
                {u"width"_s, &GRVSizeEntry::width},
                {u"height"_s, &GRVSizeEntry::height},
                {u"url"_s, &GRVSizeEntry::url}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key.toStdString());
        GRVSizeEntry e;
        EXPECT_TRUE(e.isEmpty());
        EXPECT_FALSE(e.contains(k.key));
        e.insert(k.key, u"v"_s);
        EXPECT_EQ(e.*k.field, u"v");
        EXPECT_EQ(e.value(k.key), u"v");
        EXPECT_TRUE(e.contains(k.key));
        EXPECT_FALSE(e.isEmpty());
        // Exactly the inserted key may be present; the other three must stay absent.
        for (const auto &other : keys)
            EXPECT_EQ(e.contains(other.key), other.key == k.key) << other.key.toStdString();

        GRVSizeEntry empty;
        empty.insert(k.key, u""_s);
        EXPECT_TRUE(empty.contains(k.key));
        EXPECT_NE(empty, GRVSizeEntry()); // empty is not absent
        empty.insert(k.key, QString());   // a null value removes it
        EXPECT_EQ(empty, GRVSizeEntry());
    }
    GRVSizeEntry e = entry(u"Medium"_s, u"500"_s, u"375"_s, u"u"_s);
    // An unknown key is dropped without a trace: the entry still equals one that never saw the
    // insert.
    e.insert(u"size"_s, u"x"_s);
    EXPECT_EQ(e, entry(u"Medium"_s, u"500"_s, u"375"_s, u"u"_s));
    EXPECT_TRUE(e.value(u"size"_s).isNull());
    // Keys are case-sensitive.
    EXPECT_FALSE(e.contains(u"Label"_s));
}

// The element text is held compactly but must come back exactly as given,
// also where UTF-8 could not carry it.
TEST_F(PhotoRecordTest, ElementTextComesBackExactly)
{
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, u'b'};
    // A surrogate without its partner is legal in a QString but has no UTF-8 form; a plain round
    // trip through UTF-8 would bring back a replacement character.
    const char16_t loneHigh[] = {u'<', 0xD83D, u'>'};
    const char16_t loneLow[] = {u'<', 0xDE00, u'>'};
    const char16_t endsHigh[] = {u'<', u'p', 0xD83D};
    // A decoder may take a leading U+FEFF for a byte order mark and drop it, which would return
    // two characters instead of three.
    const char16_t bom[] = {0xFEFF, u'<', u'p'};
    // The zero is a real character of the text. The arrays carry no terminator, so the lengths
    // passed below must match the element counts.
    const char16_t inner[] = {u'<', 0xFEFF, u'p', 0, u'q'};
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"null", QString()},
        {"empty", u""_s},
        {"ASCII", u"<photo id=\"1\" title=\"x\" />"_s},
        {"accents", u"<photo title=\"Crème brûlée\" />"_s},
        {"surrogate pair", QString(reinterpret_cast<const QChar *>(pair), 4)},
        {"lone high surrogate", QString(reinterpret_cast<const QChar *>(loneHigh), 3)},
        {"lone low surrogate", QString(reinterpret_cast<const QChar *>(loneLow), 3)},
        {"high surrogate at the end", QString(reinterpret_cast<const QChar *>(endsHigh), 3)},
        {"byte order mark first", QString(reinterpret_cast<const QChar *>(bom), 3)},
        {"byte order mark and NUL inside", QString(reinterpret_cast<const QChar *>(inner), 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto photo = samplePhoto();
        photo->setStringRepresentation(c.text);
        const QString back = photo->stringRepresentation();
        // Checked apart from the text, because the comparison below would accept an empty string
        // for a null one.
        EXPECT_EQ(back.isNull(), c.text.isNull());
        EXPECT_EQ(back.size(), c.text.size());
        EXPECT_EQ(back, c.text);
    }
}

TEST_F(PhotoRecordTest, SettingAPictureAppendsItsLabelOncePerChange)
{
    const auto photo = samplePhoto();
    QImage first(4, 4, QImage::Format_RGB32);
    first.fill(Qt::red);
    QImage second(4, 4, QImage::Format_RGB32);
    // Pictures are told apart by cacheKey, not by pixels. Two separately filled images have
    // different keys even when each pixel matches.
    second.fill(Qt::red); // same content, another picture

    photo->setMediumImage(first);
    photo->setMediumImage(first);
    // Medium stands twice: once from the starting list and once from the first call. The second
    // call passed the same picture, so it added nothing.
    EXPECT_EQ(photo->availableSizes(), u"SquareThumbnailMediumMedium");
    EXPECT_TRUE(photo->triedMedium());
    photo->setMediumImage(second);
    EXPECT_EQ(photo->availableSizes(), u"SquareThumbnailMediumMediumMedium");
    EXPECT_EQ(photo->mediumImage().cacheKey(), second.cacheKey());

    // No change means no side effects at all: the size isn't marked as tried and no label is
    // added, so a failed load stored this way leaves no sign of the attempt.
    photo->setLargeImage(QImage()); // null over null: nothing
    EXPECT_FALSE(photo->triedLarge());
    EXPECT_FALSE(photo->hasLarge());
    photo->setOriginalImage(first);
    EXPECT_TRUE(photo->hasOriginal());
    EXPECT_TRUE(photo->triedOrig());
    EXPECT_FALSE(photo->triedLarge());
}

TEST_F(PhotoRecordTest, ListsTellNeverSetFromSet)
{
    const auto photo = samplePhoto();
    // A record whose comments were never set differs from one holding an empty list, so this first
    // call counts as a change and sets the loaded mark.
    photo->setComments({});
    EXPECT_TRUE(photo->commentsLoaded()); // an empty list of comments is news too
    // Clearing the mark by hand keeps the list. The next call brings an equal list, counts as no
    // change and so doesn't set the mark again.
    photo->setCommentsLoaded(false);
    photo->setComments({});
    EXPECT_FALSE(photo->commentsLoaded()); // the same list again
    photo->setComments({QVariant(QStringLiteral("c1"))});
    EXPECT_TRUE(photo->commentsLoaded());
    EXPECT_EQ(photo->comments().size(), 1);

    photo->setTags({QStringLiteral("sea"), QStringLiteral("sky")});
    EXPECT_EQ(photo->tags(), (QStringList{QStringLiteral("sea"), QStringLiteral("sky")}));
}

TEST_F(PhotoRecordTest, JustUploadedPhotoAnswersMediumFromTheCache)
{
    const auto photo = GRVflickrPhoto::justUploadedPhoto(QStringLiteral("9876"), QStringLiteral("me &amp;amp; I"),
                                                         QStringLiteral("12@N01"));
    EXPECT_EQ(photo->photoID(), u"9876");
    EXPECT_EQ(photo->owner(), u"me & I");
    EXPECT_EQ(photo->ownerID(), u"12@N01");
    EXPECT_EQ(photo->secret(), u"temporarySecret");
    EXPECT_TRUE(photo->server().isNull());
    EXPECT_TRUE(photo->farm().isNull());
    EXPECT_TRUE(photo->title().isNull());
    EXPECT_TRUE(photo->photowebsite().isEmpty());
    EXPECT_FALSE(photo->isPublic() || photo->isFriend() || photo->isFamily());
    ASSERT_EQ(photo->imageURLs().size(), 1);
    // The url is empty rather than null, and entry comparison tells these apart, so the fourth
    // argument is needed here.
    EXPECT_EQ(photo->imageURLs()[0], entry(u"Medium"_s, u"500"_s, u"500"_s, u""_s));
    EXPECT_EQ(photo->availableSizes(), u"Medium");
    EXPECT_EQ(photo->mediumSize(), QSizeF(500, 500));
    EXPECT_FALSE(photo->hasSquare());

    // Medium holds for the placeholder secret even with no size at all.
    photo->setImageURLs({});
    // The size list and its labels are now empty, so this answer can only come from the
    // placeholder secret.
    EXPECT_TRUE(photo->hasMedium());
    EXPECT_FALSE(samplePhoto()->hasOriginal());

    // The name is the identifier, the placeholder secret and the size, joined by underscores.
    // Staging and lookup must agree on it, or the record would claim a picture that can't be
    // found.
    EXPECT_EQ(GRVflickrPhoto::justUploadedMediumFileName(QStringLiteral("9876")), u"9876_temporarySecret_medium.jpg");
    // The identifier becomes part of a file name, so one that is missing or could lead out of the
    // cache folder gives an empty name.
    for (const QString &bad : {QString(), QStringLiteral("../9"), QStringLiteral("a/b"), QStringLiteral("..")})
        EXPECT_TRUE(GRVflickrPhoto::justUploadedMediumFileName(bad).isEmpty()) << bad.toStdString();
}

// The medium picture the record answers for is really in the picture cache
// under its name: a picture within the medium size copied byte for byte, a
// larger one fitted into it (upright), a movie as a JPEG of its own.
TEST_F(PhotoRecordTest, JustUploadedPictureIsStagedInThePictureCache)
{
    ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::pictureCache()));
    const QString sources = testsupport::scratchFolder() + QStringLiteral("/staging");
    QDir().mkpath(sources);
    // 64 by 40 lies within the 500 by 500 medium box, so this picture takes the path that copies
    // without re-encoding.
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString png = sources + QStringLiteral("/picture.png");
    ASSERT_TRUE(picture.save(png, "PNG"));
    const QString movie = sources + QStringLiteral("/clip.mov");
    {
        QFile f(movie);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The content is filler, not video data, so staging has to recognise a movie without
        // decoding a frame.
        f.write(QByteArray(4096, 'm'));
    }
    const auto staged = [](const QString &id) {
        return platform::folders::pictureCache() + QLatin1Char('/') + GRVflickrPhoto::justUploadedMediumFileName(id);
    };
    // A file that can't be opened reads as empty, which then fails the checks for a JPEG start
    // below.
    const auto bytes = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    ASSERT_TRUE(GRVflickrPhoto::stageJustUploadedMedium(QStringLiteral("5551"), png));
    // The cached name ends in .jpg although the bytes are still PNG, so readers of the cache must
    // go by content and not by suffix.
    EXPECT_EQ(bytes(staged(QStringLiteral("5551"))), bytes(png));
    EXPECT_TRUE(GRVflickrPhoto::justUploadedPhoto(QStringLiteral("5551"), QStringLiteral("me"), QStringLiteral("1@N01"))
                    ->hasMedium());

    // A camera-sized picture is not kept whole for a day: it is kept at the
    // size it is drawn at, turned as its EXIF says, transparency on white.
    struct Large {
        const char *name;
        const char *format;
        QSize stored;
        QImageIOHandler::Transformation turn;
        // The longer side becomes 500 and the other follows: 4000 by 3000 shrinks by 8 to 500 by
        // 375. With a quarter turn the result is 375 by 500, so the turn must be applied to the
        // pixels and not just passed on.
        QSize expected;
        // Read through its open descriptor's name, sent under this one
        // (which may not tell its kind truly); by its own name when null.
        const char *sentAs;
    };
    const Large large[] = {
        {"camera.jpg", "JPEG", {4000, 3000}, QImageIOHandler::TransformationNone, {500, 375}, nullptr},
        {"upright.jpg", "JPEG", {4000, 3000}, QImageIOHandler::TransformationRotate90, {375, 500}, "upright.jpg"},
        {"tall.png", "PNG", {1200, 2400}, QImageIOHandler::TransformationNone, {250, 500}, nullptr},
        {"wide.png", "PNG", {2400, 1200}, QImageIOHandler::TransformationNone, {500, 250}, "wide.jpg"},
        {"flat.jpg", "JPEG", {2400, 1200}, QImageIOHandler::TransformationNone, {500, 250}, "flat"},
    };
    // Starts beyond the identifiers 5551 to 5554 used elsewhere in this test, so no case finds
    // another one's staged file.
    int id = 5560;
    for (const Large &c : large) {
        SCOPED_TRACE(c.name);
        QImage big(c.stored, QImage::Format_ARGB32);
        // The PNG cases are fully transparent. JPEG has no alpha channel, so what lies behind the
        // transparency becomes visible in the result.
        const bool clear = QLatin1String(c.format) == QLatin1String("PNG");
        big.fill(clear ? QColor(Qt::transparent) : QColor(200, 40, 40));
        const QString path = sources + QLatin1Char('/') + QLatin1String(c.name);
        QImageWriter writer(path, c.format);
        // The writer records the turn as metadata and leaves the pixels as stored, which is what a
        // camera held sideways does.
        writer.setTransformation(c.turn);
        ASSERT_TRUE(writer.write(big)) << writer.errorString().toStdString();
        const QString idText = QString::number(id++);
        if (c.sentAs) {
            // The /proc path names an open descriptor, so this file must stay open until staging
            // returns. That path has no suffix; the third argument supplies the name, and
            // "wide.jpg" for a PNG or "flat" without suffix must not mislead the reader.
            QFile opened(path);
            ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
            ASSERT_TRUE(GRVflickrPhoto::stageJustUploadedMedium(
                idText, QStringLiteral("/proc/self/fd/%1").arg(opened.handle()), QLatin1String(c.sentAs)));
        } else {
            ASSERT_TRUE(GRVflickrPhoto::stageJustUploadedMedium(idText, path));
        }
        const QByteArray jpeg = bytes(staged(idText));
        // FF D8 opens every JPEG, so this shows that PNG sources were re-encoded too.
        ASSERT_TRUE(jpeg.startsWith("\xff\xd8"));
        const QImage shown = QImage::fromData(jpeg, "JPEG");
        EXPECT_EQ(shown.size(), c.expected);
        EXPECT_LT(jpeg.size(), 200 * 1024);
        // White has lightness 255, hence the limit of 240 for the transparent cases. The red fill
        // has (200 + 40) / 2 = 120, well above 60. A picture that came out black would have 0 and
        // fail both.
        EXPECT_GT(shown.pixelColor(shown.width() / 2, shown.height() / 2).lightness(), clear ? 240 : 60);
        if (!clear) {
            // The fill has red 200; the margin down to 150 allows for JPEG loss.
            EXPECT_GT(shown.pixelColor(shown.width() / 2, shown.height() / 2).red(), 150);
        }
    }

    ASSERT_TRUE(GRVflickrPhoto::stageJustUploadedMedium(QStringLiteral("5552"), movie));
    const QByteArray jpeg = bytes(staged(QStringLiteral("5552")));
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8"));
    // A movie gets a picture of exactly the medium size that the just-uploaded record announces,
    // 500 by 500.
    EXPECT_EQ(QImage::fromData(jpeg, "JPEG").size(), QSize(500, 500));

    // Nothing is written for an unusable identifier, a missing file or a file
    // that is neither a picture nor a movie.
    EXPECT_FALSE(GRVflickrPhoto::stageJustUploadedMedium(QStringLiteral("../x"), png));
    EXPECT_FALSE(GRVflickrPhoto::stageJustUploadedMedium(QStringLiteral("5553"), sources + QStringLiteral("/none.png")));
    // Refusal must leave no file behind, since the record answers that it has a medium picture
    // without looking at the disk.
    EXPECT_FALSE(QFile::exists(staged(QStringLiteral("5553"))));
    const QString text = sources + QStringLiteral("/notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain text");
    }
    EXPECT_FALSE(GRVflickrPhoto::stageJustUploadedMedium(QStringLiteral("5554"), text));
    EXPECT_FALSE(QFile::exists(staged(QStringLiteral("5554"))));
}

TEST_F(PhotoRecordTest, TravelsInVariantLists)
{
    const auto photo = samplePhoto();
    const QVariantList results{QVariant::fromValue(photo), QStringLiteral("1")};
    ASSERT_TRUE(results[0].canConvert<std::shared_ptr<GRVflickrPhoto>>());
    // Compares pointers, so the list must hand back the very same record and not a copy. Changes
    // made through either are then seen by both.
    EXPECT_EQ(results[0].value<std::shared_ptr<GRVflickrPhoto>>(), photo);
}

// A worker replaces the size list while other threads read the sizes: every
// answer must come from one whole list (and the thread sanitizer must find no
// unguarded read).
TEST_F(PhotoRecordTest, SizeReadsWhileAWorkerReplacesTheList)
{
    const auto photo = samplePhoto();
    // The two lists hold their labels in opposite order. A reader that found Medium at index 0 in
    // this list and then read index 0 of the other would get 2048 by 1536, which the checks below
    // reject as a medium size.
    const QList<GRVSizeEntry> a{entry(u"Medium"_s, u"500"_s, u"375"_s), entry(u"Large"_s, u"1024"_s, u"768"_s)};
    const QList<GRVSizeEntry> b{entry(u"Large"_s, u"2048"_s, u"1536"_s), entry(u"Medium"_s, u"640"_s, u"480"_s)};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even rounds store the second list and odd rounds the first. Round 1999 is the last, so
        // the record ends with the first list, which has a Large entry.
        for (int i = 0; i < 2000; ++i)
            photo->setImageURLs(i % 2 ? a : b);
        done = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> torn{0};
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                // Medium and large are read in separate calls, and the list may be replaced
                // between them. Each is therefore checked alone; only the width and height of one
                // answer must belong together.
                const QSizeF medium = photo->mediumSize();
                const QSizeF large = photo->largeSize();
                // 500 by 500 is the starting medium size, seen by a reader that runs before the
                // first replacement; for large the starting answer is 0 by 0. A mix such as 500 by
                // 480 counts as torn.
                if (medium != QSizeF(500, 375) && medium != QSizeF(640, 480) && medium != QSizeF(500, 500))
                    ++torn;
                if (large != QSizeF(1024, 768) && large != QSizeF(2048, 1536) && large != QSizeF(0, 0))
                    ++torn;
                (void)photo->hasLarge();
                (void)photo->imageURLs();
            }
        });
    }
    // The readers loop until the writer sets done as its last act. They too must be joined before
    // the vector goes, since destroying a joinable std::thread ends the program, and before the
    // count is final.
    writer.join();
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(photo->hasLarge());
}

} // namespace
