// The own-photos and contacts browsers and the add-to animation: buttons,
// the add-to-set and add-to-group steps, menus and sharing texts, reordering
// and drops, the contacts' pop-ups against the fake service, and flights of
// photos over a window holding a grid.
#include "browser/AddToFavAnimationView.h"
#include "browser/ContactsImagesViewController.h"
#include "browser/MyPhotosImagesViewController.h"
#include "organise/AddToGroupsWindowController.h"
#include "organise/AddToSetsWindowController.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "client/GenerallyAccessible.h"
#include "platform/foundation/Localized.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Sheets.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"
#include "widgets/WidgetClasses.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace browser;
using platform::localized;

namespace {

using PhotoSet = std::shared_ptr<GRVflickrPhotoSet>;
using Gallery = std::shared_ptr<GRVflickrGallery>;
using Group = std::shared_ptr<GRVflickrGroup>;

// Default owner of the photos made here. It differs from peopletest::kMe, so tests of ownership
// must pass kMe when they want photos of the signed-in user.
const QString kOthers = QStringLiteral("2@N01");

// Builds a photo without the service. The number n decides ID, secret and title, so n = 3 gives
// 5003, sec3 and "Photo 3". Tests compare these IDs as literals and filter on the word "Photo", so
// a change to the scheme breaks them.
Photo makePhoto(int n, const QString &ownerID = kOthers)
{
    GRVflickrPhoto::Fields f;
    f.photoID = QString::number(5000 + n);
    // The context menu test builds a forbidden item title from "glimmora tester", so the name
    // given to kMe's photos has to match the one written there.
    f.owner = ownerID == peopletest::kMe ? QStringLiteral("glimmora tester") : QStringLiteral("bo");
    f.ownerID = ownerID;
    f.secret = QStringLiteral("sec%1").arg(n);
    f.title = QStringLiteral("Photo %1").arg(n);
    // One size entry is enough here. Its file name joins ID and secret, so n = 1 gives
    // 77/5001_sec1.jpg under the fake's farm address.
    f.imageURLs = {GRVSizeEntry(QStringLiteral("Medium"), QStringLiteral("500"), QStringLiteral("375"),
                                service::staticFarmURL(3) + QStringLiteral("77/%1_%2.jpg").arg(f.photoID, f.secret))};
    return browsertest::photoWithFields(std::move(f));
}

// Numbers run from first upwards, so with the default of 1 the photo at index i has the ID 5001 +
// i. A count of 0 gives an empty list.
Photos photos(int count, const QString &ownerID = kOthers, int first = 1)
{
    Photos out;
    for (int i = first; i < first + count; ++i)
        out.append(makePhoto(i, ownerID));
    return out;
}

using browsertest::ids;

// The set carries an ID and a title and nothing else, which suffices where a test needs something
// to name or to list but not its photos.
PhotoSet makeSet(const QString &id, const QString &title)
{
    PhotoSet set = GRVflickrPhotoSet::photoSetWithSetID(id);
    set->setTitle(title);
    return set;
}

Gallery makeGallery(const QString &id, const QString &title)
{
    Gallery gallery = GRVflickrGallery::gallery();
    gallery->setGalleryID(id);
    gallery->setTitle(title);
    return gallery;
}

// The main controller's stand-in: answers the optional messages it is told
// to, and records what it hears.
class Owner : public ImagesViewControllerDelegate, public organise::OwnListsSource {
public:
    // The optional messages that respondsTo admits. It starts empty, so a test must add a message
    // here before the controller can be expected to send it. Leaving one out is how a test shows
    // that it is held back.
    QSet<BrowserMessage> answers;
    // Names of the calls heard, in order. Tests often compare the whole list, so an unexpected or
    // repeated call fails them as well as a missing one.
    QStringList calls;
    QString listAddress, contactID, contactName;
    Group group;
    Gallery gallery;
    PhotoSet set;
    std::shared_ptr<GRVflickrUser> contact;
    // What the add steps reported.
    QList<PhotoSet> addedSets;
    QList<Group> addedGroups;
    QList<QRect> rects;
    PhotoSet wantedSet;
    // Started in SetUp. A test that measures the pause before a message restarts it right before
    // the action, otherwise heardAt also counts the time spent preparing.
    QElapsedTimer clock;
    // Milliseconds on clock at the last message that went through hear(). The handlers that append
    // to calls directly leave it alone, and it stays -1 until the first such message.
    qint64 heardAt = -1;

    bool respondsTo(BrowserMessage m) const override { return answers.contains(m); }
    // The user's own lists, which the add-to dialogs show.
    organise::PhotoSets ownSets;
    organise::Groups ownGroups;
    organise::PhotoSets photoSets() override { return ownSets; }
    organise::Galleries currentGalleries() override { return {}; }
    organise::Groups currentGroups() override { return ownGroups; }
    void addToSetControllerShouldReloadSets() override { calls << "reloadSets"; }
    QString contactsImagesViewControllerNeedsCurrentlySelectedContactID() override { return contactID; }
    QString contactsImagesViewControllerNeedsCurrentlySelectedContactUsername() override { return contactName; }
    void contactsImageViewControllerWantsPhotosForSet(const PhotoSet &s) override
    {
        // hear() comes before the argument is stored, and both happen in one call. A test that
        // waits for the name in calls can therefore read wantedSet as soon as the wait ends.
        hear("wantsSet");
        wantedSet = s;
    }
    void contactsImageViewControllerWantsPhotosForGallery(const Gallery &) override { hear("wantsGallery"); }
    void contactsImageViewWantsFavorites() override { hear("wantsFavorites"); }
    void contactsImageViewWantsPhotoStream() override { hear("wantsPhotostream"); }
    void addToSetControllerAddedPhotosToSet(const PhotoSet &s, const QList<QRect> &r) override
    {
        hear("addedToSet");
        addedSets << s;
        rects = r;
    }
    void addToGroupControllerAddedPhotosToGroup(const Group &g, const QList<QRect> &r) override
    {
        hear("addedToGroup");
        addedGroups << g;
        rects = r;
    }

    void imageControllerFindSimilar(QAction *) override { calls << "findSimilar"; }
    void imageControllerFindSimilarGeo(QAction *) override { calls << "findSimilarGeo"; }
    void imageControllerShowMapForSelectedItem(QAction *) override { calls << "showMap"; }
    void showDetails(QAction *) override { calls << "showDetails"; }
    void toolbarShowOnFlickr(QAction *) override { calls << "showOnFlickr"; }
    void toolbarShowStreamsOnFlickr(QAction *) override { calls << "showStreams"; }
    void goLeftPage() override {}
    void goRightPage() override {}
    void toolbarDelete(ImagesViewController *) override {}
    void imagesViewControllerFailedToAddPicturesToFavoritesDueToLackOfAuthorization() override {}
    void imagesViewControllerWantsFullScreen() override { calls << "fullScreen"; }
    void addToGalleryControllerAddedPhotosToGallery(const Gallery &, const QList<QRect> &) override {}
    QString URLForCurrentSelection() override { return listAddress; }
    Group currentlySelectedGroup() override { return group; }
    Gallery currentlySelectedGallery() override { return gallery; }
    PhotoSet currentlySelectedPhotoset() override { return set; }
    std::shared_ptr<GRVflickrUser> currentlySelectedContact() override { return contact; }
    void goLeft() override {}
    void goRight() override {}
    void toolbarDoDownload() override {}
    void setSizeSliderToDoubleValue(double) override {}
    void downloadToDestination(const QString &) override {}

private:
    // Notes a call together with its time. It is used by the messages whose delay matters to a
    // test, such as the add steps and the choice of a set or of the favourites.
    void hear(const char *call)
    {
        calls << QString::fromLatin1(call);
        // QElapsedTimer::elapsed() has no meaning before start(), hence the check and the -1.
        heardAt = clock.isValid() ? clock.elapsed() : -1;
    }
};

// The far side of the family's actions.
class HandOver : public BrowserHandOver {
public:
    // The user the controllers take as signed in. It is the same ID that the own photos are made
    // with, so ownership checks see those photos as ours.
    QString me = peopletest::kMe;
    QStringList messages;
    QString html;

