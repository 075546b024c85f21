// The sample service's library kept in its folder: a new service on the same
// folder finds what the last one left (uploads and their pictures, edits, a
// set in its order, favourites, comments, deletions, a pending ticket); a
// damaged state file is set aside and the demo library starts; an empty or
// missing folder starts the demo library. An uploaded photo shows the
// picture that was sent, painted ones standing in for a kept file that does
// not serve.
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/LibraryFolder.h"
#include "tools/fakeflickr/OAuthCheck.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/Uploads.h"

#include "platform/net/Http.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using fakeflickr::LibraryFolder;
using platform::net::HttpRequest;

namespace {

const char *const kToken = "72157-kept-token";
const char *const kTokenSecret = "kept-secret";

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The service as the sample service's program puts it together, in-process,
// over a library folder.
struct Sample {
    explicit Sample(const QString &folder)
        : kept(LibraryFolder::open(folder.toStdString()))
        , server(options())
    {
        const auto &library = kept->library();
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installPhotoDetails(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        uploads = fakeflickr::installUploads(server, library);
        kept->keep(uploads);
        fakeflickr::installPictures(server, library)->showKeptUploads(uploads);
        server.addAccessToken(kToken, kTokenSecret, library->options().userNsid);
        EXPECT_TRUE(server.start());
    }

    static fakeflickr::Server::Options options()
    {
        fakeflickr::Server::Options o;
        o.serviceStaticHosts = true; // replies name the same pictures whatever the port
        return o;
    }

    std::string authorization() const
    {
        using fakeflickr::percentEncode;
        return "OAuth oauth_consumer_key=\"" + percentEncode(server.options().consumerKey) +
               "\", oauth_token=\"" + percentEncode(kToken) +
               "\", oauth_signature_method=\"PLAINTEXT\", oauth_signature=\"" +
               percentEncode(percentEncode(server.options().consumerSecret) + "&" + percentEncode(kTokenSecret)) + "\"";
    }

    // A REST call (a change is POSTed); its reply with the server's address
    // written "BASE", so that replies of two runs compare.
    std::string call(const std::string &query, bool change = false) const
    {
        HttpRequest r;
        r.url = qs(server.baseUrl() + "/services/rest?" + query);
        r.timeoutMs = 30000;
        if (change)
            r.method = "POST";
        r.setHeader("Authorization", QByteArray::fromStdString(authorization()));
        return platform::net::send(r).body.toStdString();
    }
    std::string change(const std::string &query) const
    {
        const std::string reply = call(query, true);
        EXPECT_NE(reply.find("stat=\"ok\""), std::string::npos) << query << ": " << reply;
        return reply;
    }
    std::string read(const std::string &query) const
    {
        std::string reply = call(query);
        for (size_t at; (at = reply.find(server.baseUrl())) != std::string::npos;)
            reply.replace(at, server.baseUrl().size(), "BASE");
        return reply;
    }

    // Uploads a file; its record.
    fakeflickr::UploadedFile upload(const std::string &title, const std::string &bytes,
                                    const std::string &fileName = "Pic.JPG",
                                    const std::string &contentType = "image/jpeg") const
    {
        const std::string boundary = "----kept0123";
        HttpRequest r;
        r.method = "POST";
        r.url = qs(server.baseUrl() + "/services/upload/");
        r.timeoutMs = 30000;
        r.body = QByteArray::fromStdString("--" + boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" +
                                           title + "\r\n--" + boundary +
                                           "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" +
                                           fileName + "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + bytes +
                                           "\r\n--" + boundary + "--\r\n");
        r.setHeader("Content-Type", QByteArray::fromStdString("multipart/form-data; boundary=" + boundary));
        r.setHeader("Authorization", QByteArray::fromStdString(authorization()));
        const std::string reply = platform::net::send(r).body.toStdString();
        EXPECT_NE(reply.find("<ticketid>"), std::string::npos) << reply;
        const auto files = uploads->files();
        return files.empty() ? fakeflickr::UploadedFile() : files.back();
    }

    // What the server answers at a path (a picture, a movie).
    platform::net::HttpResponse fetch(const std::string &path) const
    {
        HttpRequest r;
        r.url = qs(server.baseUrl() + path);
        r.timeoutMs = 30000;
        return platform::net::send(r);
    }

    fakeflickr::LibraryPhoto photo(const std::string &id) const
    {
        const auto p = kept->library()->photoCopy(id);
        EXPECT_TRUE(p) << id;
        return p ? *p : fakeflickr::LibraryPhoto();
    }

    std::shared_ptr<LibraryFolder> kept;
    std::shared_ptr<fakeflickr::Uploads> uploads;
    fakeflickr::Server server; // stops first
};

// The address of a photo's picture of this size on the server.
std::string picturePath(const fakeflickr::LibraryPhoto &p, const std::string &suffix)
{
    return fakeflickr::PhotoLibrary::pictureURL(p, std::string(), suffix);
}

QSize claimedSize(const fakeflickr::LibraryPhoto &p, const std::string &suffix)
{
    const auto [width, height] = fakeflickr::PhotoLibrary::pictureSize(p, suffix);
    return QSize(width, height);
}

// The picture the service paints for a photo at this size, as it serves it.
QByteArray paintedPicture(const fakeflickr::LibraryPhoto &p, const std::string &suffix)
{
    const QSize size = claimedSize(p, suffix);
    return QByteArray::fromStdString(fakeflickr::jpegPicture(size.width(), size.height(), fakeflickr::hashOf(p.id)));
}

// A picture's file in a format ("JPG", "PNG").
std::string pictureFile(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes.toStdString();
}

// The file of a picture of one colour.
std::string solidPicture(int width, int height, QRgb colour, const char *format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return pictureFile(image, format);
}

// Whether every pixel of a decoded picture is `colour`, within a JPEG's error.
bool isSolid(const QImage &image, QRgb colour)
{
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(colour)) > 12 || std::abs(qGreen(pixel) - qGreen(colour)) > 12 ||
                std::abs(qBlue(pixel) - qBlue(colour)) > 12)
                return false;
        }
    return true;
}

