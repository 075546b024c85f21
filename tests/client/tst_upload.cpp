// The photo uploader and the upload hand-off against the fake service's
// upload endpoint: what is sent and signed, what the delegate hears and in
// which order, retries, failures, cancellation and the re-tag after an upload,
// whose outcome is kept for the sender.
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/GRVflickrUpload.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"
#include "platform/system/Workspace.h"
#include "tests/client/PeopleFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthEndpoints.h"
#include "tools/fakeflickr/Uploads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::UserDefaults;
using testsupport::waitFor;
using Uploader = std::shared_ptr<GRVflickrPhotoUploader>;

namespace {

// SetUp gives these three values to the fake service as a known access token and also stores them
// in the client's defaults. Both sides must hold the same ones, or the signed requests would be
// refused.
const char *const kToken = "72157-upload-token";
const char *const kTokenSecret = "upload-secret";
const char *const kNsid = "12037949754@N01";
// The exact separator the tests expect between the form's parts. The Content-Type check, the body
// built by hand for the empty file and the tag text that must be refused depend on it, so a change
// of the uploader's boundary has to be repeated here.
const QString kBoundary = QStringLiteral("---------------------------8f999edae883c6039b244c0d341f45f8");

// One call the delegate received. Results and errors go into the same list, which is what lets a
// test check the order between them.
struct Heard {
    QString method;
    QVariant value;
    bool error = false;
    quint64 bytesSentAtReport = 0; // the uploader's count when it reported "Upload started"
};

// Tells the reports apart by the shape of their value: text then uploader is the client's start
// report, uploader then text the uploader's own, two numbers are progress, and a list holding just
// a photo is the finished upload. Tests that run several uploads clear the list in between.
class UploadDelegate : public GRVflickrDelegate {
public:
    QList<Heard> heard;
    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        // The tests read the list without a lock. That works because these callbacks run on the
        // main thread, the same one the tests wait on.
        EXPECT_TRUE(platform::isMainThread());
        Heard h{method, value, false, 0};
        // A value that is no list becomes an empty one here, so the size test must come before the
        // indexing. Progress pairs and the client's text-first start report fail the conversion
        // and keep a count of 0.
        const QVariantList list = value.toList();
        if (list.size() == 2 && list[0].canConvert<Uploader>())
            h.bytesSentAtReport = list[0].value<Uploader>()->bytesSent();
        heard.append(h);
    }
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override
    {
        EXPECT_TRUE(platform::isMainThread());
        heard.append({method, error, true, 0});
    }

    QList<Heard> errors() const
    {
        QList<Heard> out;
        for (const Heard &h : heard)
            if (h.error)
                out.append(h);
        return out;
    }
    // The finished upload's record, when one arrived.
    std::shared_ptr<GRVflickrPhoto> record() const
    {
        // Returns the first record heard. After a second upload without clearing the list, this
        // would still be the earlier upload's record.
        for (const Heard &h : heard) {
            const QVariantList list = h.value.toList();
            if (!h.error && list.size() == 1 && list[0].canConvert<std::shared_ptr<GRVflickrPhoto>>())
                return list[0].value<std::shared_ptr<GRVflickrPhoto>>();
        }
        return nullptr;
    }
    // "Upload started" reports in the uploader's form (uploader first).
    int startsFromUploader() const
    {
        int n = 0;
        for (const Heard &h : heard) {
            const QVariantList list = h.value.toList();
            // The comparison adds 0 or 1. The client's own start report has its text at index 0
            // and the uploader at index 1, so it is not counted, and the result is the number of
            // tries begun.
            n += !h.error && list.size() == 2 && list[1].toString() == u"Upload started";
        }
        return n;
    }
    // Looks for the text at any position of the list, so for "Upload started" it would count both
    // the client's form and the uploader's.
    int count(const QString &text) const
    {
        int n = 0;
        for (const Heard &h : heard)
            n += h.value.toList().contains(QVariant(text));
        return n;
    }
    // Becomes true with the first record, error or cancellation and stays so until the list is
    // cleared. A test that starts another upload without clearing would have its next wait return
    // at once.
    bool ended() const { return record() || !errors().isEmpty() || count(QStringLiteral("Upload cancelled")) > 0; }
};

// The folder is made on demand. Tests share it, so writing a name again replaces the earlier file.
QString scratch(const QString &name)
{
    const QString dir = testsupport::scratchFolder() + QStringLiteral("/uploads");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// A file that cannot be opened reads as empty, which a hash comparison alone would not tell apart
// from an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A real picture with varied pixels, so compression cannot make it tiny.
QString writePicture(const QString &name, const char *format, int w = 1200, int h = 900)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed makes the pixels, and so the file, the same on each run.
    quint32 x = 12345;
    for (int row = 0; row < h; ++row) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(row));
        for (int col = 0; col < w; ++col) {
            x = x * 1103515245u + 12345u;
            // The lowest bits of this kind of generator repeat after short cycles, so the upper 24
            // bits are taken as the colour. The constant fills the byte that a 32-bit RGB image
            // leaves unused.
            line[col] = 0xff000000u | (x >> 8);
        }
    }
    const QString path = scratch(name);
    // The fatal ASSERT form cannot be used in a function that returns a value, so a failed save is
    // noted and the caller still gets the path.
    EXPECT_TRUE(image.save(path, format));
    return path;
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = scratch(name);
    QFile f(path);
    // Truncating matters when a name is reused: a shorter text would otherwise leave the tail of
    // the longer one. The bytes reach the disk when the file object closes at the return, before
    // the caller can use the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

std::string sha1Hex(const QByteArray &bytes)
{
    return platform::crypto::sha1(bytes).toHex().toStdString();
}

// The spool files of upload tries in the private downloads folder, and the
// fixed spool names of earlier versions.
QStringList spoolFiles()
{
    // Gives bare names, not paths. A folder that does not exist yields an empty list, the same as
    // one with no spool files in it.
    QStringList found = QDir(platform::folders::downloads()).entryList({QStringLiteral("ul-*")}, QDir::Files | QDir::Hidden);
    for (const QString &legacy : {QStringLiteral("uploadFile"), QStringLiteral("uploadFile.part")})
        if (QFileInfo::exists(platform::folders::applicationSupport() + QLatin1Char('/') + legacy))
            found.append(legacy);
    return found;
}

// A body far larger than the loopback socket buffers, so that a connection
// dropped halfway through it leaves part of it unsent.
constexpr int kLargeBody = 24 * 1024 * 1024;

