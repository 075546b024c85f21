// The fake service's pictures, movies and buddy icons: real pictures of the
// sizes the replies claim, made once, replaced by fixtures and library files,
// and subject to the path faults and the request log like every other path.
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Pictures.h"

#include "platform/net/Http.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <regex>

using fakeflickr::Fault;
using fakeflickr::LibraryPhoto;
using fakeflickr::PhotoLibrary;
using fakeflickr::PictureHost;
using fakeflickr::Server;
using platform::net::HttpRequest;
using platform::net::HttpResponse;

namespace {

struct Claimed {
    std::string path;
    int width = 0;
    int height = 0;
};

QImage decoded(const QByteArray &bytes)
{
    return QImage::fromData(bytes);
}

// The ISO media boxes of a file, in order; empty when their sizes do not add
// up to the file's length.
std::vector<std::string> boxesOf(const QByteArray &data)
{
    std::vector<std::string> boxes;
    qsizetype at = 0;
    while (at + 8 <= data.size()) {
        const auto byte = [&](qsizetype i) { return quint32(quint8(data[at + i])); };
        const quint32 size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (size < 8 || at + qsizetype(size) > data.size())
            return {};
        boxes.push_back(data.mid(at + 4, 4).toStdString());
        at += size;
    }
    return at == data.size() ? boxes : std::vector<std::string>();
}

class PicturesTest : public ::testing::Test {
protected:
    PicturesTest() : server(options()) {}

    Server::Options options()
    {
        Server::Options o;
        o.libraryDir = folder.path().toStdString();
        return o;
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        host = fakeflickr::installPictures(server, library);
        ASSERT_TRUE(server.start());
    }

    HttpResponse fetch(const std::string &path) const
    {
        HttpRequest r;
        r.url = QString::fromStdString(server.baseUrl() + path);
        r.timeoutMs = 60000; // a generous bound: a large original is made before its first byte
        return platform::net::send(r);
    }

