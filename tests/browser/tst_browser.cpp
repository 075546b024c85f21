// The photo browsers: the list, filtering, selection rules, reordering, menus,
// the sharing texts, the interesting day chooser, keys and gestures, and a
// look at a loaded browser.
#include "browser/ContactsImagesViewController.h"
#include "browser/MyPhotosImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "upload/UploadImagesViewController.h"
#include "tests/browser/BrowserTestSupport.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/OutlineView.h"
#include "tests/client/PeopleFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "viewer/InfoViewController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QClipboard>
#include <QLabel>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

using namespace browser;
using upload::UploadImagesViewController;
using platform::localized;

namespace {

// Goes through browsertest::photoWithFields, which fills what is left out: a null title becomes
// "Photo <id>", server 77, farm 3. The secret is "s" plus the identifier, which the mail test
// relies on for its picture address. Two calls with the same identifier give two distinct objects,
// and the list tests use this to tell matching by identifier from matching by pointer.
Photo makePhoto(const QString &id, const QString &title = {}, const QStringList &tags = {},
                const QString &owner = QStringLiteral("ann"), const QString &ownerID = QStringLiteral("1@N01"),
                const QString &media = QStringLiteral("photo"), bool geo = false)
{
    GRVflickrPhoto::Fields f;
    f.photoID = id;
    f.owner = owner;
    f.ownerID = ownerID;
    f.secret = QStringLiteral("s%1").arg(id);
    f.title = title;
    f.tags = tags;
    f.media = media;
    // Without geo both coordinates stay empty, so the record counts as having no position and the
    // map item of the "more" menu is disabled for it.
    if (geo) {
        f.latitude = QStringLiteral("52.5");
        f.longitude = QStringLiteral("13.4");
    }
    return browsertest::photoWithFields(std::move(f));
}

// Identifiers run from 1000 + first, so with the default start the photo at grid index i is 1001 +
// i: numbered(3) gives 1001, 1002, 1003. They share the owner ann (1@N01), who is not the
// signed-in user of TestHandOver. Many expected lists below are worked out from this.
Photos numbered(int count, int first = 1)
{
    Photos photos;
    for (int i = first; i < first + count; ++i)
        photos.append(makePhoto(QString::number(1000 + i)));
    return photos;
}

using browsertest::ids;

// The main controller's stand-in: answers the optional messages it is told
// to and records every message.
class TestDelegate : public ImagesViewControllerDelegate {
public:
    // Empty at the start, so an optional message is claimed only after a test has put it in here.
    // It can be changed in the middle of a test, as the "more" menu test does to see both
    // behaviours.
    QSet<BrowserMessage> answers;
    // Names in order of arrival. Tests mostly compare the whole list, so an extra, missing or
    // reordered call fails them; they clear it between steps where earlier calls would get in the
    // way.
    QStringList calls;
    QString listAddress;
    std::shared_ptr<GRVflickrGroup> group;
    // Filled by both the favourites and the gallery message, the later one replacing the earlier.
    QList<QRect> rects;
    QStringList days;
    // Starts at a value that the pinch test never expects, so a slider message that was not sent
    // cannot pass for 45 or 46.
    double slider = -1;
    Photos lastSelection;

    bool respondsTo(BrowserMessage m) const override { return answers.contains(m); }
    void imagesViewControllerSelectionChanged(const Photos &p) override { calls << "selectionChanged"; lastSelection = p; }
    void imagesViewControllerDoubleClickedOnPhoto(const Photo &) override { calls << "doubleClicked"; }
    void imageBrowserReceivedSpaceKey(ImageBrowserViewWithKeyDownDelegate *) override { calls << "space"; }
    void imagesViewControllerWillShowInfoView(ImagesViewController *) override { calls << "willShowInfo"; }
    void imagesViewControllerWillHideInfoView(ImagesViewController *) override { calls << "willHideInfo"; }
    void imagesViewControllerAddedPicturesToFavoritesWithItemRects(const QList<QRect> &r) override
    {
        calls << "addedToFavorites";
        rects = r;
    }
    void imagesViewControllerWantsToAddImagesToiPhoto() override { calls << "iPhoto"; }
    void imagesViewControllerWantsiChatTheatre() override { calls << "iChat"; }
    void addToGalleryControllerShouldReloadGalleries() override { calls << "reloadGalleries"; }
    // Null stands for today. It is written down as "<today>" because a null and an empty QString
    // compare equal, and storing the bare value would let either one pass.
    void interestingImagesViewControllerWantsInterestingForDate(const QString &day) override
    {
        calls << "interesting";
        days << (day.isNull() ? QStringLiteral("<today>") : day);
    }
    void imageControllerShowAllPhotosOfUser(QAction *) override { calls << "showAllPhotosOfUser"; }
    void imageControllerFindSimilar(QAction *) override { calls << "findSimilar"; }
    void imageControllerFindSimilarGeo(QAction *) override { calls << "findSimilarGeo"; }
    void imageControllerShowMapForSelectedItem(QAction *) override { calls << "showMap"; }
    void showDetails(QAction *) override { calls << "showDetails"; }
    void toolbarShowOnFlickr(QAction *) override { calls << "showOnFlickr"; }
    void toolbarShowStreamsOnFlickr(QAction *) override { calls << "showStreams"; }
    // The underscore keeps the page messages of the buttons apart from goLeft and goRight, which
    // the swipes send.
    void goLeftPage() override { calls << "_goLeft"; }
    void goRightPage() override { calls << "_goRight"; }
    void toolbarDelete(ImagesViewController *) override { calls << "toolbarDelete"; }
    void imagesViewControllerFailedToAddPicturesToFavoritesDueToLackOfAuthorization() override
    {
        calls << "failedAuthorization";
    }
    void imagesViewControllerWantsFullScreen() override { calls << "fullScreen"; }
    void addToGalleryControllerAddedPhotosToGallery(const std::shared_ptr<GRVflickrGallery> &,
                                                    const QList<QRect> &r) override
    {
        calls << "addedToGallery";
        rects = r;
    }
    QString URLForCurrentSelection() override { return listAddress; }
    std::shared_ptr<GRVflickrGroup> currentlySelectedGroup() override { return group; }
    std::shared_ptr<GRVflickrGallery> currentlySelectedGallery() override { return nullptr; }
    std::shared_ptr<GRVflickrPhotoSet> currentlySelectedPhotoset() override { return nullptr; }
    std::shared_ptr<GRVflickrUser> currentlySelectedContact() override { return nullptr; }
    void goLeft() override { calls << "goLeft"; }
    void goRight() override { calls << "goRight"; }
    void toolbarDoDownload() override { calls << "download"; }
    void setSizeSliderToDoubleValue(double v) override
    {
        calls << "slider";
        slider = v;
    }
    void downloadToDestination(const QString &) override { calls << "downloadTo"; }
};

// The far side of the actions: records what would be handed over.
class TestHandOver : public BrowserHandOver {
public:
    // Decides both answers below: while it is false the user identifier is empty too, so no photo
    // can count as the user's own.
    bool signedIn = false;
    QString me = QStringLiteral("me@N01");
    QStringList calls;
    // One entry for each hand-over, so its size tells one request with several photos from several
    // requests with one.
    QList<Photos> favourites;
    QList<QPair<QStringList, QString>> galleryAdds;
    QStringList messages;
    QString html;
    QUrl fallback;

    bool isAuthorized() override { return signedIn; }
    QString authorizedUserID() override { return signedIn ? me : QString(); }
    void addPhotosToFavorites(const Photos &p) override
    {
        calls << "favorites";
        favourites << p;
    }
    // Reduced to identifiers at once, so that the record shows what was handed over at the time of
    // the call, whatever the selection becomes later.
    void addPhotosToGallery(const Photos &p, const QString &g) override { galleryAdds.append({ids(p), g}); }
    void beginAddToGallery(ImagesViewController *, const Photo &) override { calls << "galleryDialog"; }
    void beginTwitterPoster(ImagesViewController *) override { calls << "poster"; }
    // A null message is recorded as "<null>" so that it can be told from an empty one, which would
    // compare equal.
    void setTwitterMessage(const QString &m) override { messages << (m.isNull() ? QStringLiteral("<null>") : m); }
    void beginBlogSnippet(const Photos &) override { calls << "blog"; }
    // Keeps the body and the fallback address; the two strings between them are dropped because no
    // test here looks at them.
    void mailHTML(const QString &h, const QString &, const QString &, const QUrl &f) override
    {
        html = h;
        fallback = f;
    }
};

// Counts the grid's questions for items.
class CountingRecentImages : public RecentImagesViewController {
public:
    using RecentImagesViewController::RecentImagesViewController;
    // Tests set it to zero before a step and repaint after it. A count that stays at zero means
    // the grid drew from the items it already held, while a rise means that it was reloaded.
    int asked = 0;
    std::shared_ptr<const platform::ui::ImageBrowserItem> imageBrowserItemAtIndex(platform::ui::ImageBrowserView *browser,
                                                                                  qsizetype index) override
    {
        ++asked;
        return RecentImagesViewController::imageBrowserItemAtIndex(browser, index);
    }
};

// Gives each test a fresh browser in a shown window. Members go in reverse order of declaration:
// first the controller, then the window holding its view, and last the hand-over and delegate to
// which the controller was given pointers. Keep this order when adding members.
class Browser : public ::testing::Test {
protected:
    void SetUp() override { load<CountingRecentImages>(QStringLiteral("RecentImages")); }
    // The cast is unchecked and holds only for the controller made by SetUp. After load() with
    // another class, this must not be called.
    CountingRecentImages *counting() const { return static_cast<CountingRecentImages *>(controller.get()); }