// Sets up a signed-in client and a fake service for each test. A test either goes through the
// client, which queues the upload and follows its ticket, or makes an uploader directly to test
// the transfer alone. What was sent is read from the server's log, what was stored from the
// uploads object.
class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uploads = fakeflickr::installUploads(server);
        fakeflickr::MethodSpec setTags;
        setTags.needsPerms = "write";
        setTags.required = {"photo_id", "tags"};
        setTags.requiresPost = true;
        setTags.handler = [](const fakeflickr::MethodCall &) {
            fakeflickr::Reply r;
            r.body = fakeflickr::rspOk("");
            return r;
        };
        server.setMethod("flickr.photos.setTags", setTags);
        ASSERT_TRUE(server.start());
        // The client is made further down, after the fake runs and its address has been set, so
        // that its requests go to the fake from the start.
        service::setBaseURL(QString::fromStdString(server.baseUrl()));
        QFile::remove(platform::folders::defaultsFile());
        QFile::remove(platform::UserDefaults::standard().previousCopyPath()); // else read in its place
        // The defaults object is shared by the whole process. With the files gone, reading again
        // drops what an earlier test left in memory, such as its tags or movie count.
        UserDefaults::standard().reloadFromDisk();
        service::registerServiceDefaults(UserDefaults::standard());
        // The application makes these at start; the uploader does not.
        ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::applicationSupport()));
        ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::pictureCache()));
        server.addAccessToken(kToken, kTokenSecret, kNsid);
        // Stored before the client is made, so it starts out signed in and no test has to go
        // through the sign-in pages.
        UserDefaults::standard().setObject(QVariantMap{{QStringLiteral("ournsid"), QString::fromLatin1(kNsid)},
                                                       {QStringLiteral("authKey"), QString::fromLatin1(kToken)},
                                                       {QStringLiteral("authSecret"), QString::fromLatin1(kTokenSecret)}},
                                           QStringLiteral("flickrSettings"));
        client = GRVflickr::initWithAPIKey(QString::fromStdString(server.options().consumerKey),
                                           QString::fromStdString(server.options().consumerSecret), &delegate, false);
        ASSERT_TRUE(client);
        // At most four tries with a short pause between them, and below at most five ticket
        // checks. Later tests count on these numbers: four requests when each try is dropped, five
        // checks when a ticket stays open. Both settings are process-wide, so TearDown puts other
        // values back.
        GRVflickrPhotoUploader::setRetryPolicy(4, 30);
        GRVflickr::setTicketCheckPolicy(5, 30);
    }

    void TearDown() override
    {
        // Lets the main thread handle events while background work runs out, so that the client is
        // not destroyed under it. It stops early when no worker is left and gives up after about
        // three seconds instead of hanging.
        for (int i = 0; i < 300 && platform::runningWorkers() > 0; ++i)
            testsupport::spin(10);
        client.reset();
        // The test about March moves the clock, and the shift would otherwise carry over into
        // later tests.
        platform::clock::setOffsetForTesting(0);
        GRVflickrPhotoUploader::setRetryPolicy(5, 500);
        GRVflickrPhotoUploader::setIdleTimeoutMs(30000);
        GRVflickr::setTicketCheckPolicy(150, 2000);
        service::setBaseURL(QString());
    }

    // An uploader made directly, reporting to the test's delegate.
    Uploader uploaderFor(const QString &path, const QString &tags = QStringLiteral("t"),
                         const QString &title = QStringLiteral("title"))
    {
        // Leaves out the client's hand-off, so there is no queueing and no text-first start
        // report. Mind the order: this helper takes tags before title, while the call below takes
        // title, description and then tags.
        return GRVflickrPhotoUploader::uploaderWithConsumer(
            OAConsumer(QString::fromStdString(server.options().consumerKey),
                       QString::fromStdString(server.options().consumerSecret)),
            path, title, QStringLiteral("desc"), tags, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
            QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
            OAToken(QString::fromLatin1(kToken), QString::fromLatin1(kTokenSecret)), &delegate);
    }

    // Counts tries, including those the fake dropped or refused, since the log holds them too.
    // Clearing the server's log sets it back to zero.
    size_t uploadRequests() const { return server.requestsFor("/services/upload/").size(); }

    // Members are destroyed in reverse order: the client goes before the delegate whose address it
    // was given, and the server goes last.
    fakeflickr::Server server;
    std::shared_ptr<fakeflickr::Uploads> uploads;
    UploadDelegate delegate;
    std::unique_ptr<GRVflickr> client;
};

} // namespace

// ---- the hand-off, end to end -------------------------------------------------

