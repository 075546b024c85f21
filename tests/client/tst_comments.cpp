// Comment and note records: the stored texts, the age text, who may delete a
// comment, and the author's buddy icon fetched once into the picture cache.
#include "client/DateAdditions.h"
#include "client/GRVflickrComment.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/Pictures.h"

#include <QDir>

using namespace peopletest;
using testsupport::waitFor;

namespace {

// Author, text and date are what the tests vary; the identifier, the address and the last argument
// are the same for each record built here. Without a date the record gets an invalid QDateTime.
std::shared_ptr<GRVflickrComment> commentWith(const QString &author, const QString &content,
                                              const QDateTime &date = QDateTime())
{
    return GRVflickrComment::commentByAuthor(author, date, QStringLiteral("6065-109722179-72057594077818641"), content,
                                             QUrl(QStringLiteral("https://www.flickr.com")), QStringLiteral("2733"));
}

// Keeps the announced keys in order and with repeats, so a comparison with a one-element list also
// proves that nothing was announced twice. The flag is only ever lowered: one call off the main
// thread leaves it false for the rest of the test.
class IconWatcher : public GRVRecordObserver<GRVflickrComment> {
public:
    QStringList keys;
    bool allOnMain = true;
    void recordDidChangeValueForKey(const std::shared_ptr<GRVflickrComment> &, const QString &key) override
    {
        keys.append(key);
        allOnMain = allOnMain && platform::isMainThread();
    }
};

class CommentsTest : public SignedInFixture {
protected:
    // Also runs when an assertion ended the test early, so the time frozen by the age test does
    // not stay in force for the tests after it.
    void TearDown() override
    {
        platform::clock::freezeForTesting(-1);
        SignedInFixture::TearDown();
    }
};

} // namespace

TEST_F(CommentsTest, TextsAreDecodedTwiceAndLoseTheirMarkup)
{
    // Each text is decoded twice and loses its tags. "Tom &amp;amp; Jerry" becomes "Tom &amp;
    // Jerry" in the first round and "Tom & Jerry" in the second. The row with the p and br tags
    // loses three tags but keeps the space between them, which gives "one two".
    const struct {
        const char *raw;
        const char *stored;
    } contents[] = {
        {"Nice &lt;b&gt;shot&lt;/b&gt;!", "Nice shot!"},   // the entities decode to markup, which goes
        {"Tom &amp;amp; Jerry", "Tom & Jerry"},            // doubly escaped shows plain
        {"a > b <i>c</i>", "a > b <i>c</i>"},              // the first ">" lies before the first "<"
        {"x <y", "x <y"},                                  // no ">" follows
        {"<p>one</p> <br/>two", "one two"},
        {"<b>x</b> y > z <i>w</i>", "x y > z <i>w</i>"},   // stops at a ">" before the next "<"
        {"", ""},
    };
    for (const auto &c : contents) {
        const auto comment = commentWith(QStringLiteral("Tom &amp;amp; Jerry"), QString::fromUtf8(c.raw));
        EXPECT_EQ(comment->content(), QString::fromUtf8(c.stored)) << c.raw;
        EXPECT_EQ(comment->author(), QStringLiteral("Tom & Jerry"));
    }
    // A megabyte of tags that all differ loses them all.
    QString manyTags, manyWords;
    // The index makes each opening tag a different text, so removing all equal tags in one go
    // would not clear them. At 26 to 30 characters per element the loop builds roughly 34,000 of
    // them. The space after each word survives.
    for (int i = 0; manyTags.size() < 1'000'000; ++i) {
        manyTags += QStringLiteral("<span id=\"t%1\">word</span> ").arg(i);
        manyWords += QStringLiteral("word ");
    }
    EXPECT_EQ(commentWith(QStringLiteral("Ann"), manyTags)->content(), manyWords);

    const auto none = commentWith(QString(), QString());
    // A null text stays null and is not turned into an empty one. The check needs isNull(),
    // because Qt compares a null and an empty QString as equal.
    EXPECT_TRUE(none->author().isNull());
    EXPECT_TRUE(none->content().isNull());

    const auto note = GRVflickrPhotoNote::noteWithAuthor(QStringLiteral("Bees"), QRectF(10, 20, 30.5, 40),
                                                         QStringLiteral("a note"), QStringLiteral("313"));
    EXPECT_EQ(note->noteRect(), QRectF(10, 20, 30.5, 40));
    EXPECT_EQ(note->noteID(), QStringLiteral("313"));
}

