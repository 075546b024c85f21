// The fake service's photo library as it is edited while it serves: every
// reply is built from the state of the moment, and edits and replies never
// overlap.
#include "tools/fakeflickr/PhotoLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using fakeflickr::LibraryPhoto;
using fakeflickr::PhotoLibrary;

namespace {

// Counts matches that don't overlap, since each search resumes after the whole of the last match:
// "aa" is found once in "aaa". `what` must not be empty, or the search would never move on.
size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

std::shared_ptr<PhotoLibrary> smallLibrary(int galleries = 2)
{
    PhotoLibrary::Options o;
    o.photoCount = 60;
    o.galleryCount = galleries;
    return PhotoLibrary::generate(o);
}

} // namespace

TEST(PhotoLibraryLists, AnEditFollowedByAReadAgrees)
{
    const auto lib = smallLibrary();
    const std::string me = lib->options().userNsid;
    const std::string before = lib->photoSetList(me);
    EXPECT_EQ(occurrences(before, "<photoset id=\""), 3u);

    lib->edit([](PhotoLibrary &l) {
        l.sets().front().title = "Tom & Jerry";
        // With two photos left and the second made a video, the set's counts must read photos="1"
        // videos="1". The cut comes first so that photos[1] is also the last one.
        l.sets().front().photos.resize(2);
        l.photo(l.sets().front().photos[1])->media = "video";
        l.sets().pop_back();
    });
    const std::string after = lib->photoSetList(me);
    EXPECT_EQ(occurrences(after, "<photoset id=\""), 2u);
    EXPECT_NE(after.find(" photos=\"1\" videos=\"1\""), std::string::npos) << after;
    EXPECT_NE(after.find("<title>Tom &amp; Jerry</title>"), std::string::npos);
    EXPECT_EQ(occurrences(lib->collectionList(me, ""), "<set id=\""), 3u); // the collection still names the set

    // Own tags follow the photos' tags: raw forms by clean tag, counts most used first.
    lib->edit([&](PhotoLibrary &l) {
        int n = 0;
        for (LibraryPhoto &p : l.photos()) {
            p.tags.clear();
            p.rawTags.clear();
            // `n` moves only on the user's own photos, and is already raised inside the block: the
            // first sees 1 and gets "New York", the next two see 2 and 3 and get "new york". Three
            // photos thus give two raw forms.
            if (p.owner == me && n++ < 3) {
                p.tags = {"newyork", "cat"};
                p.rawTags = {n == 1 ? "New York" : "new york", ""};
            }
        }
        // Set after the loop, which would have cleared it. The tag cat is now on four photos of
        // the library and newyork on three, while the user's own counts stay at three each.
        l.photos()[1].tags = {"cat"}; // a contact's photo
    });
    EXPECT_NE(lib->userRawTags(me).find("<tag clean=\"newyork\">\n\t\t\t<raw>New York</raw>\n\t\t\t<raw>new york</raw>\n\t\t</tag>"),
              std::string::npos)
        << lib->userRawTags(me);
    // Both tags have a count of three, so this also fixes the order within a tie: cat before
    // newyork.
    EXPECT_EQ(lib->userPopularTags(me, 10), "<who id=\"" + me +
                                                "\">\n\t<tags>\n\t\t<tag count=\"3\">cat</tag>\n\t\t<tag count=\"3\">newyork</tag>\n"
                                                "\t</tags>\n</who>\n");
    const std::string hot = lib->hotTags("week", 1);
    EXPECT_EQ(occurrences(hot, "<tag score=\""), 1u) << hot;
    EXPECT_NE(hot.find("\">cat</tag>"), std::string::npos) << hot;
}

TEST(PhotoLibraryLists, GalleriesComeAtMost500ToAPage)
{
    const auto lib = smallLibrary(501);
    const std::string me = lib->options().userNsid;
    // Asks for 1000 a page and must get 500, so 501 galleries make two pages and the second holds
    // just the last one.
    const std::string first = lib->galleryList(me, 1, 1000, "http://x");
    EXPECT_NE(first.find("<galleries total=\"501\" page=\"1\" pages=\"2\" per_page=\"500\""), std::string::npos);
    EXPECT_EQ(occurrences(first, "\t<gallery id=\""), 500u);
    const std::string second = lib->galleryList(me, 2, 500, "http://x");
    EXPECT_EQ(occurrences(second, "\t<gallery id=\""), 1u);
    EXPECT_NE(second.find("<gallery id=\"" + lib->galleries().back().id + "\" url=\"http://x/photos/" + me + "/galleries/"),
              std::string::npos);
}

TEST(PhotoLibraryLists, EditsNeverOverlapTheRepliesBuiltMeanwhile)
{
    const auto lib = smallLibrary();
    const std::string me = lib->options().userNsid;
    // Copied before the editor starts, because its edits may move the photo this id is read from.
    const std::string firstID = std::as_const(*lib).photos().front().id;
    std::atomic<bool> stop{false};
    // The thread uses this test's locals by reference. Nothing may return before join():
    // destroying a joinable std::thread ends the process.
    std::thread editor([&] {
        for (int i = 0; i < 300; ++i) {
            lib->edit([&](PhotoLibrary &l) {
                // Growing the photo list moves every photo in memory.
                LibraryPhoto p = l.photos().front();
                p.id = std::to_string(90000000000LL + i);
                l.photos().push_back(p);
                l.sets().front().photos.push_back(p.id);
                // Calls front() again because push_back may have invalidated earlier references.
                // The copy was taken before this new title, so copy 299 carries "edit 298" and
                // only the first photo ends as "edit 299".
                l.photos().front().title = "edit " + std::to_string(i);
            });
        }
        stop = true;
    });
    size_t replies = 0;
    while (!stop.load()) {
        replies += lib->recentPhotos(1, 50, "").size() > 0;
        replies += lib->photoSetList(me).size() > 0;
        replies += lib->photoCopy(firstID).has_value();
    }
    editor.join();
    EXPECT_GT(replies, 0u);
    EXPECT_NE(lib->recentPhotos(1, 1, "").find("title=\"edit 299\""), std::string::npos);
    EXPECT_NE(lib->photoSetList(me).find(" photos=\""), std::string::npos);
    // The last round has i = 299, hence 90000000000 + 299.
    const auto last = lib->photoCopy("90000000299");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->owner, lib->photoCopy(lib->sets().front().photos.front())->owner);
}