TEST_F(UploadTest, HandOffSendsOneSignedMultipartPostAndReportsInOrder)
{
    const QString path = writePicture(QStringLiteral("IMG.TIFF"), "TIFF");
    const QByteArray original = readAll(path);
    // Makes sure the picture really is large, so that the transfer has progress to report and the
    // comparison of hashes covers a body of some size.
    ASSERT_GT(original.size(), 1000000);

    client->flickrUploadPhoto(path, QStringLiteral("A title"), QStringLiteral("A description"),
                              QStringLiteral("a,b c,d"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                              QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), nullptr);
    EXPECT_TRUE(delegate.heard.isEmpty()); // queued, not run inside the call
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    ASSERT_TRUE(delegate.errors().isEmpty()) << delegate.errors()[0].value.toString().toStdString();

    // One multipart POST, accepted by the fake's own signature check.
    const auto requests = server.requestsFor("/services/upload/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].httpMethod, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "multipart/form-data; boundary=" + kBoundary.toStdString());
    EXPECT_EQ(requests[0].oauth.at("oauth_signature_method"), "HMAC-SHA1");
    EXPECT_TRUE(requests[0].body.empty()); // the log keeps no body for uploads
    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].contentType, "image/tiff");
    EXPECT_EQ(files[0].fileName, "IMG.TIFF");
    // The text passes two steps. The hand-off quotes the tag with a blank, giving a,"b c",d and
    // the uploader then writes each tag followed by a blank in place of the commas, which is where
    // the trailing blank comes from.
    EXPECT_EQ(files[0].field("tags"), "a \"b c\" d ");
    EXPECT_EQ(files[0].field("title"), "A title");
    EXPECT_EQ(files[0].field("async"), "1");
    EXPECT_EQ(files[0].length, quint64(original.size()));
    EXPECT_EQ(files[0].sha1, sha1Hex(original));

    // The order the delegate hears.
    const QList<Heard> &heard = delegate.heard;
    ASSERT_GE(heard.size(), 4);
    // The client reports first, text before uploader, and the uploader reports next with the two
    // swapped. Comparing the pointers shows that both speak of the same upload.
    const QVariantList first = heard[0].value.toList();
    EXPECT_EQ(heard[0].method, u"flickrUploadPhoto");
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].toString(), u"Upload started");
    const Uploader uploader = first[1].value<Uploader>();
    ASSERT_TRUE(uploader);
    const QVariantList second = heard[1].value.toList();
    EXPECT_EQ(heard[1].method, u"flickrUploadPhoto");
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second[0].value<Uploader>(), uploader);
    EXPECT_EQ(second[1].toString(), u"Upload started");
    // The entries between the two start reports and the final record must all be progress: the
    // sent count rises strictly and the total stays the same. Starting from zero also rules out a
    // report of zero bytes.
    quint64 last = 0;
    for (int i = 2; i < heard.size() - 1; ++i) {
        EXPECT_EQ(heard[i].method, u"flickrUploadPhotoUpdated");
        const QVariantList counts = heard[i].value.toList();
        ASSERT_EQ(counts.size(), 2);
        EXPECT_GT(counts[0].toULongLong(), last);
        last = counts[0].toULongLong();
        EXPECT_EQ(counts[1].toULongLong(), uploader->completeLength());
    }
    EXPECT_GT(heard.size(), 3);
    // The last progress report has to reach the full total, so a sender's progress bar ends full
    // before the record arrives.
    EXPECT_EQ(last, uploader->completeLength());
    // The total counts the form fields and the closing boundary as well as the picture, so it must
    // be larger than the file.
    EXPECT_GT(uploader->completeLength(), quint64(original.size()));
    const auto record = delegate.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(heard.last().value.toList()[0].value<std::shared_ptr<GRVflickrPhoto>>(), record);
    // The ticket is resolved, and the record takes the photo's identifier.
    ASSERT_TRUE(client->waitForWorkers(30000));
    EXPECT_EQ(record->photoID().toStdString(), files[0].photoID);
    EXPECT_EQ(record->title(), u"A title");
    EXPECT_EQ(record->ownerID(), QString::fromLatin1(kNsid));
    // Stored as the service stores them: without the quotes it strips.
    EXPECT_EQ(record->tags(), (QStringList{QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d")}));
    EXPECT_TRUE(record->isPublic());
    EXPECT_FALSE(record->isFriend());

    // This list keeps the tags in the form the hand-off made, so "b c" stands here with its quotes
    // although the record above holds it without them.
    const QVariantList allTags = UserDefaults::standard().arrayForKey(QStringLiteral("allTagsEver"));
    EXPECT_TRUE(allTags.contains(QStringLiteral("a")));
    EXPECT_TRUE(allTags.contains(QStringLiteral("\"b c\"")));
    EXPECT_TRUE(allTags.contains(QStringLiteral("d")));
    EXPECT_TRUE(spoolFiles().isEmpty()) << spoolFiles().join(u' ').toStdString();

    // The just-uploaded picture is staged for the record, fitted into the medium size.
    const QString staged = platform::folders::pictureCache() + QLatin1Char('/')
                           + GRVflickrPhoto::justUploadedMediumFileName(record->photoID());
    // The picture is 1200 by 900. Its longer side is brought to 500, and 900 * 500 / 1200 gives
    // 375, so the proportions are kept.
    EXPECT_EQ(QImage(staged, "JPEG").size(), QSize(500, 375));
    // No keywords in the file: the ticket is checked, nothing is re-tagged.
    EXPECT_EQ(server.requestsFor("flickr.photos.upload.checkTickets").size(), 1u);
    EXPECT_TRUE(server.requestsFor("flickr.photos.setTags").empty());
}

TEST_F(UploadTest, HandOffTagsQuotingAndRawDictionary)
{
    struct Case {
        const char *given;
        const char *sent;
    };
    const Case cases[] = {
        {"a,b c,d", "a,\"b c\",d"},
        {"a,\"b c\",d", "a,\"b c\",d"},       // quoted once, not twice
        {"b c,x,b c", "\"b c\",x,b c"},       // only the first copy
        {"a, b", "a,\" b\""},                 // a leading blank counts
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GRVflickr::uploadTagsText(QString::fromUtf8(c.given)), QString::fromUtf8(c.sent)) << c.given;

    // The clean-to-raw dictionary keeps an entry it has; a new tag is added.
    client->withCaches([](GRVReplyCaches &caches) {
        // The dictionary is optional and has to be created before an entry can go in. The change
        // is made inside withCaches, the client's own way to reach its caches.
        caches.rawTagsKeyedAfterCleanTags.emplace();
        caches.rawTagsKeyedAfterCleanTags->insert(QStringLiteral("newyork"), QStringLiteral("New York"));
        return 0;
    });
    const QString path = writePicture(QStringLiteral("tags.png"), "PNG", 40, 30);
    // The tag new-york loses its hyphen and becomes the key newyork, which is already there, so
    // the entry New York stays. Sea Side becomes the key seaside, which is missing, so it is added
    // in its quoted form.
    client->flickrUploadPhoto(path, {}, {}, QStringLiteral("new-york,Sea Side"), {}, {}, {}, {}, {}, {}, nullptr);
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    EXPECT_EQ(client->rawTagForCleanTag(QStringLiteral("newyork")), QStringLiteral("New York"));
    EXPECT_EQ(client->rawTagForCleanTag(QStringLiteral("seaside")), QStringLiteral("\"Sea Side\""));
    // A null delegate means the client's own.
    ASSERT_FALSE(delegate.heard.isEmpty());
    EXPECT_EQ(delegate.heard[0].value.toList().value(0).toString(), u"Upload started");
}

// ---- the re-tag after an upload of a file with keywords ----------------------

namespace {

// The metadata is read before it is changed, so that writing it back keeps whatever else the JPEG
// holds. Just the IPTC part is replaced, with one keyword, which is enough to call for a re-tag.
QString writeJpegWithKeywords(const QString &name)
{
    const QString path = writePicture(name, "JPEG", 64, 48);
    auto image = Exiv2::ImageFactory::open(path.toStdString());
    image->readMetadata();
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Keywords"] = "embedded";
    image->setIptcData(iptc);
    image->writeMetadata();
    return path;
}

} // namespace

TEST_F(UploadTest, KeywordsInTheFileLeadToSetTagsOnTheResolvedPhotoNeverTheTicket)
{
    const QString path = writeJpegWithKeywords(QStringLiteral("keywords.jpg"));
    // Checks the premise on both sides: the file with a keyword is recognised and a plain one is
    // not. Without this, a failure to detect keywords would show up later as a wait that runs out.
    ASSERT_TRUE(GRVflickrPhotoUploader::fileHasIptcKeywords(path));
    EXPECT_FALSE(GRVflickrPhotoUploader::fileHasIptcKeywords(writePicture(QStringLiteral("plain.jpg"), "JPEG", 8, 8)));
    // Two checks answer that the photo is still being worked on and the third gives its
    // identifier, which makes the three checks counted below.
    uploads->setChecksBeforeComplete(2); // the service is still working on it at first

    client->flickrUploadPhoto(path, QStringLiteral("k"), {}, QStringLiteral("x,y z"), {}, {}, {}, {}, {}, {}, nullptr);
    // Waits for the re-tag itself and not for the end of the upload, because the delegate hears of
    // the finished upload before the ticket is resolved.
    ASSERT_TRUE(waitFor([&] { return !server.requestsFor("flickr.photos.setTags").empty(); }, 30000));
    ASSERT_TRUE(delegate.record());
    ASSERT_TRUE(client->waitForWorkers(30000));

    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(server.requestsFor("flickr.photos.upload.checkTickets").size(), 3u);
    const auto setTags = server.requestsFor("flickr.photos.setTags");
    ASSERT_EQ(setTags.size(), 1u);
    EXPECT_EQ(setTags[0].httpMethod, "POST");
    EXPECT_EQ(setTags[0].param("photo_id"), files[0].photoID);
    EXPECT_NE(setTags[0].param("photo_id"), files[0].ticket);
    // The re-tag joins the tags with blanks but has no blank at the end, unlike the upload's form
    // field.
    EXPECT_EQ(setTags[0].param("tags"), "x \"y z\"");
}

TEST_F(UploadTest, AnUnresolvedTicketSkipsTheRetagWithALogLine)
{
    // Capturing starts before the upload so that the line about the ticket cannot be missed.
    testsupport::LogCapture log;
    // Far more than the five checks the client makes under this fixture's policy, so the ticket
    // stays open until it gives up.
    uploads->setChecksBeforeComplete(1000);
    client->flickrUploadPhoto(writeJpegWithKeywords(QStringLiteral("pending.jpg")), {}, {}, QStringLiteral("x"), {},
                              {}, {}, {}, {}, {}, nullptr);
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    ASSERT_TRUE(delegate.record()); // the upload's own report does not wait for the ticket
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("not resolved")); }, 30000));
    EXPECT_EQ(server.requestsFor("flickr.photos.upload.checkTickets").size(), 5u);
    EXPECT_TRUE(server.requestsFor("flickr.photos.setTags").empty());
}