    // Assigning the new controller destroys the old one while the old window still exists; the
    // window is replaced after that. If the view does not load, showInWindow records a failure and
    // leaves window null.
    template <typename T>
    void load(const QString &nib)
    {
        controller = std::make_unique<T>(nib);
        window = browsertest::showInWindow(*controller, &delegate, &handOver);
    }
    RecentImagesViewController *recent() const { return static_cast<RecentImagesViewController *>(controller.get()); }
    ImageBrowserViewWithKeyDownDelegate *grid() const { return controller->browserView(); }
    void select(const QList<qsizetype> &indexes) { grid()->setSelectionIndexes(indexes, false); }

    TestDelegate delegate;
    TestHandOver handOver;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ImagesViewController> controller;
};

// Compares the full text and returns the first match, or null if there is none. Tests use the null
// to show that an item is absent, so a title that was changed by accident looks like a missing
// item.
QAction *itemTitled(QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

} // namespace

// Three photos carry the word in different places: the first in a tag, the second in its title,
// the third in its owner's name. The number of photos shown thus tells which fields a mode
// searches.
TEST_F(Browser, FilteringByModeAndText)
{
    const Photo tagged = makePhoto(QStringLiteral("1"), QStringLiteral("Harbour"), {QStringLiteral("SunSet"), QStringLiteral("sea")});
    const Photo titled = makePhoto(QStringLiteral("2"), QStringLiteral("A sunset walk"), {QStringLiteral("walk")});
    const Photo owned = makePhoto(QStringLiteral("3"), QStringLiteral("Dogs"), {}, QStringLiteral("Sunsetter"));
    controller->setImages({tagged, titled, owned});
    // The order of the rows matters, since they run on one controller. "no such mode" has to
    // follow "Search user", because its check expects mode 4 to be still in force. The mixed-case
    // rows show that case is ignored: "SETTER" finds the owner "Sunsetter", and "sunset" finds the
    // tag "SunSet".
    struct Case {
        const char *mode;
        const char *text;
        QStringList shown;
    } cases[] = {
        {"Search tags", "sunset", {"1"}},
        {"Search any", "sunset", {"1", "2", "3"}},
        {"Search any", "SUNSET", {"1", "2", "3"}},
        {"Search title", "sunset", {"2"}},
        {"Search user", "SETTER", {"3"}},
        {"no such mode", "walk", {}},
        {"Search any", "", {"1", "2", "3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.text);
        controller->filterChanged(localized(c.mode), QString::fromUtf8(c.text));
        if (QLatin1String(c.mode) == QLatin1String("no such mode")) {
            // The previous mode (owner) stays in force with the new text.
            EXPECT_EQ(controller->filterMode(), 4);
            EXPECT_EQ(controller->filterText(), QStringLiteral("walk"));
            // None of the owners ann, ann and Sunsetter contains "walk", although the second photo
            // has it in both title and tag. An empty list therefore shows that the owner mode was
            // used.
            EXPECT_TRUE(controller->filteredPhotos().isEmpty());
            continue;
        }
        EXPECT_EQ(ids(controller->filteredPhotos()), c.shown);
        // The grid has to follow the filter as well as the list: it has rows exactly when the
        // filtered list is not empty.
        EXPECT_EQ(grid()->numberOfRows() > 0, !c.shown.isEmpty());
    }
}

TEST_F(Browser, TheListHoldsEachPhotoOnce)
{
    const Photos photos = numbered(3);
    // The same object twice within one call, so duplicates are looked for inside the new list too,
    // not just against photos already held.
    controller->setImages({photos[0], photos[1], photos[0]});
    EXPECT_EQ(ids(controller->allImages()), (QStringList{"1001", "1002"}));
    controller->setImages({photos[2], makePhoto(QStringLiteral("1001"))}); // appends, skips the listed one
    EXPECT_EQ(ids(controller->allImages()), (QStringList{"1001", "1002", "1003"}));

    // Adding a listed photo changes nothing and leaves the grid as it is: the
    // cells it has drawn do not ask for their items again (a reload would).
    ASSERT_TRUE(testsupport::waitFor([this] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    // Draws the cells at once, so that the grid has asked for its items before the count is set
    // back to zero. The window must be exposed first, or nothing would be drawn and the zero
    // further down would prove nothing.
    grid()->viewport()->repaint();
    ASSERT_GT(counting()->asked, 0);
    counting()->asked = 0;
    controller->addImage(makePhoto(QStringLiteral("1002")));
    EXPECT_EQ(ids(controller->allImages()), (QStringList{"1001", "1002", "1003"}));
    grid()->viewport()->repaint();
    EXPECT_EQ(counting()->asked, 0);
    // The counterpart of the check above: a photo that is really new does make the drawn cells ask
    // again, so the zero was not due to a counter that had stopped working.
    controller->addImage(makePhoto(QStringLiteral("1004")));
    grid()->viewport()->repaint();
    EXPECT_GT(counting()->asked, 0);

    // indexOfPhoto is by identity.
    EXPECT_EQ(controller->indexOfPhoto(photos[1]), 1);
    EXPECT_EQ(controller->indexOfPhoto(makePhoto(QStringLiteral("1002"))), -1);

    // Removal goes by identifier: these are new objects with the identifiers of listed photos.
    // With 1001 to 1004 listed, 1002 and 1004 remain.
    controller->removeImages({makePhoto(QStringLiteral("1001")), makePhoto(QStringLiteral("1003"))});
    EXPECT_EQ(ids(controller->allImages()), (QStringList{"1002", "1004"}));
    controller->removeAllImages();
    EXPECT_TRUE(controller->allImages().isEmpty());
    EXPECT_EQ(grid()->numberOfRows(), 0);
}

// Covers three rules: a gallery takes at most 18 photos at a time, neither button accepts a
// selection holding one's own photo, and the "more" button needs exactly one photo.
TEST_F(Browser, SelectionRulesOfTheButtons)
{
    delegate.answers << BrowserMessage::SelectionChanged;
    handOver.signedIn = true;
    // Indexes 0 to 18 are ann's photos and index 19 is the user's own, recognised by its owner
    // identifier being equal to handOver.me. This needs signedIn, as the identifier is empty
    // otherwise.
    Photos photos = numbered(19);
    photos.append(makePhoto(QStringLiteral("mine"), {}, {}, QStringLiteral("me"), handOver.me));
    controller->setImages(photos);
    QList<qsizetype> first18;
    for (int i = 0; i < 18; ++i)
        first18 << i;
    select(first18);
    EXPECT_TRUE(recent()->addToGalleryButton()->isEnabled());
    EXPECT_TRUE(recent()->addToFavoritesButton()->isEnabled());
    // Index 18 makes it 19 photos, one over the gallery limit. Favourites have no such limit, so
    // that button stays on.
    select(first18 + QList<qsizetype>{18});
    EXPECT_FALSE(recent()->addToGalleryButton()->isEnabled());
    EXPECT_TRUE(recent()->addToFavoritesButton()->isEnabled());
    // Two photos are well under the limit, so it is the own photo at index 19 that turns both
    // buttons off.
    select({0, 19});
    EXPECT_FALSE(recent()->addToGalleryButton()->isEnabled());
    EXPECT_FALSE(recent()->addToFavoritesButton()->isEnabled());
    EXPECT_EQ(ids(delegate.lastSelection), (QStringList{"1001", "mine"}));

    select({3});
    EXPECT_TRUE(controller->property("moreOptionsButton").value<QPushButton *>()->isEnabled());
    select({3, 4});
    EXPECT_FALSE(controller->property("moreOptionsButton").value<QPushButton *>()->isEnabled());
    select({});
    EXPECT_FALSE(recent()->addToFavoritesButton()->isEnabled());
}

TEST_F(Browser, TheMoreMenuFollowsThePhoto)
{
    // The first photo has neither tags nor a position, the second has both. The tag and position
    // items are thus expected off for the one and on for the other.
    controller->setImages({makePhoto(QStringLiteral("1"), {}, {}), makePhoto(QStringLiteral("2"), {}, {QStringLiteral("x")}, QStringLiteral("bo"), QStringLiteral("2@N01"), QStringLiteral("photo"), true)});
    select({0});
    auto menu = controller->moreMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 4);
    EXPECT_FALSE(itemTitled(menu.get(), localized("FindSimilarItem"))->isEnabled());
    EXPECT_FALSE(itemTitled(menu.get(), localized("FindSimilarGeoItem"))->isEnabled());
    EXPECT_FALSE(itemTitled(menu.get(), localized("ShowMapForItem"))->isEnabled());
    select({1});
    // The menu is built for the selection at the time of the call, so it has to be fetched again
    // after the selection changes.
    menu = controller->moreMenu();
    EXPECT_TRUE(itemTitled(menu.get(), localized("FindSimilarItem"))->isEnabled());
    EXPECT_TRUE(itemTitled(menu.get(), localized("ShowMapForItem"))->isEnabled());
    itemTitled(menu.get(), localized("ShowMapForItem"))->trigger();
    // "All photos" goes to the owner only when it answers the message.
    itemTitled(menu.get(), localized("ViewAllPhotosByThisUser", {QStringLiteral("bo")}))->trigger();
    // The same menu is used before and after this line, so the delegate is asked when the item is
    // triggered and not when the menu is built. The first trigger leaves no entry, which is why
    // the list below has one "showAllPhotosOfUser" and not two.
    delegate.answers << BrowserMessage::ShowAllPhotosOfUser;
    itemTitled(menu.get(), localized("ViewAllPhotosByThisUser", {QStringLiteral("bo")}))->trigger();
    EXPECT_EQ(delegate.calls, (QStringList{"showMap", "showAllPhotosOfUser"}));
}

TEST_F(Browser, ReorderingMovesTheWholeListOnlyWhenAllowedAndUnfiltered)
{
    controller->setImages(numbered(6));
    EXPECT_FALSE(controller->imageBrowserMoveItemsAtIndexesToIndex(grid(), {0, 1}, 4)); // reordering off
    EXPECT_FALSE(recent()->wasReordered());
    grid()->setAllowsReordering(true);
    // The target index counts positions before the move. The photos 1001 and 1002 go in front of
    // what was at index 4, which is 1005, giving 1003, 1004, 1001, 1002, 1005, 1006.
    ASSERT_TRUE(controller->imageBrowserMoveItemsAtIndexesToIndex(grid(), {0, 1}, 4));
    EXPECT_EQ(ids(controller->allImages()), (QStringList{"1003", "1004", "1001", "1002", "1005", "1006"}));
    EXPECT_TRUE(recent()->wasReordered());
    // Cleared so that the check after the refused move speaks of that move alone.
    recent()->resetWasReordered();

    // Under a filter the grid's indexes are not the list's: refused.
    controller->filterChanged(localized("Search any"), QStringLiteral("Photo 100"));
    // The text "Photo 100" matches the titles Photo 1001 to Photo 1006, so no photo is hidden. The
    // move is refused because a filter is set, even where the grid's indexes happen to agree with
    // the list's.
    const QStringList before = ids(controller->allImages());
    EXPECT_FALSE(controller->imageBrowserMoveItemsAtIndexesToIndex(grid(), {0}, 3));
    EXPECT_EQ(ids(controller->allImages()), before);
    EXPECT_FALSE(recent()->wasReordered());

    // Files from outside are refused; the grid's own drag is a move.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    EXPECT_EQ(recent()->draggingEntered(grid(), &files), Qt::IgnoreAction);
    EXPECT_FALSE(recent()->performDragOperation(grid(), &files));
    QMimeData own;
    // Lets the controller fill the drag data itself, so that the next checks run on what a real
    // drag from this grid carries: a web address going out, yet still recognised as a move when it
    // comes back over the same grid.
    controller->imageBrowserWriteItemsAtIndexesToPasteboard(grid(), {0}, &own);
    EXPECT_EQ(own.urls().value(0).scheme(), QStringLiteral("https")); // the page address goes out
    EXPECT_EQ(recent()->draggingUpdated(grid(), &own), Qt::MoveAction);
}

TEST_F(Browser, TheContextMenuOfOwnAndOthersPhotos)
{
    handOver.signedIn = true;
    const Photo mine = makePhoto(QStringLiteral("1"), {}, {}, QStringLiteral("me"), handOver.me);
    const Photo video = makePhoto(QStringLiteral("2"), {}, {}, QStringLiteral("bo"), QStringLiteral("2@N01"), QStringLiteral("video"));
    controller->setImages({mine, video, makePhoto(QStringLiteral("3"))});
    select({0});
    auto menu = recent()->contextMenuForIndex(0);
    // For one's own photo the item naming the owner is left out and the one for "our" photo stream
    // takes its place.
    EXPECT_FALSE(itemTitled(menu.get(), localized("ViewAllPhotosByThisUser", {QStringLiteral("me")})));
    EXPECT_TRUE(itemTitled(menu.get(), localized("ViewOurPhotoStreamOnFlickr")));
    // With one photo selected the action carries a name and works. With several it is still
    // listed, but has no name and is disabled, as checked further down.
    EXPECT_EQ(itemTitled(menu.get(), localized("CopyLinkToPasteboard"))->objectName(), QStringLiteral("copyURLToPasteboard"));
    itemTitled(menu.get(), localized("CopyLinkToPasteboard"))->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), mine->photowebsite().toString());

    // A video and a photo by two different owners. The mixed kinds give the wording "items", and
    // two owners give "streams" in the plural. The "all photos" item names the owner of the
    // clicked photo, index 1, which is bo.
    select({1, 2});
    menu = recent()->contextMenuForIndex(1);
    EXPECT_TRUE(itemTitled(menu.get(), localized("ViewAllPhotosByThisUser", {QStringLiteral("bo")})));
    EXPECT_TRUE(itemTitled(menu.get(), localized("ViewItemsOnFlickr")));
    EXPECT_TRUE(itemTitled(menu.get(), localized("ViewPhotoStreamsOnFlickr")));
    QAction *copy = itemTitled(menu.get(), localized("CopyLinkToPasteboard"));
    EXPECT_TRUE(copy->objectName().isEmpty());
    EXPECT_FALSE(copy->isEnabled());
    // Two photos and no video, so the wording is "photos" rather than "items".
    select({0, 2});
    menu = recent()->contextMenuForIndex(2);
    EXPECT_TRUE(itemTitled(menu.get(), localized("ViewPhotosOnFlickr")));

    // An empty selection uses the clicked photo and never indexes an empty list.
    select({});
    menu = recent()->contextMenuForIndex(1);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(itemTitled(menu.get(), localized("ViewVideoOnFlickr")));
    // The list has three photos, so index 7 is past its end and the result is a null menu. Callers
    // have to check for that before using it.
    EXPECT_FALSE(recent()->contextMenuForIndex(7));
}

TEST_F(Browser, TheShareMenuTitlesAndStates)
{
    // Seven photos, so that a row can select six, one more than a tweet about photos takes.
    controller->setImages(numbered(7));
    // The address decides the title and whether the list itself can be shared. A group, favourites
    // or gallery address can be tweeted with nothing selected. The explore address needs photos:
    // none is too few, 5 are accepted and 6 are too many. Mail needs an address or a selection, so
    // the last row, having neither, turns both off.
    struct Case {
        QString address;
        QList<qsizetype> selection;
        const char *tweetKey;
        bool tweetEnabled, mailEnabled;
    } cases[] = {
        {QStringLiteral("https://www.flickr.com/groups/abc"), {}, "TwitterShareGroup", true, true},
        {QStringLiteral("https://www.flickr.com/photos/me/favorites/"), {}, "TwitterShareOwnFavorites", true, true},
        {QStringLiteral("https://www.flickr.com/photos/me/galleries/12/"), {}, "TwitterShareOwnGallery", true, true},
        {QStringLiteral("https://www.flickr.com/explore"), {}, "TwitterShare", false, true},
        {QStringLiteral("https://www.flickr.com/explore"), {0, 1, 2, 3, 4}, "TwitterShare", true, true},
        {QStringLiteral("https://www.flickr.com/explore"), {0, 1, 2, 3, 4, 5}, "TwitterShare", false, true},
        {QString(), {}, "TwitterShare", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString() + " " + std::to_string(c.selection.size()));
        delegate.listAddress = c.address;
        select(c.selection);
        // Built afresh in each round, because the menu takes in the address and the selection when
        // it is made.
        auto menu = recent()->shareMenu();
        QAction *tweet = itemTitled(menu.get(), localized(c.tweetKey));
        ASSERT_TRUE(tweet);
        EXPECT_EQ(tweet->isEnabled(), c.tweetEnabled);
        EXPECT_EQ(itemTitled(menu.get(), localized("SendMail"))->isEnabled(), c.mailEnabled);
        EXPECT_EQ(itemTitled(menu.get(), localized("CopyLinkToPasteboard"))->isEnabled(), c.selection.size() == 1);
    }
}

TEST_F(Browser, TweetTextsOfSelectedPhotos)
{
    Photos photos;
    // Large identifiers make links of realistic length: 4000000000 lies between 58^5 (656356768)
    // and 58^6, so it takes six base-58 digits. Twelve such links do not fit into 140 characters,
    // which the last part of this test depends on.
    for (int i = 0; i < 12; ++i)
        photos.append(makePhoto(QString::number(4000000000LL + i * 7919)));
    controller->setImages(photos);
    auto textOf = [this] {
        QString out = QStringLiteral("<none>");
        recent()->initialTwitterMessage([&out](const QString &m) { out = m; });
        return out;
    };
    const QString link = service::shortLinkURL(QStringLiteral("/p/") + GenerallyAccessible::base58EncodedValue(4000000000ULL));
    select({0});
    EXPECT_EQ(textOf(), localized("twitterMessageOnePic", {photos[0]->title(), link}));
    EXPECT_TRUE(link.contains(QStringLiteral("/p/")));

    select({0, 1});
    const QString two = textOf();
    EXPECT_TRUE(two.endsWith(QLatin1Char(' '))); // untrimmed: the blank after the last link stays
    // Two parts and no more: with several photos the text consists of links alone, without titles.
    EXPECT_EQ(two.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 2);

    QList<qsizetype> all;
    for (int i = 0; i < 12; ++i)
        all << i;
    select(all);
    const QString trimmed = textOf();
    EXPECT_LE(trimmed.size(), 140);
    EXPECT_FALSE(trimmed.endsWith(QLatin1Char(' ')));
    const QStringList links = trimmed.split(QLatin1Char(' '));
    // Some links must have been dropped, but not nearly all. Together with the check on the first
    // link this shows that the text is shortened by whole links from the end and not cut in the
    // middle of one.
    EXPECT_LT(links.size(), 12);
    EXPECT_GT(links.size(), 2);
    EXPECT_EQ(links.first(), link); // links go from the end
}

TEST_F(Browser, ASlowShortenerKeepsTheWindowDrawing)
{
    fakeflickr::Server server;
    ASSERT_TRUE(server.start());
    service::setBaseURL(QString::fromStdString(server.baseUrl()));
    // Holds back the answer to the call that shortens the list's address. Nothing is selected, so
    // the text is about the group and cannot be made without that call.
    server.injectFault("/api.php", fakeflickr::Fault::delay(5000));
    controller->setImages(numbered(2));
    delegate.listAddress = service::webURL(QStringLiteral("/groups/abc"));
    delegate.group = GRVflickrGroup::groupWithID(QStringLiteral("abc"), QStringLiteral("Kites"), QString(), QString());

    // A timer every 50 ms can fire about 100 times in the 5 seconds of delay. If the call blocked
    // the main thread it would hardly fire at all, so the bound of 20 separates the two and leaves
    // room for a slow machine.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    recent()->twitter();
    // Checked right after the call, with no events processed: the poster opens at once and its
    // text is delivered later.
    EXPECT_EQ(handOver.calls, QStringList{"poster"});
    ASSERT_TRUE(testsupport::waitFor([this] { return !handOver.messages.isEmpty(); }, 15000));
    EXPECT_GT(ticks, 20); // the loop kept running while the shortener took its 5 seconds
    EXPECT_TRUE(handOver.messages.first().startsWith(QStringLiteral("Photos of the group Kites: ")));
    EXPECT_TRUE(handOver.messages.first().contains(QString::fromStdString(server.baseUrl()) + QStringLiteral("/s/")));
    // The base address is not part of this fixture and would stay set after the test, naming a
    // server that ends with it.
    service::setBaseURL(QString());
}

TEST_F(Browser, MailBodiesOfTheSelection)
{
    const Photos photos = numbered(3);
    controller->setImages(photos);
    select({0, 2});
    recent()->mail();
    // The expected addresses follow from the defaults of the helpers: owner 1@N01, farm 3, server
    // 77 and the secret "s1001" for identifier 1001.
    const QString page = service::webURL(QStringLiteral("/photos/1@N01/1001"));
    const QString picture = service::staticFarmURL(3) + QStringLiteral("77/1001_s1001.jpg");
    EXPECT_TRUE(handOver.html.startsWith(QStringLiteral("<html>\n<body>\n")));
    EXPECT_TRUE(handOver.html.endsWith(QStringLiteral("</body>\n</html>")));
    EXPECT_TRUE(handOver.html.contains(QStringLiteral("<a href=\"%1\"><img src=\"%2\" /></a><br /><br />").arg(page, picture)));
    // Takes off the frame to look at the body alone. "<html>\n<body>\n" has 14 characters and
    // "</body>\n</html>" has 15; the 16th taken at the end is the character just before the
    // closing tags. What is left must hold no line break.
    const QString inner = handOver.html.mid(14, handOver.html.size() - 14 - 16);
    EXPECT_FALSE(inner.contains(QLatin1Char('\n')));
    EXPECT_EQ(handOver.fallback.scheme(), QStringLiteral("mailto"));
    // The page address is percent-encoded inside the mailto address, so it has to be decoded
    // before it can be found.
    EXPECT_TRUE(QUrl::fromPercentEncoding(handOver.fallback.toEncoded()).contains(page));

    // Nothing selected and no list address: the first photo.
    select({});
    recent()->mail();
    // The fallback to the first photo is a real selection and can be seen in the grid afterwards;
    // it is not just a choice made for the mail.
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{0});
    // ... and with an empty list nothing is indexed.
    controller->removeAllImages();
    recent()->mail();
    EXPECT_FALSE(handOver.html.contains(QStringLiteral("<img")));
}

TEST_F(Browser, FavouritesAskTheSignInFirst)
{
    delegate.answers << BrowserMessage::AddedPicturesToFavoritesWithItemRects;
    controller->setImages(numbered(3));
    select({0, 2});
    recent()->addSelectedPhotosToFavorites();
    // The refusal arrives although the test did not list it among the answered messages. Nothing
    // is handed over and no rectangles are sent, so nothing flies off towards the favourites.
    EXPECT_EQ(delegate.calls, QStringList{"failedAuthorization"});
    EXPECT_TRUE(handOver.favourites.isEmpty());

    handOver.signedIn = true;
    delegate.calls.clear();
    recent()->addSelectedPhotosToFavorites();
    // Two selected photos make one hand-over holding both, in the order of the list.
    ASSERT_EQ(handOver.favourites.size(), 1);
    EXPECT_EQ(ids(handOver.favourites.first()), (QStringList{"1001", "1003"}));
    EXPECT_EQ(delegate.calls, QStringList{"addedToFavorites"});
    ASSERT_EQ(delegate.rects.size(), 2);
    // The rectangles are for the animation and differ in position from the grid's own frames, as
    // they are in window coordinates. The size must agree.
    EXPECT_EQ(delegate.rects[0].size(), grid()->itemFrameAtIndex(0).size());
}

TEST_F(Browser, AGalleryGetsThePhotosSelectedWhenTheDialogAnswered)
{
    controller->setImages(numbered(4));
    select({1});
    recent()->addToGallery();
    EXPECT_EQ(handOver.calls, QStringList{"galleryDialog"});
    auto gallery = GRVflickrGallery::gallery();
    gallery->setGalleryID(QStringLiteral("72-99"));
    // This is the moment at which the photos are chosen: index 1, photo 1002. The addition itself
    // runs later from the event loop, so it has to keep its own copy of the selection and not read
    // the grid again.
    recent()->addToGalleryWindowControllerWantsToAddToGallery({gallery});
    select({3}); // changed before the add step runs
    ASSERT_TRUE(testsupport::waitFor([this] { return !handOver.galleryAdds.isEmpty(); }));
    EXPECT_EQ(handOver.galleryAdds.first().first, QStringList{"1002"});
    EXPECT_EQ(handOver.galleryAdds.first().second, QStringLiteral("72-99"));
    EXPECT_TRUE(delegate.calls.contains("addedToGallery"));
}

TEST_F(Browser, DelayedStepsReachTheOwnerAfterTheControllerIsReplaced)
{
    controller->setImages(numbered(2));
    // Leaves a step waiting in the event loop. It must not depend on the controller still being
    // there when it runs, since the next line destroys it.
    recent()->makeSlideshow();
    controller.reset(); // the owner switched lists meanwhile
    EXPECT_TRUE(testsupport::waitFor([this] { return delegate.calls.contains("fullScreen"); }));
}

TEST_F(Browser, KeysSwipesAndPinch)
{
    controller->setImages(numbered(2));
    delegate.answers << BrowserMessage::ReceivedSpaceKey;
    // Space, with or without Shift, Return and the keypad's Enter are reported through the same
    // message. Tab is the counter-example, showing that other keys are not passed on as this one.
    for (const auto &[key, mods, reports] : std::initializer_list<std::tuple<int, Qt::KeyboardModifiers, bool>>{
             {Qt::Key_Space, Qt::NoModifier, true}, {Qt::Key_Space, Qt::ShiftModifier, true},
             {Qt::Key_Return, Qt::NoModifier, true}, {Qt::Key_Enter, Qt::KeypadModifier, true},
             {Qt::Key_Tab, Qt::NoModifier, false}}) {
        delegate.calls.clear();
        QKeyEvent press(QEvent::KeyPress, key, mods, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        QApplication::sendEvent(grid(), &press);
        EXPECT_EQ(delegate.calls.contains("space"), reports) << key;
    }
    delegate.calls.clear();
    // Both axes count in one gesture: x of 1 gives goLeft and y of -1 gives download, in that
    // order. In the second swipe x of -1 gives goRight, and y of 0 adds nothing.
    grid()->swipeWithDelta(1, -1);
    grid()->swipeWithDelta(-1, 0);
    EXPECT_EQ(delegate.calls, (QStringList{"goLeft", "download", "goRight"}));

    grid()->setZoomValue(0.40);
    // One pinch event moves the zoom by a small step and not by its full amount: 0.3 takes 0.40 to
    // 0.45, not to 0.70. The slider works on a scale a hundred times larger, so it gets 45.
    grid()->magnifyWithMagnification(0.3);
    EXPECT_DOUBLE_EQ(grid()->zoomValue(), 0.45);
    EXPECT_NEAR(delegate.slider, 45, 1e-9);
    grid()->setZoomValue(0.46);
    // A weak pinch inwards of 0.05 leaves the zoom where it was, at 0.46.
    grid()->magnifyWithMagnification(-0.05);
    EXPECT_DOUBLE_EQ(grid()->zoomValue(), 0.46);
    EXPECT_NEAR(delegate.slider, 46, 1e-9);

    // Cells are kept at least 116 by 116.
    grid()->setCellSize(QSize(60, 60));
    // The minimum is put in force when the grid asks for the number of items, so a smaller size
    // set before stands until then: 60 by 60 becomes 116 by 116.
    controller->numberOfItemsInImageBrowser(grid());
    EXPECT_EQ(grid()->cellSize(), QSize(116, 116));
}

TEST_F(Browser, PagingButtonsItemsFieldAndThePanel)
{
    // Turns the backward button off and the forward button on, so of the two presses that follow
    // only one may reach the delegate.
    controller->activateBackwardButton(false, true);
    controller->pressForwardButton();
    controller->pressBackwardButton(); // disabled: no click
    EXPECT_EQ(delegate.calls, QStringList{"_goRight"});
    controller->setItemsFieldString(QStringLiteral("1-20 of 300"));
    ASSERT_TRUE(controller->itemsField());
    EXPECT_EQ(controller->itemsField()->toolTip(), QStringLiteral("1-20 of 300"));

    delegate.answers << BrowserMessage::WillShowInfoView << BrowserMessage::WillHideInfoView;
    // The widget that gives up room to the panel is two levels above the grid. Its width is noted
    // before the panel opens, as the end states are measured against it.
    QWidget *container = grid()->parentWidget()->parentWidget();
    const double width = platform::ui::frameOf(container).width();
    controller->showDetails();
    ASSERT_TRUE(controller->infoView());
    controller->showDetails(); // still animating: ignored
    EXPECT_EQ(delegate.calls.count("willHideInfo"), 0);
    // The panel slides in: the grid ends narrower by its width.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return platform::ui::frameOf(container).width() == width - ImagesViewController::kInfoPanelWidth - 1;
    }));
    ASSERT_TRUE(testsupport::waitFor([this] { return !controller->isAnimatingInfoView(); }));
    // The same call hides the panel when it is shown. It must come after the wait above, because
    // it is ignored while a slide is running.
    controller->showDetails();
    EXPECT_TRUE(testsupport::waitFor([&] { return platform::ui::frameOf(container).width() == width; }));
    // Once the hiding has ended the panel is gone altogether, not just moved out of sight, so
    // infoView() is null.
    ASSERT_TRUE(testsupport::waitFor([this] { return !controller->infoView(); }));
    EXPECT_FALSE(controller->infoIsVisible());
}