std::string user(const Sample &s)
{
    return fakeflickr::percentEncode(s.kept->library()->options().userNsid);
}

// The first photo of the library that `pick` accepts.
std::string photoWhere(const Sample &s, const std::function<bool(const fakeflickr::LibraryPhoto &)> &pick)
{
    const auto &library = *s.kept->library();
    const auto lock = library.readLock();
    for (const fakeflickr::LibraryPhoto &p : library.photos())
        if (pick(p))
            return p.id;
    return {};
}

std::string firstMatch(const std::string &text, const char *pattern)
{
    return QRegularExpression(QLatin1String(pattern)).match(qs(text)).captured(1).toStdString();
}

size_t demoPhotoCount()
{
    return fakeflickr::PhotoLibrary::generate()->photos().size();
}

} // namespace

// Everything a user changed is there after a restart, as its replies show
// it, and what the service numbers goes on from where it was.
TEST(LibraryFolder, ARestartFindsWhatTheLastRunLeft)
{
    QTemporaryDir dir;
    std::vector<std::string> queries;
    std::vector<std::string> before;
    std::string pendingTicket, pendingPhoto, setID, deleted;
    std::vector<fakeflickr::UploadedFile> uploaded;
    const std::vector<std::string> pictures = {fakeflickr::jpegPicture(64, 48, 1), fakeflickr::jpegPicture(48, 64, 2)};
    {
        Sample s(dir.path());
        ASSERT_FALSE(s.kept->restored());
        const std::string me = s.kept->library()->options().userNsid;
        uploaded = {s.upload("First", pictures[0]), s.upload("Second", pictures[1])};
        const std::string one = uploaded[0].photoID, two = uploaded[1].photoID;
        ASSERT_FALSE(one.empty());
        ASSERT_NE(one, two);

        s.change("method=flickr.photos.setMeta&photo_id=" + one + "&title=Harbour%20at%20dusk&description=Light%20%26%20%3Cb%3E");
        s.change("method=flickr.photos.setTags&photo_id=" + one + "&tags=quay%20%22old%20town%22");
        s.change("method=flickr.photos.licenses.setLicense&photo_id=" + one + "&license_id=4");
        s.change("method=flickr.photos.geo.setLocation&photo_id=" + one + "&lat=51.5&lon=-0.12");
        s.change("method=flickr.photos.setPerms&photo_id=" + two + "&is_public=0&is_friend=1&is_family=0");
        s.change("method=flickr.photos.setDates&photo_id=" + two + "&date_taken=2001-02-03%2004:05:06");
        setID = firstMatch(s.change("method=flickr.photosets.create&title=Trip&primary_photo_id=" + one),
                           "photoset id=\"([0-9]+)\"");
        ASSERT_FALSE(setID.empty());
        s.change("method=flickr.photosets.addPhoto&photoset_id=" + setID + "&photo_id=" + two);
        s.change("method=flickr.photosets.reorderPhotos&photoset_id=" + setID + "&photo_ids=" + two + "," + one);
        const std::string theirs = photoWhere(s, [&](const auto &p) { return p.owner != me && p.isPublic; });
        s.change("method=flickr.favorites.add&photo_id=" + theirs);
        s.change("method=flickr.photos.comments.addComment&photo_id=" + one + "&comment_text=Nice%20%26%20%3Ci%3Esharp%3C/i%3E");
        s.change("method=flickr.photos.notes.add&photo_id=" + one + "&note_x=1&note_y=2&note_w=3&note_h=4&note_text=here");
        deleted = photoWhere(s, [&](const auto &p) { return p.owner == me && p.id != one && p.id != two; });
        s.change("method=flickr.photos.delete&photo_id=" + deleted);
        s.change("method=flickr.galleries.create&title=Best&description=d&primary_photo_id=" + theirs);
        // An upload whose ticket is still being worked on at the restart.
        s.uploads->setChecksBeforeComplete(2);
        const auto pending = s.upload("Pending", pictures[0]);
        pendingTicket = pending.ticket;
        pendingPhoto = pending.photoID;
        EXPECT_NE(s.call("method=flickr.photos.upload.checkTickets&tickets=" + pendingTicket).find("complete=\"0\""),
                  std::string::npos);

        queries = {
            "method=flickr.people.getPhotos&per_page=500&user_id=" + user(s),
            "method=flickr.photosets.getList",
            "method=flickr.photosets.getPhotos&photoset_id=" + setID,
            "method=flickr.favorites.getList&per_page=500",
            "method=flickr.photos.comments.getList&photo_id=" + one,
            "method=flickr.photos.getSizes&photo_id=" + two,
            "method=flickr.galleries.getList&user_id=" + user(s),
        };
        for (const std::string &q : queries)
            before.push_back(s.read(q));
        EXPECT_EQ(s.kept->library()->photoCopy(deleted), std::nullopt);
        EXPECT_EQ(s.kept->library()->photoCopy(one)->rawTags, (std::vector<std::string>{"quay", "old town"}));
    }

    Sample again(dir.path());
    EXPECT_TRUE(again.kept->restored());
    EXPECT_EQ(again.kept->notice(), "");
    for (size_t i = 0; i < queries.size(); ++i)
        EXPECT_EQ(again.read(queries[i]), before[i]) << queries[i];
    const auto &library = again.kept->library();
    EXPECT_EQ(library->photoCopy(deleted), std::nullopt);
    const auto edited = library->photoCopy(uploaded[0].photoID);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->rawTags, (std::vector<std::string>{"quay", "old town"}));
    EXPECT_EQ(edited->latitude, "51.5");
    EXPECT_EQ(library->notes().size(), 1u);
    // The pictures are files of their own, as they were sent.
    for (size_t i = 0; i < uploaded.size(); ++i) {
        EXPECT_EQ(uploaded[i].storedAs, uploaded[i].photoID + ".jpg");
        EXPECT_EQ(contents(QString::fromStdString(LibraryFolder::picturesPath(dir.path().toStdString()) + "/" +
                                                  uploaded[i].storedAs)),
                  QByteArray::fromStdString(pictures[i]));
    }

    // The pending ticket goes on where it was, and its photo then joins.
    EXPECT_NE(again.call("method=flickr.photos.upload.checkTickets&tickets=" + pendingTicket).find("complete=\"0\""),
              std::string::npos);
    EXPECT_NE(again.call("method=flickr.photos.upload.checkTickets&tickets=" + pendingTicket)
                  .find("complete=\"1\" photoid=\"" + pendingPhoto + "\""),
              std::string::npos);
    EXPECT_TRUE(library->photoCopy(pendingPhoto));
    // New photos and sets take numbers of their own.
    const auto later = again.upload("Later", pictures[1]);
    EXPECT_NE(later.photoID, pendingPhoto);
    EXPECT_NE(later.photoID, uploaded[1].photoID);
    EXPECT_EQ(library->photoCopy(later.photoID)->title, "Later");
    const std::string newSet = firstMatch(again.change("method=flickr.photosets.create&title=More&primary_photo_id=" +
                                                       later.photoID),
                                          "photoset id=\"([0-9]+)\"");
    EXPECT_NE(newSet, setID);
    // A deleted photo's picture goes with it.
    const QString laterPicture = qs(LibraryFolder::picturesPath(dir.path().toStdString()) + "/" + later.storedAs);
    EXPECT_TRUE(QFileInfo::exists(laterPicture));
    again.change("method=flickr.photos.delete&photo_id=" + later.photoID);
    EXPECT_FALSE(QFileInfo::exists(laterPicture));
}