// What became of the re-tag is kept for the one who sent the file, by the
// upload's record, until it asks: nothing when the tags were set or none was
// needed, the service's message as the reply wrote it when they were refused,
// "noresponse" when the photo never came.
TEST_F(UploadTest, TheRetagsOutcomeIsKeptForTheSender)
{
    // Describes one upload: whether its file calls for a re-tag, how long the ticket stays open,
    // how the re-tag is answered and what the sender should be told. No value in the last field
    // means there is nothing to tell.
    struct Case {
        const char *name;
        bool keywords;
        int checksBeforeComplete;
        std::optional<fakeflickr::Fault> retagFault;
        std::optional<QString> failure;
    };
    const Case cases[] = {
        {"tags set", true, 0, std::nullopt, std::nullopt},
        {"no keywords, no re-tag", false, 0, std::nullopt, std::nullopt},
        {"refused", true, 0, fakeflickr::Fault::serviceError(112, "Method \"flickr.photos.setTags\" not found"),
         QStringLiteral("Method &quot;flickr.photos.setTags&quot; not found")},
        {"ticket never resolved", true, 1000, std::nullopt, QStringLiteral("noresponse")},
    };
    const std::atomic<bool> never{false};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fault of the refused row is injected without a count and would stay in force, so the
        // next row has to start by removing it.
        server.clearFaults();
        delegate.heard.clear();
        uploads->setChecksBeforeComplete(c.checksBeforeComplete);
        if (c.retagFault)
            server.injectFault("flickr.photos.setTags", *c.retagFault);
        const QString path = c.keywords ? writeJpegWithKeywords(QStringLiteral("retag.jpg"))
                                        : writePicture(QStringLiteral("retag.jpg"), "JPEG", 8, 8);
        client->flickrUploadPhoto(path, QStringLiteral("r"), {}, QStringLiteral("mine"), {}, {}, {}, {}, {}, {}, nullptr);
        ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
        const std::shared_ptr<GRVflickrPhoto> record = delegate.record();
        ASSERT_TRUE(record);
        // Asked while the client may still be at it: the answer waits for it.
        std::optional<QString> failure;
        platform::WorkerGroup asker;
        // The question is asked from a worker because it may wait for the re-tag. The answer is
        // read after waitIdle has succeeded, so the worker is done writing it by then.
        asker.start([&] { failure = uploadretag::takeFailure(record, 30000, never); });
        ASSERT_TRUE(asker.waitIdle(60000));
        EXPECT_EQ(failure, c.failure);
        // Handed out once.
        EXPECT_EQ(uploadretag::takeFailure(record, 0, never), std::nullopt);
        ASSERT_TRUE(client->waitForWorkers(30000));
    }
}

// ---- uploader tables ----------------------------------------------------------

TEST(UploaderTables, ContentTypesTicketsAndFileNames)
{
    // The extension decides, in either letter case: a.PNG and d.MOV are recognised. An extension
    // that is not known, such as m4v here, and a name with none at all fall back to image/jpeg.
    const std::pair<const char *, const char *> types[] = {
        {"IMG.TIFF", "image/tiff"}, {"clip.m4v", "image/jpeg"},  {"x.jpeg", "image/jpeg"},
        {"a.PNG", "image/png"},     {"b.gif", "image/gif"},      {"c.tif", "image/tiff"},
        {"d.MOV", "video/quicktime"}, {"e.mpg", "video/mpeg"},   {"f.3gp", "video/3gpp"},
        {"g.mp4", "video/mp4"},     {"h.avi", "video/avi"},      {"i.wmv", "video/x-ms-wmv"},
        {"j.mpeg2", "video/mpeg2"}, {"noextension", "image/jpeg"},
    };
    for (const auto &[file, type] : types)
        EXPECT_EQ(GRVflickrPhotoUploader::contentTypeForPath(QString::fromUtf8(file)), QString::fromUtf8(type)) << file;

    // The ticket is found by its element alone, in any mix of letter case and without needing the
    // element around it. If the element is absent or has no closing tag, there is no ticket, not a
    // partial one.
    EXPECT_EQ(GRVflickrPhotoUploader::ticketFromReply(QStringLiteral("<rsp><TICKETID>42</TICKETID></rsp>")),
              QStringLiteral("42"));
    EXPECT_EQ(GRVflickrPhotoUploader::ticketFromReply(QStringLiteral("<ticketid>7</TicketID>")), QStringLiteral("7"));
    EXPECT_FALSE(GRVflickrPhotoUploader::ticketFromReply(QStringLiteral("<rsp stat=\"ok\"></rsp>")));
    EXPECT_FALSE(GRVflickrPhotoUploader::ticketFromReply(QStringLiteral("<ticketid>42")));

    // The name stands inside quotes in a header line of the form. A raw quote would end the name
    // early and a raw line break would end the header, so the three characters are written as %22,
    // %0D and %0A.
    EXPECT_EQ(GRVflickrPhotoUploader::escapedFileName(QStringLiteral("a\"b\r\nc.jpg")), u"a%22b%0D%0Ac.jpg");
    EXPECT_TRUE(GRVflickrPhotoUploader::pathIsMovie(QStringLiteral("clip.mp4")));
    EXPECT_FALSE(GRVflickrPhotoUploader::pathIsMovie(QStringLiteral("photo.jpg")));
    EXPECT_FALSE(GRVflickrPhotoUploader::pathIsMovie(QString()));
}

TEST_F(UploadTest, AnEmptyFileSendsOnlyTheHeadAndTheClosing)
{
    // With no picture bytes, the body consists of the form's text alone, so its length can be
    // worked out here to the byte.
    const QString path = writeFile(QStringLiteral("empty.jpg"), QByteArray());
    const Uploader uploader = uploaderFor(path, QStringLiteral("a,b"), QStringLiteral("T"));
    uploader->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));

    // The body as the form's format makes it, built here independently.
    QString head;
    // The values follow from the arguments uploaderFor passes, plus the async field, which asks
    // for a ticket. The tags a,b appear as "a b " with the trailing blank. The lengths are
    // compared below, so each name, value and line break counts.
    const std::pair<const char *, const char *> fields[] = {
        {"title", "T"},        {"description", "desc"}, {"tags", "a b "},       {"is_public", "1"},
        {"is_family", "0"},    {"is_friend", "0"},      {"safety_level", "1"},  {"content_type", "1"},
        {"hidden", "1"},       {"async", "1"},
    };
    for (const auto &[name, value] : fields)
        head += QStringLiteral("--") + kBoundary + QStringLiteral("\r\nContent-Disposition: form-data; name=\"")
                + QString::fromUtf8(name) + QStringLiteral("\"\r\n\r\n") + QString::fromUtf8(value)
                + QStringLiteral("\r\n");
    head += QStringLiteral("--") + kBoundary
            + QStringLiteral("\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"empty.jpg\"\r\n"
                             "Content-Type:image/jpeg\r\n\r\n");
    // The leading line break ends the picture's part, and the two hyphens after the boundary mark
    // the end of the whole form. No line break follows them, which the length would show.
    const QString closing = QStringLiteral("\r\n--") + kBoundary + QStringLiteral("--");
    const auto requests = server.requestsFor("/services/upload/");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(head.toUtf8().size() + closing.toUtf8().size()));
    EXPECT_EQ(uploader->completeLength(), quint64(head.toUtf8().size() + closing.toUtf8().size()));
    // The fake refuses an empty photo as the service does, and that is reported.
    ASSERT_EQ(delegate.errors().size(), 1);
    EXPECT_EQ(delegate.errors()[0].value.toString(), u"Filesize was zero");
    EXPECT_FALSE(delegate.record());
}