TEST_F(CommentsTest, TheAgeIsPhrasedInTheLargestWholeUnit)
{
    const double now = 1750000000;
    // A fixed present makes the ages independent of when the test runs and how long it takes.
    platform::clock::freezeForTesting(now);
    // The counts come from dividing by the unit and dropping the rest: 400 days over an average
    // month of about 30.44 days is 13.1, so 13; 3000 days is 8.2 years, so 8. In the seven-year
    // row 2555 days is 83.9 months, so 83, where months of 30 days would give 85. One and several
    // of a unit have different keys.
    const struct {
        double secondsAgo;
        const char *key;
        qint64 count; // < 0: the text has no count
    } cases[] = {
        {40 * 86400.0, "commentmonthago", 1},
        {400 * 86400.0, "commentmonthsago", 13},
        {3000 * 86400.0, "commentyearsago", 8},
        {7 * 365 * 86400.0, "commentmonthsago", 83}, // seven years read in months
        {20 * 86400.0, "commentweeksago", 2},
        {8 * 86400.0, "commentweekago", 1},
        {86400.0, "commentdayago", 1},
        {5 * 3600.0 + 59, "commenthoursago", 5},
        {61, "commentminuteago", 1},
        {59, "commentsecondsago", 59},
        {1, "commentsecondago", 1},
        {0.5, "justnowcomment", -1},
        {-3600, "justnowcomment", -1}, // dated in the future
    };
    for (const auto &c : cases) {
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(qint64((now - c.secondsAgo) * 1000), Qt::UTC);
        const QString expected = c.count < 0 ? platform::localized(c.key)
                                             : platform::localized(c.key, {QString::number(c.count)});
        EXPECT_EQ(commentWith(QStringLiteral("a"), QStringLiteral("b"), date)->dateString(), expected)
            << c.secondsAgo;
    }
    EXPECT_EQ(platform::localized("commentdaysago", {QStringLiteral("3")}), QStringLiteral("3 days ago"));

    // The units truncate toward zero, either way.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(qint64(now), Qt::UTC);
    // The second date is taken from the first, so an earlier one counts positive. One second short
    // of a day is 0, and one second short of two days ahead is -1, where rounding down would give
    // -2. An invalid date gives 0.
    EXPECT_EQ(daysSinceDate(base, base.addSecs(-86399)), 0);
    EXPECT_EQ(daysSinceDate(base, base.addSecs(2 * 86400 - 1)), -1);
    EXPECT_EQ(yearsSinceDate(base, base.addSecs(-31556926)), 1);
    EXPECT_EQ(hoursSinceDate(base, QDateTime()), 0);
}

TEST_F(CommentsTest, TheSignedInUserMayDeleteTheirOwnCommentsAndCommentsOnTheirPhotos)
{
    // No author identifier is set yet, so nothing ties the comment to the signed-in user;
    // setAuthorID() with the user's own identifier is what grants deletion.
    const auto mine = commentWith(QStringLiteral("me"), QStringLiteral("hello"));
    EXPECT_FALSE(mine->canDelete());
    mine->setAuthorID(kMe);
    EXPECT_TRUE(mine->canDelete());
    mine->setAuthorID(QStringLiteral("51035610516@N01"));
    EXPECT_TRUE(mine->canDelete()); // never set back
    EXPECT_EQ(mine->authorID(), QStringLiteral("51035610516@N01"));

    const auto other = commentWith(QStringLiteral("someone"), QStringLiteral("hello"));
    other->setAuthorID(QStringLiteral("51035610516@N01"));
    EXPECT_FALSE(other->canDelete());
    auto photo = GRVflickrPhoto::photoWithID(QStringLiteral("2733"), QStringLiteral("glimmora tester"),
                                             QStringLiteral("abc"), QStringLiteral("1"), QStringLiteral("1"),
                                             QStringLiteral("t"), QUrl(), true, false, false);
    photo->setOwnerID(QStringLiteral("51035610516@N01"));
    // A photo grants deletion only through its owner: a stranger's photo changes nothing, the
    // user's own, set further down on the same comment, does.
    other->setOwnerPhoto(photo);
    EXPECT_FALSE(other->canDelete());
    auto myPhoto = GRVflickrPhoto::photoWithID(QStringLiteral("2734"), QStringLiteral("glimmora tester"),
                                               QStringLiteral("abc"), QStringLiteral("1"), QStringLiteral("1"),
                                               QStringLiteral("t"), QUrl(), true, false, false);
    myPhoto->setOwnerID(kMe);
    other->setOwnerPhoto(myPhoto);
    EXPECT_TRUE(other->canDelete());
    EXPECT_EQ(other->ownerPhoto(), myPhoto);
}

// A photo keeps its comments and each comment names its photo: the photo
// still goes once nobody else holds it.
TEST_F(CommentsTest, APhotoWithItsCommentsGoesWhenLetGo)
{
    auto photo = GRVflickrPhoto::photoWithID(QStringLiteral("2735"), QStringLiteral("glimmora tester"),
                                             QStringLiteral("abc"), QStringLiteral("1"), QStringLiteral("1"),
                                             QStringLiteral("t"), QUrl(), true, false, false);
    const auto comment = commentWith(QStringLiteral("someone"), QStringLiteral("hello"));
    comment->setOwnerPhoto(photo);
    // The photo now holds the comment strongly through the variant. The comment must therefore
    // hold the photo weakly, or the two would keep each other alive after reset(). The local
    // comment outlives the photo here, so its ownerPhoto() has to turn null and not dangle.
    photo->setComments({QVariant::fromValue(comment)});
    EXPECT_EQ(comment->ownerPhoto(), photo);
    const std::weak_ptr<GRVflickrPhoto> watched = photo;
    photo.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(comment->ownerPhoto());
}