// Words that are no UTF-8, set through REST (the service passes users'
// bytes through, and tests make such replies with it), are kept as they were
// set: a restart reads them back, byte for byte, and sets nothing aside. A
// library file of before, whose words are all UTF-8, reads as it did.
TEST(LibraryFolder, WordsThatAreNoUtf8ReadBackAsTheyWereSet)
{
    QTemporaryDir dir;
    const std::string title = "Caf\xe9 \xff\xfe\xc3\x28 ok", description = "\x80 \\u00e9 \xed\xa0\x80 \"end\"";
    const std::string utf8 = "\xef\xbf\xbf \xf0\x9f\x93\xb7 \\u00e9 \x01"; // a noncharacter, a camera, a control
    std::string id, setID, reply;
    {
        Sample s(dir.path());
        const std::string me = s.kept->library()->options().userNsid;
        id = photoWhere(s, [&](const auto &p) { return p.owner == me; });
        s.change("method=flickr.photos.setMeta&photo_id=" + id + "&title=" + fakeflickr::percentEncode(title) +
                 "&description=" + fakeflickr::percentEncode(description));
        s.change("method=flickr.photos.comments.addComment&photo_id=" + id + "&comment_text=" + fakeflickr::percentEncode(utf8));
        setID = firstMatch(s.change("method=flickr.photosets.create&title=" + fakeflickr::percentEncode(title) +
                                    "&primary_photo_id=" + id),
                           "photoset id=\"([0-9]+)\"");
        ASSERT_EQ(s.kept->library()->photoCopy(id)->title, title);
        reply = s.read("method=flickr.photos.getInfo&photo_id=" + id);
        ASSERT_NE(reply.find(title), std::string::npos) << "the reply passes the bytes through";
    }
    Sample again(dir.path());
    EXPECT_TRUE(again.kept->restored());
    EXPECT_EQ(again.kept->notice(), "");
    const QString state = qs(LibraryFolder::statePath(dir.path().toStdString()));
    EXPECT_FALSE(QFileInfo::exists(state + QLatin1String(".corrupt")));
    const auto photo = again.kept->library()->photoCopy(id);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->title, title);
    EXPECT_EQ(photo->description, description);
    EXPECT_EQ(again.read("method=flickr.photos.getInfo&photo_id=" + id), reply);
    EXPECT_NE(again.read("method=flickr.photosets.getList").find(title), std::string::npos);
    const auto &comments = again.kept->library()->comments();
    EXPECT_TRUE(std::any_of(comments.begin(), comments.end(),
                            [&](const auto &c) { return c.photoID == id && c.text == utf8; }));

    // A file of before: its words are all UTF-8 strings, and read as they are.
    const QByteArray old = R"({"format":1,"user":{"nsid":"1@N01"},"photos":[{"id":"1","title":"Caf\u00e9 \"x\""}]})";
    QTemporaryDir before;
    QFile file(qs(LibraryFolder::statePath(before.path().toStdString())));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    const auto kept = LibraryFolder::open(before.path().toStdString());
    EXPECT_TRUE(kept->restored()) << kept->notice();
    ASSERT_TRUE(kept->library()->photoCopy("1"));
    EXPECT_EQ(kept->library()->photoCopy("1")->title, "Caf\xc3\xa9 \"x\"");
}

