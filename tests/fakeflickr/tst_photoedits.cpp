// The fake service's deletion, favourites, place and date setters: POST only,
// the service's own refusal texts, and list replies that agree with each edit;
// a photo's contexts, and a tags argument read as the service reads it.
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PhotoLibrary.h"

#include "platform/net/Http.h"

#include <QString>
#include <algorithm>
#include <gtest/gtest.h>

using platform::net::HttpRequest;
using platform::net::HttpResponse;

namespace {

// SetUp registers this token with the server and call() puts it in the Authorization header, so
// both must use the same constants.
const char *const kToken = "72157600000000001-0123456789abcdef";
const char *const kTokenSecret = "secret";
const char *const kNsid = "12345678@N00";

// Tests send edits over HTTP and then look in the library object itself, which the server and the
// fixture share. Each test gets its own server and library, so a deletion or a new favourite in
// one test is not seen by the next.
class FakePhotoEditsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeflickr::PhotoLibrary::Options options;
        options.userNsid = kNsid;
        options.photoCount = 40;
        library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installPhotoLibrary(server, library);
        ASSERT_TRUE(server.start());
        // The token acts for kNsid, which makes the photos in `mine` the caller's own; it carries
        // the delete permission because one test deletes a photo.
        server.addAccessToken(kToken, kTokenSecret, kNsid, "delete");
        // The ids are copied as strings, so they stay usable after a test deletes the photo they
        // name.
        for (const auto &p : std::as_const(*library).photos())
            (p.owner == kNsid ? mine : others).push_back(p.id);
        // One test deletes mine[1] while others work on mine[0]; a failed assertion here keeps the
        // test body from running.
        ASSERT_GE(mine.size(), 2u);
        ASSERT_GE(others.size(), 2u);
    }

    // A signed REST call (PLAINTEXT), its parameters in the query for a GET
    // or in a form body for a POST.
    std::string call(const std::string &httpMethod, const std::string &parameters) const
    {
        HttpRequest r;
        r.method = QByteArray::fromStdString(httpMethod);
        // The parameters go out as they are given, so a caller must pass text that is already
        // percent-encoded.
        const std::string query = "format=rest&" + parameters;
        if (httpMethod == "GET") {
            r.url = QString::fromStdString(server.baseUrl() + "/services/rest?" + query);
        } else {
            r.url = QString::fromStdString(server.baseUrl() + "/services/rest");
            r.body = QByteArray::fromStdString(query);
            r.setHeader("Content-Type", "application/x-www-form-urlencoded");
        }
        r.timeoutMs = 10000;
        // A PLAINTEXT signature is the two secrets joined by "&", written %26 inside the header: a
        // consumer secret "abc" would give abc%26secret. It does not depend on the request, so the
        // fixed timestamp and nonce serve every call.
        r.setHeader("Authorization",
                    QByteArray::fromStdString("OAuth oauth_consumer_key=\"" + server.options().consumerKey +
                                              "\", oauth_token=\"" + kToken +
                                              "\", oauth_signature_method=\"PLAINTEXT\", oauth_signature=\"" +
                                              server.options().consumerSecret + "%26" + kTokenSecret +
                                              "\", oauth_timestamp=\"1191242096\", oauth_nonce=\"n\", "
                                              "oauth_version=\"1.0\""));
        // Only the body comes back, so tests judge a call by the stat and msg texts in it, not by
        // the HTTP status.
        const HttpResponse response = platform::net::send(r);
        return response.body.toStdString();
    }
    std::string post(const std::string &parameters) const { return call("POST", parameters); }
    // Asks the library directly, so the check of an edit needs no second request.
    std::string favourites() const { return library->favoritesList(kNsid, kNsid, 1, 500, ""); }

    fakeflickr::Server server;
    std::shared_ptr<fakeflickr::PhotoLibrary> library;
    std::vector<std::string> mine, others;
};

// A plain, case-sensitive substring search; callers include the closing quote after an id so that
// a longer id with the same start does not match.
bool has(const std::string &text, const std::string &what)
{
    return text.find(what) != std::string::npos;
}

} // namespace

TEST_F(FakePhotoEditsTest, SettersGoOnlyByPost)
{
    for (const char *method : {"flickr.photos.delete", "flickr.favorites.add", "flickr.favorites.remove",
                               "flickr.photos.geo.setLocation", "flickr.photos.setDates"}) {
        // One argument string serves all five methods: the coordinates are for setLocation, the
        // date for setDates.
        const std::string reply = call("GET", std::string("method=") + method + "&photo_id=" + others[0] +
                                                  "&lat=1&lon=1&date_posted=1");
        EXPECT_TRUE(has(reply, "stat=\"fail\"")) << method << reply;
    }
    EXPECT_TRUE(library->photoCopy(others[0]));
}