    // The pictures a list reply names for the first `count` photos, with the
    // sizes it claims, as paths on the fake.
    std::vector<Claimed> claimedPictures(size_t count) const
    {
        const std::string reply = library->recentPhotos(1, int(count), server.baseUrl());
        static const std::regex extra(R"re(url_(\w+)="([^"]+)" height_\1="(\d+)" width_\1="(\d+)")re");
        std::vector<Claimed> out;
        for (auto it = std::sregex_iterator(reply.begin(), reply.end(), extra); it != std::sregex_iterator(); ++it) {
            const std::string url = (*it)[2];
            EXPECT_EQ(url.compare(0, server.baseUrl().size(), server.baseUrl()), 0) << url;
            out.push_back({url.substr(server.baseUrl().size()), std::stoi((*it)[4]), std::stoi((*it)[3])});
        }
        return out;
    }

    const LibraryPhoto &firstPhoto(const std::string &media) const
    {
        for (const LibraryPhoto &p : library->photos())
            if (p.media == media && p.isPublic)
                return p;
        ADD_FAILURE() << "no " << media << " in the library";
        return library->photos().front();
    }

    std::string picturePath(const LibraryPhoto &p, const std::string &suffix) const
    {
        return PhotoLibrary::pictureURL(p, std::string(), suffix);
    }

    void putLibraryFile(const std::string &path, const QByteArray &bytes)
    {
        const QString file = folder.path() + QString::fromStdString(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    QTemporaryDir folder;
    std::shared_ptr<PhotoLibrary> library = [] {
        PhotoLibrary::Options o;
        o.photoCount = 30; // the 25th is a video
        return PhotoLibrary::generate(o);
    }();
    Server server;
    std::shared_ptr<PictureHost> host;
};

} // namespace

TEST(FakeFlickrPictureFiles, JpegPictureHasTheAskedSize)
{
    for (const auto &[w, h] : {std::pair{1, 1}, {75, 75}, {100, 75}, {240, 320}, {1600, 1200}, {4000, 1000}}) {
        const std::string bytes = fakeflickr::jpegPicture(w, h, 7);
        const QImage image = decoded(QByteArray::fromStdString(bytes));
        EXPECT_EQ(image.size(), QSize(w, h)) << w << "x" << h;
        EXPECT_EQ(bytes.compare(0, 3, "\xff\xd8\xff"), 0) << "not JPEG data";
    }
    EXPECT_TRUE(fakeflickr::jpegPicture(0, 10).empty());
    EXPECT_NE(fakeflickr::jpegPicture(50, 50, 1), fakeflickr::jpegPicture(50, 50, 2));
}

TEST(FakeFlickrPictureFiles, MovieFileIsAnIsoMediaFile)
{
    const QByteArray movie = QByteArray::fromStdString(fakeflickr::movieFile(3, 10000));
    EXPECT_EQ(boxesOf(movie), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    EXPECT_EQ(movie.size(), 10000);
    EXPECT_EQ(movie.mid(8, 4), "isom"); // the major brand
}

// Every size of the first photos, fetched without any OAuth, decodes to the
// size the reply claims and comes with Content-Length.
TEST_F(PicturesTest, EveryPictureOfAReplyHasItsClaimedSize)
{
    const std::vector<Claimed> claimed = claimedPictures(2);
    ASSERT_EQ(claimed.size(), 12u); // six sizes each
    for (const Claimed &c : claimed) {
        SCOPED_TRACE(c.path);
        const HttpResponse r = fetch(c.path);
        ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
        EXPECT_EQ(r.header("Content-Length").toLongLong(), r.body.size());
        const QImage image = decoded(r.body);
        EXPECT_EQ(image.size(), QSize(c.width, c.height));
        ASSERT_EQ(server.requestsFor(c.path).size(), 1u);
        EXPECT_EQ(server.requestsFor(c.path).front().httpMethod, "GET");
    }
    EXPECT_EQ(server.requestsFor("/farm*").size(), claimed.size());
}

TEST_F(PicturesTest, AddressesTheLibraryDoesNotNameAreNotFound)
{
    const LibraryPhoto &p = firstPhoto("photo");
    const std::string farm = "/farm" + std::to_string(p.farm) + "/";
    const std::string otherFarm = "/farm" + std::to_string(p.farm % 9 + 1) + "/";
    const std::vector<std::string> paths = {
        farm + p.server + "/" + p.id + "_" + p.secret + "_z.jpg",             // a size the replies never name
        farm + p.server + "/" + p.id + "_" + p.originalSecret + "_t.jpg",     // the original secret on a thumbnail
        farm + p.server + "/" + p.id + "_" + p.secret + "_o.jpg",             // the plain secret on the original
        farm + p.server + "/" + p.id + "_" + p.secret + "_t.png",             // another extension
        otherFarm + p.server + "/" + p.id + "_" + p.secret + "_t.jpg",        // another farm
        farm + "1/" + p.id + "_" + p.secret + "_t.jpg",                        // another server
        farm + p.server + "/99_" + p.secret + "_t.jpg",                        // an unknown photo
        farm + p.server + "/" + p.id + ".jpg",                                 // no secret
        "/farmer/" + p.server + "/" + p.id + "_" + p.secret + "_t.jpg",
        "/photos/" + p.owner + "/" + p.id + "/play/site/" + p.secret + "/",   // a photo's movie
        "/buddyicons/a%20b.jpg",
        "/buddyicons/x.png",
        "/farm1/10/buddyicons/nobody.jpg",
    };
    for (const std::string &path : paths)
        EXPECT_EQ(fetch(path).status, 404) << path;
    EXPECT_EQ(host->madeCount(), 0u);
}

TEST_F(PicturesTest, EachPictureIsMadeOnce)
{
    const LibraryPhoto &p = firstPhoto("photo");
    const std::string path = picturePath(p, "_t");
    const HttpResponse first = fetch(path);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(host->madeCount(), 1u);
    const HttpResponse second = fetch(path);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(host->madeCount(), 1u);
    EXPECT_EQ(server.requestsFor(path).size(), 2u);

    // Requests of a new address that arrive together make it once.
    const std::string medium = picturePath(p, "");
    std::vector<std::future<HttpResponse>> calls;
    for (int i = 0; i < 6; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return fetch(medium); }));
    for (auto &c : calls) {
        const HttpResponse r = c.get();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(decoded(r.body).size(), QSize(PhotoLibrary::pictureSize(p, "").first,
                                                PhotoLibrary::pictureSize(p, "").second));
    }
    EXPECT_EQ(host->madeCount(), 2u);

    // The same picture at another size is another picture.
    ASSERT_TRUE(fetch(picturePath(p, "_s")).ok());
    EXPECT_EQ(host->madeCount(), 3u);
}

// The pace limit holds each connection's reply back: two pictures fetched at
// once each take at least their size over the rate (a lower bound only), and
// arrive whole.
TEST_F(PicturesTest, ThePaceLimitHoldsEachConnectionBack)
{
    const LibraryPhoto &p = firstPhoto("photo");
    const std::string path = picturePath(p, "_b");
    const HttpResponse whole = fetch(path);
    ASSERT_TRUE(whole.ok());
    const qint64 rate = std::max<qint64>(whole.body.size() * 2, 20000); // half a second a reply
    server.setBytesPerSecondPerConnection(rate);
    const auto began = std::chrono::steady_clock::now();
    auto other = std::async(std::launch::async, [&] { return fetch(path); });
    const HttpResponse paced = fetch(path);
    const HttpResponse second = other.get();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(paced.ok() && second.ok());
    EXPECT_EQ(paced.body, whole.body);
    EXPECT_EQ(second.body, whole.body);
    EXPECT_GE(took, std::chrono::milliseconds(whole.body.size() * 1000 / rate - 20));
    server.setBytesPerSecondPerConnection(0);
    EXPECT_TRUE(fetch(path).ok());
}

TEST_F(PicturesTest, PathFaultsApplyToPictures)
{
    const LibraryPhoto &p = firstPhoto("photo");
    const std::string path = picturePath(p, "_m");
    const HttpResponse whole = fetch(path);
    ASSERT_TRUE(whole.ok());

    server.injectFault(path, Fault::truncated(), 1);
    EXPECT_EQ(fetch(path).error, HttpResponse::Error::Transfer);
    server.injectFault(path, Fault::drop(), 1);
    EXPECT_EQ(fetch(path).error, HttpResponse::Error::Connection);
    server.injectFault(path, Fault::httpStatus(503), 1);
    EXPECT_EQ(fetch(path).status, 503);

    server.injectFault(path, Fault::noContentLength(), 1);
    HttpResponse r = fetch(path);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.header("Content-Length").isEmpty());
    EXPECT_EQ(r.body, whole.body);

    // Each fault was used up.
    r = fetch(path);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.header("Content-Length").toLongLong(), whole.body.size());