// A state file that does not read is set aside, said so, and the demo
// library starts; so it does in an empty folder and a missing one, with
// nothing to say.
// A change the service could not keep on disk is answered as an error, never
// as done; once the folder takes writes again, changes are kept as before.
TEST(LibraryFolder, AChangeThatCouldNotBeSavedIsAnsweredAsAnError)
{
    QTemporaryDir dir;
    Sample s(dir.path());
    const std::string me = s.kept->library()->options().userNsid;
    const std::string id = photoWhere(s, [&](const auto &p) { return p.owner == me; });
    const QString state = qs(LibraryFolder::statePath(dir.path().toStdString()));
    // A folder where the state file goes: its rename fails.
    QFile::remove(state);
    ASSERT_TRUE(QDir().mkpath(state + QStringLiteral("/blocking")));
    const std::string refused = s.call("method=flickr.photos.setMeta&photo_id=" + id + "&title=Lost&description=d", true);
    EXPECT_NE(refused.find("stat=\"fail\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("code=\"105\""), std::string::npos) << refused;

    ASSERT_TRUE(QDir(state).removeRecursively());
    s.change("method=flickr.photos.setMeta&photo_id=" + id + "&title=Kept&description=d");
    EXPECT_TRUE(contents(state).contains("Kept"));
}

