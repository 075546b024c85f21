// The sample service: the fakeflickr program started with a library folder
// keeps its port, consumer key and secret, the sign-ins it granted and its
// photo library in that folder, names pictures on the service's static hosts whatever its port,
// shows an uploaded picture as it was sent, and ends cleanly on SIGTERM after a sign-in and a grid
// of pictures.
#include "tools/fakeflickr/LibraryFolder.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/OAuthCheck.h"
#include "tools/fakeflickr/ServiceState.h"

#include "platform/net/Http.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <sys/stat.h>

using fakeflickr::ServiceState;
using platform::net::HttpRequest;
using platform::net::HttpResponse;

namespace {

// A running program and what it announced.
struct Service {
    std::unique_ptr<QProcess> process;
    std::string base;
    int port = 0;
    std::string key, secret;
};

struct SignIn {
    std::string token, secret, nsid;
};

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// A loopback port that was free a moment ago.
int freePort()
{
    return testsupport::PortHolder(0).port();
}

std::string fieldOf(const std::string &form, const std::string &name)
{
    for (const auto &[n, v] : fakeflickr::parseFormEncoded(form))
        if (n == name)
            return v;
    return {};
}

class SampleServiceTest : public ::testing::Test {
protected:
    std::string folder() const { return dir.path().toStdString(); }

    // Starts the program on the library folder; waits for its announcement.
    Service start()
    {
        Service s;
        s.process = std::make_unique<QProcess>();
        s.process->start(QStringLiteral(FAKEFLICKR_PROGRAM), {QStringLiteral("--library"), dir.path()});
        EXPECT_TRUE(s.process->waitForStarted(20000));
        QByteArray out;
        const QRegularExpression announced(
            QStringLiteral("^fakeflickr listening on (http://127\\.0\\.0\\.1:([0-9]+)) key=(\\S+) secret=(\\S+)$"),
            QRegularExpression::MultilineOption);
        for (int i = 0; i < 600 && !announced.match(QString::fromUtf8(out)).hasMatch(); ++i) {
            s.process->waitForReadyRead(100);
            out += s.process->readAllStandardOutput();
        }
        const QRegularExpressionMatch m = announced.match(QString::fromUtf8(out));
        EXPECT_TRUE(m.hasMatch()) << out.toStdString() << s.process->readAllStandardError().toStdString();
        s.base = m.captured(1).toStdString();
        s.port = m.captured(2).toInt();
        s.key = m.captured(3).toStdString();
        s.secret = m.captured(4).toStdString();
        return s;
    }

    // SIGTERM; what it wrote to its error stream, after its exit code.
    static std::string stop(Service &s, int *exitCode)
    {
        ::kill(pid_t(s.process->processId()), SIGTERM);
        EXPECT_TRUE(s.process->waitForFinished(30000));
        *exitCode = s.process->exitStatus() == QProcess::NormalExit ? s.process->exitCode() : -1;
        return s.process->readAllStandardError().toStdString();
    }

    static HttpResponse send(const std::string &url, const std::string &authorization = {}, bool post = false)
    {
        HttpRequest r;
        r.url = qs(url);
        r.timeoutMs = 30000;
        if (post)
            r.method = "POST";
        if (!authorization.empty())
            r.setHeader("Authorization", QByteArray::fromStdString(authorization));
        return platform::net::send(r);
    }

    // A PLAINTEXT-signed OAuth header with these extra fields.
    static std::string header(const Service &s, const std::string &tokenSecret,
                              const std::vector<std::pair<std::string, std::string>> &fields)
    {
        using fakeflickr::percentEncode;
        std::string h = "OAuth oauth_consumer_key=\"" + percentEncode(s.key) +
                        "\", oauth_signature_method=\"PLAINTEXT\", oauth_signature=\"" +
                        percentEncode(percentEncode(s.secret) + "&" + percentEncode(tokenSecret)) + "\"";
        for (const auto &[name, value] : fields)
            h += ", " + name + "=\"" + percentEncode(value) + "\"";
        return h;
    }