TEST_F(FakePhotoEditsTest, DeletionAndFavouritesAnswerWithTheServicesTexts)
{
    // The order of the calls matters: the removal must come before the first add to be refused,
    // and the second add must follow it to be a repeat.
    const std::string fave = others[0];
    EXPECT_TRUE(has(post("method=flickr.favorites.add&photo_id=" + mine[0]), "msg=\"Photo is owned by you\""));
    EXPECT_TRUE(has(post("method=flickr.favorites.remove&photo_id=" + fave), "msg=\"Photo not in favorites\""));
    EXPECT_TRUE(has(post("method=flickr.favorites.add&photo_id=" + fave), "stat=\"ok\""));
    EXPECT_TRUE(has(favourites(), "<photo id=\"" + fave + "\""));
    EXPECT_TRUE(has(post("method=flickr.favorites.add&photo_id=" + fave), "Photo is already in favorites"));

    // Another user's photo cannot be deleted; one's own goes from every list.
    EXPECT_TRUE(has(post("method=flickr.photos.delete&photo_id=" + fave), "not found (not your photo)"));
    const std::string gone = mine[1];
    // Puts the photo in a set and in another user's favourites first, so that its absence later is
    // the work of the deletion.
    library->edit([&](fakeflickr::PhotoLibrary &l) {
        l.sets().front().photos.push_back(gone);
        l.favoritesOf(l.users().at(1).nsid).push_back({gone, 1});
    });
    EXPECT_TRUE(has(post("method=flickr.photos.delete&photo_id=" + gone), "stat=\"ok\""));
    EXPECT_FALSE(library->photoCopy(gone));
    // Taken after the last request and held to the end of the test, while references into the
    // library are walked.
    const auto lock = library->readLock();
    const auto &set = std::as_const(*library).sets().front().photos;
    // The set may have held the photo before the push above, so a count of zero also demands that
    // duplicates go.
    EXPECT_EQ(std::count(set.begin(), set.end(), gone), 0);
    for (const auto &[id, date] : std::as_const(*library).favorites(std::as_const(*library).users().at(1).nsid))
        EXPECT_NE(id, gone);
}

TEST_F(FakePhotoEditsTest, PlaceAndDatesShowInTheListReplies)
{
    const std::string id = mine[0];
    // Latitude ends at 90, so 91 is just out of range while the longitude is valid.
    EXPECT_TRUE(has(post("method=flickr.photos.geo.setLocation&photo_id=" + id + "&lat=91&lon=2"),
                    "Not a valid latitude"));
    EXPECT_TRUE(has(post("method=flickr.photos.geo.setLocation&photo_id=" + others[0] + "&lat=1&lon=2"),
                    "stat=\"fail\""));
    // Both numbers are exact in binary, so they can be expected back digit for digit in the list
    // line.
    EXPECT_TRUE(has(post("method=flickr.photos.geo.setLocation&photo_id=" + id + "&lat=12.5&lon=-3.25"),
                    "stat=\"ok\""));
    // A call that names no date at all is refused.
    EXPECT_TRUE(has(post("method=flickr.photos.setDates&photo_id=" + id), "stat=\"fail\""));
    EXPECT_TRUE(has(post("method=flickr.photos.setDates&photo_id=" + id + "&date_posted=1500000000"),
                    "stat=\"ok\""));
    const std::string line = fakeflickr::PhotoLibrary::photoLine(*library->photoCopy(id), "");
    EXPECT_TRUE(has(line, "latitude=\"12.5\" longitude=\"-3.25\"")) << line;
    EXPECT_TRUE(has(line, "dateupload=\"1500000000\"")) << line;
}

// A photo's sets and pools, read by GET; a private photo of someone else is
// not found.
TEST_F(FakePhotoEditsTest, APhotosContextsNameItsSetsAndPools)
{
    std::string set, pool;
    for (const auto &s : std::as_const(*library).sets())
        if (set.empty() && std::find(s.photos.begin(), s.photos.end(), mine[0]) != s.photos.end())
            set = s.id;
    std::string photo = mine[0];
    for (const auto &g : std::as_const(*library).groups())
        for (const auto &entry : g.pool)
            if (pool.empty() && (std::find(mine.begin(), mine.end(), entry.first) != mine.end())) {
                // The pool and the photo are set together from the first match, so the reply is
                // asked for a photo known to be in that pool.
                pool = g.nsid;
                photo = entry.first;
            }
    ASSERT_FALSE(pool.empty());
    const std::string reply = call("GET", "method=flickr.photos.getAllContexts&photo_id=" + photo);
    // Compares presence in the reply with membership for every set, so a missing set and a wrongly
    // named one both fail.
    for (const auto &s : std::as_const(*library).sets())
        EXPECT_EQ(has(reply, "<set id=\"" + s.id + "\" title=\""),
                  std::find(s.photos.begin(), s.photos.end(), photo) != s.photos.end())
            << s.id;
    EXPECT_TRUE(has(reply, "<pool id=\"" + pool + "\" title=\"")) << reply;

    std::string hidden;
    for (const auto &p : std::as_const(*library).photos())
        if (p.owner != kNsid && !p.isPublic)
            hidden = p.id;
    ASSERT_FALSE(hidden.empty());
    EXPECT_TRUE(has(call("GET", "method=flickr.photos.getAllContexts&photo_id=" + hidden), "Photo not found"));
}

// A tags argument as the service reads it: blanks separate, double quotes
// group, a comma belongs to its tag; each clean tag once, first form kept.
TEST(FakeTagArgument, IsSplitAtBlanksOnly)
{
    const struct {
        const char *text;
        std::vector<std::pair<std::string, std::string>> tags; // clean, raw
    } rows[] = {
        {"alpha \"beta gamma\" delta", {{"alpha", "alpha"}, {"betagamma", "beta gamma"}, {"delta", "delta"}}},
        {"alpha,\"beta gamma\",delta", {{"alphabetagammadelta", "alpha,beta gamma,delta"}}},
        {"\"Sea Side\"  sea SEA", {{"seaside", "Sea Side"}, {"sea", "sea"}}},
        {"", {}},
    };
    // In the second row the quotes keep the blank but do not end the tag, so the raw form is
    // alpha,beta gamma,delta and the clean form also loses commas and blank. In the third, sea and
    // SEA share the clean form sea, and the double blank adds no empty tag.
    for (const auto &row : rows) {
        std::vector<std::pair<std::string, std::string>> read;
        for (const fakeflickr::RawTag &tag : fakeflickr::parseRawTags(row.text))
            read.emplace_back(tag.clean, tag.raw);
        // Whole lists are compared, so order and extra tags count, and the empty text must give no
        // tags.
        EXPECT_EQ(read, row.tags) << row.text;
    }
}