// A main thread busy past the slide's time (a slide's clock starts at its
// first frame): when the browser says the slide has ended, the panel and the
// grid are in place, and hiding gives the grid its width back, no more.
// Before, the hiding started from a half-way frame and left the grid wider
// than its pane.
TEST_F(Browser, ThePanelsSlideHasEndedWhenItsTimeIsUp)
{
    delegate.answers << BrowserMessage::WillShowInfoView << BrowserMessage::WillHideInfoView;
    QWidget *container = grid()->parentWidget()->parentWidget();
    const QRectF before = platform::ui::frameOf(container);
    controller->showDetails();
    ASSERT_TRUE(controller->infoView());
    const double w = platform::ui::frameOf(controller->infoView()).width();
    // Sleeping blocks the event loop, so no frame of the slide can be drawn in this time. This
    // differs from testsupport::spin, which lets events through.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(testsupport::waitFor([&] { return !controller->isAnimatingInfoView(); }));
    // The grid gives up the panel's width and one more unit. With a pane from 0 to 700 and a panel
    // 200 wide it ends 499 wide, and the panel starts at 499. For a QRectF, right() is x plus
    // width, so no further correction is needed.
    EXPECT_EQ(platform::ui::frameOf(container), QRectF(before.x(), before.y(), before.width() - w - 1, before.height()));
    EXPECT_EQ(platform::ui::frameOf(controller->infoView()).x(), before.right() - w - 1);
    controller->showDetails();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(testsupport::waitFor([&] { return !controller->infoView(); }));
    EXPECT_EQ(platform::ui::frameOf(container), before);
    // Lets events run a little longer and compares again: a leftover animation frame would
    // otherwise move the container after the slide was reported as ended.
    testsupport::spin(100);
    EXPECT_EQ(platform::ui::frameOf(container), before);
}