TEST(LibraryFolder, ADamagedStateIsSetAsideAndTheDemoStarts)
{
    QByteArray whole;
    {
        QTemporaryDir dir;
        Sample s(dir.path());
        s.change("method=flickr.photosets.create&title=Trip&primary_photo_id=" +
                 photoWhere(s, [&](const auto &p) { return p.owner == s.kept->library()->options().userNsid; }));
        whole = contents(qs(LibraryFolder::statePath(dir.path().toStdString())));
        ASSERT_GT(whole.size(), 1000);
    }
    const struct {
        const char *what;
        QByteArray text;
    } damaged[] = {
        {"cut short", whole.left(whole.size() / 2)},
        {"not JSON at all", QByteArray("\x89PNG\r\n\x1a\n", 8)},
        {"a field of another type", R"({"format":1,"user":{"nsid":"1@N01"},"photos":[{"id":"1","title":7}]})"},
        {"a list that is none", R"({"format":1,"user":{"nsid":"1@N01"},"sets":{}})"},
        {"a later format", R"({"format":2})"},
        {"a number too large", R"({"format":1,"user":{"nsid":"1@N01"},"photos":[{"id":"1","farm":1e300}]})"},
    };
    for (const auto &c : damaged) {
        QTemporaryDir dir;
        const QString path = qs(LibraryFolder::statePath(dir.path().toStdString()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        const auto kept = LibraryFolder::open(dir.path().toStdString());
        EXPECT_FALSE(kept->restored()) << c.what;
        EXPECT_NE(kept->notice().find("the library in " + path.toStdString() + " does not read ("), std::string::npos)
            << c.what << ": " << kept->notice();
        EXPECT_NE(kept->notice().find("set aside as " + path.toStdString() + ".corrupt"), std::string::npos)
            << c.what << ": " << kept->notice();
        EXPECT_EQ(contents(path + QLatin1String(".corrupt")), c.text) << c.what;
        EXPECT_FALSE(QFileInfo::exists(path)) << c.what;
        EXPECT_EQ(kept->library()->photos().size(), demoPhotoCount()) << c.what;
        EXPECT_EQ(kept->library()->sets().size(), 3u) << c.what;
    }

    QTemporaryDir dir;
    for (const QString &folder : {dir.path(), dir.filePath(QStringLiteral("missing/below"))}) {
        const auto kept = LibraryFolder::open(folder.toStdString());
        EXPECT_FALSE(kept->restored());
        EXPECT_EQ(kept->notice(), "") << folder.toStdString();
        EXPECT_EQ(kept->library()->photos().size(), demoPhotoCount());
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
}

// An uploaded photo's original is the file that was sent, of its own format,
// and its other sizes are made from it, of the sizes the replies claim; a
// video's movie is the file sent; after a restart too.
TEST(LibraryFolder, AnUploadedPhotoShowsThePictureThatWasSent)
{
    QTemporaryDir dir;
    const struct {
        const char *fileName;
        const char *contentType;
        std::string bytes;
        QRgb colour;
        const char *originalFormat;
    } sent[] = {
        {"Red.jpg", "image/jpeg", solidPicture(640, 480, qRgb(200, 30, 40), "JPG"), qRgb(200, 30, 40), "jpg"},
        {"Blue.png", "image/png", solidPicture(300, 500, qRgb(20, 60, 220), "PNG"), qRgb(20, 60, 220), "png"},
    };
    std::vector<std::string> ids;
    std::string movieID;
    const std::string movie = fakeflickr::movieFile(7);
    {
        Sample s(dir.path());
        for (const auto &f : sent)
            ids.push_back(s.upload(f.fileName, f.bytes, f.fileName, f.contentType).photoID);
        for (size_t i = 0; i < ids.size(); ++i) {
            const auto &f = sent[i];
            const fakeflickr::LibraryPhoto p = s.photo(ids[i]);
            EXPECT_EQ(p.originalFormat, f.originalFormat) << f.fileName;
            const auto original = s.fetch(picturePath(p, "_o"));
            EXPECT_EQ(original.status, 200) << f.fileName;
            EXPECT_EQ(original.body, QByteArray::fromStdString(f.bytes)) << f.fileName;
            EXPECT_EQ(original.header("Content-Type"), f.contentType) << f.fileName;
            for (const std::string suffix : {"_s", "_t", "_m", "", "_b"}) {
                const auto r = s.fetch(picturePath(p, suffix));
                EXPECT_EQ(r.header("Content-Type"), "image/jpeg") << f.fileName << suffix;
                const QImage image = QImage::fromData(r.body, "JPG");
                EXPECT_EQ(image.size(), claimedSize(p, suffix)) << f.fileName << suffix;
                EXPECT_TRUE(isSolid(image, f.colour)) << f.fileName << suffix;
            }
        }

        // A square is the middle of a wide picture, the other sizes the whole of it.
        QImage wide(400, 100, QImage::Format_RGB32);
        wide.fill(qRgb(20, 60, 220));
        for (int y = 0; y < wide.height(); ++y)
            for (int x = 100; x < 300; ++x)
                wide.setPixel(x, y, qRgb(200, 30, 40));
        const fakeflickr::LibraryPhoto widePhoto =
            s.photo(s.upload("Wide", pictureFile(wide, "PNG"), "Wide.png", "image/png").photoID);
        const QImage square = QImage::fromData(s.fetch(picturePath(widePhoto, "_s")).body, "JPG");
        EXPECT_EQ(square.size(), QSize(75, 75));
        EXPECT_TRUE(isSolid(square, qRgb(200, 30, 40)));
        const QImage small = QImage::fromData(s.fetch(picturePath(widePhoto, "_m")).body, "JPG");
        EXPECT_EQ(small.size(), QSize(240, 60));
        EXPECT_TRUE(isSolid(small.copy(0, 0, 50, 60), qRgb(20, 60, 220)));
        EXPECT_TRUE(isSolid(small.copy(70, 0, 100, 60), qRgb(200, 30, 40)));

        movieID = s.upload("Clip", movie, "Clip.mp4", "video/mp4").photoID;
        const fakeflickr::LibraryPhoto video = s.photo(movieID);
        ASSERT_EQ(video.media, "video");
        const std::string play = "/photos/" + video.owner + "/" + video.id + "/play/";
        for (const std::string &path :
             {play + "site/" + video.secret + "/", play + "orig/" + video.originalSecret + "/"}) {
            const auto r = s.fetch(path);
            EXPECT_EQ(r.body, QByteArray::fromStdString(movie)) << path;
            EXPECT_EQ(r.header("Content-Type"), "video/mp4") << path;
        }
        // A movie's pictures are painted: its bytes are no picture.
        EXPECT_EQ(s.fetch(picturePath(video, "_m")).body, paintedPicture(video, "_m"));
    }

    Sample again(dir.path());
    const fakeflickr::LibraryPhoto p = again.photo(ids[0]);
    EXPECT_EQ(again.fetch(picturePath(p, "_o")).body, QByteArray::fromStdString(sent[0].bytes));
    EXPECT_TRUE(isSolid(QImage::fromData(again.fetch(picturePath(p, "_m")).body, "JPG"), sent[0].colour));
    const fakeflickr::LibraryPhoto video = again.photo(movieID);
    EXPECT_EQ(again.fetch("/photos/" + video.owner + "/" + video.id + "/play/site/" + video.secret + "/").body,
              QByteArray::fromStdString(movie));
}

// A kept file that is gone, damaged, no regular file, or another picture
// than the photo's original is not served: the painted picture (or the
// made-up movie) stands in, of the size the replies claim.
TEST(LibraryFolder, AKeptFileThatDoesNotServeGivesWayToAPaintedOne)
{
    QTemporaryDir dir;
    Sample s(dir.path());
    const QRgb green = qRgb(40, 180, 60);
    const std::string sent = solidPicture(200, 150, green, "JPG");
    const QString pictures = qs(LibraryFolder::picturesPath(dir.path().toStdString()));
    const auto replace = [](const QString &file, const QByteArray &bytes) {
        QFile out(file);
        return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
    };
    const struct {
        const char *what;
        std::function<bool(const QString &file)> damage;
        bool originalKept; // the original is the file sent
        bool sizesKept;    // the other sizes are made from the file
    } cases[] = {
        {"left as it was", [](const QString &) { return true; }, true, true},
        {"removed", [](const QString &file) { return QFile::remove(file); }, false, false},
        {"not a picture any more", [&](const QString &file) { return replace(file, "not a picture"); }, false, false},
        {"another picture, of another size",
         [&](const QString &file) {
             return replace(file, QByteArray::fromStdString(solidPicture(90, 90, green, "JPG")));
         },
         false, true},
        {"a link to a copy of it",
         [&](const QString &file) {
             return QFile::copy(file, file + QLatin1String(".copy")) && QFile::remove(file) &&
                    QFile::link(file + QLatin1String(".copy"), file);
         },
         false, false},
        {"a FIFO",
         [](const QString &file) {
             return QFile::remove(file) && ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0;
         },
         false, false},
    };
    std::vector<std::string> ids;
    for (const auto &c : cases) {
        const fakeflickr::UploadedFile file = s.upload(c.what, sent);
        ids.push_back(file.photoID);
        ASSERT_TRUE(c.damage(pictures + QLatin1Char('/') + qs(file.storedAs))) << c.what;
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        const fakeflickr::LibraryPhoto p = s.photo(ids[i]);
        const auto original = s.fetch(picturePath(p, "_o"));
        EXPECT_EQ(original.status, 200) << c.what;
        EXPECT_EQ(original.body, c.originalKept ? QByteArray::fromStdString(sent) : paintedPicture(p, "_o")) << c.what;
        for (const std::string suffix : {"_t", "_b"}) {
            const auto r = s.fetch(picturePath(p, suffix));
            if (c.sizesKept) {
                const QImage image = QImage::fromData(r.body, "JPG");
                EXPECT_EQ(image.size(), claimedSize(p, suffix)) << c.what << suffix;
                EXPECT_TRUE(isSolid(image, green)) << c.what << suffix;
            } else {
                EXPECT_EQ(r.body, paintedPicture(p, suffix)) << c.what << suffix;
            }
        }
    }

    // An uploaded movie whose file is gone plays the made-up movie.
    const fakeflickr::UploadedFile clip = s.upload("Clip", fakeflickr::movieFile(3), "Clip.mp4", "video/mp4");
    ASSERT_TRUE(QFile::remove(pictures + QLatin1Char('/') + qs(clip.storedAs)));
    const fakeflickr::LibraryPhoto video = s.photo(clip.photoID);
    const QSize medium = claimedSize(video, "");
    const auto r = s.fetch("/photos/" + video.owner + "/" + video.id + "/play/site/" + video.secret + "/");
    EXPECT_EQ(r.body, QByteArray::fromStdString(fakeflickr::playableMovie(medium.width() & ~1, medium.height() & ~1,
                                                                           fakeflickr::hashOf(video.id))));
    EXPECT_EQ(r.header("Content-Type"), "video/mp4");
}

// The state file names each kept file; a name there that leaves the pictures
// folder (a state file edited by hand) names nothing: the file it points at
// is neither shown nor removed with its photo.
TEST(LibraryFolder, AKeptFileNameThatLeavesTheFolderNamesNothing)
{
    QTemporaryDir dir;
    const std::string sent = solidPicture(64, 48, qRgb(200, 30, 40), "JPG");
    std::string id;
    {
        Sample s(dir.path());
        id = s.upload("Sent", sent).photoID;
    }
    const QString state = qs(LibraryFolder::statePath(dir.path().toStdString()));
    QByteArray text = contents(state);
    const QByteArray named = "\"storedAs\":\"" + QByteArray::fromStdString(id) + ".jpg\"";
    ASSERT_TRUE(text.contains(named)) << text.toStdString();
    text.replace(named, "\"storedAs\":\"../outside.jpg\"");
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    const QString outside = dir.filePath(QStringLiteral("outside.jpg"));
    QFile victim(outside);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write(QByteArray::fromStdString(sent));
    victim.close();

    Sample again(dir.path());
    ASSERT_TRUE(again.kept->restored());
    const fakeflickr::LibraryPhoto p = again.photo(id);
    EXPECT_EQ(again.fetch(picturePath(p, "_o")).body, paintedPicture(p, "_o"));
    again.change("method=flickr.photos.delete&photo_id=" + id);
    EXPECT_EQ(again.kept->library()->photoCopy(id), std::nullopt);
    EXPECT_EQ(contents(outside), QByteArray::fromStdString(sent));
}