    // The three steps a client and a browser take.
    static SignIn signIn(const Service &s, const std::string &as = {})
    {
        const HttpResponse requested = send(s.base + "/services/oauth/request_token",
                                            header(s, "", {{"oauth_callback", "grvflickrauth://"}, {"perms", "write"}}),
                                            true);
        const std::string request = requested.body.toStdString();
        const std::string token = fieldOf(request, "oauth_token");
        EXPECT_FALSE(token.empty()) << request;
        const HttpResponse page = send(s.base + "/services/oauth/authorize?oauth_token=" +
                                       fakeflickr::percentEncode(token) + "&perms=write" +
                                       (as.empty() ? std::string() : "&as=" + fakeflickr::percentEncode(as)));
        const std::string location = page.header("Location").toStdString();
        const std::string verifier = fieldOf(location.substr(location.find('?') + 1), "oauth_verifier");
        EXPECT_FALSE(verifier.empty()) << location;
        const HttpResponse granted =
            send(s.base + "/services/oauth/access_token",
                 header(s, fieldOf(request, "oauth_token_secret"), {{"oauth_token", token}, {"oauth_verifier", verifier}}));
        const std::string access = granted.body.toStdString();
        EXPECT_FALSE(fieldOf(access, "oauth_token").empty()) << access;
        return {fieldOf(access, "oauth_token"), fieldOf(access, "oauth_token_secret"), fieldOf(access, "user_nsid")};
    }

    static std::string call(const Service &s, const std::string &query, const SignIn &user)
    {
        return send(s.base + "/services/rest?" + query,
                    header(s, user.secret, {{"oauth_token", user.token}}))
            .body.toStdString();
    }

    // The same sent as a change is: POST.
    static std::string post(const Service &s, const std::string &query, const SignIn &user)
    {
        return send(s.base + "/services/rest?" + query, header(s, user.secret, {{"oauth_token", user.token}}), true)
            .body.toStdString();
    }

    // The square pictures a page of recent photos names.
    static std::vector<std::string> squarePictures(const Service &s, const SignIn &user, int count)
    {
        const std::string reply = call(s, "method=flickr.photos.getRecent&per_page=" + std::to_string(count), user);
        std::vector<std::string> urls;
        const QRegularExpression square(QStringLiteral("url_sq=\"([^\"]+)\""));
        for (auto it = square.globalMatch(qs(reply)); it.hasNext();)
            urls.push_back(it.next().captured(1).toStdString());
        return urls;
    }

    // "https://farm<N>.staticflickr.com/<path>" as a client with the
    // service's base address fetches it: "<base>/farm<N>/<path>".
    static std::string onFarmPath(const Service &s, const std::string &url)
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^https://farm([0-9]+)\\.staticflickr\\.com/(.*)$")).match(qs(url));
        EXPECT_TRUE(m.hasMatch()) << url;
        return s.base + "/farm" + m.captured(1).toStdString() + "/" + m.captured(2).toStdString();
    }

    QTemporaryDir dir;
};

} // namespace