TEST_F(Browser, TheInterestingDayChooser)
{
    // Replaces the browser that SetUp has loaded, so counting() must not be used in this test.
    load<InterestingImagesViewController>(QStringLiteral("interestingness"));
    auto *interesting = static_cast<InterestingImagesViewController *>(controller.get());
    delegate.answers << BrowserMessage::WantsInterestingForDate;
    EXPECT_TRUE(interesting->selectedDate().isNull());
    EXPECT_TRUE(interesting->todayButton()->isChecked());

    interesting->yesterdayButton()->click();
    // A second click on the day already shown must not ask for it again, hence the single entry
    // expected in the list.
    interesting->yesterdayButton()->click();
    const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(delegate.days, QStringList{yesterday});
    EXPECT_TRUE(interesting->yesterdayButton()->isChecked());
    EXPECT_FALSE(interesting->todayButton()->isChecked());

    // Setting the date in the picker does not ask for anything by itself; the click on the custom
    // button does. The later count of 2 confirms it: yesterday and 2024-02-29.
    interesting->datePicker()->setDate(QDate(2024, 2, 29));
    interesting->customButton()->click();
    EXPECT_EQ(delegate.days.last(), QStringLiteral("2024-02-29"));
    interesting->customButton()->click(); // the day already asked: nothing
    EXPECT_EQ(delegate.days.size(), 2);

    // Saved while the custom day is in force. Then the chooser is moved to today, so that
    // restoring has to change the buttons, the selected day and the picker's date back.
    const QVariantMap saved = interesting->buttonState();
    interesting->todayButton()->click();
    EXPECT_EQ(delegate.days.last(), QStringLiteral("<today>"));
    // Holds for a null string too, as QString treats null and empty as equal in a comparison. The
    // delegate's record is stricter and shows that today is sent as null.
    EXPECT_EQ(interesting->selectedDate(), QStringLiteral(""));
    interesting->setButtonState(saved);
    EXPECT_TRUE(interesting->customButton()->isChecked());
    EXPECT_FALSE(interesting->todayButton()->isChecked());
    EXPECT_EQ(interesting->selectedDate(), QStringLiteral("2024-02-29"));
    EXPECT_EQ(interesting->datePicker()->date(), QDate(2024, 2, 29));

    // On the interesting list the tweet needs 1 to 5 photos.
    delegate.listAddress = service::webURL(QStringLiteral("/explore"));
    interesting->addImages(numbered(6));
    for (const auto &[selection, enabled] : std::initializer_list<std::pair<QList<qsizetype>, bool>>{
             {{}, false}, {{0}, true}, {{0, 1, 2, 3, 4}, true}, {{0, 1, 2, 3, 4, 5}, false}}) {
        select(selection);
        auto menu = interesting->shareMenu();
        EXPECT_EQ(itemTitled(menu.get(), localized("TwitterShare"))->isEnabled(), enabled) << selection.size();
    }
}

