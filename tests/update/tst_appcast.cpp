/*
 * Checks how an update feed becomes a list of items, first on documents held in memory and then
 * over HTTP from a local server. The parsing tests wrap item snippets with feed() and mostly read
 * them through parsed(), which also expects that no error was set. Tests of skipped items and
 * refused links point the updater log at a scratch file and look for the reason there. The
 * fetching tests run an SUAppcast to its end through a recording delegate and compare either the
 * items or the error. In a fetch, failures of quite different kinds are expected to share one
 * error code and differ in the reason.
 */
#include "update/SUAppcast.h"
#include "update/SULog.h"

#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>

using update::SUAppcast;
using update::SUAppcastItem;
using update::SUError;

namespace {

// The "updater:" prefix is what the parser matches; the address it is bound
// to does not matter.
QByteArray feed(const QByteArray &items)
{
    // The items land inside the channel of a complete document, so a test writes nothing but the
    // part it is about.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:updater=\"https://glimmora.org/xml-namespaces/updater\">\n"
           "<channel><title>Glimmora</title>\n"
           + items + "</channel></rss>\n";
}

QList<SUAppcastItem> parsed(const QByteArray &document)
{
    SUError error;
    const QList<SUAppcastItem> items = SUAppcast::parse(document, &error);
    // Skipped items do not count as an error: a document that reads well but yields no item still
    // passes here.
    EXPECT_EQ(error.code, 0) << error.description.toStdString();
    return items;
}

// Sets the default locale for one scope. The destructor puts the old one back even when an ASSERT
// leaves the test early.
class LocaleGuard {
public:
    // The member is initialised before the body runs, so it holds the locale from before the
    // change.
    explicit LocaleGuard(const QString &name) : m_saved(QLocale()) { QLocale::setDefault(QLocale(name)); }
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(AppcastParseTest, TakesTheDescriptionOfTheUsersLanguage)
{
    // The untagged description stands last, so neither "take the first" nor "take the last" would
    // satisfy all three cases.
    const QByteArray document = feed(
        "<item><title>2.0</title>"
        "<description xml:lang=\"en\">English notes</description>"
        "<description xml:lang=\"de\">Deutsche Notizen</description>"
        "<description>Untagged</description>"
        "<enclosure url=\"https://example.org/Glimmora_2.0.zip\" /></item>");
    struct Case {
        const char *locale;
        const char *expected;
    };
    // "de_DE" has to match the bare tag "de", and "en_US" the tag "en". For "fr_FR" there is no
    // tagged text, so the untagged one is expected.
    for (const Case c : {Case{"de_DE", "Deutsche Notizen"}, Case{"en_US", "English notes"}, Case{"fr_FR", "Untagged"}}) {
        SCOPED_TRACE(c.locale);
        LocaleGuard locale(QString::fromLatin1(c.locale));
        const QList<SUAppcastItem> items = parsed(document);
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().itemDescription, QString::fromUtf8(c.expected));
    }
}

TEST(AppcastParseTest, BuildsItemsAsThePublisherWroteThem)
{
    // The three items are written with falling dates, May, April and March 2024, so newest-first
    // sorting keeps them at the positions used below.
    const QByteArray document = feed(
        // An information-only release: a link, no enclosure.
        "<item><title>Info</title><link>https://example.org/info</link><updater:version>3.0</updater:version>"
        "<pubDate>Wed, 01 May 2024 12:00:00 +0000</pubDate></item>"
        // The version from the file name; the description doubles as the notes address.
        "<item><title>Two</title><description>  https://example.org/notes/2.0.html </description>"
        "<pubDate>Mon, 01 Apr 2024 12:00:00 GMT</pubDate>"
        "<enclosure url=\"https://example.org/Glimmora_2.0.zip\" updater:dsaSignature=\"c2ln\" /></item>"
        // Versions and deltas from the enclosures.
        "<item><title>One</title><pubDate>1 Mar 2024 08:30 PST</pubDate>"
        "<updater:minimumSystemVersion>2.31</updater:minimumSystemVersion>"
        "<updater:releaseNotesLink>https://example.org/notes/1.5</updater:releaseNotesLink>"
        "<enclosure url=\"https://example.org/g.zip\" updater:version=\"150\" updater:shortVersionString=\"1.5\" />"
        "<updater:deltas>"
        "<enclosure url=\"https://example.org/d140.delta\" updater:version=\"150\" updater:deltaFrom=\"140\" />"
        "<enclosure url=\"https://example.org/d130.delta\" updater:version=\"150\" updater:deltaFrom=\"130\" />"
        "</updater:deltas></item>");
    const QList<SUAppcastItem> items = parsed(document);
    ASSERT_EQ(items.size(), 3);

    const SUAppcastItem &info = items.at(0);
    EXPECT_EQ(info.title, "Info");
    EXPECT_EQ(info.infoURL, QUrl("https://example.org/info"));
    // The missing enclosure is accepted because the item has a link; without one it would be
    // skipped, as the test of skipped items shows.
    EXPECT_TRUE(info.fileURL.isEmpty());
    EXPECT_EQ(info.versionString, "3.0");
    EXPECT_EQ(info.date, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));