    bool isAuthorized() override { return true; }
    QString authorizedUserID() override { return me; }
    void addPhotosToFavorites(const Photos &) override {}
    void addPhotosToGallery(const Photos &, const QString &) override {}
    void beginAddToGallery(ImagesViewController *, const Photo &) override {}
    void beginTwitterPoster(ImagesViewController *) override {}
    // Kept as a list so that a test can wait until it is no longer empty: the finished text
    // arrives only after the link has been shortened.
    void setTwitterMessage(const QString &m) override { messages << m; }
    void beginBlogSnippet(const Photos &) override {}
    void mailHTML(const QString &h, const QString &, const QString &, const QUrl &) override { html = h; }
};

// Compares the full text and returns the first match, or null when no item has that title. Many
// tests use the null itself as their answer to whether an item exists.
QAction *itemTitled(QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// A menu item's icon as drawn at the menus' icon size.
QImage iconOf(QAction *item)
{
    return item->icon().pixmap(ContactsImagesViewController::kMenuIconSize).toImage();
}

// The mean difference of two pictures' channels, both scaled to 37 by 37.
double distance(const QImage &a, const QImage &b)
{
    // Both pictures are brought to the menu icon's side first, so an icon can be compared with a
    // larger original pixel by pixel.
    const int side = ContactsImagesViewController::kMenuIconSize;
    const QImage x = a.scaled(side, side).convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.scaled(side, side).convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
            const QColor p = x.pixelColor(col, row), q = y.pixelColor(col, row);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    // Divides by three channels and by the pixel count, so the result lies between 0 for equal
    // pictures and 255 for black against white. Transparency plays no part.
    return sum / (3.0 * side * side);
}

// Separators are left out, so a test can compare a menu's titles without depending on how its
// items are grouped.
QStringList titlesOf(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

// Saves a grab under GLIMMORA_SCREENSHOTS, for a look by eye.
void keep(const QImage &grab, const char *name)
{
    // An unset variable reads as an empty string, and then nothing is written. The tests do not
    // depend on the saved files.
    const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS");
    if (!folder.isEmpty())
        grab.save(QDir(folder).filePath(QString::fromLatin1(name)));
}

// Every browser test runs against the fake service with a signed-in client,
// so that the lists and additions the views ask for really go out.
class OtherBrowsers : public browsertest::ServiceFixture<ImagesViewController> {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // A fatal failure inside startService would by itself return from that function alone. The
        // macro makes SetUp stop too, before anything uses a service that did not start.
        ASSERT_NO_FATAL_FAILURE(startService(60, true));
        owner.clock.start();
    }

    // Makes a controller of type T, gives it to the fixture and shows it in a window wired to
    // owner and handOver. The returned pointer does not own the object: it holds until controller
    // is reset or load() is called again, which replaces the previous controller.
    template <typename T>
    T *load()
    {
        auto made = std::make_unique<T>();
        // Taken before the move, since made is empty afterwards and controller knows the object
        // only by its base type.
        T *raw = made.get();
        controller = std::move(made);
        window = browsertest::showInWindow(*controller, &owner, &handOver);
        return raw;
    }
    ImageBrowserViewWithKeyDownDelegate *grid() const { return controller->browserView(); }
    // Sets the grid's selection to exactly these indexes; an empty list clears it, as the button
    // tests rely on.
    void select(const QList<qsizetype> &indexes) { grid()->setSelectionIndexes(indexes, false); }

    Owner owner;
    HandOver handOver;
};

// ---- Own photos

class OwnPhotos : public OtherBrowsers {
protected:
    void SetUp() override
    {
        OtherBrowsers::SetUp();
        mine = load<MyPhotosImagesViewController>();
        // Six photos of ours with the IDs 5001 to 5006, so indexes 0 to 5 are valid in these
        // tests.
        controller->setImages(photos(6, peopletest::kMe));
    }
    // What the add-to dialogs talk to.
    organise::AddToSetsWindowControllerDelegate *setsOpener() const { return mine; }
    // The controller seen as the dialog's delegate. Through it a test can give answers directly,
    // including ones that come from no open dialog.
    organise::AddToGroupsWindowControllerDelegate *groupsOpener() const { return mine; }
    // The same object as controller under its own type. It is not an owner and must not be used
    // once controller has been reset.
    MyPhotosImagesViewController *mine = nullptr;
};

TEST_F(OwnPhotos, TheAddButtonsFollowTheSelection)
{
    EXPECT_FALSE(mine->addToSetButton()->isEnabled());
    EXPECT_FALSE(mine->addToGroupsButton()->isEnabled());
    select({2});
    EXPECT_TRUE(mine->addToSetButton()->isEnabled());
    EXPECT_TRUE(mine->addToGroupsButton()->isEnabled());
    // Clearing the selection has to switch the buttons off again, which an update made only when
    // something becomes selected would miss.
    select({});
    EXPECT_FALSE(mine->addToSetButton()->isEnabled());
    EXPECT_FALSE(mine->addToGroupsButton()->isEnabled());
}

TEST_F(OwnPhotos, ThreeSetsGetThePhotosAndFramesOfWhenTheDialogAnswered)
{
    // Has to be filled before addToSet(), because the dialog builds its rows from the owner's list
    // when it opens.
    owner.ownSets = {makeSet(QStringLiteral("721"), QStringLiteral("One")), makeSet(QStringLiteral("722"), QStringLiteral("Two")),
                     makeSet(QStringLiteral("723"), QStringLiteral("Three"))};
    select({1, 4});
    // Read while photos 1 and 4 are selected. The selection changes before the report arrives, so
    // the frames it should carry must be noted now.
    const QList<QRect> frames{grid()->itemFrameAtIndex(1), grid()->itemFrameAtIndex(4)};
    mine->addToSet();
    // The controller lets go of the dialog by itself. The QPointer turns null when that happens,
    // so the test can watch the dialog's life without extending it.
    QPointer<organise::AddToSetsWindowController> dialog = mine->setsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(platform::ui::isSheet(dialog->window()));
    EXPECT_EQ(platform::ui::sheetParentWindow(dialog->window()), window.get());
    mine->addToSet(); // one dialog at a time
    EXPECT_EQ(mine->setsDialog(), dialog.data());
    ASSERT_EQ(dialog->availableRows().size(), 3);
    for (const organise::AddToRowRef &row : dialog->availableRows())
        row->setChosen(true);
    // Accepting closes the sheet at once, while the report to the owner and the additions follow
    // on later turns of the event loop. The checks below rely on that gap.
    dialog->acceptAddToSet();
    EXPECT_FALSE(platform::ui::isSheet(dialog->window()));
    select({0}); // a click in the grid before the add step runs
    // Nothing has been reported yet, so the click on photo 0 falls between the answer and the
    // step. If the step read the selection only when it ran, it would report one frame instead of
    // the two noted above.
    EXPECT_TRUE(owner.calls.isEmpty());
    ASSERT_TRUE(testsupport::waitFor([this] { return owner.calls.contains("addedToSet"); }));
    EXPECT_GE(owner.heardAt, 490);
    ASSERT_EQ(owner.addedSets.size(), 1);
    EXPECT_EQ(owner.addedSets.first(), nullptr); // more than one set: none named
    // Two rectangles, for photos 1 and 4, although photo 0 is selected by now.
    EXPECT_EQ(owner.rects, frames);
    EXPECT_TRUE(testsupport::waitFor([&dialog] { return !dialog; })); // released after its step
    // Then each set gets the two photos chosen when the dialog answered.
    EXPECT_TRUE(testsupport::waitFor([this] { return server.requestsFor("flickr.photosets.addPhoto").size() == 6; }));
    // Lets the workers finish before the log is read for the exact count, so that a request too
    // many would be in it. Three sets with two photos each make 6.
    ASSERT_TRUE(client->waitForWorkers(20000));
    const auto added = server.requestsFor("flickr.photosets.addPhoto");
    ASSERT_EQ(added.size(), 6u);
    QStringList pairs;
    for (const auto &request : added) {
        EXPECT_EQ(request.httpMethod, "POST");
        // Set and photo are joined into one string, such as "721 5002", so that a photo sent to
        // the wrong set shows up as a wrong pair.
        pairs << QString::fromStdString(request.param("photoset_id") + " " + request.param("photo_id"));
    }
    // The order in which the requests reach the server is not part of the test, so both lists are
    // sorted before they are compared.
    pairs.sort();
    // Indexes 1 and 4 hold 5002 and 5005, so the expected pairs begin with "721 5002" and "721
    // 5005".
    const QString one = ids(Photos{controller->allImages().at(1)}).first(), four = ids(Photos{controller->allImages().at(4)}).first();
    QStringList expected;
    for (const char *set : {"721", "722", "723"})
        expected << QStringLiteral("%1 %2").arg(QLatin1String(set), one) << QStringLiteral("%1 %2").arg(QLatin1String(set), four);
    expected.sort();
    EXPECT_EQ(pairs, expected);
}

TEST_F(OwnPhotos, OneGroupIsNamedAndTheDialogLivesUntilItsStep)
{
    const Group kites = GRVflickrGroup::groupWithID(QStringLiteral("34427400@N00"), QStringLiteral("Kites"), {}, {});
    // Kites is kept in a variable because the later check compares shared pointers: the owner must
    // be handed this very object, not another with the same ID.
    owner.ownGroups = {GRVflickrGroup::groupWithID(QStringLiteral("34427431@N01"), QStringLiteral("Boats"), {}, {}), kites};
    select({0, 2, 3});
    mine->addToGroup();
    QPointer<organise::AddToGroupsWindowController> dialog = mine->groupsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(platform::ui::isSheet(dialog->window()));
    ASSERT_EQ(dialog->availableRows().size(), 2);
    // Row 1 is Kites, the second entry of ownGroups. Boats stays unchosen, so an addition to it
    // would be a mistake.
    dialog->availableRows().at(1)->setChosen(true);
    dialog->acceptAddToGroup();
    // Shorter than the pause before the step. The dialog must still be alive here although the
    // controller no longer gives it out as its open dialog, which leaves room for a new one.
    testsupport::spin(100);
    EXPECT_TRUE(dialog); // kept for its step
    EXPECT_FALSE(mine->groupsDialog());
    ASSERT_TRUE(testsupport::waitFor([this] { return owner.calls.contains("addedToGroup"); }));
    EXPECT_EQ(owner.addedGroups, QList<Group>{kites});
    EXPECT_EQ(owner.rects.size(), 3);
    EXPECT_TRUE(testsupport::waitFor([&dialog] { return !dialog; }));
    // One pool addition per photo, to the chosen group only.
    EXPECT_TRUE(testsupport::waitFor([this] { return server.requestsFor("flickr.groups.pools.add").size() == 3; }));
    ASSERT_TRUE(client->waitForWorkers(20000));
    const auto added = server.requestsFor("flickr.groups.pools.add");
    // Three selected photos and one chosen group make 3 requests, read after the workers are done
    // so that late extras would count.
    ASSERT_EQ(added.size(), 3u);
    for (const auto &request : added)
        EXPECT_EQ(request.param("group_id"), "34427400@N00");
}

TEST_F(OwnPhotos, ACancelOrAnEmptyChoiceAddsNothing)
{
    owner.ownSets = {makeSet(QStringLiteral("721"), QStringLiteral("One"))};
    select({1});
    mine->addToSet();
    QPointer<organise::AddToSetsWindowController> dialog = mine->setsDialog();
    ASSERT_TRUE(dialog);
    dialog->cancelAddToSet();
    EXPECT_FALSE(platform::ui::isSheet(dialog->window()));
    // Let go from its own call, it is deleted on the event loop.
    EXPECT_TRUE(testsupport::waitFor([&dialog] {
        // Qt holds deferred deletes back from a plain processEvents call at the loop level where
        // they were posted. Sending them by hand lets the dialog go while the test waits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !dialog;
    }));
    EXPECT_FALSE(mine->setsDialog());

    // Choices no dialog makes: nothing chosen.
    groupsOpener()->addToGroupsWindowControllerWantsToAddToGroups(nullptr, {});
    // The answer comes with a null dialog and an empty list. The controller has to take both
    // without reporting or adding anything.
    setsOpener()->addToSetsWindowControllerWantsToAddToSets(nullptr, {}, 4);
    // Nothing selected: no dialog.
    select({});
    mine->addToSet();
    mine->addToGroup();
    EXPECT_FALSE(mine->setsDialog());
    EXPECT_FALSE(mine->groupsDialog());
    // Longer than the half second or so that the add step waits, so a step scheduled by mistake
    // would have run before the lists are checked.
    testsupport::spin(700);
    EXPECT_TRUE(owner.calls.isEmpty());
    EXPECT_TRUE(server.requestsFor("flickr.photosets.addPhoto").empty());
    EXPECT_TRUE(server.requestsFor("flickr.groups.pools.add").empty());
}

TEST_F(OwnPhotos, TheDialogsReadTheOwnersListsAndNewSetsReloadThem)
{
    // Owner has two base classes. The cast picks its OwnListsSource part, which is the pointer
    // type the openers give out.
    EXPECT_EQ(setsOpener()->ownListsSource(), static_cast<organise::OwnListsSource *>(&owner));
    EXPECT_EQ(groupsOpener()->ownListsSource(), static_cast<organise::OwnListsSource *>(&owner));
    setsOpener()->addToSetsWindowControllerDidCreateSets({}); // not answered: not sent
    owner.answers << BrowserMessage::AddToSetShouldReloadSets;
    setsOpener()->addToSetsWindowControllerDidCreateSets({makeSet(QStringLiteral("730"), QStringLiteral("New"))});
    // One entry for two calls: the first came before the message was in answers, so the owner
    // heard of the second alone.
    EXPECT_EQ(owner.calls, QStringList{"reloadSets"});
}

TEST_F(OwnPhotos, TheContextMenuOfOwnPhotos)
{
    QList<QUrl> opened;
    // Replaces the system's opener for the length of the test, so addresses are collected and no
    // web browser starts. The lambda holds a reference to the local list, so the previous opener
    // must be put back before that list goes away.
    platform::workspace::Opener previous = platform::workspace::setOpenerForTesting([&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    // Runs once with the clicked photo alone and once with two photos selected, since a menu may
    // be built differently for one and for several.
    for (const QList<qsizetype> &selection : {QList<qsizetype>{2}, QList<qsizetype>{2, 3}}) {
        select(selection);
        auto menu = mine->contextMenuForIndex(2);
        ASSERT_TRUE(menu);
        for (const QString &title : titlesOf(menu.get())) {
            EXPECT_FALSE(title == localized("ViewAllPhotosByThisUser", {QStringLiteral("glimmora tester")}));
            EXPECT_NE(title, localized("AddToFavoritesItem"));
        }
        // No two separators follow one another where the favourites item was.
        const QList<QAction *> items = menu->actions();
        // Starts at 1 because each item is compared with the one before it; an empty menu simply
        // skips the loop.
        for (qsizetype i = 1; i < items.size(); ++i)
            EXPECT_FALSE(items[i]->isSeparator() && items[i - 1]->isSeparator());
        QAction *stream = itemTitled(menu.get(), localized("ViewOurPhotoStreamOnFlickr"));
        ASSERT_TRUE(stream);
        stream->trigger();
    }
    platform::workspace::setOpenerForTesting(previous);
    const QUrl ours(service::webURL(QStringLiteral("/photos/%1/").arg(peopletest::kMe)));
    // One address for each of the two passes, the same both times because the stream does not
    // depend on the selection.
    EXPECT_EQ(opened, (QList<QUrl>{ours, ours}));
    EXPECT_TRUE(owner.calls.isEmpty()); // our stream is opened here, not by the owner
}

TEST_F(OwnPhotos, ShareTitlesTweetOfTheSetAndMail)
{
    // Each case pairs a list address and a selection with the expected title. No selection or
    // several photos give the title of the list, one selected photo gives the plain title, and so
    // does a missing list address.
    struct Case {
        QString address;
        QList<qsizetype> selection;
        const char *key;
    } cases[] = {
        {service::webURL(QStringLiteral("/photos/me/sets/721/")), {}, "TwitterShareOwnSet"},
        {service::webURL(QStringLiteral("/photos/me/sets/721/")), {0, 1}, "TwitterShareOwnSet"},
        {service::webURL(QStringLiteral("/photos/me/")), {}, "TwitterShareOwnStream"},
        {service::webURL(QStringLiteral("/photos/me/sets/721/")), {3}, "TwitterShare"},
        {QString(), {}, "TwitterShare"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        owner.listAddress = c.address;
        // Address and selection must both be in place before shareMenu() is called, as the title
        // is chosen from them when the menu is built.
        select(c.selection);
        auto menu = mine->shareMenu();
        EXPECT_TRUE(itemTitled(menu.get(), localized(c.key)));
    }

    // The tweet of the selected set: the shortener is slow, the window keeps going.
    select({});
    owner.listAddress = service::webURL(QStringLiteral("/photos/me/sets/721/"));
    // The tweet takes its title from the owner's selected set, while the address says that the
    // list is a set, so both have to be supplied.
    owner.set = makeSet(QStringLiteral("721"), QStringLiteral("Harbour walks"));
    // Holds the shortener's answer back for 1.5 s, long enough to tell a waiting event loop from a
    // blocked one.
    server.injectFault("/api.php", fakeflickr::Fault::delay(1500));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    // At 50 ms a free loop gives up to about 30 ticks during the 1500 ms delay. The test asks for
    // more than 5, which leaves room for a slow machine.
    ticker.start(50);
    mine->twitter();
    ASSERT_TRUE(testsupport::waitFor([this] { return !handOver.messages.isEmpty(); }, 15000));
    EXPECT_GT(ticks, 5); // a blocked loop would have run the ticker once or twice
    const QString message = handOver.messages.first();
    // The link is the last word of the message, so it is cut out after the last space. It cannot
    // be written down beforehand, so the full text is checked with the link that was found.
    const QString link = message.mid(message.lastIndexOf(QLatin1Char(' ')) + 1);
    EXPECT_TRUE(link.startsWith(QString::fromStdString(server.baseUrl()) + QStringLiteral("/s/"))) << message.toStdString();
    EXPECT_EQ(message, localized("twitterMessageOwnSet", {QStringLiteral("Harbour walks"), link}));

    // The mail uses our own texts; with no selection and no list address it
    // selects nothing.
    owner.listAddress.clear();
    const auto texts = mine->mailTexts();
    EXPECT_EQ(texts.subject, localized("flickrNotifyFriendSubjectMyPic"));
    EXPECT_EQ(texts.plainBody,
              localized("flickrNotifyFriendBodyOpeningMyPic") + localized("flickrNotifyFriendBodyEndingMyPic"));
    EXPECT_TRUE(grid()->selectionIndexes().isEmpty());
}

TEST_F(OwnPhotos, ReorderingAndDropsFromOutside)
{
    const QStringList before = ids(controller->allImages());
    // Reordering has not been switched on yet. The move must be refused, the order kept and the
    // reordered mark left unset.
    EXPECT_FALSE(controller->imageBrowserMoveItemsAtIndexesToIndex(grid(), {0, 1}, 4));
    EXPECT_EQ(ids(controller->allImages()), before);
    EXPECT_FALSE(mine->wasReordered());

    grid()->setAllowsReordering(true);
    ASSERT_TRUE(controller->imageBrowserMoveItemsAtIndexesToIndex(grid(), {0, 1}, 4));
    // The target 4 counts positions before the move: 5001 and 5002 land in front of 5005, which
    // stood at index 4, and not after it.
    EXPECT_EQ(ids(controller->allImages()), (QStringList{"5003", "5004", "5001", "5002", "5005", "5006"}));
    EXPECT_TRUE(mine->wasReordered());
    // Cleared so that the later check of the refused move cannot see the mark left by this one.
    mine->resetWasReordered();

    // The titles all contain "Photo", so the filter is on without hiding a photo. The refusal that
    // follows is then due to the active filter and not to a shorter list.
    controller->filterChanged(localized("Search title"), QStringLiteral("Photo"));
    const QStringList moved = ids(controller->allImages());
    EXPECT_FALSE(controller->imageBrowserMoveItemsAtIndexesToIndex(grid(), {0}, 3));
    EXPECT_EQ(ids(controller->allImages()), moved);
    EXPECT_FALSE(mine->wasReordered());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    EXPECT_EQ(mine->draggingEntered(grid(), &files), Qt::MoveAction);
    EXPECT_EQ(mine->draggingUpdated(grid(), &files), Qt::MoveAction);
    // A drag of files is greeted with a move while it hovers, yet the drop itself is turned down.
    // The decision about the content falls here, not in draggingEntered().
    EXPECT_FALSE(mine->performDragOperation(grid(), &files));
    QMimeData own;
    // Lets the controller write its own drag data, so the drop is recognised by what a real drag
    // from the grid would carry.
    controller->imageBrowserWriteItemsAtIndexesToPasteboard(grid(), {0}, &own);
    EXPECT_TRUE(mine->performDragOperation(grid(), &own));
    // With reordering off even the grid's own data is ignored, both on entering and on dropping.
    grid()->setAllowsReordering(false);
    EXPECT_EQ(mine->draggingEntered(grid(), &own), Qt::IgnoreAction);
    EXPECT_FALSE(mine->performDragOperation(grid(), &own));
}

TEST_F(OwnPhotos, FullScreenComesAfterAPause)
{
    mine->goFullscreen();
    // The request must not reach the owner within the call itself, only from a later turn of the
    // event loop.
    EXPECT_TRUE(owner.calls.isEmpty());
    EXPECT_TRUE(testsupport::waitFor([this] { return owner.calls.contains("fullScreen"); }));
}

// ---- A contact's photos

class Contacts : public OtherBrowsers {
protected:
    void SetUp() override
    {
        OtherBrowsers::SetUp();
        contacts = load<ContactsImagesViewController>();
        // Without these two the controller is not told that the owner can name the contact, and
        // the lists could not be asked for.
        owner.answers << BrowserMessage::NeedsCurrentlySelectedContactID
                      << BrowserMessage::NeedsCurrentlySelectedContactUsername;
        // IDs come from the fake's library, so that the service knows both contacts when their
        // lists are requested.
        contactA = QString::fromStdString(library->users().at(1).nsid);
        contactB = QString::fromStdString(library->users().at(2).nsid);
        // Contact A has two sets, one of them without a description.
        library->edit([this](fakeflickr::PhotoLibrary &lib) {
            std::vector<std::string> own;
            for (const fakeflickr::LibraryPhoto &p : lib.photos())
                if (p.owner == contactA.toStdString())
                    own.push_back(p.id);
            ASSERT_GE(own.size(), 2u);
            // Beaches holds two photos and Bridges one. The counts appear in the menu titles, and
            // the empty description of Bridges brings out the substitute tooltip.
            lib.sets().push_back({"900001", contactA.toStdString(), "ann", "Beaches", "Sand and sea", {own[0], own[1]}});
            lib.sets().push_back({"900002", contactA.toStdString(), "ann", "Bridges", "", {own[1]}});
        });
        owner.contactID = contactA;
        owner.contactName = QStringLiteral("ann");
        // Moving to a row starts the controller afresh on that contact. The ID and name are set
        // first so that they already belong to the row.
        contacts->setSelectedRow(7);
    }
    QMenu *setsMenu() const { return contacts->setsMenu().get(); }
    QMenu *galleriesMenu() const { return contacts->galleryMenu().get(); }
    // Calls the delegate's slot by name, as a press on the pop-up would, but without opening a
    // menu that would wait for the user.
    void click(GRVPopUpButton *popUp) { QMetaObject::invokeMethod(popUp->delegate(), "popUpButtonWasClicked", Q_ARG(QObject *, popUp)); }
    // A loading menu has two entries, the title and the loading text, so the count alone shows an
    // arrival only from two sets on. That holds for contact A with three entries. A contact
    // without sets is recognised by the special item.
    bool setsArrived() const { return setsMenu()->actions().size() > 2 || itemTitled(setsMenu(), localized("NoSetsAvailableItem")); }

    ContactsImagesViewController *contacts = nullptr;
    QString contactA, contactB;
};

TEST_F(Contacts, ANewContactStartsOnItsPhotostream)
{
    // Moves away from the photostream first, otherwise the reset made by the new row could not be
    // seen.
    contacts->setCurrentSelection(ContactsImagesViewController::Favorites);
    contacts->setSelectedRow(9);
    EXPECT_EQ(contacts->selectedRow(), 9);
    EXPECT_EQ(titlesOf(setsMenu()), (QStringList{localized("Sets"), localized("LoadingSetsMenuItem")}));
    EXPECT_EQ(titlesOf(galleriesMenu()), (QStringList{localized("Galleries"), localized("LoadingSetsMenuItem")}));
    EXPECT_EQ(contacts->photosetsPopButton()->menu(), setsMenu());
    EXPECT_EQ(contacts->photosetsPopButton()->text(), localized("Sets"));
    // The tests use 1 for the photostream, 2 for a chosen set, 3 for the favourites and 4 for a
    // chosen gallery.
    EXPECT_EQ(contacts->currentSelection(), 1);
    EXPECT_TRUE(contacts->goToPhotostreamButton()->isChecked());
    EXPECT_FALSE(contacts->showFavoritesButton()->isChecked());
    EXPECT_FALSE(contacts->addToFavoritesButton()->isEnabled());
    EXPECT_FALSE(contacts->addToGalleryButton()->isEnabled());
    EXPECT_TRUE(contacts->addToiPhotoButton()->isHidden());
    EXPECT_TRUE(controller->property("mailButton").value<QPushButton *>()->isEnabled());
    EXPECT_EQ(contacts->photosetsPopButton()->delegate(), contacts);
}

TEST_F(Contacts, TheSetsPopUpListsTheContactsSetsWithTheirIcons)
{
    click(contacts->photosetsPopButton());
    ASSERT_TRUE(testsupport::waitFor([this] { return setsArrived(); }, 20000));
    const auto asked = server.requestsFor("flickr.photosets.getList");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().param("user_id"), contactA.toStdString());
    const QList<QAction *> items = setsMenu()->actions();
    // The disabled title entry and the two sets, so a set's place in the menu is its place in the
    // list plus one.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), localized("Sets"));
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_EQ(items[1]->text(), localized("setItem", {QStringLiteral("Beaches"), QStringLiteral("2")}));
    EXPECT_EQ(items[1]->toolTip(), QStringLiteral("Sand and sea"));
    EXPECT_EQ(items[2]->text(), localized("setItem", {QStringLiteral("Bridges"), QStringLiteral("1")}));
    EXPECT_EQ(items[2]->toolTip(), localized("nodescription"));
    EXPECT_EQ(items[1]->objectName(), QStringLiteral("selectSet"));
    EXPECT_EQ(items[1]->icon().availableSizes().value(0), QSize(37, 37));

    // The artwork stands in until the fake has delivered each set's picture.
    const QImage artwork = platform::ui::namedImage(QStringLiteral("makeset"));
    for (int i : {1, 2}) {
        // Each menu item carries its set as a shared pointer. Holding it here lets the test watch
        // the very object whose picture the menu is waiting for.
        const PhotoSet set = platform::ui::representedObject(items[i]).value<PhotoSet>();
        ASSERT_TRUE(set);
        EXPECT_EQ(set->delegate(), static_cast<GRVflickrPhotoSetDelegate *>(contacts));
        ASSERT_TRUE(testsupport::waitFor([&set] { return !set->squareImage().isNull(); }, 20000));
        // The menu takes the picture on its own turn of the loop, later under load.
        testsupport::waitFor([&] { return distance(iconOf(items[i]), set->squareImage()) < 8; }, 20000);
        // The wait above may run out without stopping the test; this check gives the verdict and
        // names the item. A difference below 8 of 255 allows for scaling and compression.
        EXPECT_LT(distance(iconOf(items[i]), set->squareImage()), 8) << i;
        // Guards against an icon that never changed: it must be well away from the artwork, with a
        // limit far enough from the 8 above that the two cannot be confused.
        EXPECT_GT(distance(iconOf(items[i]), artwork), 20) << i;
    }
    keep(window->grab().toImage(), "contactsimages.png");
    keep(setsMenu()->grab().toImage(), "contactsimages-setsmenu.png");

    // Each click asks again (the client answers from what it kept).
    contacts->setLoadingSets();
    // The menu was put back to its loading state first. With the old sets still in it, the wait
    // below would succeed at once and prove nothing.
    click(contacts->photosetsPopButton());
    EXPECT_TRUE(testsupport::waitFor([this] { return setsArrived(); }));
}

TEST_F(Contacts, NoGalleriesAndNoContact)
{
    click(contacts->galleriesPopButton());
    ASSERT_TRUE(testsupport::waitFor(
        [this] { return itemTitled(galleriesMenu(), localized("NoGalleriesAvailableItem")) != nullptr; }, 20000));
    EXPECT_EQ(titlesOf(galleriesMenu()), (QStringList{localized("Galleries"), localized("NoGalleriesAvailableItem")}));
    EXPECT_EQ(server.requestsFor("flickr.galleries.getList").front().param("user_id"), contactA.toStdString());

    // Empties the log, so that the count of zero below concerns these two clicks alone.
    server.clearLog();
    owner.contactID.clear();
    click(contacts->photosetsPopButton());
    click(contacts->galleriesPopButton());
    // Gives a request that should not be made time to reach the server before the count is read.
    testsupport::spin(300);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Contacts, ALateListOfThePreviousContactIsDropped)
{
    // Holds A's list back for 800 ms, which leaves time to change to contact B before the answer
    // arrives.
    server.injectFault("flickr.photosets.getList", fakeflickr::Fault::delay(800), 1);
    click(contacts->photosetsPopButton()); // contact A, answered late
    owner.contactID = contactB;
    contacts->setSelectedRow(8);
    ASSERT_TRUE(testsupport::waitFor([this] { return server.requestsFor("flickr.photosets.getList").size() == 1; }));
    // The request has reached the server by now. Waiting for the worker and then running the loop
    // briefly gives the late answer its chance to arrive, so the unchanged loading menu shows that
    // it was dropped and not merely still on its way.
    ASSERT_TRUE(client->waitForWorkers(20000));
    testsupport::spin(50);
    EXPECT_EQ(titlesOf(setsMenu()), (QStringList{localized("Sets"), localized("LoadingSetsMenuItem")}));

    click(contacts->photosetsPopButton()); // contact B has no sets
    // B's empty list must be accepted, which shows that dropping A's answer did not block later
    // ones.
    ASSERT_TRUE(testsupport::waitFor([this] { return setsArrived(); }, 20000));
    EXPECT_EQ(titlesOf(setsMenu()), (QStringList{localized("Sets"), localized("NoSetsAvailableItem")}));
}

TEST_F(Contacts, ChoosingASetAndTheFavourites)
{
    owner.answers << BrowserMessage::WantsPhotosForSet << BrowserMessage::WantsFavorites
                  << BrowserMessage::WantsPhotoStream;
    click(contacts->photosetsPopButton());
    ASSERT_TRUE(testsupport::waitFor([this] { return setsArrived(); }, 20000));
    QAction *bridges = setsMenu()->actions().at(2);
    // Restarted right before the choice, so heardAt measures the pause between the trigger and the
    // message to the owner.
    owner.clock.restart();
    bridges->trigger();
    EXPECT_EQ(contacts->currentSelection(), 2);
    EXPECT_FALSE(contacts->goToPhotostreamButton()->isChecked());
    EXPECT_FALSE(contacts->showFavoritesButton()->isChecked());
    EXPECT_EQ(contacts->photosetsPopButton()->text(), QStringLiteral("Bridges"));
    EXPECT_EQ(contacts->galleriesPopButton()->text(), localized("Galleries"));
    // The buttons and titles change inside the call, but the owner hears of the choice a little
    // later, about 0.2 s by the bound below.
    EXPECT_TRUE(owner.calls.isEmpty());
    ASSERT_TRUE(testsupport::waitFor([this] { return owner.calls.contains("wantsSet"); }));
    EXPECT_GE(owner.heardAt, 195);
    EXPECT_EQ(owner.wantedSet->setID(), QStringLiteral("900002"));
    EXPECT_EQ(contacts->selectedSet()->setID(), QStringLiteral("900002"));
    bridges->trigger(); // the set already shown
    // Outlasts that pause, so a second message for the same set would have been recorded by now.
    testsupport::spin(300);
    EXPECT_EQ(owner.calls, QStringList{"wantsSet"});

    owner.calls.clear();
    owner.clock.restart();
    contacts->showFavoritesButton()->click();
    EXPECT_EQ(contacts->currentSelection(), 3);
    EXPECT_TRUE(contacts->showFavoritesButton()->isChecked());
    EXPECT_FALSE(contacts->goToPhotostreamButton()->isChecked());
    // Going to the favourites drops the chosen set and gives the pop-up its general title back, so
    // no trace of the set remains.
    EXPECT_FALSE(contacts->selectedSet());
    EXPECT_EQ(contacts->photosetsPopButton()->text(), localized("Sets"));
    ASSERT_TRUE(testsupport::waitFor([this] { return owner.calls.contains("wantsFavorites"); }));
    EXPECT_GE(owner.heardAt, 20);
    contacts->showFavoritesButton()->click(); // on already: it stays on
    testsupport::spin(100);
    // A plain checkable button would switch off on a second click. Here it must stay on, and the
    // owner must not be asked again.
    EXPECT_TRUE(contacts->showFavoritesButton()->isChecked());
    EXPECT_EQ(owner.calls, QStringList{"wantsFavorites"});
}

TEST_F(Contacts, ASavedMenuComesBackWithItsChoice)
{
    click(contacts->photosetsPopButton());
    ASSERT_TRUE(testsupport::waitFor([this] { return setsArrived(); }, 20000));
    // A shared pointer, so the menu and the sets in it live on after the controller that filled
    // them is gone.
    const ContactsImagesViewController::Menu saved = contacts->setsMenu();
    const PhotoSet beaches = platform::ui::representedObject(saved->actions().at(1)).value<PhotoSet>();

    // Another controller takes the saved menu, as the owner restores a contact.
    controller.reset();
    EXPECT_TRUE(saved->actions().size() == 3); // the menu outlives the pop-up it was in
    // Starts listening before the classes are registered a second time, because the warning looked
    // for below would appear during that call.
    testsupport::LogCapture log;
    registerWidgetClasses(); // as the main window does
    auto *restored = load<ContactsImagesViewController>();
    EXPECT_FALSE(log.contains(QStringLiteral("cannot register"))) << log.lines().join('\n').toStdString();
    owner.answers << BrowserMessage::WantsPhotosForSet;
    // The menu goes in first, then the kind of selection, then the set, so that the set can be
    // found and ticked among the menu's items.
    restored->setSetsMenu(saved);
    restored->setCurrentSelection(ContactsImagesViewController::ChosenSet);
    restored->setSelectedSet(beaches);
    // The sets still pointed to the old controller as their delegate. Restoring has to move that
    // link, or a picture arriving later would be reported to the wrong object.
    EXPECT_EQ(beaches->delegate(), static_cast<GRVflickrPhotoSetDelegate *>(restored));
    ASSERT_TRUE(testsupport::waitFor([restored] { return restored->photosetsPopButton()->text() == QStringLiteral("Beaches"); }));
    EXPECT_TRUE(saved->actions().at(1)->isChecked());
    // The item was connected while the first controller lived. Triggering it now must reach the
    // new one.
    saved->actions().at(2)->trigger(); // the menu now chooses for the new controller
    EXPECT_EQ(restored->selectedSet()->setID(), QStringLiteral("900002"));
}

TEST_F(Contacts, SelectionRulesOfTheButtons)
{
    Photos list = photos(19);
    // Index 19 is a photo of our own among 19 of others, used below to show that one of them is
    // enough to switch the gallery button off.
    list.append(makePhoto(40, peopletest::kMe));
    controller->setImages(list);
    QList<qsizetype> eighteen;
    for (int i = 0; i < 18; ++i)
        eighteen << i;
    // Eighteen photos are the most that still allow adding to a gallery. The next selection has
    // one more and must switch that button off, while favourites have no such limit here.
    select(eighteen);
    EXPECT_TRUE(contacts->addToGalleryButton()->isEnabled());
    EXPECT_TRUE(contacts->addToFavoritesButton()->isEnabled());
    select(eighteen + QList<qsizetype>{18});
    EXPECT_FALSE(contacts->addToGalleryButton()->isEnabled());
    EXPECT_TRUE(contacts->addToFavoritesButton()->isEnabled());
    select({0, 19}); // one of ours
    EXPECT_FALSE(contacts->addToGalleryButton()->isEnabled());
    EXPECT_TRUE(contacts->addToFavoritesButton()->isEnabled());
    select({});
    EXPECT_FALSE(contacts->addToGalleryButton()->isEnabled());
    EXPECT_FALSE(contacts->addToFavoritesButton()->isEnabled());
}

TEST_F(Contacts, ShareTitlesTweetsAndTheMailOfTheContactsList)
{
    controller->setImages(photos(4));
    const PhotoSet set = makeSet(QStringLiteral("900001"), QStringLiteral("Beaches"));
    const Gallery gallery = makeGallery(QStringLiteral("72-5"), QStringLiteral("Doors"));
    // Set and gallery are both present for the whole table, so the title must follow
    // currentSelection() and not whichever of the two happens to be set.
    contacts->setSelectedSet(set);
    contacts->setSelectedGallery(gallery);
    // Each case gives the kind of list, the selected photos and the expected title. As with own
    // photos, a single selected photo gives the plain title, and so does a kind that does not
    // exist, such as 7.
    struct Case {
        qint64 selection;
        QList<qsizetype> selected;
        QString title;
    } cases[] = {
        {1, {}, localized("TwitterShareContactStream", {QStringLiteral("ann")})},
        {2, {0, 1}, localized("TwitterShareContactPhotoset", {QStringLiteral("ann"), QStringLiteral("Beaches")})},
        {3, {}, localized("TwitterShareContactFavorites", {QStringLiteral("ann")})},
        {4, {}, localized("TwitterShareContactGallery", {QStringLiteral("ann"), QStringLiteral("Doors")})},
        {2, {1}, localized("TwitterShare")},
        {7, {}, localized("TwitterShare")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        contacts->setCurrentSelection(c.selection);
        select(c.selected);
        auto menu = contacts->shareMenu();
        QAction *tweet = itemTitled(menu.get(), c.title);
        ASSERT_TRUE(tweet);
        EXPECT_TRUE(tweet->isEnabled());
        EXPECT_TRUE(itemTitled(menu.get(), localized("SendMail"))->isEnabled());
    }

    // The tweets of the list: favourites, then the gallery, the set and the stream.
    select({});
    owner.listAddress = service::webURL(QStringLiteral("/photos/%1/").arg(contactA));
    // Asks for the opening tweet and runs the loop until the answer comes. The placeholder differs
    // from a null string, so a null answer counts as an answer. A wait that runs out is reported
    // as a failure.
    auto tweet = [this] {
        QString out = QStringLiteral("<none>");
        contacts->initialTwitterMessage([&out](const QString &m) { out = m; });
        EXPECT_TRUE(testsupport::waitFor([&out] { return out != QStringLiteral("<none>"); }, 15000));
        return out;
    };
    auto linkOf = [](const QString &text) { return text.mid(text.lastIndexOf(QLatin1Char(' ')) + 1); };
    contacts->setCurrentSelection(ContactsImagesViewController::Favorites);
    QString text = tweet();
    EXPECT_EQ(text, localized("twitterMessageContactFavorites", {linkOf(text)}));
    contacts->setCurrentSelection(ContactsImagesViewController::ChosenGallery);
    text = tweet();
    EXPECT_EQ(text, localized("twitterMessageGallery", {QStringLiteral("Doors"), linkOf(text)}));
    // Changing the row clears the set and gallery given above and returns to the photostream. The
    // owner has no contact record yet, so there is nobody to name.
    contacts->setSelectedRow(3); // no set or gallery chosen, no contact record
    text = tweet();
    // A null string is the answer when no message can be made; the callback must still be called,
    // or the wait in the lambda would fail.
    EXPECT_TRUE(text.isNull()) << text.toStdString();
    // With the contact record in place the same request now gives the stream's message, so the
    // record was the missing part.
    owner.contact = GRVflickrUser::userWithUsername(QStringLiteral("ann"), {}, {}, contactA, false, false, true,
                                                    false, QString());
    text = tweet();
    EXPECT_EQ(text, localized("twitterMessageContactStream", {QStringLiteral("ann"), linkOf(text)}));

    // The mail of no selection is the contact's page.
    const auto texts = contacts->mailTexts();
    const QString page = service::webURL(QStringLiteral("/photos/") + contactA);
    EXPECT_EQ(texts.plainBody, localized("flickrNotifyFriendBodyOpeningFoundPic") + page + QLatin1Char('\n')
                                   + localized("flickrNotifyFriendBodyEndingFoundPic"));
    EXPECT_TRUE(texts.htmlBody.contains(page + QStringLiteral("<br />")));
    // With no photo selected the mail holds the page's address alone and no picture.
    EXPECT_FALSE(texts.htmlBody.contains(QStringLiteral("<img")));
    EXPECT_TRUE(grid()->selectionIndexes().isEmpty());

    // A person named with markup: the mail's HTML names the page as written.
    owner.contactID = QStringLiteral("x\"><img src=\"file:///dev/zero\">&amp;");
    const auto marked = contacts->mailTexts();
    // Built from the ID as it stands and escaped as a whole in the comparison, so the expected
    // text follows whatever characters the address keeps.
    const QString markedPage = service::webURL(QStringLiteral("/photos/") + owner.contactID);
    EXPECT_FALSE(marked.htmlBody.contains(QStringLiteral("<img"))) << marked.htmlBody.toStdString();
    EXPECT_TRUE(marked.htmlBody.contains(markedPage.toHtmlEscaped())) << marked.htmlBody.toStdString();
    owner.contactID = contactA;
}

// ---- The add-to animation

class AddToAnimation : public OtherBrowsers {
protected:
    void SetUp() override
    {
        OtherBrowsers::SetUp();
        load<MyPhotosImagesViewController>();
        // A fixed size keeps kRow inside the window: its right edge is at 560 + 150 = 710 of 720.
        window->resize(720, 480);
        list = photos(8, peopletest::kMe);
        controller->setImages(list);
        // Lets the grid lay out its cells before a test asks for their frames.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The pictures lie in the browser's cache folder, so they are removed after each test.
        // Otherwise a later test could find a picture where it expects none.
        for (const QString &file : written)
            QFile::remove(file);
        OtherBrowsers::TearDown();
    }

    // Puts a picture of one colour in the picture cache, where the browser
    // would have loaded it.
    void cache(const Photo &photo, const QColor &colour)
    {
        // The cache path depends on the size, so the size is asked of the same helper for fitting
        // sizes and not written down here.
        const auto size = GenerallyAccessible::fittingSizeOfPhoto(photo);
        ASSERT_TRUE(size);
        const QString path = photo->cachePath(*size);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage picture(240, 180, QImage::Format_RGB32);
        picture.fill(colour);
        // JPEG shifts colours slightly even at this quality, which is why the colour checks below
        // allow a tolerance.
        ASSERT_TRUE(picture.save(path, "JPEG", 95));
        written << path;
    }
    QList<QRect> frames(int count) const
    {
        QList<QRect> out;
        for (int i = 0; i < count; ++i)
            out << grid()->itemFrameAtIndex(i);
        return out;
    }
    // Sets up a flight and starts it. The view deletes itself when it has finished, so callers
    // keep it in a QPointer and check it after each wait.
    AddToFavAnimationView *fly(const Photos &flying, const QList<QRect> &rects)
    {
        auto *view = new AddToFavAnimationView(window.get());
        view->addPhotosForAnimation(flying);
        view->addPhotoRects(rects);
        view->setRectForOurRow(kRow);
        view->setImageBrowserViewReference(controller.get());
        // Comes last: photos, rectangles, target row and grid must be in place when the flight
        // begins.
        view->startAnimationAndRelease();
        return view;
    }
    // Window coordinates (origin bottom left) to the grab's pixels.
    QPoint pixelAt(const QPointF &p) const { return QPoint(int(p.x()), int(window->height() - p.y())); }

    // The row in the bottom right corner, far from the cells at the top left.
    const QRectF kRow{560, 40, 150, 20};
    Photos list;
    QStringList written;
};

TEST_F(AddToAnimation, TwoPhotosFlyOverTheGridAndLeaveNothingBehind)
{
    // The first and the last photo: their cells lie far apart.
    cache(list[0], QColor(230, 20, 20));
    cache(list[7], QColor(20, 20, 230));
    const Photos flying{list[0], list[7]};
    const QList<qsizetype> cells{0, 7};
    // Scrolls a little when the grid can scroll, so a cell's place in the content differs from its
    // place in the window. A flight that mixed up the two would start 10 pixels off.
    grid()->verticalScrollBar()->setValue(grid()->verticalScrollBar()->maximum() > 0 ? 10 : 0);
    QApplication::processEvents();
    // Taken before the view exists. It serves both for the blending sum and for the final
    // comparison, so nothing else may change in the window meanwhile.
    const QImage before = window->grab().toImage();
    keep(before, "addtoanimation-before.png");

    QElapsedTimer clock;
    clock.start();
    QPointer<AddToFavAnimationView> view =
        fly(flying, {grid()->itemFrameAtIndex(cells[0]), grid()->itemFrameAtIndex(cells[1])});
    ASSERT_EQ(view->flyers().size(), 2);
    for (int i = 0; i < 2; ++i) {
        const AddToFavAnimationView::Flyer &f = view->flyers().at(i);
        const QRectF cell = grid()->itemFrameInWindow(cells[i]);
        // The picture starts without the lowest 36 pixels of the cell's height.
        EXPECT_EQ(f.size, QSizeF(cell.width(), cell.height() - 36));
        EXPECT_NEAR(f.from.x(), cell.center().x() - 0.6, 0.01);
        EXPECT_NEAR(f.from.y(), cell.center().y() - 0.3, 0.01);
    }
    // From the row's centre (635, 50) this gives (625, 64).
    EXPECT_EQ(view->target(), QPointF(kRow.center().x() - 10, kRow.center().y() + 14));

    // Halfway: the animations are held at half their way.
    ASSERT_TRUE(testsupport::waitFor([&view] { return view && view->positionAnimation(); }));
    EXPECT_EQ(view->durationMs(), 500);
    // Both animations are paused before their time is set, so the slow grab cannot let them run on
    // and the picture is the same on any machine.
    view->positionAnimation()->pause();
    view->growAnimation()->pause();
    view->positionAnimation()->setCurrentTime(250);
    // At 250 ms the growing has reached its end value of 3, while the movement, which lasts 500
    // ms, is half done.
    view->growAnimation()->setCurrentTime(250);
    const QImage half = window->grab().toImage();
    keep(half, "addtoanimation-half.png");
    const AddToFavAnimationView::Flyer &red = view->flyers().at(0);
    // The halfway point between start and target, which holds because the check below finds the
    // picture centred there at half time.
    const QPointF middle = red.from + (view->target() - red.from) / 2;
    EXPECT_EQ(view->currentRectOf(red).center(), middle);
    EXPECT_EQ(view->currentRectOf(red).size(), red.size * 3.0);
    ASSERT_FALSE(view->currentRectOf(view->flyers().at(1)).contains(middle)); // the blue one is elsewhere
    const QColor under = before.pixelColor(pixelAt(middle));
    const QColor seen = half.pixelColor(pixelAt(middle));
    // The red picture at three quarters' opacity over what was there.
    EXPECT_NEAR(seen.red(), 0.75 * 230 + 0.25 * under.red(), 10);
    EXPECT_NEAR(seen.green(), 0.75 * 20 + 0.25 * under.green(), 10);
    EXPECT_NEAR(seen.blue(), 0.75 * 20 + 0.25 * under.blue(), 10);
    // The red one's cell is uncovered again: the grid's own pixels.
    const QPointF centre = QRectF(grid()->itemFrameInWindow(cells[0])).center();
    // Neither picture may cover the cell's centre, or the comparison that follows would look at a
    // flyer and not at the grid.
    for (const auto &f : view->flyers())
        ASSERT_FALSE(view->currentRectOf(f).contains(centre));
    EXPECT_EQ(half.pixelColor(pixelAt(centre)), before.pixelColor(pixelAt(centre)));

    // The shrink runs on the view's own timers: on a busy machine the grabs
    // above can outlast it, and the view is gone before it is seen.
    ASSERT_TRUE(testsupport::waitFor([&view] { return !view || view->shrinkAnimation(); }));
    if (view) {
        EXPECT_EQ(view->shrinkAnimation()->duration(), 240);
        EXPECT_EQ(view->shrinkAnimation()->endValue().toReal(), 0.01);
    }
    ASSERT_TRUE(testsupport::waitFor([&view] { return !view; }));
    // Counted from before the start, so a view that vanished early would be noticed even if no
    // wait ran out.
    EXPECT_GE(clock.elapsed(), 455);
    QApplication::processEvents();
    const QImage after = window->grab().toImage();
    keep(after, "addtoanimation-after.png");
    // Compares the whole window, so a leftover pixel anywhere, or a cell not painted again, fails
    // the test.
    EXPECT_EQ(after, before);
}

TEST_F(AddToAnimation, AClickDuringTheFlightReachesTheGrid)
{
    cache(list[0], Qt::red);
    QPointer<AddToFavAnimationView> view = fly(list.mid(0, 1), frames(1));
    ASSERT_TRUE(testsupport::waitFor([&view] { return view && view->positionAnimation(); }));
    const QRect cell = grid()->itemFrameAtIndex(3);
    // The frame is in the grid's content coordinates. Subtracting the visible rectangle's corner
    // gives the place in the viewport, and mapTo() turns that into window coordinates.
    const QPoint at = grid()->viewport()->mapTo(window.get(), cell.center() - grid()->visibleRect().topLeft());
    // Sent to the native window and not to the grid, so that Qt picks the receiver itself and the
    // view on top has to let the click through.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    // Still there, so the click was made during the flight and not after it.
    EXPECT_TRUE(view);
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{3});
}

TEST_F(AddToAnimation, ShiftSlowsTheFlightDown)
{
    cache(list[0], Qt::red);
    // Must be in force before the flight is started, and it ends with the test so that later ones
    // run at normal speed.
    platform::ui::ScopedKeyboardModifiers shift(Qt::ShiftModifier);
    QPointer<AddToFavAnimationView> view = fly(list.mid(0, 1), frames(1));
    EXPECT_FALSE(view->positionAnimation()); // it starts 0.01 s later
    ASSERT_TRUE(testsupport::waitFor([&view] { return view && view->positionAnimation(); }));
    EXPECT_EQ(view->durationMs(), 5000);
    EXPECT_EQ(view->positionAnimation()->duration(), 5000);
    // Half the flight's 5000 ms, so the picture reaches its full size midway.
    EXPECT_EQ(view->growAnimation()->duration(), 2500);
    EXPECT_EQ(view->growAnimation()->endValue().toReal(), 3.0);
    // The 2500 ms of growing plus the 10 ms by which the flight starts late.
    EXPECT_EQ(view->shrinkStartMs(), 2510);
    // The view is released 50 ms short of the flight's full 5000 ms.
    EXPECT_EQ(view->releaseAtMs(), 4950);
}

TEST_F(AddToAnimation, OddInputAndAClosedWindow)
{
    const QImage before = window->grab().toImage();
    // Nothing to fly: nothing drawn, and gone after the usual time.
    QElapsedTimer clock;
    clock.start();
    QPointer<AddToFavAnimationView> view = fly({}, {});
    ASSERT_TRUE(testsupport::waitFor([&view] { return view && view->positionAnimation(); }));
    EXPECT_TRUE(view->flyers().isEmpty());
    EXPECT_EQ(window->grab().toImage(), before);
    ASSERT_TRUE(testsupport::waitFor([&view] { return !view; }));
    EXPECT_GE(clock.elapsed(), 455);

    // A photo without a cached picture stays; three photos with two
    // rectangles fly the two that have both.
    cache(list[0], Qt::red);
    // Photo 1 gets no picture and photo 4 gets none either, which leaves 0, 2 and 3 able to fly.
    cache(list[2], Qt::blue);
    cache(list[3], Qt::green);
    view = fly(list.mid(0, 3), frames(3));
    // Of photos 0, 1 and 2 the middle one has no picture, so two remain although three rectangles
    // were given.
    EXPECT_EQ(view->flyers().size(), 2);
    // Photos 2, 3, 4 and 0 with two rectangles: photo 4 has no picture, and of the other three no
    // more than two can be given a place to start from.
    QPointer<AddToFavAnimationView> fewer = fly(list.mid(2, 3) + list.mid(0, 1), frames(2));
    EXPECT_EQ(fewer->flyers().size(), 2);
    // The second flyer starts from the second rectangle, moved by the same small offset as in the
    // flight of two photos.
    EXPECT_EQ(fewer->flyers().at(1).from, QRectF(grid()->itemFrameInWindow(1)).center() + QPointF(-0.6, -0.3));
    ASSERT_TRUE(testsupport::waitFor([&] { return !view && !fewer; }));

    // The window closes mid-flight: the view and its steps go with it.
    view = fly(list.mid(0, 1), frames(1));
    ASSERT_TRUE(testsupport::waitFor([&view] { return view && view->positionAnimation(); }));
    // The controller goes before the window, so the view loses the grid it refers to first and has
    // to bear that until the window takes it along.
    controller.reset();
    window.reset();
    EXPECT_FALSE(view);
    // Runs past the 500 ms of a flight, so a timer left behind by the deleted view would fire
    // here, inside the test that caused it.
    testsupport::spin(600);
}

} // namespace