TEST_F(CommentsTest, TheAuthorsIconIsFetchedOnceStoredRoundedAndAnnouncedOnTheMainThread)
{
    ASSERT_TRUE(service::createCacheFolders());
    const QString author = QStringLiteral("7012345@N05");
    const std::string iconPath = "/buddyicons/" + author.toStdString() + ".jpg";
    const QString file = platform::folders::pictureCache() + QLatin1Char('/') + GRVflickrUser::buddyIconFileName(author);
    // A file left by an earlier run would be read in place of a fetch, and the request count below
    // would stay 0.
    QFile::remove(file);
    // The web host's icons, as the service serves them to anyone.
    const auto host = fakeflickr::installPictures(server, nullptr);
    const auto served = host->pictureAt(iconPath);
    ASSERT_TRUE(served);
    const QImage source = QImage::fromData(QByteArray::fromStdString(*served->bytes));
    ASSERT_EQ(source.size(), QSize(48, 48));

    const auto comment = commentWith(QStringLiteral("Bees"), QStringLiteral("yay"));
    IconWatcher watcher;
    comment->addObserver(&watcher);
    // No file yet: the placeholder, not kept, and no fetch without an author.
    const QImage placeholder = comment->buddyIcon();
    EXPECT_EQ(placeholder.size(), QSize(48, 48));
    // Waiting for the fetcher before counting gives the 0 its meaning: a request that had merely
    // not started yet would otherwise go unseen.
    EXPECT_TRUE(IconFetcher::shared().waitIdle(20000));
    EXPECT_EQ(countOf(iconPath), 0u);

    comment->setAuthorID(author);
    comment->setAuthorID(author); // the same identifier again starts nothing
    ASSERT_TRUE(waitFor([&] { return !watcher.keys.isEmpty(); }, 20000));
    // The first announcement could come before a second fetch, started by the repeated identifier,
    // has ended. Only once the fetcher is idle do one key and one request show that there was a
    // single fetch.
    EXPECT_TRUE(IconFetcher::shared().waitIdle(20000));
    EXPECT_EQ(watcher.keys, QStringList{QStringLiteral("buddyIcon")});
    EXPECT_TRUE(watcher.allOnMain);
    EXPECT_EQ(countOf(iconPath), 1u);

    // The file holds the rounded picture as PNG, whatever its name says.
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray data = stored.readAll();
    EXPECT_TRUE(data.startsWith("\x89PNG"));
    const QImage picture = QImage::fromData(data);
    ASSERT_EQ(picture.size(), QSize(48, 48));
    // Alpha runs from 0 to 255, so the corner is nearly transparent: the rounding cut it away. The
    // two points checked next lie well inside, where the colours must match the served picture to
    // within 2.
    EXPECT_LT(qAlpha(picture.pixel(0, 0)), 40);
    for (const QPoint at : {QPoint(24, 24), QPoint(10, 30)}) {
        const QColor stored(picture.pixel(at)), sent(source.pixel(at));
        EXPECT_NEAR(stored.red(), sent.red(), 2);
        EXPECT_NEAR(stored.green(), sent.green(), 2);
        EXPECT_NEAR(stored.blue(), sent.blue(), 2);
    }
    EXPECT_FALSE(comment->buddyIcon().isNull());

    // Another comment of the same author reads the cached file: no request.
    const auto later = commentWith(QStringLiteral("Bees"), QStringLiteral("again"));
    later->setAuthorID(author);
    EXPECT_TRUE(IconFetcher::shared().waitIdle(20000));
    EXPECT_EQ(countOf(iconPath), 1u);
    const QImage cached = later->buddyIcon();
    ASSERT_EQ(cached.size(), QSize(48, 48));
    EXPECT_LT(qAlpha(cached.pixel(0, 0)), 40);
    EXPECT_NEAR(QColor(cached.pixel(24, 24)).red(), QColor(source.pixel(24, 24)).red(), 2);
}

TEST_F(CommentsTest, AnAuthorIdentifierThatCannotNameAFileFetchesAndWritesNothing)
{
    ASSERT_TRUE(service::createCacheFolders());
    // QDir sorts the names by default, so the lists taken before and after can be compared
    // directly.
    const QStringList before = QDir(platform::folders::pictureCache()).entryList(QDir::Files);
    // The identifier becomes part of a file name, so separators and double dots are refused, even
    // inside a name as in x..y. The record still hands out the placeholder picture.
    for (const QString &id : {QStringLiteral("../evil"), QStringLiteral("a/b"), QStringLiteral(".."),
                              QStringLiteral("x..y")}) {
        const auto comment = commentWith(QStringLiteral("Mallory"), QStringLiteral("hi"));
        comment->setAuthorID(id);
        EXPECT_EQ(comment->buddyIcon().size(), QSize(48, 48)) << id.toStdString(); // the placeholder
    }
    EXPECT_TRUE(IconFetcher::shared().waitIdle(20000));
    for (const auto &r : server.requests())
        EXPECT_EQ(r.path.find("buddyicons"), std::string::npos) << r.path;
    EXPECT_EQ(QDir(platform::folders::pictureCache()).entryList(QDir::Files), before);
}