    const SUAppcastItem &two = items.at(1);
    // No version is written in this item: "2.0" is taken from "Glimmora_2.0.zip" and serves as the
    // display version too.
    EXPECT_EQ(two.versionString, "2.0");
    EXPECT_EQ(two.displayVersionString, "2.0");
    EXPECT_EQ(two.fileURL, QUrl("https://example.org/Glimmora_2.0.zip"));
    EXPECT_EQ(two.DSASignature, "c2ln");
    // The spaces around the address in the description have to be trimmed before it is taken as a
    // URL.
    EXPECT_EQ(two.releaseNotesURL, QUrl("https://example.org/notes/2.0.html"));

    const SUAppcastItem &one = items.at(2);
    // The enclosure carries both forms, and they must not be swapped: "150" is the version to
    // compare, "1.5" the one to show.
    EXPECT_EQ(one.versionString, "150");
    EXPECT_EQ(one.displayVersionString, "1.5");
    EXPECT_EQ(one.minimumSystemVersion, "2.31");
    EXPECT_EQ(one.releaseNotesURL, QUrl("https://example.org/notes/1.5"));
    // PST is eight hours behind UTC, so 08:30 becomes 16:30. The date also comes without a weekday
    // and without seconds.
    EXPECT_EQ(one.date, QDateTime(QDate(2024, 3, 1), QTime(16, 30), Qt::UTC));
    EXPECT_FALSE(one.isDeltaUpdate());
    // The deltas are keyed by the version they start from. The feed names 140 first, yet the keys
    // are expected in ascending order.
    ASSERT_EQ(one.deltaUpdates.keys(), (QStringList{"130", "140"}));
    EXPECT_EQ(one.deltaUpdates.value("140")->fileURL, QUrl("https://example.org/d140.delta"));
    EXPECT_TRUE(one.deltaUpdates.value("130")->isDeltaUpdate());
    // A delta is an item itself but carries no deltas of its own, so the nesting ends after one
    // level.
    EXPECT_TRUE(one.deltaUpdates.value("130")->deltaUpdates.isEmpty());
}

TEST(AppcastParseTest, SkipsItemsThatCannotBeBuiltWithTheReasonLogged)
{
    const QString logPath = testsupport::scratchFolder() + QStringLiteral("/skips.log");
    update::setUpdaterLogPathForTesting(logPath);
    QFile::remove(logPath);
    struct Case {
        const char *item;
        const char *reason;
    };
    // One case per reason, plus a second package case: "Glimmora.MPKG?from=feed" shows that the
    // extension is compared without regard to case and that a query after it does not hide it.
    const Case cases[] = {
        {"<item><enclosure url=\"https://example.org/Glimmora.zip\" /></item>",
         "Feed item lacks updater:version attribute, and version couldn't be deduced from file name"},
        {"<item><updater:version>2.0</updater:version></item>", "No enclosure in feed item"},
        {"<item><updater:version>2.0</updater:version><enclosure length=\"5\" /></item>", "Feed item's enclosure lacks URL"},
        {"<item><enclosure url=\"https://example.org/Glimmora_2.0.pkg\" updater:version=\"2.0\" /></item>",
         "Feed item's enclosure is an installer package (.pkg), which only macOS's installer opens; Glimmora on Linux is "
         "updated from an archive of its program folder"},
        {"<item><enclosure url=\"https://example.org/Glimmora.MPKG?from=feed\" updater:version=\"2.0\" /></item>",
         "Feed item's enclosure is an installer package (.pkg)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        // A fresh log for each case, so that a reason found below belongs to this item and not to
        // the one before.
        QFile::remove(logPath);
        const QList<SUAppcastItem> items = parsed(feed(c.item));
        EXPECT_TRUE(items.isEmpty()); // a feed whose items all fail loads empty
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("Updater: Failed to parse appcast item: ") + QString::fromUtf8(c.reason)))
            << text.toStdString();
        // The log also has to show the item's content, so that a publisher can tell which entry
        // was skipped.
        EXPECT_TRUE(text.contains(QStringLiteral("Appcast dictionary was: {"))) << text.toStdString();
    }
    update::setUpdaterLogPathForTesting(QString());
}