    // A prefix key covers every picture and nothing else; another picture's
    // exact key leaves this one alone.
    server.injectFault(picturePath(firstPhoto("video"), "_m"), Fault::drop());
    EXPECT_TRUE(fetch(path).ok());
    server.injectFault("/farm*", Fault::truncated(), 2);
    EXPECT_EQ(fetch(path).error, HttpResponse::Error::Transfer);
    EXPECT_TRUE(fetch("/buddyicons/12@N01.jpg").ok());
    EXPECT_EQ(fetch(picturePath(p, "_s")).error, HttpResponse::Error::Transfer);
    EXPECT_TRUE(fetch(path).ok());
}

// Requests in flight are counted at arrival: with every picture delayed, four
// requests sent together overlap; a later one finds itself alone.
TEST_F(PicturesTest, LogCountsPictureRequestsInFlight)
{
    const auto photos = library->photos();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(fetch(picturePath(photos[size_t(i)], "_s")).ok()); // made before the delays
    server.clearLog();
    server.injectFault("/farm*", Fault::delay(300), 4);
    std::vector<std::future<HttpResponse>> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [&, i] { return fetch(picturePath(photos[size_t(i)], "_s")); }));
    for (auto &c : calls)
        EXPECT_TRUE(c.get().ok());
    int most = 0;
    for (const auto &r : server.requestsFor("/farm*"))
        most = std::max(most, r.inFlight);
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 4);
    ASSERT_TRUE(fetch(picturePath(photos[0], "_s")).ok());
    EXPECT_EQ(server.requests().back().inFlight, 1);
}