TEST_F(Browser, CellAndRowRectanglesInWindowCoordinatesFollowTheScroll)
{
    controller->setImages(numbered(60));
    // Lets the grid lay itself out for 60 photos first; until then the scroll bar need not have
    // the range to take the value 100.
    QApplication::processEvents();
    const QRect before = grid()->itemFrameInWindow(0);
    grid()->verticalScrollBar()->setValue(100);
    const QRect after = grid()->itemFrameInWindow(0);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.top() - before.top(), 100); // window y grows upwards: scrolling down moves the cell up
    // The cell's window rectangle lies where the grid draws it.
    const QPoint qtTopLeft = grid()->viewport()->mapTo(window.get(), grid()->itemFrameAtIndex(5).topLeft() - grid()->visibleRect().topLeft());
    const QRect five = grid()->itemFrameInWindow(5);
    EXPECT_EQ(five.left(), qtTopLeft.x());
    // Turns the rectangle back to Qt's downward y. QRect::bottom() is top plus height minus 1,
    // hence the extra 1. In a window 480 high, a cell at Qt row 100 and 150 high has window rows
    // 230 to 379, and 480 - 379 - 1 gives 100 again.
    EXPECT_EQ(window->height() - five.bottom() - 1, qtTopLeft.y());
}

TEST_F(Browser, ARecentImagesBrowserShowsItsThumbnails)
{
    QTemporaryDir dir;
    // Six pictures for eight photos: 1001 to 1006 get a file, while 1007 and 1008 have none and
    // must show the placeholder.
    QStringList colours{"#c0392b", "#2980b9", "#27ae60", "#8e44ad", "#f39c12", "#16a085"};
    for (int i = 0; i < colours.size(); ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor(colours[i]));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.drawEllipse(QRect(100, 60, 120, 120));
        p.end();
        image.save(dir.filePath(QStringLiteral("%1.jpg").arg(i)));
    }
    // The function set here is shared by the items of the whole process and refers to the local
    // dir. It therefore has to be taken out again at the end of the test, before the folder goes.
    BrowserViewItem::setPathOfPhoto([&dir](const Photo &photo) {
        const int i = photo->photoID().toInt() - 1001;
        return i >= 0 && i < 6 ? dir.filePath(QStringLiteral("%1.jpg").arg(i)) : QString();
    });
    controller->setImages(numbered(8));
    window->resize(720, 480);
    QApplication::processEvents();
    const auto item = std::static_pointer_cast<const BrowserViewItem>(controller->imageBrowserItemAtIndex(grid(), 0));
    EXPECT_EQ(item->imageSubtitle(), localized("UploadedBy", {QStringLiteral("ann")}));
    // The quality setting is part of the item's identifier, so the same photo at another quality
    // counts as a different picture and an image kept for the old setting is not used for it.
    EXPECT_EQ(item->imageUID(), QStringLiteral("1001 %1").arg(platform::UserDefaults::standard().integerForKey(QStringLiteral("thumbnailQuality"))));
    EXPECT_EQ(controller->imageBrowserItemAtIndex(grid(), 7)->imageRepresentationType(),
              platform::ui::ImageBrowserItem::RepresentationType::Image); // no picture yet: the placeholder
    grid()->viewport()->repaint(); // asks for the pictures
    ASSERT_TRUE(testsupport::waitFor([this] { return !grid()->isReadingPictures(); }, 30000));
    const QImage grab = window->grab().toImage();
    const QString out = QDir::temp().filePath(QStringLiteral("glimmora-recentimages.png"));
    grab.save(out);
    // Some pixel of the first thumbnail carries its colour.
    const QRect cell = grid()->itemFrameInWindow(0);
    bool found = false;
    // The cell's rectangle has y growing upwards while the grabbed image has it growing downwards,
    // so the rows run from height - bottom to height - top. Each second pixel is enough, and one
    // exact match will do, because the white circle and JPEG compression may change others.
    for (int y = window->height() - cell.bottom(); y < window->height() - cell.top() && !found; y += 2)
        for (int x = cell.left(); x < cell.right() && !found; x += 2)
            found = grab.pixelColor(x, y) == QColor(colours[0]);
    EXPECT_TRUE(found) << out.toStdString();
    // Under it, the title and the "UploadedBy" line are drawn on the grid's background.
    const QFontMetrics title(grid()->titleFont());
    const QFontMetrics subtitle(grid()->subtitleFont());
    // In window coordinates cell.top() is the cell's lower edge on the screen. The caption takes
    // up the last part above it: the title's height, the subtitle's height and 4 pixels of
    // spacing.
    const int captionTop = window->height() - cell.top() - (title.height() + 4 + subtitle.height());
    // Counts pixels that differ from the background. The text itself is not read, so this tells
    // that something is drawn on a line, not what it says.
    const auto inked = [&](int top, int height) {
        int count = 0;
        for (int y = top; y < top + height; ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                count += grab.pixelColor(x, y) != grid()->backgroundColor();
        return count;
    };
    EXPECT_GT(inked(captionTop + 2, title.height()), 20) << "the title line";
    EXPECT_GT(inked(captionTop + 2 + title.height() + 1, subtitle.height()), 20) << "the subtitle line";
    BrowserViewItem::setPathOfPhoto({});
}