// "Learn More..." opens the item's link: only a web page the feed names is
// taken; any other is left out with a line in the log, the item kept.
TEST(AppcastParseTest, TakesOnlyAWebPageAsTheInformationLink)
{
    const QString logPath = testsupport::scratchFolder() + QStringLiteral("/infolinks.log");
    update::setUpdaterLogPathForTesting(logPath);
    // Both web schemes are taken. The refused ones include a plain path, which has no scheme at
    // all.
    const struct {
        const char *link;
        bool taken;
    } cases[] = {
        {"https://example.org/info", true},
        {"http://example.org/info", true},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"smb://host/share/x", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        QFile::remove(logPath);
        const QList<SUAppcastItem> items = parsed(feed(QByteArray("<item><title>Info</title><link>") + c.link
                                                       + "</link><updater:version>3.0</updater:version></item>"));
        // The item survives a refused link even though it has no enclosure either; what it loses
        // is the address.
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().infoURL, c.taken ? QUrl(QString::fromLatin1(c.link)) : QUrl());
        QFile log(logPath);
        // With an accepted link there may be no log file, so a failed open counts as empty text
        // here instead of failing the test.
        const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        // Compared as two booleans, so the test fails both when a refusal goes unlogged and when
        // an accepted link is reported.
        EXPECT_EQ(text.contains(QStringLiteral("Info URL is not of valid type")), !c.taken) << text.toStdString();
    }
    update::setUpdaterLogPathForTesting(QString());
}

TEST(AppcastParseTest, PutsNewestFirstAndUndatedAfterInFeedOrder)
{
    // A null date leaves the pubDate element out entirely, which is a different case from a date
    // that cannot be read.
    const auto item = [](const char *version, const char *date) {
        QByteArray out = "<item><updater:version>" + QByteArray(version) + "</updater:version>";
        if (date)
            out += "<pubDate>" + QByteArray(date) + "</pubDate>";
        return out + "<enclosure url=\"https://example.org/g.zip\" /></item>";
    };
    // In UTC the dates are 09:00 on 5 March for "new", 15:00 on 6 February for "mid" and 10:00 on
    // 6 January for "old". "u2" has a date that does not parse, so it is sorted with the undated
    // items.
    const QByteArray document = feed(item("u1", nullptr) + item("old", "Sat, 06 Jan 2024 10:00:00 +0000")
                                     + item("u2", "not a date") + item("new", "Tue, 05 Mar 2024 10:00:00 +0100")
                                     + item("mid", "6 Feb 2024 10:00:00 -0500") + item("u3", nullptr));
    QStringList order;
    for (const SUAppcastItem &i : parsed(document))
        order.append(i.versionString);
    // The dated items come first, newest on top. The undated ones keep their feed order among
    // themselves, although they were spread between the others.
    EXPECT_EQ(order, (QStringList{"new", "mid", "old", "u1", "u2", "u3"}));
}