TEST_F(PicturesTest, FixturesAndLibraryFilesTakeThePlaceOfMadePictures)
{
    const LibraryPhoto &p = firstPhoto("photo");

    // A picture of a chosen size at a photo's medium address.
    const std::string medium = picturePath(p, "");
    server.placeFile(medium, fakeflickr::jpegPicture(1600, 1200));
    HttpResponse r = fetch(medium);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(r.header("Content-Length").toLongLong(), r.body.size());
    EXPECT_EQ(decoded(r.body).size(), QSize(1600, 1200));

    // Any bytes at any address, with a content type of their own.
    server.placeFile("/farm9/1/anything.jpg", "not a picture", "text/plain");
    r = fetch("/farm9/1/anything.jpg");
    EXPECT_EQ(r.body, "not a picture");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");

    // A file of the library folder at a photo's large address.
    const std::string large = picturePath(p, "_b");
    const std::string panorama = fakeflickr::jpegPicture(4000, 1000);
    putLibraryFile(large, QByteArray::fromStdString(panorama));
    r = fetch(large);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.body.toStdString(), panorama);

    // A movie address ends in "/": its file is named without it.
    const LibraryPhoto &video = firstPhoto("video");
    const std::string movie = "/photos/" + video.owner + "/" + video.id + "/play/site/" + video.secret + "/";
    putLibraryFile(movie.substr(0, movie.size() - 1), "not a movie");
    EXPECT_EQ(fetch(movie).body, "not a movie");

    EXPECT_EQ(host->madeCount(), 0u);
    // Fixtures are logged and faulted like the rest.
    EXPECT_EQ(server.requestsFor(medium).size(), 1u);
    // On a new connection (one dropped on a kept connection would be sent again).
    server.setKeepsConnections(false);
    platform::net::closeIdleConnections();
    server.injectFault(medium, Fault::drop(), 1);
    EXPECT_EQ(fetch(medium).error, HttpResponse::Error::Connection);
}

TEST_F(PicturesTest, MoviesOfVideosOnTheWebHost)
{
    const LibraryPhoto &video = firstPhoto("video");
    const std::string path = "/photos/" + video.owner + "/" + video.id + "/play/site/" + video.secret + "/";
    const HttpResponse r = fetch(path);
    ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "video/mp4");
    EXPECT_EQ(r.header("Content-Length").toLongLong(), r.body.size());
    EXPECT_EQ(r.body.mid(4, 4), "ftyp");
    EXPECT_EQ(boxesOf(r.body), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    EXPECT_EQ(host->madeCount(), 1u);
    // A movie that plays: its header holds a track of JPEG pictures of the
    // video's medium size (made even), as the player tests play it.
    const auto sizeAt = [&](qsizetype at) {
        return qsizetype(quint8(r.body[at])) << 24 | qsizetype(quint8(r.body[at + 1])) << 16
               | qsizetype(quint8(r.body[at + 2])) << 8 | qsizetype(quint8(r.body[at + 3]));
    };
    const qsizetype moovAt = sizeAt(0);
    const QByteArray moov = r.body.mid(moovAt + 8, sizeAt(moovAt) - 8);
    EXPECT_EQ(boxesOf(moov), (std::vector<std::string>{"mvhd", "trak"}));
    const auto [mediumWidth, mediumHeight] = PhotoLibrary::pictureSize(video, "");
    const qsizetype entry = moov.indexOf("jpeg");
    ASSERT_GT(entry, 0);
    // The sample entry's width and height, after its reserved and reference fields.
    const QByteArray side = moov.mid(entry + 4 + 24, 4);
    EXPECT_EQ((quint8(side[0]) << 8 | quint8(side[1])), mediumWidth & ~1);
    EXPECT_EQ((quint8(side[2]) << 8 | quint8(side[3])), mediumHeight & ~1);

    // The video's pictures are there too.
    EXPECT_EQ(decoded(fetch(picturePath(video, "_m")).body).size(),
              QSize(PhotoLibrary::pictureSize(video, "_m").first, PhotoLibrary::pictureSize(video, "_m").second));

    const std::string base = "/photos/" + video.owner + "/" + video.id + "/play/";
    // The same movie by the original's secret.
    ASSERT_NE(video.originalSecret, video.secret);
    const HttpResponse original = fetch(base + "orig/" + video.originalSecret + "/");
    EXPECT_EQ(original.status, 200);
    EXPECT_EQ(original.body, r.body);
    for (const std::string &wrong : {base + "site/" + video.secret, base + "site/" + video.originalSecret + "/",
                                     base + "orig/" + video.secret + "/",
                                     base + "hd/" + video.secret + "/",
                                     "/photos/someone@N00/" + video.id + "/play/site/" + video.secret + "/"})
        EXPECT_EQ(fetch(wrong).status, 404) << wrong;
}