// A video's cell shows the still the service gives for it; once its movie is
// on disk (played or downloaded) the cell becomes a movie cell and keeps that
// picture, framed as a movie, instead of an empty frame.
TEST_F(Browser, AMovieCellKeepsItsPictureOnceTheMovieIsOnDisk)
{
    GRVflickrPhoto::Fields f;
    f.photoID = QStringLiteral("7001");
    f.owner = QStringLiteral("ann");
    f.ownerID = QStringLiteral("9@N01");
    f.secret = QStringLiteral("m0v1e");
    f.media = QStringLiteral("video");
    // Each entry holds a size's name, width, height and address. These are what make hasSize true
    // for the thumbnail, the condition for the service to have given a still.
    f.imageURLs = {{QStringLiteral("Thumbnail"), QStringLiteral("100"), QStringLiteral("75"), QStringLiteral("https://x/t.jpg")},
                   {QStringLiteral("Small"), QStringLiteral("240"), QStringLiteral("180"), QStringLiteral("https://x/s.jpg")}};
    const Photo video = browsertest::photoWithFields(f);
    ASSERT_TRUE(video->hasSize(GRVflickrPhoto::Size::Thumbnail));
    const QColor blue(0x29, 0x80, 0xb9);
    QImage still(240, 180, QImage::Format_RGB32);
    still.fill(blue);
    QStringList written;
    // The still is stored under the cache path of each size, so the grid finds it on disk
    // whichever size it picks. The paths are collected because the files lie outside a temporary
    // folder and have to be removed at the end.
    for (int s = 0; s < GRVflickrPhoto::kSizeCount; ++s) {
        const QString path = video->cachePath(GRVflickrPhoto::Size(s));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(still.save(path, "JPEG", 95));
        written.append(path);
    }
    controller->setImages({video});
    window->resize(720, 480);
    // The cell's pixels of the still's colour, once the grid has read what it shows.
    const auto stillShown = [&](const char *when) {
        grid()->reloadData();
        // Both are set outside the wait so that they keep the last attempt. The result of the wait
        // is not used: on a timeout the function returns the count it reached, and the caller's
        // check fails with it.
        int matching = 0;
        QImage grab;
        testsupport::waitFor(
            [&] {
                grid()->viewport()->repaint();
                if (grid()->isReadingPictures())
                    return false;
                grab = window->grab().toImage();
                const QRect cell = grid()->itemFrameInWindow(0);
                matching = 0;
                for (int y = window->height() - cell.bottom(); y < window->height() - cell.top(); ++y)
                    for (int x = cell.left(); x < cell.right(); ++x) {
                        const QColor c = grab.pixelColor(x, y);
                        // JPEG does not keep colours exactly, so each channel may be off by less
                        // than 12 from the blue that was written.
                        matching += std::abs(c.red() - blue.red()) < 12 && std::abs(c.green() - blue.green()) < 12
                                    && std::abs(c.blue() - blue.blue()) < 12;
                    }
                return matching > 400;
            },
            10000);
        if (const QString shots = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !shots.isEmpty())
            grab.save(QDir(shots).filePath(QStringLiteral("movie-cell-%1.png").arg(QLatin1String(when))));
        return matching;
    };
    const int before = stillShown("still");
    EXPECT_GT(before, 400) << "the still is not shown";

    const QString movie = video->moviePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(movie).path()));
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes are no real movie, and no frame could be taken from them. A picture in the cell
    // must therefore come from the still.
    file.write(QByteArray(4096, 'm'));
    file.close();
    written.append(movie);
    // The photos are not set again: the file's presence alone turns the item into a movie item
    // when the controller is next asked for it.
    EXPECT_EQ(controller->imageBrowserItemAtIndex(grid(), 0)->imageRepresentationType(),
              platform::ui::ImageBrowserItem::RepresentationType::MoviePath);
    // Half of the earlier count is enough, because the movie frame drawn around the picture takes
    // some of its room.
    EXPECT_GT(stillShown("movie"), before / 2) << "the movie cell lost its picture";
    for (const QString &path : written)
        QFile::remove(path);
}

