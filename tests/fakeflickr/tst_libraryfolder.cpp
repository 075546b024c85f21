// The sample service's library kept in its folder: a new service on the same
// folder finds what the last one left (uploads and their pictures, edits, a
// set in its order, favourites, comments, deletions, a pending ticket); a
// damaged state file is set aside and the demo library starts; an empty or
// missing folder starts the demo library.
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/LibraryFolder.h"
#include "tools/fakeflickr/OAuthCheck.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/Uploads.h"

#include "platform/net/Http.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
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

    // Uploads a picture; its record.
    fakeflickr::UploadedFile upload(const std::string &title, const std::string &bytes) const
    {
        const std::string boundary = "----kept0123";
        HttpRequest r;
        r.method = "POST";
        r.url = qs(server.baseUrl() + "/services/upload/");
        r.timeoutMs = 30000;
        r.body = QByteArray::fromStdString("--" + boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n" +
                                           title + "\r\n--" + boundary +
                                           "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"Pic.JPG\"\r\n"
                                           "Content-Type: image/jpeg\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n");
        r.setHeader("Content-Type", QByteArray::fromStdString("multipart/form-data; boundary=" + boundary));
        r.setHeader("Authorization", QByteArray::fromStdString(authorization()));
        const std::string reply = platform::net::send(r).body.toStdString();
        EXPECT_NE(reply.find("<ticketid>"), std::string::npos) << reply;
        const auto files = uploads->files();
        return files.empty() ? fakeflickr::UploadedFile() : files.back();
    }

    std::shared_ptr<LibraryFolder> kept;
    std::shared_ptr<fakeflickr::Uploads> uploads;
    fakeflickr::Server server; // stops first
};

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

// A state file that does not read is set aside, said so, and the demo
// library starts; so it does in an empty folder and a missing one, with
// nothing to say.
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