TEST_F(PicturesTest, BuddyIconsAreSmallPictures)
{
    const fakeflickr::LibraryGroup &group = library->groups().front();
    for (const auto &[path, type] : {std::pair<std::string, std::string>{"/buddyicons/12037949754@N01.jpg", "image/jpeg"},
                                     {"/images/buddyicon.gif", "image/gif"},
                                     {"/farm" + group.iconFarm + "/" + group.iconServer + "/buddyicons/" + group.nsid + ".jpg",
                                      "image/jpeg"}}) {
        const HttpResponse r = fetch(path);
        ASSERT_TRUE(r.ok()) << path;
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.header("Content-Type"), QByteArray::fromStdString(type)) << path;
        EXPECT_EQ(decoded(r.body).size(), QSize(48, 48)) << path;
    }
    // The documented default icon is a GIF; the old address is no icon.
    EXPECT_EQ(QColor(decoded(fetch("/images/buddyicon.gif").body).pixel(24, 24)), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(fetch("/images/buddyicon.jpg").status, 404);
    EXPECT_NE(fetch("/buddyicons/1@N01.jpg").body, fetch("/buddyicons/2@N01.jpg").body);
}

// With a people directory, its people's and groups' icons on the farms too,
// but none for the "0" that stands for no icon.
TEST_F(PicturesTest, BuddyIconsOfThePeopleDirectory)
{
    const auto people = std::make_shared<const fakeflickr::PeopleDirectory>(fakeflickr::PeopleDirectory::demo());
    host = fakeflickr::installPictures(server, library, people);
    const fakeflickr::DirectoryPerson *withIcon = people->person("36140000@N00");
    const fakeflickr::DirectoryPerson *without = people->person("36140977@N01");
    ASSERT_TRUE(withIcon && without);
    ASSERT_EQ(without->iconFarm, "0");
    const fakeflickr::DirectoryGroup &group = people->poolGroups.begin()->second.front();
    const auto iconPath = [](const std::string &farm, const std::string &server, const std::string &nsid) {
        return "/farm" + farm + "/" + server + "/buddyicons/" + nsid + ".jpg";
    };
    for (const std::string &path : {iconPath(withIcon->iconFarm, withIcon->iconServer, withIcon->nsid),
                                    iconPath(group.iconFarm, group.iconServer, group.nsid)}) {
        const HttpResponse r = fetch(path);
        ASSERT_TRUE(r.ok()) << path;
        EXPECT_EQ(decoded(r.body).size(), QSize(48, 48)) << path;
    }
    EXPECT_EQ(fetch(iconPath("0", "0", without->nsid)).status, 404);
    EXPECT_EQ(fetch(iconPath(withIcon->iconFarm, "1", withIcon->nsid)).status, 404);
    EXPECT_EQ(host->madeCount(), 2u);
    // The library's pictures stay served.
    EXPECT_TRUE(fetch(picturePath(firstPhoto("photo"), "_s")).ok());
}