TEST_F(Browser, AHalfWrittenPictureIsReadAgainOnceWhole)
{
    QTemporaryDir dir;
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor(0, 200, 0));
    QByteArray whole;
    {
        QBuffer buffer(&whole);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
    }
    const QString path = dir.filePath(QStringLiteral("cut.jpg"));
    auto write = [&path](const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // For a file of 10000 bytes this writes the first 9000. Since such a file still decodes to an
    // image, a null image cannot serve as the sign that it is incomplete.
    write(whole.left(whole.size() * 9 / 10)); // still being written
    ASSERT_FALSE(QImageReader(path).read().isNull()); // it decodes, grey below what was written
    BrowserViewItem::setPathOfPhoto([&path](const Photo &) { return path; });
    controller->setImages(numbered(1));
    // Looks for pixels near the picture's green (0, 200, 0), with room for compression. Most of
    // the cut file would decode to that colour, so a single hit reveals that the incomplete
    // picture was drawn.
    auto greenShown = [this] {
        QApplication::processEvents();
        const QImage grab = window->grab().toImage();
        const QRect cell = grid()->itemFrameInWindow(0);
        for (int y = window->height() - cell.bottom(); y < window->height() - cell.top(); y += 2)
            for (int x = cell.left(); x < cell.right(); x += 2) {
                const QColor c = grab.pixelColor(x, y);
                if (c.green() > 150 && c.red() < 60 && c.blue() < 60)
                    return true; // some of the picture is drawn
            }
        return false;
    };
    QApplication::processEvents();
    grid()->viewport()->repaint();
    ASSERT_TRUE(testsupport::waitFor([this] { return !grid()->isReadingPictures(); }, 30000)); // read, and not kept
    // The reading has finished by now, so the absence of green means that the result was rejected
    // and not that it was still on its way.
    EXPECT_FALSE(greenShown());
    write(whole);
    // The file's path has not changed, so the second reading must not be held back by anything
    // remembered from the first.
    grid()->reloadData();
    EXPECT_TRUE(testsupport::waitFor(greenShown, 30000));
    // The function refers to the local path and must not outlive it.
    BrowserViewItem::setPathOfPhoto({});
}

// ---- Additions through the service client -------------------------------------------

namespace {

// Only the dialogs are stood in for: the service side is the hand-over's own,
// through the shared client, against the fake service.
class DialogsOnly : public BrowserHandOver {
public:
    int galleryDialogs = 0;
    void beginAddToGallery(ImagesViewController *, const Photo &) override { ++galleryDialogs; }
    void beginTwitterPoster(ImagesViewController *) override {}
    void setTwitterMessage(const QString &) override {}
    void beginBlogSnippet(const Photos &) override {}
    void mailHTML(const QString &, const QString &, const QString &, const QUrl &) override {}
};

class BrowserOnTheService : public browsertest::ServiceFixture<RecentImagesViewController> {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // startService uses fatal assertions, which end that function alone. The macro passes the
        // failure on, so that SetUp does not go on without a client.
        ASSERT_NO_FATAL_FAILURE(startService(40, false));
        controller = std::make_unique<RecentImagesViewController>(QStringLiteral("RecentImages"));
        window = browsertest::showInWindow(*controller, &delegate, &handOver);
        ASSERT_TRUE(window);
        // Other people's photos of the library, as the browser lists them.
        const auto lock = library->readLock();
        for (const fakeflickr::LibraryPhoto &p : library->photos()) {
            // Own photos are skipped because they cannot be added to favourites or galleries. Four
            // are enough: the tests use some as chosen and the others to show that nothing more
            // was sent.
            if (p.owner == peopletest::kMe.toStdString() || photos.size() == 4)
                continue;
            GRVflickrPhoto::Fields f;
            f.photoID = QString::fromStdString(p.id);
            f.owner = QString::fromStdString(p.ownerName);
            f.ownerID = QString::fromStdString(p.owner);
            f.secret = QString::fromStdString(p.secret);
            f.server = QString::fromStdString(p.server);
            f.farm = QString::number(p.farm);
            f.title = QString::fromStdString(p.title);
            photos.append(GRVflickrPhoto::photoWithFields(std::move(f)));
        }
    }
    void signIn()
    {
        // Waits until the client's delegate has been told, since the authorisation finishes in the
        // background. Before this a test sees the signed-out behaviour, even though the fixture
        // has already stored a sign-in.
        client->authorizeWithRights(QStringLiteral("delete"));
        ASSERT_TRUE(testsupport::waitFor([this] { return !clientDelegate.authorizations.isEmpty(); }, 20000));
        ASSERT_TRUE(client->isAuthorized());
    }
    void select(const QList<qsizetype> &indexes) { controller->browserView()->setSelectionIndexes(indexes, false); }

    // These belong to the derived class and are destroyed before the members of ServiceFixture.
    // The controller holds pointers to both, which works because the fixture's TearDown resets the
    // controller earlier.
    TestDelegate delegate;
    DialogsOnly handOver;
    Photos photos;
};

// Reads the fake service's own library, under its lock, so it tells what has arrived there and not
// what the client believes it has sent.
bool isFavourite(const fakeflickr::PhotoLibrary &library, const QString &photoID)
{
    const auto lock = library.readLock();
    for (const auto &[id, date] : library.favorites(peopletest::kMe.toStdString()))
        if (id == photoID.toStdString())
            return true;
    return false;
}

} // namespace

TEST_F(BrowserOnTheService, AddingToFavouritesAsksTheSignInThenSendsTheSelection)
{
    ASSERT_EQ(photos.size(), 4);
    delegate.answers << BrowserMessage::AddedPicturesToFavoritesWithItemRects;
    controller->setImages(photos);
    select({1});
    ASSERT_FALSE(isFavourite(*library, photos[1]->photoID()));
    // The generated library may already hold this photo as a favourite. The later check therefore
    // compares with the state at the start instead of expecting false.
    const bool firstWasFavourite = isFavourite(*library, photos[0]->photoID());

    // Signed out: the owner hears of it, and nothing goes to the service.
    controller->addSelectedPhotosToFavorites();
    EXPECT_EQ(delegate.calls, QStringList{"failedAuthorization"});
    // Gives a request sent by mistake time to reach the server before the count is taken.
    testsupport::spin(100);
    EXPECT_EQ(countOf("flickr.favorites.add"), 0u);

    // Signed in: one request for the selected photo, which the service then
    // holds, and the owner gets the cell's rectangle to fly from.
    signIn();
    delegate.calls.clear();
    controller->addSelectedPhotosToFavorites();
    EXPECT_EQ(delegate.calls, QStringList{"addedToFavorites"});
    EXPECT_EQ(delegate.rects, QList<QRect>{controller->browserView()->itemFrameInWindow(1)});
    // The request is made in the background. The named result marks its end, after which the
    // server's record can be read.
    ASSERT_TRUE(testsupport::waitFor([this] { return !clientDelegate.resultsNamed(QStringLiteral("flickrAddPhotosToFavorites")).isEmpty(); }, 20000));
    const auto sent = server.requestsFor("flickr.favorites.add");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].httpMethod, "POST");
    EXPECT_EQ(QString::fromStdString(sent[0].param("photo_id")), photos[1]->photoID());
    EXPECT_TRUE(isFavourite(*library, photos[1]->photoID()));
    EXPECT_EQ(isFavourite(*library, photos[0]->photoID()), firstWasFavourite);
}