TEST(AppcastParseTest, RefusesDocumentTypesAndMalformedFeeds)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file holds an entity declaration, so a parser that loaded it could resolve the
        // entity in the title and return an item. An empty result shows that this did not happen.
        file.write("<!ENTITY leaked \"the secret\">");
    }
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss SYSTEM \"file://" + QFile::encodeName(secret)
                                + "\" [<!ENTITY % x SYSTEM \"file://" + QFile::encodeName(secret) + "\"> %x;]>\n"
                                + "<rss><channel><item><title>&leaked;</title><updater:version>1</updater:version>"
                                  "<link>https://example.org</link></item></channel></rss>";
    // This one refers to nothing outside itself, so it is refused for having a document type at
    // all.
    const QByteArray internal = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY a \"1\">]>\n"
                                "<rss><channel><item><title>&a;</title><updater:version>1</updater:version>"
                                "<link>https://example.org</link></item></channel></rss>";
    // After the two document types come a feed that breaks off, text that is not XML, well-formed
    // XML with another root element, and no bytes at all.
    for (const QByteArray &document : {external, internal, QByteArray("<rss><channel><item>"), QByteArray("not xml"),
                                       QByteArray("<feed><channel/></feed>"), QByteArray()}) {
        SCOPED_TRACE(document.toStdString());
        SUError error;
        EXPECT_TRUE(SUAppcast::parse(document, &error).isEmpty());
        // The same code and text for every document here, whatever the cause.
        EXPECT_EQ(error.code, update::SUAppcastParseError);
        EXPECT_EQ(error.description, "An error occurred while parsing the update feed.");
    }
}

TEST(AppcastParseTest, ReadsDatesInTheirCommonForms)
{
    // The readable forms name this one moment: 14:00 at +0200 and 08:00 EDT, four hours behind
    // UTC, both come to 12:00 UTC.
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    struct Case {
        const char *text;
        QDateTime expected;
    };
    // The forms vary in weekday, seconds, zone and a two-digit year, where 24 means 2024. The 31st
    // of February must give an invalid date and not roll over into March.
    const Case cases[] = {
        {"Wed, 01 May 2024 12:00:00 +0000", noon},
        {"Wed, 1 May 2024 14:00:00 +0200", noon},
        {"1 May 2024 12:00 GMT", noon},
        {"Wednesday, 01 May 24 08:00:00 EDT", noon},
        {"Wed, 01 May 2024 12:00:00 Z", noon},
        {"2024-05-01T12:00:00Z", noon},
        {"Wed, 31 Feb 2024 12:00:00 +0000", QDateTime()},
        {"yesterday", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(update::parseFeedDate(QString::fromUtf8(c.text)), c.expected);
    }
}

// The feed fetched from the fake service.
namespace {

// Keeps the outcome of one fetch. Both callbacks set done last, so once it is true the items or
// the error are already stored.
class RecordingAppcastDelegate : public update::SUAppcastDelegate {
public:
    void appcastDidFinishLoading(SUAppcast *appcast) override
    {
        // Copied out of the appcast, which fetch() destroys before the test looks at the result.
        items = appcast->items();
        done = true;
    }
    void appcastFailedToLoad(SUAppcast *, const SUError &e) override
    {
        error = e;
        done = true;
    }
    bool done = false;
    // Empty after a success, so a test can tell "no error" from an error with some code.
    std::optional<SUError> error;
    QList<SUAppcastItem> items;
};

const QByteArray kSmallFeed = feed("<item><title>Glimmora 1.1</title><updater:version>110</updater:version>"
                                   "<enclosure url=\"https://example.org/Glimmora_1.1.zip\" /></item>");

// googletest builds a new fixture for each test, so the server starts with no files and an empty
// request log.
class AppcastFetchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    RecordingAppcastDelegate fetch(const QString &url, long rateWindow = SUAppcast::kRateWindowSeconds)
    {
        // Declared before the appcast and so destroyed after it: the appcast holds a pointer to
        // the delegate for its whole life.
        RecordingAppcastDelegate delegate;
        SUAppcast appcast;
        appcast.setDelegate(&delegate);
        appcast.setUserAgentString(QStringLiteral("Glimmora/1.0 Updater/100"));
        appcast.setRateWindowSeconds(rateWindow);
        appcast.fetchAppcastFromURL(QUrl(url));
        // Runs the event loop until a callback arrives. The limit is generous because some
        // failures take their time; if it passes, the result has neither items nor an error.
        EXPECT_TRUE(testsupport::waitFor([&] { return delegate.done; }, 60000));
        return delegate;
    }

    QString url(const char *path) const { return QString::fromStdString(server.baseUrl()) + QLatin1String(path); }

    fakeflickr::Server server;
};

} // namespace