TEST(ServiceStateFile, WrittenPrivatelyAndReadBackOrRefusedWhole)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    ServiceState state;
    state.port = 23456;
    state.consumerKey = "0123456789abcdef0123456789abcdef";
    state.consumerSecret = "fedcba9876543210";
    state.tokens = {{"72157-a", "s1", "12@N01", "write"}, {"72157-b", "s2", "34@N01", "read"}};
    ASSERT_TRUE(fakeflickr::writeServiceState(folder, state));
    const std::string path = fakeflickr::serviceStatePath(folder);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".fakeflickr-state")});

    std::string error;
    const auto read = fakeflickr::readServiceState(folder, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->port, 23456);
    EXPECT_EQ(read->consumerKey, state.consumerKey);
    EXPECT_EQ(read->consumerSecret, state.consumerSecret);
    ASSERT_EQ(read->tokens.size(), 2u);
    EXPECT_EQ(read->tokens[1].token, "72157-b");
    EXPECT_EQ(read->tokens[1].nsid, "34@N01");
    EXPECT_EQ(read->tokens[1].perms, "read");

    const struct {
        const char *text;
        const char *error;
    } refused[] = {
        {"", "no port or no consumer key"},
        {"port 23456\n", "no port or no consumer key"},
        {"port 70000\nconsumer k s\n", "line 1: not a port"},
        {"port 2x\nconsumer k s\n", "line 1: not a port"},
        {"port 23456\nconsumer k\n", "line 2: not understood"},
        {"port 23456\nconsumer k s\ntoken a b c\n", "line 3: not understood"},
        {"\x89PNG\r\n", "line 1: not understood"},
    };
    for (const auto &c : refused) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        error.clear();
        EXPECT_FALSE(fakeflickr::readServiceState(folder, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    QFile::remove(QString::fromStdString(path));
    error = "x";
    EXPECT_FALSE(fakeflickr::readServiceState(folder, &error));
    EXPECT_EQ(error, ""); // none yet: a first start
}

// A first start makes a key of its own and keeps it, privately: the state is
// never served, though the folder's other files are.
TEST_F(SampleServiceTest, FirstStartKeepsANewKeyThatIsNeverServed)
{
    QFile page(dir.filePath(QStringLiteral("about.txt")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("about");
    page.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".private")));
    QFile hidden(dir.filePath(QStringLiteral(".private/x.txt")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("x");
    hidden.close();

    Service s = start();
    const auto kept = fakeflickr::readServiceState(folder());
    ASSERT_TRUE(kept);
    EXPECT_EQ(s.key, kept->consumerKey);
    EXPECT_EQ(s.secret, kept->consumerSecret);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(qs(s.key)).hasMatch()) << s.key;
    EXPECT_NE(s.key, fakeflickr::Server::Options().consumerKey);
    EXPECT_EQ(kept->port, fakeflickr::defaultServicePort());
    EXPECT_EQ(QFileInfo(QString::fromStdString(fakeflickr::serviceStatePath(folder()))).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    EXPECT_EQ(send(s.base + "/about.txt").body, "about");
    for (const char *path : {"/.fakeflickr-state", "/.private/x.txt", "/./.fakeflickr-state", "/.private/"})
        EXPECT_EQ(send(s.base + path).status, 404) << path;
    int exitCode = -2;
    EXPECT_EQ(stop(s, &exitCode), "fakeflickr: stopped (SIGTERM)\n");
    EXPECT_EQ(exitCode, 0);
}

// Signed in, a grid of pictures fetched at once, then SIGTERM: a clean exit
// (under the sanitizers too). The relaunch comes back on the kept port and
// still knows the sign-in; when that port is taken it takes another, the
// sign-in still holds and the pictures the replies name still load.
TEST_F(SampleServiceTest, SignInsOutliveRestartsAndATakenPort)
{
    ServiceState state = fakeflickr::newServiceState();
    state.port = freePort();
    ASSERT_GT(state.port, 0);
    ASSERT_TRUE(fakeflickr::writeServiceState(folder(), state));

    Service first = start();
    EXPECT_EQ(first.port, state.port);
    EXPECT_EQ(first.key, state.consumerKey);
    const SignIn user = signIn(first);
    // Signing out opens the page of the authorized apps.
    const HttpResponse apps = send(first.base + "/services/auth/list.gne?from=extend");
    EXPECT_EQ(apps.status, 200);
    EXPECT_TRUE(apps.header("Content-Type").startsWith("text/html"));
    EXPECT_NE(apps.body.indexOf("Sign-ins granted to apps: 1."), -1) << apps.body.toStdString();

    // The library's names escaped once, as the service escapes them.
    const struct {
        const char *query;
        const char *name;
    } names[] = {
        {"method=flickr.contacts.getList", "realname=\"Tom &amp; Jerry\""},
        {"method=flickr.groups.pools.getGroups", "name=\"Cats &amp; Dogs\""},
        {"method=flickr.people.getGroups&user_id=me", "name=\"Cats &amp; "},
    };
    for (const auto &n : names) {
        const std::string reply = call(first, n.query, user);
        EXPECT_NE(reply.find("<rsp stat=\"ok\">"), std::string::npos) << n.query << reply;
        EXPECT_NE(reply.find(n.name), std::string::npos) << n.query << reply;
        EXPECT_EQ(reply.find("&amp;amp;"), std::string::npos) << n.query << reply;
    }

    const std::vector<std::string> pictures = squarePictures(first, user, 60);
    ASSERT_EQ(pictures.size(), 60u);
    std::vector<std::future<long>> fetches;
    for (const std::string &url : pictures)
        fetches.push_back(std::async(std::launch::async, [&first, url] { return send(onFarmPath(first, url)).status; }));
    for (auto &f : fetches)
        EXPECT_EQ(f.get(), 200);
    int exitCode = -2;
    EXPECT_EQ(stop(first, &exitCode), "fakeflickr: stopped (SIGTERM)\n");
    EXPECT_EQ(exitCode, 0);
    const auto kept = fakeflickr::readServiceState(folder());
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->tokens.size(), 1u);
    EXPECT_EQ(kept->tokens[0].token, user.token);
    EXPECT_EQ(kept->tokens[0].perms, "write");

    Service again = start();
    EXPECT_EQ(again.port, state.port);
    EXPECT_NE(call(again, "method=flickr.contacts.getList", user).find("<rsp stat=\"ok\">"), std::string::npos);
    EXPECT_EQ(stop(again, &exitCode), "fakeflickr: stopped (SIGTERM)\n");

    const testsupport::PortHolder occupant(state.port);
    ASSERT_EQ(occupant.port(), state.port);
    Service elsewhere = start();
    EXPECT_NE(elsewhere.port, state.port);
    EXPECT_GT(elsewhere.port, 0);
    EXPECT_EQ(elsewhere.key, state.consumerKey);
    EXPECT_NE(call(elsewhere, "method=flickr.contacts.getList", user).find("<rsp stat=\"ok\">"), std::string::npos);
    // The replies of the first run name the same pictures, which load here.
    EXPECT_EQ(squarePictures(elsewhere, user, 60), pictures);
    const HttpResponse picture = send(onFarmPath(elsewhere, pictures.front()));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(stop(elsewhere, &exitCode), "fakeflickr: stopped (SIGTERM)\n");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(fakeflickr::readServiceState(folder())->port, state.port); // the default stays
}

// A second account signs in, for trying two accounts: named on the
// authorize page, or made the next sign-in by its own page; each token is
// its own account's, and an unknown name signs nobody in.
TEST_F(SampleServiceTest, ASecondAccountSignsIn)
{
    const auto library = fakeflickr::PhotoLibrary::generate();
    ASSERT_GE(library->users().size(), 2u);
    const fakeflickr::LibraryUser &first = library->users()[0];
    const fakeflickr::LibraryUser &second = library->users()[1];
    Service service = start();
    EXPECT_EQ(signIn(service).nsid, first.nsid);
    const SignIn named = signIn(service, second.username);
    EXPECT_EQ(named.nsid, second.nsid);
    const std::string login = call(service, "method=flickr.prefs.getSafetyLevel", named);
    EXPECT_NE(login.find(second.nsid), std::string::npos) << login;
    EXPECT_EQ(signIn(service).nsid, first.nsid) << "naming one sign-in changes no other";

    const HttpResponse unknown = send(service.base + "/services/oauth/sign_in_as?user=nobody");
    EXPECT_EQ(unknown.status, 400);
    const HttpResponse chosen =
        send(service.base + "/services/oauth/sign_in_as?user=" + fakeflickr::percentEncode(second.nsid));
    EXPECT_EQ(chosen.status, 200);
    EXPECT_EQ(signIn(service).nsid, second.nsid);
    int exitCode = -2;
    EXPECT_EQ(stop(service, &exitCode), "fakeflickr: stopped (SIGTERM)\n");
}

// The map tiles, drawn with their coordinates written on them, come from the
// program as from the library: each type's tile is a picture, and the program
// is still there for the next request and a clean stop.
TEST_F(SampleServiceTest, MapTilesAreServedAndTheProgramStays)
{
    Service service = start();
    for (const char *type : {"terrain", "roadmap", "hybrid"}) {
        const HttpResponse tile = send(service.base + "/maptiles/" + type + "/12/3378/2900.png?hl=en");
        EXPECT_EQ(tile.status, 200) << type;
        EXPECT_EQ(QImage::fromData(tile.body).size(), QSize(256, 256)) << type;
    }
    EXPECT_EQ(service.process->state(), QProcess::Running);
    int exitCode = -2;
    EXPECT_EQ(stop(service, &exitCode), "fakeflickr: stopped (SIGTERM)\n");
    EXPECT_EQ(exitCode, 0);
}

// Every method the program sends, as its sources name them, is answered by
// the sample service as scripts/run starts it: none is "not found".
TEST_F(SampleServiceTest, AnswersEveryMethodTheProgramSends)
{
    std::set<QString> methods;
    const QRegularExpression named(QStringLiteral("\"(flickr(?:\\.[A-Za-z]+)+)\""));
    for (const char *folder : {"app", "browser", "client", "organise", "plugins", "share", "upload", "viewer", "widgets"}) {
        QDirIterator it(testsupport::sourceFolder() + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile source(it.next());
            ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << source.fileName().toStdString();
            for (auto m = named.globalMatch(QString::fromUtf8(source.readAll())); m.hasNext();)
                methods.insert(m.next().captured(1));
        }
    }
    // The calls the program makes of the photos it shows, among them the edits.
    for (const char *sent : {"flickr.photos.search", "flickr.photos.setMeta", "flickr.photos.setTags",
                             "flickr.photos.licenses.setLicense", "flickr.photosets.getList"})
        EXPECT_TRUE(methods.count(QLatin1String(sent))) << sent;

    Service s = start();
    const SignIn user = signIn(s);
    for (const QString &method : methods) {
        const std::string query = "method=" + method.toStdString();
        for (const std::string &reply : {call(s, query, user), post(s, query, user)}) {
            EXPECT_NE(reply.find("<rsp stat="), std::string::npos) << method.toStdString() << ": " << reply;
            EXPECT_EQ(reply.find("code=\"112\""), std::string::npos) << reply;
        }
    }
    int exitCode = -2;
    stop(s, &exitCode);
    EXPECT_EQ(exitCode, 0);
}

// An edit of the user's own photo shows in the lists that name it: the
// title, the tags and the licence.
TEST_F(SampleServiceTest, EditsOfAPhotoShowInItsOwnersList)
{
    Service s = start();
    const SignIn user = signIn(s);
    const std::string owner = user.nsid;
    const std::string list = call(s, "method=flickr.people.getPhotos&per_page=5&user_id=" + fakeflickr::percentEncode(owner), user);
    const QRegularExpressionMatch first = QRegularExpression(QStringLiteral("<photo id=\"([0-9]+)\"")).match(qs(list));
    ASSERT_TRUE(first.hasMatch()) << list;
    const std::string id = first.captured(1).toStdString();

    const struct {
        std::string edit;
        QString shown;
    } cases[] = {
        {"method=flickr.photos.setMeta&title=Harbour%20at%20dusk&description=d", QStringLiteral("title=\"Harbour at dusk\"")},
        {"method=flickr.photos.setTags&tags=quay%20%22old%20town%22", QStringLiteral("tags=\"quay oldtown\"")},
        {"method=flickr.photos.licenses.setLicense&license_id=7", QStringLiteral("license=\"7\"")},
        {"method=flickr.photos.licenses.setLicense&license_id=4", QStringLiteral("license=\"4\"")},
    };
    for (const auto &c : cases) {
        const std::string reply = post(s, c.edit + "&photo_id=" + id, user);
        EXPECT_NE(reply.find("<rsp stat=\"ok\">"), std::string::npos) << c.edit << ": " << reply;
        for (const char *method : {"flickr.people.getPhotos", "flickr.photos.search"}) {
            const std::string after = call(s, std::string("method=") + method + "&user_id=" + fakeflickr::percentEncode(owner) +
                                                  "&extras=license,tags&per_page=500",
                                           user);
            const QRegularExpressionMatch photo =
                QRegularExpression(QStringLiteral("<photo id=\"%1\"[^>]*>").arg(qs(id))).match(qs(after));
            ASSERT_TRUE(photo.hasMatch()) << method << ": " << after;
            EXPECT_TRUE(photo.captured(0).contains(c.shown)) << method << " after " << c.edit << ": "
                                                              << photo.captured(0).toStdString();
        }
    }
    int exitCode = -2;
    stop(s, &exitCode);
}

// The program keeps what it answered through a kill -9: a set in its order,
// a favourite, an edited title. A state file that does not read is set aside
// with a line on the error stream, and its last good copy read in its place;
// with none, the demo library starts.
TEST_F(SampleServiceTest, KeepsItsLibraryThroughAKillAndSetsADamagedOneAside)
{
    Service first = start();
    const SignIn user = signIn(first);
    const std::string mine = call(first, "method=flickr.people.getPhotos&per_page=2&user_id=" +
                                             fakeflickr::percentEncode(user.nsid), user);
    std::vector<std::string> own;
    const QRegularExpression photoID(QStringLiteral("<photo id=\"([0-9]+)\""));
    for (auto it = photoID.globalMatch(qs(mine)); it.hasNext();)
        own.push_back(it.next().captured(1).toStdString());
    ASSERT_EQ(own.size(), 2u) << mine;
    const std::string theirs = QRegularExpression(QStringLiteral("<photo id=\"([0-9]+)\" owner=\"(?!%1)")
                                                      .arg(QRegularExpression::escape(qs(user.nsid))))
                                   .match(qs(call(first, "method=flickr.photos.getRecent&per_page=20", user)))
                                   .captured(1)
                                   .toStdString();
    ASSERT_FALSE(theirs.empty());
    const std::string created = post(first, "method=flickr.photosets.create&title=Kept&primary_photo_id=" + own[0], user);
    const std::string set = QRegularExpression(QStringLiteral("photoset id=\"([0-9]+)\"")).match(qs(created)).captured(1).toStdString();
    ASSERT_FALSE(set.empty()) << created;
    for (const std::string &change :
         {"method=flickr.photosets.addPhoto&photoset_id=" + set + "&photo_id=" + own[1],
          "method=flickr.photosets.reorderPhotos&photoset_id=" + set + "&photo_ids=" + own[1] + "," + own[0],
          "method=flickr.favorites.add&photo_id=" + theirs,
          "method=flickr.photos.setMeta&photo_id=" + own[0] + "&title=Still%20here&description="})
        EXPECT_NE(post(first, change, user).find("<rsp stat=\"ok\">"), std::string::npos) << change;
    ::kill(pid_t(first.process->processId()), SIGKILL);
    ASSERT_TRUE(first.process->waitForFinished(30000));

    Service again = start();
    const std::string photos = call(again, "method=flickr.photosets.getPhotos&photoset_id=" + set, user);
    const qsizetype second = qs(photos).indexOf(qs("<photo id=\"" + own[1] + "\""));
    EXPECT_NE(second, -1) << photos;
    EXPECT_LT(second, qs(photos).indexOf(qs("<photo id=\"" + own[0] + "\" secret"))) << photos;
    EXPECT_NE(photos.find("title=\"Still here\""), std::string::npos) << photos;
    EXPECT_NE(call(again, "method=flickr.favorites.getList&per_page=500", user).find("<photo id=\"" + theirs + "\""),
              std::string::npos);
    int exitCode = -2;
    EXPECT_EQ(stop(again, &exitCode), "fakeflickr: stopped (SIGTERM)\n");

    // Damaged: set aside, and the last good copy (the state before the last
    // change) read in its place: the set is still there. With no good copy
    // either, the demo library starts. Each start says which in one line.
    const QString state = QString::fromStdString(fakeflickr::LibraryFolder::statePath(folder()));
    const struct {
        const char *name;
        bool copyRemoved;
        std::string answer; // to the set's photos
        const char *said;   // after "it was set aside as <file>"
    } damaged[] = {
        {"with a good copy", false, "<photo id=\"" + own[0], "\\.corrupt, and its last good copy %1\\.previous is read"},
        {"with none", true, "Photoset not found", "\\.corrupt\\.1, and the demo library starts"},
    };
    for (const auto &c : damaged) {
        SCOPED_TRACE(c.name);
        QFile file(state);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"format\":1,\"photos\":[");
        file.close();
        if (c.copyRemoved) {
            ASSERT_TRUE(QFile::remove(state + QStringLiteral(".previous")));
        }
        Service afresh = start();
        EXPECT_NE(call(afresh, "method=flickr.photosets.getPhotos&photoset_id=" + set, user).find(c.answer),
                  std::string::npos);
        const std::string said = stop(afresh, &exitCode);
        EXPECT_EQ(exitCode, 0);
        const QString told = QStringLiteral("^fakeflickr: the library in %1 does not read \\(.+\\); it was set "
                                            "aside as %1")
                             + QLatin1String(c.said) + QStringLiteral("\\nfakeflickr: stopped \\(SIGTERM\\)\\n$");
        EXPECT_TRUE(QRegularExpression(told.arg(QRegularExpression::escape(state))).match(qs(said)).hasMatch()) << said;
        EXPECT_TRUE(QFileInfo::exists(state + QStringLiteral(".corrupt")));
    }
}