TEST_F(UploadTest, MoviesOfANonProUserAreCountedInMarch)
{
    // March 15th, noon, local time.
    const QDateTime march(QDate(QDate::currentDate().year(), 3, 15), QTime(12, 0));
    // The shift is the number of seconds from now to that noon, and is negative once the day has
    // passed this year. The test therefore gives the same result in any month it runs.
    platform::clock::setOffsetForTesting(double(QDateTime::currentDateTime().secsTo(march)));
    auto &defaults = UserDefaults::standard();
    // One movie already counted in month 3. Since the shifted clock also says March, the count
    // goes on from 1 to 2; the stored month is the same afterwards.
    defaults.setObject(QVariantMap{{QStringLiteral("number"), 1}, {QStringLiteral("lastUploadMonth"), 3}},
                       QStringLiteral("moviesUploaded"));
    // The bytes are no real movie. The name's extension is what makes the uploader treat it as
    // one.
    const QString movie = writeFile(QStringLiteral("clip.mp4"), QByteArray(2048, 'm'));
    const QString picture = writePicture(QStringLiteral("still.png"), "PNG", 16, 16);

    // The returned pointer is dropped as soon as the statement ends. The upload still runs to its
    // finish, so an uploader in progress does not depend on the caller holding it.
    uploaderFor(movie)->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    ASSERT_TRUE(delegate.record());
    ASSERT_TRUE(client->waitForWorkers(30000)); // the record's identifier is final
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("moviesUploaded")),
              (QVariantMap{{QStringLiteral("number"), 2}, {QStringLiteral("lastUploadMonth"), 3}}));
    // A movie's staged picture is a JPEG made for it.
    QImage staged(platform::folders::pictureCache() + QLatin1Char('/')
                  + GRVflickrPhoto::justUploadedMediumFileName(delegate.record()->photoID()));
    EXPECT_FALSE(staged.isNull());

    // A picture is not counted; an empty dictionary stays empty.
    delegate.heard.clear();
    uploaderFor(picture)->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("moviesUploaded")).value(QStringLiteral("number")).toInt(), 2);
    defaults.setObject(QVariantMap(), QStringLiteral("moviesUploaded"));
    delegate.heard.clear();
    uploaderFor(movie)->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("moviesUploaded")).isEmpty());
}

TEST_F(UploadTest, AFileNameIsEscapedAndABoundaryInsideAValueIsRefused)
{
    // Quotes and line breaks are legal in file names here, so such a file can really be handed
    // over. The name becomes a%22b%0Ac.jpg on the wire.
    const QString odd = writeFile(QStringLiteral("a\"b\nc.jpg"), QByteArray(100, 'x'));
    uploaderFor(odd)->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    ASSERT_EQ(uploads->files().size(), 1u);
    EXPECT_EQ(uploads->files()[0].fileName, "a%22b%0Ac.jpg");
    EXPECT_EQ(uploads->files()[0].length, 100u);

    delegate.heard.clear();
    server.clearLog();
    // One of the tags holds a line break followed by the form's own boundary. Sent as it stands,
    // it would end the tags field early and what follows would be read as another part.
    const Uploader refused = uploaderFor(odd, QStringLiteral("x,\r\n--") + kBoundary + QStringLiteral(",y"));
    refused->upload();
    // Checked without waiting: the refusal is reported before upload() returns. The short spin
    // below then gives anything still queued time to run, so that the count of zero requests means
    // something.
    ASSERT_EQ(delegate.errors().size(), 1);
    EXPECT_EQ(delegate.errors()[0].method, u"flickrUploadPhoto");
    testsupport::spin(100);
    EXPECT_EQ(uploadRequests(), 0u);
    EXPECT_FALSE(refused->isActive());
}

TEST_F(UploadTest, UploadsAtOnceEachStoreTheirOwnBytes)
{
    // Files of the same length and different bytes, started together.
    QMap<std::string, QString> sources; // title to file
    QList<Uploader> uploaders;
    for (const char digit : {'1', '2', '3'}) {
        const std::string title = std::string("Upload ") + digit;
        // With equal lengths, a mix-up between uploads would not show in the sizes, so the hash is
        // what tells the files apart.
        sources.insert(title, writeFile(QStringLiteral("at-once-%1.jpg").arg(QLatin1Char(digit)),
                                        QByteArray(8 * 1024 * 1024, digit)));
        uploaders.append(uploaderFor(sources.value(title), QStringLiteral("t"), QString::fromStdString(title)));
    }
    for (const Uploader &uploader : uploaders)
        uploader->upload();
    // The delegate's own test for the end is true after the first upload finishes. Three run here
    // with one delegate, so the finished records and errors are counted instead.
    const auto outcomes = [&] {
        int ended = 0;
        for (const Heard &h : delegate.heard) {
            const QVariantList list = h.value.toList();
            ended += h.error || (list.size() == 1 && list[0].canConvert<std::shared_ptr<GRVflickrPhoto>>());
        }
        return ended;
    };
    ASSERT_TRUE(waitFor([&] { return outcomes() == 3; }, 60000));
    EXPECT_TRUE(delegate.errors().isEmpty()) << delegate.errors().value(0).value.toString().toStdString();

    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 3u);
    for (const auto &file : files) {
        SCOPED_TRACE(file.field("title"));
        ASSERT_TRUE(sources.contains(file.field("title")));
        EXPECT_EQ(file.sha1, sha1Hex(readAll(sources.value(file.field("title"))))) << "stored another upload's bytes";
    }
    ASSERT_TRUE(client->waitForWorkers(30000));
    EXPECT_TRUE(spoolFiles().isEmpty()) << spoolFiles().join(u' ').toStdString();
}

// A file handed over open is sent as it was opened: what its name names by
// then (another file) is neither read nor sent; the name only names it.
TEST_F(UploadTest, AFileHandedOverOpenIsSentFromItsDescriptor)
{
    const QByteArray checked(64 * 1024, 'c');
    const QString path = writeFile(QStringLiteral("checked.jpg"), checked);
    platform::files::OpenedFile opened = platform::files::openRegularFile(path, 1 << 20);
    ASSERT_TRUE(opened);
    // Removing the name leaves the opened file alive as long as its descriptor is held. The file
    // written next under the same name is a different one of the same length, so the hash shows
    // which was sent.
    ASSERT_TRUE(QFile::remove(path));
    writeFile(QStringLiteral("checked.jpg"), QByteArray(64 * 1024, 's'));
    // Ownership of the descriptor moves out of the opened file into a shared holder. The test and
    // the uploader can then both hold it, and it is closed when the last holder goes.
    const auto source = std::make_shared<const platform::files::UniqueFd>(std::move(opened.fd));
    const Uploader uploader = GRVflickrPhotoUploader::uploaderWithConsumer(
        OAConsumer(QString::fromStdString(server.options().consumerKey),
                   QString::fromStdString(server.options().consumerSecret)),
        path, QStringLiteral("title"), QStringLiteral("desc"), QStringLiteral("t"), QStringLiteral("1"),
        QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
        OAToken(QString::fromLatin1(kToken), QString::fromLatin1(kTokenSecret)), &delegate, nullptr, source);
    uploader->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    EXPECT_TRUE(delegate.errors().isEmpty());
    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].sha1, sha1Hex(checked)) << "the file now under the name was sent";
    EXPECT_EQ(files[0].fileName, "checked.jpg");
}

// ---- failures -----------------------------------------------------------------