TEST_F(AppcastFetchTest, OneGetWithTheUserAgentKeptInMemory)
{
    server.placeFile("/feed/appcast.xml", kSmallFeed.toStdString(), "application/rss+xml");
    // The temporary folder, private to this test, stays empty.
    QTemporaryDir privateTemp;
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing. The restore below relies on that difference.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Set before the fetch, so a temporary file made during it would land in the folder that is
    // checked afterwards.
    qputenv("TMPDIR", QFile::encodeName(privateTemp.path()));
    const RecordingAppcastDelegate result = fetch(url("/feed/appcast.xml"));
    ASSERT_FALSE(result.error) << result.error->failureReason.toStdString();
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items.first().versionString, "110");
    const auto requests = server.requestsFor("/feed/appcast.xml");
    // Exactly one request: no probe beforehand and no second try.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().httpMethod, "GET");
    EXPECT_EQ(requests.front().header("User-Agent"), "Glimmora/1.0 Updater/100");
    // The fetch must not be conditional, since nothing was kept from an earlier one to fall back
    // on.
    EXPECT_EQ(requests.front().header("If-Modified-Since"), "");
    // Hidden entries are listed too, so a dot file left behind would also fail the test.
    EXPECT_EQ(QDir(privateTemp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    if (savedTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemp);
}

TEST_F(AppcastFetchTest, FailuresEndWithTheRetrievalError)
{
    struct Case {
        const char *name;
        // Run when its turn in the loop comes, so a case sets up its path on the server just
        // before the fetch and returns the address to use.
        std::function<QString()> arrange;
        long rateWindow;
        const char *reason; // part of the failure reason
    };
    const Case cases[] = {
        {"an endless feed without a length stops at 4 MiB",
         [&] {
             server.placeFile("/huge.xml", kSmallFeed.toStdString());
             // The limit of 4194304 bytes is 4 × 1024 × 1024. The body is 64 MiB, sixteen times as
             // much, and no length is announced, so the fetch has to count the bytes as they come.
             server.injectFault("/huge.xml", fakeflickr::Fault::hugeBody(64LL * 1024 * 1024, false));
             return url("/huge.xml");
         },
         30, "larger than 4194304"},
        {"a feed dripped below the rate floor",
         [&] {
             server.placeFile("/slow.xml", kSmallFeed.toStdString());
             // The window of 1 second in this case, against 30 in the others, lets the rate check
             // decide quickly and keeps the test short.
             server.injectFault("/slow.xml", fakeflickr::Fault::drip(8, 1500));
             return url("/slow.xml");
         },
         1, "too slow"},
        {"a feed that is no feed",
         [&] {
             // The transfer itself succeeds here. The parser's message becomes the reason, while
             // code and description stay those of a failed retrieval.
             server.placeFile("/bad.xml", "<!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss/>");
             return url("/bad.xml");
         },
         30, "An error occurred while parsing the update feed."},
        {"a status that is no success",
         [&] { return url("/missing.xml"); },
         30, "HTTP status 404"},
        {"http off loopback",
         [&] { return QStringLiteral("http://192.0.2.1:1/feed.xml"); },
         30, "is not https"},
        {"a loopback feed redirected to http off loopback",
         [&] {
             // The first address is plain http on loopback, which is accepted. The target of the
             // redirect is not on loopback, so the rule has to be applied again to the new
             // address.
             server.setPathHandler("/moved.xml", [](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
                 fakeflickr::Reply reply;
                 reply.status = 302;
                 reply.headers.push_back({"Location", "http://192.0.2.1:1/feed.xml"});
                 return reply;
             });
             return url("/moved.xml");
         },
         30, "not https was refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RecordingAppcastDelegate result = fetch(c.arrange(), c.rateWindow);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, update::SUAppcastError);
        // The user sees the same sentence in each case; the detail for the log is in
        // failureReason.
        EXPECT_EQ(result.error->description, "An error occurred in retrieving update information. Please try again later.");
        EXPECT_TRUE(result.error->failureReason.contains(QString::fromUtf8(c.reason), Qt::CaseInsensitive))
            << result.error->failureReason.toStdString();
        // A failed fetch hands over no items, not even those of a feed that had partly arrived.
        EXPECT_TRUE(result.items.isEmpty());
    }
}