// The user's path through the program: a picture uploaded to the sample
// service is what its sizes show and its original is the file sent; another
// whose kept file went before it was shown is painted, told once on the
// error output.
TEST_F(SampleServiceTest, ShowsAnUploadedPictureAsItWasSent)
{
    Service s = start();
    const SignIn user = signIn(s);
    QImage red(120, 80, QImage::Format_RGB32);
    red.fill(qRgb(210, 20, 30));
    QByteArray sent;
    QBuffer buffer(&sent);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "JPG"));
    const auto upload = [&] {
        const std::string boundary = "----sample0123";
        HttpRequest r;
        r.method = "POST";
        r.url = qs(s.base + "/services/upload/");
        r.timeoutMs = 30000;
        r.body = QByteArray::fromStdString("--" + boundary +
                                           "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"red.jpg\""
                                           "\r\nContent-Type: image/jpeg\r\n\r\n") +
                 sent + QByteArray::fromStdString("\r\n--" + boundary + "--\r\n");
        r.setHeader("Content-Type", QByteArray::fromStdString("multipart/form-data; boundary=" + boundary));
        r.setHeader("Authorization", QByteArray::fromStdString(header(s, user.secret, {{"oauth_token", user.token}})));
        const QString ticket = QRegularExpression(QStringLiteral("<ticketid>([^<]+)</ticketid>"))
                                   .match(QString::fromUtf8(platform::net::send(r).body))
                                   .captured(1);
        return QRegularExpression(QStringLiteral("photoid=\"([0-9]+)\""))
            .match(qs(call(s, "method=flickr.photos.upload.checkTickets&tickets=" + ticket.toStdString(), user)))
            .captured(1)
            .toStdString();
    };
    const auto picture = [&](const std::string &photoID, const char *label) {
        const std::string sizes = call(s, "method=flickr.photos.getSizes&photo_id=" + photoID, user);
        const std::string source =
            QRegularExpression(QStringLiteral("label=\"%1\"[^>]* source=\"([^\"]+)\"").arg(QLatin1String(label)))
                .match(qs(sizes))
                .captured(1)
                .toStdString();
        EXPECT_FALSE(source.empty()) << sizes;
        return send(onFarmPath(s, source)).body;
    };
    const std::string shown = upload(), gone = upload();
    ASSERT_FALSE(shown.empty());
    ASSERT_FALSE(gone.empty());
    const QString goneFile = qs(fakeflickr::LibraryFolder::picturesPath(folder()) + "/" + gone + ".jpg");
    ASSERT_TRUE(QFile::remove(goneFile));

    EXPECT_EQ(picture(shown, "Original"), sent);
    const QImage small = QImage::fromData(picture(shown, "Small"));
    EXPECT_EQ(small.size(), QSize(240, 160));
    for (const QPoint at : {QPoint(0, 0), QPoint(120, 80), QPoint(239, 159)}) {
        const QRgb pixel = small.pixel(at);
        EXPECT_TRUE(std::abs(qRed(pixel) - 210) < 12 && std::abs(qGreen(pixel) - 20) < 12 &&
                    std::abs(qBlue(pixel) - 30) < 12)
            << at.x() << "," << at.y() << ": " << qRed(pixel) << " " << qGreen(pixel) << " " << qBlue(pixel);
    }
    EXPECT_NE(picture(gone, "Original"), sent);
    EXPECT_EQ(QImage::fromData(picture(gone, "Small")).size(), QSize(240, 160));

    int exitCode = -2;
    EXPECT_EQ(stop(s, &exitCode), "fakeflickr: the upload kept for photo " + gone + " does not serve: " +
                                      goneFile.toStdString() + " is not there; a painted picture stands in\n"
                                      "fakeflickr: stopped (SIGTERM)\n");
    EXPECT_EQ(exitCode, 0);
}