TEST_F(UploadTest, ADropMidBodyIsTriedAgainFromZeroAndFinishes)
{
    const QString path = writeFile(QStringLiteral("drop.jpg"), QByteArray(kLargeBody, 'd'));
    // The count of 1 limits the fault to the first try, and the second goes through. The large
    // body keeps part of the first try unsent at the drop, which is the case where sending again
    // cannot make a second copy.
    server.injectFault("/services/upload/", fakeflickr::Fault::drop(), 1);
    uploaderFor(path)->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    ASSERT_TRUE(delegate.errors().isEmpty());
    ASSERT_TRUE(delegate.record());
    EXPECT_EQ(uploadRequests(), 2u);
    EXPECT_EQ(delegate.startsFromUploader(), 2);
    for (const Heard &h : delegate.heard) {
        if (h.value.toList().size() == 2 && h.value.toList()[1].toString() == u"Upload started") {
            // The uploader must have put its count back to zero before it reports the new start,
            // since a listener may read the count at that moment.
            EXPECT_EQ(h.bytesSentAtReport, 0u);
        }
    }
    // The progress after the second start begins below where the first try got to.
    QList<quint64> before, after;
    // This uploader was made directly, so each start report marks one try. Progress heard after
    // the first start belongs to the first try and the rest to the second.
    int starts = 0;
    for (const Heard &h : delegate.heard) {
        const QVariantList l = h.value.toList();
        if (l.size() == 2 && l[1].toString() == u"Upload started")
            ++starts;
        else if (h.method == u"flickrUploadPhotoUpdated")
            (starts == 1 ? before : after).append(l[0].toULongLong());
    }
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(after.isEmpty());
    // If the second try carried on counting where the first one stopped, its first report would
    // lie above the first try's last one.
    EXPECT_LT(after.first(), before.last());
    EXPECT_EQ(uploads->files().size(), 1u);
    EXPECT_EQ(uploads->files()[0].sha1, sha1Hex(readAll(path)));
}

TEST_F(UploadTest, DropsOnEveryTryEndInNoResponseAfterBoundedTries)
{
    // Without a count the fault applies to each request, so no try can succeed.
    server.injectFault("/services/upload/", fakeflickr::Fault::drop());
    uploaderFor(writeFile(QStringLiteral("always.jpg"), QByteArray(kLargeBody, 'z')))->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    ASSERT_EQ(delegate.errors().size(), 1);
    EXPECT_EQ(delegate.errors()[0].method, u"flickrUploadPhoto");
    EXPECT_EQ(delegate.errors()[0].value.toString(), u"noresponse");
    EXPECT_EQ(uploadRequests(), 4u);
    EXPECT_FALSE(delegate.record());
    // Several times the pause between tries, so a fifth try would have gone out by now.
    testsupport::spin(200);
    EXPECT_EQ(uploadRequests(), 4u);
}

TEST_F(UploadTest, AfterTheWholeBodyLeftALostOrUnusableReplyIsNeverAnsweredBySendingAgain)
{
    // The service has taken the photo in each case; only its answer is lost,
    // comes too slowly or is past the reply ceiling (8 MB).
    struct Row {
        const char *name;
        fakeflickr::Fault fault;
        int idleTimeoutMs;
        const char *logged;
    };
    // The delayed row pairs a reply after 3000 ms with a time-out of 400 ms, so the uploader gives
    // up first. The last row's page does contain a ticket, yet it must not be used, because the
    // reply as a whole is too large.
    const Row rows[] = {
        {"a reply cut short", fakeflickr::Fault::truncated(), 30000, "may have arrived"},
        {"a connection dropped after the body", fakeflickr::Fault::dropAfterBody(), 30000, "may have arrived"},
        {"the idle time-out after the body", fakeflickr::Fault::delay(3000), 400, "no data moved"},
        {"a reply past the ceiling", fakeflickr::Fault::foreignPage(200, "<rsp stat=\"ok\"><ticketid>1-1</ticketid>" +
                                                                    std::string(GRVflickr::kMaxReplyBytes + 1024 * 1024, ' ') + "</rsp>"),
         30000, "larger than"},
    };
    const QString path = writeFile(QStringLiteral("once.jpg"), QByteArray(200000, 'o'));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        delegate.heard.clear();
        server.clearLog();
        // The stored files add up over the rows, while the request log is cleared. Comparing with
        // the count from before shows that this row added exactly one.
        const size_t copiesBefore = uploads->files().size();
        server.injectFault("/services/upload/", row.fault, 1);
        GRVflickrPhotoUploader::setIdleTimeoutMs(row.idleTimeoutMs);
        uploaderFor(path)->upload();
        ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
        testsupport::spin(200); // longer than the pause before a retry
        EXPECT_EQ(uploadRequests(), 1u);
        EXPECT_EQ(uploads->files().size(), copiesBefore + 1) << "exactly one copy at the service";
        EXPECT_FALSE(delegate.record());
        ASSERT_EQ(delegate.errors().size(), 1);
        EXPECT_EQ(delegate.errors()[0].value.toString(), u"noresponse");
        // This line is expected in each row, since the sender has to learn that the photo may be
        // at the service. The next check looks for the row's own cause.
        EXPECT_TRUE(log.contains(QStringLiteral("may have arrived")));
        EXPECT_TRUE(log.contains(QString::fromLatin1(row.logged)));
        EXPECT_TRUE(spoolFiles().isEmpty());
    }
}

TEST_F(UploadTest, RepliesWithoutTicketAndUnreadableSourcesAreErrors)
{
    // A reply that is no service reply holds no ticket.
    server.injectFault("/services/upload/", fakeflickr::Fault::foreignPage(200, "<html>portal</html>"), 1);
    uploaderFor(writeFile(QStringLiteral("noticket.jpg"), QByteArray(1000, 'n')))->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    ASSERT_EQ(delegate.errors().size(), 1);
    // A page with status 200 but no ticket is told to the sender in the same words as a reply that
    // never came.
    EXPECT_EQ(delegate.errors()[0].value.toString(), u"noresponse");
    EXPECT_FALSE(delegate.record());

    // A service error is reported with its message, once, without a retry.
    delegate.heard.clear();
    server.clearLog();
    server.injectFault("/services/upload/", fakeflickr::Fault::serviceError(6, "User exceeded upload limit"), 1);
    uploaderFor(writeFile(QStringLiteral("limit.jpg"), QByteArray(1000, 'l')))->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
    ASSERT_EQ(delegate.errors().size(), 1);
    EXPECT_EQ(delegate.errors()[0].value.toString(), u"User exceeded upload limit");
    EXPECT_EQ(uploadRequests(), 1u);

    // Sources that cannot be read: nothing is sent. A FIFO under the name
    // holds nothing (a writer's open lets a held reader go, whatever happens).
    const QString fifo = scratch(QStringLiteral("fifo.jpg"));
    // A FIFO left by an earlier run would make mkfifo fail because the name is taken.
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The guard runs on every way out, including a failed ASSERT. Its open does not block: with no
    // reader waiting it just fails, and with one it lets that reader's open return.
    const auto releaseFifo = qScopeGuard([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
    server.clearLog();
    // A name with no file, a folder and a FIFO. The folder and the FIFO exist, so a check for
    // existence alone would let them through.
    for (const QString &source : {scratch(QStringLiteral("missing.jpg")), testsupport::scratchFolder(), fifo}) {
        delegate.heard.clear();
        uploaderFor(source)->upload();
        ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000)) << source.toStdString();
        ASSERT_EQ(delegate.errors().size(), 1);
        // The sender must be able to tell a source that cannot be read from a service that did not
        // answer.
        EXPECT_NE(delegate.errors()[0].value.toString(), u"noresponse");
        EXPECT_FALSE(delegate.record());
    }
    EXPECT_EQ(uploadRequests(), 0u);
}