TEST_F(BrowserOnTheService, AGalleryGetsThePhotosChosenWhenTheDialogAnswered)
{
    signIn();
    std::string galleryID;
    {
        const auto lock = library->readLock();
        // Looks for a gallery of the user's own with fewer than 10 photos, leaving room for the
        // two added below. If several fit, the last one is taken.
        for (const fakeflickr::LibraryGallery &g : library->galleries())
            if (g.owner == peopletest::kMe.toStdString() && g.photos.size() < 10)
                galleryID = g.id;
    }
    ASSERT_FALSE(galleryID.empty());
    controller->setImages(photos);
    select({0, 2});
    controller->addToGallery();
    EXPECT_EQ(handOver.galleryDialogs, 1);
    auto gallery = GRVflickrGallery::gallery();
    gallery->setGalleryID(QString::fromStdString(galleryID));
    controller->addToGalleryWindowControllerWantsToAddToGallery({gallery});
    select({3}); // changed before the addition goes out
    const auto holds = [&](const Photo &photo) {
        const auto lock = library->readLock();
        const fakeflickr::LibraryGallery *g = library->gallery(galleryID);
        return g && std::any_of(g->photos.begin(), g->photos.end(),
                                [&](const auto &entry) { return entry.first == photo->photoID().toStdString(); });
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return holds(photos[0]) && holds(photos[2]); }, 20000));
    // The next checks expect something not to have happened, so work still under way has to finish
    // first, or they could pass too early.
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_FALSE(holds(photos[3]));
    EXPECT_FALSE(holds(photos[1]));
    EXPECT_TRUE(delegate.calls.contains("addedToGallery"));
}

// Nothing in a browser's bottom bar lies over its buttons: a click on any
// part of a shown button reaches that button (the items field once covered
// the left of "Share", which then did nothing).
TEST_F(Browser, EveryBottomBarButtonTakesClicksAllOver)
{
    // Pairs each view file with the class that drives it; two of them share a class but have a
    // bottom bar of their own to check.
    struct Case {
        const char *nib;
        std::function<std::unique_ptr<ImagesViewController>(const QString &)> make;
    } cases[] = {
        {"RecentImages", [](const QString &n) { return std::make_unique<RecentImagesViewController>(n); }},
        {"favorites", [](const QString &n) { return std::make_unique<RecentImagesViewController>(n); }},
        {"interestingness", [](const QString &n) { return std::make_unique<InterestingImagesViewController>(n); }},
        {"MyPhotosImages", [](const QString &n) { return std::make_unique<MyPhotosImagesViewController>(n); }},
        {"contactsImages", [](const QString &n) { return std::make_unique<ContactsImagesViewController>(n); }},
        {"UploadImages", [](const QString &n) { return std::make_unique<UploadImagesViewController>(n); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nib);
        controller.reset(); // before the window that holds its view
        window.reset();
        controller = c.make(QString::fromLatin1(c.nib));
        window = browsertest::showInWindow(*controller, &delegate, &handOver);
        ASSERT_TRUE(window);
        auto *bar = controller->property("bottomBar").value<QWidget *>();
        ASSERT_TRUE(bar);
        int checked = 0;
        for (QAbstractButton *button : bar->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(window.get()))
                continue;
            SCOPED_TRACE(button->objectName().toStdString());
            // Moves the test points 2 pixels inwards, so that the outermost edge of a button does
            // not count.
            const QRect r = button->rect().adjusted(2, 2, -2, -2);
            for (const QPoint p : {r.topLeft(), r.center(), r.bottomRight()}) {
                // childAt returns the innermost visible widget at a point. A button passes if it
                // is hit itself or through one of its own children; any other widget, or none,
                // means that a click there would go elsewhere.
                QWidget *hit = window->childAt(button->mapTo(window.get(), p));
                EXPECT_TRUE(hit == button || button->isAncestorOf(hit))
                    << "covered by " << (hit ? hit->objectName().toStdString() : std::string("nothing"));
            }
            ++checked;
        }
        // Guards against a bar with no visible buttons, for which the loop would pass without
        // having checked anything.
        EXPECT_GT(checked, 2);
    }
}

// The "more" menu speaks of a photo on the service; on the upload page, whose
// items are files, its button stays off rather than opening nothing.
TEST_F(Browser, TheMoreButtonIsOffForFilesOnTheUploadList)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString file = folder.filePath(QStringLiteral("a.jpg"));
    ASSERT_TRUE(picture.save(file));

    controller.reset(); // before the window that holds its view
    window.reset();
    auto upload = std::make_unique<UploadImagesViewController>(QStringLiteral("PhotoList"));
    // Kept for addImages, which takes file paths here. Ownership moves to controller on the next
    // line, so this pointer is good for as long as that holds the page.
    UploadImagesViewController *page = upload.get();
    controller = std::move(upload);
    window = browsertest::showInWindow(*controller, &delegate, &handOver);
    ASSERT_TRUE(window);
    page->addImages({file});
    ASSERT_EQ(page->allImages().size(), 1);
    // One selected item is just what turns the button on in the photo lists, so here it can be off
    // only because the item is a file.
    select({0});
    ASSERT_EQ(grid()->selectionIndexes().size(), 1);
    EXPECT_FALSE(controller->property("moreOptionsButton").value<QPushButton *>()->isEnabled());
}

// ---- the information panel of the own photos ------------------------------------------

namespace {

// The browser's delegate with the application controller's panel side: it
// records the panel's details requests and which photos each carried.
class PanelBrowserDelegate : public TestDelegate, public viewer::InfoViewControllerDelegate {
public:
    // One entry for each request, so a panel that asks twice for the same photo shows up as a
    // second entry.
    QList<QStringList> infoAsked; // the represented photos' identifiers
    // Both base classes have a respondsTo, told apart by the type of message. Both are overridden
    // here so that neither hides the other.
    bool respondsTo(BrowserMessage m) const override { return TestDelegate::respondsTo(m); }
    bool respondsTo(viewer::InfoViewMessage) const override { return true; }
    void infoViewControllerWantsInfo(viewer::InfoPanel *panel) override
    {
        infoAsked.append(browsertest::ids(panel->representedPhotos()));
    }
    void reloadCurrentBrowserView() override {}
};

class OwnPhotosPanel : public browsertest::ServiceFixture<MyPhotosImagesViewController> {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(startService(20, false));
        controller = std::make_unique<MyPhotosImagesViewController>();
        window = browsertest::showInWindow(*controller, &delegate, &handOver);
        ASSERT_TRUE(window);
    }
    ImageBrowserViewWithKeyDownDelegate *grid() const { return controller->browserView(); }

    PanelBrowserDelegate delegate;
    DialogsOnly handOver;
};

} // namespace

TEST_F(OwnPhotosPanel, TheDetailsSlideInBesideTheGridFollowTheSelectionAndGo)
{
    // Made in code and unknown to the service. The panel's requests end at the delegate, which
    // records them, so the service need not have these photos.
    const Photos photos{makePhoto(QStringLiteral("11")), makePhoto(QStringLiteral("12"))};
    controller->setImages(photos);
    controller->browserView()->setSelectionIndexes({0}, false);
    QWidget *container = grid()->parentWidget()->parentWidget();
    const QRectF before = platform::ui::frameOf(container);

    controller->showDetails();
    viewer::InfoViewController *panel = controller->infoViewController();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(controller->infoView(), panel->view());
    const double w = platform::ui::frameOf(panel->view()).width();
    ASSERT_TRUE(testsupport::waitFor([&] { return !controller->isAnimatingInfoView(); }));
    EXPECT_TRUE(testsupport::waitFor([&] { return platform::ui::frameOf(container).width() == before.width() - w - 1; }));
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return platform::ui::frameOf(panel->view()).x() == before.x() + before.width() - w - 1; }));
    // Opening the panel asks once, for the photo selected at that time.
    EXPECT_EQ(delegate.infoAsked, (QList<QStringList>{{"11"}}));

    // A new selection reaches the panel, which asks again.
    controller->browserView()->setSelectionIndexes({1}, false);
    // Checked without waiting: the selection reaches the panel, and the panel asks again, before
    // setSelectionIndexes returns.
    EXPECT_EQ(browsertest::ids(panel->representedPhotos()), QStringList{"12"});
    EXPECT_EQ(delegate.infoAsked.last(), QStringList{"12"});

    // Hidden, it is released 0.4 s later.
    QPointer<viewer::InfoViewController> watched = panel;
    controller->showDetails();
    EXPECT_TRUE(watched);
    ASSERT_TRUE(testsupport::waitFor([&] { return watched.isNull(); }));
    EXPECT_EQ(controller->infoView(), nullptr);
    EXPECT_TRUE(testsupport::waitFor([&] { return platform::ui::frameOf(container).width() == before.width(); }));
}