// A full disk under the spool file is this machine's failure, told as such
// and naming the folder whose disk is full, never as the service's error
// (it came as "The photo service reported an error: … No space left on
// device"); a source that cannot be read is the machine's too. Nothing is
// sent. The full disk is a small file system of its own mounted on the
// downloads folder: it needs root, as CI runs.
TEST_F(UploadTest, AFullDiskUnderTheSpoolIsTheMachinesFailure)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    const QString folder = platform::folders::downloads();
    ASSERT_TRUE(QDir().mkpath(folder));
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a file system here";
    // Set up right after the mount, so that each later way out of the test removes it. Detaching
    // works even if some file in the folder is still open; a mount left behind would hide the real
    // folder from later tests.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    // An empty told text means the exact wording is not checked for that row, just that it is a
    // local failure and does not mention the service.
    const struct {
        const char *name;
        QString source;
        QString told;
    } rows[] = {
        {"a photo larger than the room left", writeFile(QStringLiteral("large.jpg"), QByteArray(256 * 1024, 'f')),
         platform::localized("UploadErrDiskFull", {QDir::toNativeSeparators(folder)})},
        {"a source that is no file", testsupport::scratchFolder(), QString()},
    };
    server.clearLog();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        delegate.heard.clear();
        uploaderFor(row.source)->upload();
        ASSERT_TRUE(waitFor([&] { return delegate.ended(); }, 30000));
        ASSERT_EQ(delegate.errors().size(), 1);
        const QVariant error = delegate.errors()[0].value;
        // The error carries a type of its own here, where service errors and lost replies come as
        // plain text. The type is how a receiver knows that the failure lies with this machine.
        ASSERT_EQ(error.typeId(), qMetaTypeId<GRVUploadLocalFailure>()) << error.toString().toStdString();
        const QString message = error.value<GRVUploadLocalFailure>().message;
        if (!row.told.isEmpty()) {
            EXPECT_EQ(message, row.told);
        }
        EXPECT_FALSE(message.contains(QLatin1String("photo service"))) << message.toStdString();
        EXPECT_FALSE(delegate.record());
    }
    EXPECT_EQ(uploadRequests(), 0u);
    // The spool files went with their tries.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

TEST_F(UploadTest, ACancelWhileARetryWaitsWithdrawsIt)
{
    // A longer pause than the fixture's, so that the wait below can catch the uploader between two
    // tries.
    GRVflickrPhotoUploader::setRetryPolicy(4, 400);
    server.injectFault("/services/upload/", fakeflickr::Fault::drop());
    const Uploader uploader = uploaderFor(writeFile(QStringLiteral("cancel.jpg"), QByteArray(kLargeBody, 'c')));
    uploader->upload();
    ASSERT_TRUE(waitFor([&] { return uploader->isWaitingToRetry(); }, 30000));
    // Cancelled twice on purpose: the second call must do nothing, so one report is expected
    // below.
    uploader->cancel();
    uploader->cancel();
    // Well past the 400 ms pause. A retry that had not been withdrawn would have raised the
    // request count to two.
    testsupport::spin(1000);
    EXPECT_EQ(delegate.count(QStringLiteral("Upload cancelled")), 1);
    EXPECT_TRUE(delegate.errors().isEmpty());
    EXPECT_EQ(uploadRequests(), 1u);
    EXPECT_FALSE(uploader->isActive());
    EXPECT_TRUE(spoolFiles().isEmpty());
}

TEST_F(UploadTest, ACancelDuringTheTransferStopsIt)
{
    // The slow reply keeps the upload open long enough to look at its spool file and then to
    // cancel it.
    server.injectFault("/services/upload/", fakeflickr::Fault::delay(3000));
    const Uploader uploader = uploaderFor(writeFile(QStringLiteral("slow.jpg"), QByteArray(100000, 's')));
    uploader->upload();
    ASSERT_TRUE(waitFor([&] { return delegate.startsFromUploader() == 1; }, 30000));

    // While it is sent, the body is in a private spool file of this try's own
    // with a name nobody can guess.
    const auto mode = [](const QString &path) {
        // Looks at the entry itself and does not follow a link, so a link under that name would
        // not pass with its target's mode. A failed lookup gives -1, which equals no mode.
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    const QStringList spooled = spoolFiles();
    ASSERT_EQ(spooled.size(), 1) << spooled.join(u' ').toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ul-[0-9a-f]{32}\\.upload$")).match(spooled[0]).hasMatch())
        << spooled[0].toStdString();
    EXPECT_EQ(mode(platform::folders::downloads() + QLatin1Char('/') + spooled[0]), 0600);
    EXPECT_EQ(mode(platform::folders::downloads()), 0700);
    // The spool holds the whole form, fields and closing included, and not just the picture, so
    // its size must equal the announced length.
    EXPECT_EQ(QFileInfo(platform::folders::downloads() + QLatin1Char('/') + spooled[0]).size(),
              qint64(uploader->completeLength()));

    uploader->cancel();
    // The cancellation is reported within the call, so no wait comes before this check. The spool
    // file goes a little later, which is why its removal is waited for.
    EXPECT_EQ(delegate.count(QStringLiteral("Upload cancelled")), 1);
    ASSERT_TRUE(waitFor([&] { return spoolFiles().isEmpty(); }, 10000));
    testsupport::spin(100);
    EXPECT_FALSE(delegate.record());
    EXPECT_TRUE(delegate.errors().isEmpty());
}

// ---- uploads beside each other, tickets and accounts ---------------------------

namespace {

// A signed-in client (the account kMe with "stored-token") whose uploads join
// the photo library once their tickets are complete, where the library's edit
// methods find them.
class UploadSessionTest : public peopletest::SignedInFixture {
protected:
    void SetUp() override
    {
        // The base class has to go first: the server it provides is needed by the calls that
        // follow.
        SignedInFixture::SetUp();
        library = fakeflickr::PhotoLibrary::generate();
        // The same library is given to the uploads, the details and the edit methods. That is how
        // an edit finds a photo that was uploaded a moment before.
        uploads = fakeflickr::installUploads(server, library);
        fakeflickr::installPhotoDetails(server, library);
        fakeflickr::installPhotoEditMethods(server, library);
        ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::applicationSupport()));
        ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::pictureCache()));
        GRVflickrPhotoUploader::setRetryPolicy(4, 30);
        GRVflickr::setTicketCheckPolicy(5, 30);
        // Takes the place of opening a browser: the address is kept for signInAs and the opener
        // reports success. The opener in use before is kept for TearDown.
        previousOpener = platform::workspace::setOpenerForTesting([this](const QUrl &url) {
            std::lock_guard lock(openedMutex);
            opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        SignedInFixture::TearDown();
        // The test's opener refers to this fixture, so it must be replaced before the fixture is
        // gone.
        platform::workspace::setOpenerForTesting(previousOpener);
        GRVflickrPhotoUploader::setRetryPolicy(5, 500);
        GRVflickr::setTicketCheckPolicy(150, 2000);
    }

    // Reports go to the upload delegate named here, not to the one the client was made with.
    // Sign-in results and upload reports therefore stay in separate lists.
    void upload(const QString &path, const QString &title, const QString &tags = QStringLiteral("t"))
    {
        client->flickrUploadPhoto(path, title, QStringLiteral("d"), tags, QStringLiteral("1"), QStringLiteral("0"),
                                  QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                                  &heard);
    }

    // Signs in through the service's pages as another account, as a user does.
    void signInAs(const fakeflickr::SignInAccount &account)
    {
        signInPages->setAccount(account);
        // The number of pages opened so far is taken before the sign-in starts and is also the
        // index the next page will have. The small function ends the lock before the client is
        // called.
        const qsizetype pages = [&] {
            std::lock_guard lock(openedMutex);
            return opened.size();
        }();
        const int authorizations = int(delegate.authorizations.size());
        client->reauthorizeWithRights(QStringLiteral("delete"));
        QUrl page;
        ASSERT_TRUE(waitFor(
            [&] {
                std::lock_guard lock(openedMutex);
                // Asking for an index beyond the end gives an invalid address, so the wait goes on
                // until the new page has been added.
                page = opened.value(pages);
                return page.isValid();
            },
            20000));
        platform::net::HttpRequest request;
        request.url = page.toString(QUrl::FullyEncoded);
        // Plays the browser's part: it fetches the page and takes the address from the redirect
        // without following it. That address is then given to the client as if the system had
        // opened it.
        const platform::net::HttpResponse response = platform::net::send(request);
        ASSERT_EQ(response.status, 302);
        client->handleGetFlickrOAuthURL(QString::fromUtf8(response.header("Location")));
        ASSERT_TRUE(waitFor([&] { return delegate.authorizations.size() > authorizations; }, 20000));
        ASSERT_TRUE(delegate.authorizations.last().authorized);
    }

    std::shared_ptr<fakeflickr::PhotoLibrary> library;
    std::shared_ptr<fakeflickr::Uploads> uploads;
    UploadDelegate heard;

private:
    // Held for each use of the opened list: by the opener when it adds a page, and by signInAs
    // when it counts the pages and reads the new one.
    std::mutex openedMutex;
    QList<QUrl> opened;
    platform::workspace::Opener previousOpener;
};

} // namespace

TEST_F(UploadSessionTest, EditsOfAnUploadedRecordAreHeldUntilItsTicketIsResolved)
{
    // The service works on the photo for a few checks, or never finishes it.
    struct Row {
        const char *name;
        int checksBeforeComplete;
        bool resolves;
    };
    // Three open checks fit within the five allowed, so the fourth resolves the ticket. A thousand
    // do not, so the client gives up and the edits must be dropped.
    const Row rows[] = {{"resolved after three checks", 3, true}, {"never resolved", 1000, false}};
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        heard.heard.clear();
        server.clearLog();
        uploads->setChecksBeforeComplete(row.checksBeforeComplete);
        ++n;
        upload(writeFile(QStringLiteral("held%1.jpg").arg(n), QByteArray(1000, char('a' + n))), QStringLiteral("Held"));
        ASSERT_TRUE(waitFor([&] { return heard.ended(); }, 30000));
        const auto record = heard.record();
        ASSERT_TRUE(record);
        // Copied now, because the record takes on the photo's real identifier later and the ticket
        // could no longer be read from it.
        const std::string ticket = record->photoID().toStdString();
        const auto file = uploads->byTicket(ticket);
        ASSERT_TRUE(file) << "the record arrives under its ticket";

        // Edits made at once, while the service still works on the photo.
        client->flickrSetLatitude(QStringLiteral("12.5"), QStringLiteral("-3.25"), record);
        client->flickrSetTags(QStringLiteral("sea \"side walk\""), record);
        // Waits for the ticket checks as well as the two edits held back by them, so that each
        // edit has either been sent or been given up by the time the log is read.
        ASSERT_TRUE(client->waitForWorkers(30000));

        for (const char *method : {"flickr.photos.geo.setLocation", "flickr.photos.setTags"}) {
            SCOPED_TRACE(method);
            const auto sent = server.requestsFor(method);
            for (const auto &request : sent)
                EXPECT_NE(request.param("photo_id"), ticket) << "an edit went out with the ticket";
            if (row.resolves) {
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].param("photo_id"), file->photoID);
            } else {
                EXPECT_TRUE(sent.empty());
            }
        }
        if (row.resolves) {
            EXPECT_EQ(record->photoID().toStdString(), file->photoID);
            const auto stored = library->photoCopy(file->photoID);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->latitude, "12.5");
            // The quotes keep "side walk" together as one tag, and the library stores it in its
            // clean form, sidewalk. Splitting at the blank would have left three tags.
            EXPECT_EQ(stored->tags, (std::vector<std::string>{"sea", "sidewalk"}));
            EXPECT_EQ(record->location(), (GRVflickrPhoto::Location{QStringLiteral("12.5"), QStringLiteral("-3.25")}));
        } else {
            // The record keeps its ticket as identifier when the checks run out.
            EXPECT_EQ(record->photoID().toStdString(), ticket);
            EXPECT_TRUE(log.contains(QStringLiteral("not resolved")));
            // The place the service never got is not shown as set.
            EXPECT_EQ(record->location(), (GRVflickrPhoto::Location{QString(), QString()}));
        }
    }
}

TEST_F(UploadSessionTest, AnUploadBelongsToTheAccountThatStartedIt)
{
    // A sign-out, or a switch to another account, while the service takes
    // the photo: the record, the ticket check and the re-tag stay the first
    // account's.
    fakeflickr::SignInAccount other;
    other.nsid = "99999999@N01";
    other.username = "someone else";
    other.fullname = "Someone Else";
    enum class Change { SignOut, Switch };
    // The order matters: the sign-out row relies on the account signed in by the fixture. It
    // leaves the client signed out, which is why the switch row begins by signing the first
    // account in again.
    const std::pair<Change, const char *> rows[] = {{Change::SignOut, "sign-out"}, {Change::Switch, "account switch"}};
    int n = 0;
    for (const auto &[change, name] : rows) {
        SCOPED_TRACE(name);
        if (change == Change::Switch) {
            signInAs(fakeflickr::SignInAccount{}); // the first account again, signed in through the pages
            ASSERT_EQ(client->userID(), peopletest::kMe);
        }
        // Read anew for each row, since the second row has just gone through a sign-in. It is
        // copied before the session changes, to be compared with the requests sent afterwards.
        const std::string firstToken = client->session()->authToken.key().toStdString();
        heard.heard.clear();
        server.clearLog();
        uploads->setChecksBeforeComplete(1);
        // The fake stores the photo first and holds back its answer. That leaves a gap in which
        // the account can change while the upload is still running.
        server.injectFault("/services/upload/", fakeflickr::Fault::delay(4000), 1); // the reply is slow
        upload(writeJpegWithKeywords(QStringLiteral("mine%1.jpg").arg(++n)), QStringLiteral("Mine"),
               QStringLiteral("own,sea side"));
        // Waits for the photo to be stored, not for the reply. The files add up over the rows, so
        // the n-th row expects n of them.
        ASSERT_TRUE(waitFor([&] { return uploads->files().size() == size_t(n); }, 30000));
        if (change == Change::SignOut)
            client->deAuthorize();
        else
            signInAs(other);
        // Guards the premise: had the reply come before the account changed, the checks below
        // would pass without showing anything.
        ASSERT_FALSE(heard.ended()) << "the session changed after the upload ended: nothing shown";
        ASSERT_TRUE(waitFor([&] { return heard.ended(); }, 30000));
        const auto record = heard.record();
        ASSERT_TRUE(record);
        ASSERT_TRUE(client->waitForWorkers(30000));

        const auto file = uploads->files().back();
        EXPECT_EQ(file.owner, peopletest::kMe.toStdString());
        EXPECT_EQ(record->ownerID(), peopletest::kMe);
        EXPECT_EQ(record->photoID().toStdString(), file.photoID);
        const auto checks = server.requestsFor("flickr.photos.upload.checkTickets");
        ASSERT_FALSE(checks.empty());
        // The ticket is checked after the change of account, so using the client's current session
        // would put another token here, or none.
        for (const auto &check : checks)
            EXPECT_EQ(check.oauth.at("oauth_token"), firstToken);
        const auto retags = server.requestsFor("flickr.photos.setTags");
        ASSERT_EQ(retags.size(), 1u);
        EXPECT_EQ(retags[0].oauth.at("oauth_token"), firstToken);
        EXPECT_EQ(retags[0].param("photo_id"), file.photoID);
        EXPECT_EQ(retags[0].param("tags"), "own \"sea side\"");
    }
}
