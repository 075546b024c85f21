// The main window's menu and toolbar commands against the fake service: which
// of them the selection allows, deleting and removing with their
// confirmations, the display settings that apply at once, the filter's modes,
// the paging keys and bounds, the reloads with their hourly notice, the
// photostream pages and the busy indicator's place after a resize; the
// information panel when its photo leaves the grid.
#include "tests/app/AppFixture.h"

#include "app/MainProgressIndicatorWindowController.h"
#include "client/MakerSite.h"
#include "browser/ContactsImagesViewController.h"
#include "upload/UploadImagesViewController.h"
#include "viewer/InfoViewController.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/SearchMethods.h"
#include "client/GRVflickrComment.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "platform/net/Http.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QApplication>
#include <QTest>

using namespace apptest;

namespace {

enum class State { On, Off, ActionOnly, NoAction };

const char *stateName(State s)
{
    switch (s) {
    case State::On:
        return "on";
    case State::Off:
        return "off";
    case State::ActionOnly:
        return "with its action";
    case State::NoAction:
        return "without its action";
    }
    return "?";
}

// A menu or toolbar outlet of the controller.
QAction *outlet(const MainController *controller, const char *name)
{
    QObject *object = controller->property(name).value<QObject *>();
    if (!object)
        object = controller->property(name).value<platform::ui::MenuItem *>();
    if (!object)
        object = controller->property(name).value<platform::ui::ToolbarItem *>();
    return qobject_cast<QAction *>(object);
}

bool hasAction(QAction *item)
{
    if (auto *menuItem = qobject_cast<platform::ui::MenuItem *>(item))
        return menuItem->hasAction();
    if (auto *toolbarItem = qobject_cast<platform::ui::ToolbarItem *>(item))
        return toolbarItem->hasAction();
    return false;
}

void expectState(const MainController *controller, const char *name, State wanted)
{
    QAction *item = outlet(controller, name);
    ASSERT_TRUE(item) << name;
    const bool action = hasAction(item);
    switch (wanted) {
    case State::On:
        EXPECT_TRUE(item->isEnabled() && action) << name << " should be " << stateName(wanted);
        break;
    case State::Off:
        EXPECT_TRUE(!item->isEnabled() && !action) << name << " should be " << stateName(wanted);
        break;
    case State::ActionOnly:
        EXPECT_TRUE(action) << name << " should be " << stateName(wanted);
        break;
    case State::NoAction:
        EXPECT_FALSE(action) << name << " should be " << stateName(wanted);
        break;
    }
}

QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

// The defaults file as another program would read it.
QVariant storedDefault(const QString &key)
{
    platform::UserDefaults fromFile(platform::UserDefaults::standard().path());
    return fromFile.objectForKey(key);
}

std::string methodOf(const fakeflickr::LoggedRequest &request)
{
    return request.param("method");
}

} // namespace

class Commands : public LibraryFixture {
protected:
    // The second group is run by someone else: the user is a member, not
    // its first, and its pool holds the user's photos and others'.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        std::const_pointer_cast<fakeflickr::PhotoLibrary>(library)->edit([](fakeflickr::PhotoLibrary &lib) {
            auto &group = lib.groups()[1];
            const std::string me = peopletest::kMe.toStdString();
            auto &members = group.members;
            members.erase(std::remove(members.begin(), members.end(), me), members.end());
            for (const auto &user : lib.users())
                if (user.nsid != me && members.empty())
                    members.push_back(user.nsid);
            members.push_back(me);
            bool own = false, others = false;
            for (const auto &[id, date] : group.pool)
                (lib.photo(id)->owner == me ? own : others) = true;
            for (const auto &photo : lib.photos())
                if (photo.isPublic && ((!own && photo.owner == me) || (!others && photo.owner != me))) {
                    group.pool.insert(group.pool.begin(), {photo.id, 1});
                    (photo.owner == me ? own : others) = true;
                }
        });
    }

    void TearDown() override
    {
        platform::clock::freezeForTesting(-1);
        LibraryFixture::TearDown();
    }

    qsizetype rowOfSet(qsizetype index) const
    {
        controller->tableView()->expandItem(MainController::Sets);
        return controller->rowForSet(controller->currentSets().at(index));
    }

    // A set of more than one page of 25.
    qsizetype rowOfLongSet() const
    {
        for (qsizetype i = 0; i < controller->currentSets().size(); ++i)
            if (controller->currentSets()[i]->photoCount() > 25)
                return rowOfSet(i);
        ADD_FAILURE() << "no set of more than one page";
        return -1;
    }

    // The row under a section's header whose record passes `wanted`.
    qsizetype rowUnder(const QString &section, const std::function<bool(const QVariant &)> &wanted) const
    {
        GRVOutlineView *list = controller->tableView();
        list->expandItem(section);
        for (qsizetype row = list->rowForItem(section) + 1; row < list->numberOfRows(); ++row) {
            const QVariant item = list->itemAtRow(row);
            if (item.metaType().id() == QMetaType::QString)
                break;
            if (wanted(item))
                return row;
        }
        return -1;
    }

    QStringList shownIDs() const
    {
        QStringList ids;
        for (const auto &photo : browser()->allImages())
            ids << photo->photoID();
        return ids;
    }

    static bool isMine(const browser::Photo &p) { return p->ownerID() == peopletest::kMe; }
};

// One table: each row of the source list with a selection, and the state of
// the commands it gives.
TEST_F(Commands, TheCommandStateFollowsTheSelectionAndTheRow)
{
    platform::UserDefaults::standard().setObject(
        QVariantList{QVariantMap{{"text", "tree"}, {"date", QDateTime::currentDateTimeUtc()}}},
        QStringLiteral("searches"));
    signedInLaunch();
    const auto photo = [](const browser::Photo &p) { return p->media() != QLatin1String("video"); };
    const auto video = [](const browser::Photo &p) { return p->media() == QLatin1String("video"); };
    const auto others = [photo](const browser::Photo &p) { return !isMine(p) && photo(p); };
    // Rows are looked up when used: opening a section moves those below it.
    const auto groupRow = [this] {
        return rowUnder(MainController::Groups, [](const QVariant &item) {
            const auto group = item.value<std::shared_ptr<GRVflickrGroup>>();
            return group && !group->isAdmin();
        });
    };
    const auto contactRow = [this] {
        GRVOutlineView *list = controller->tableView();
        for (const QString &key : {MainController::Contacts, MainController::Family, MainController::Friends,
                                   MainController::Other})
            list->expandItem(key);
        for (qsizetype row = 0; row < list->numberOfRows(); ++row)
            if (list->itemAtRow(row).metaType() == QMetaType::fromType<std::shared_ptr<GRVflickrUser>>())
                return row;
        return qsizetype(-1);
    };
    ASSERT_GE(groupRow(), 0) << "a group the user does not administer";
    ASSERT_GE(contactRow(), 0);
    const auto searchRow = [this] { return controller->rowOfKey(MainController::MostRecent) + 1; };

    struct Case {
        const char *name;
        std::function<qsizetype()> row;
        int count; // photos selected
        std::function<bool(const browser::Photo &)> wanted;
        std::vector<std::pair<const char *, State>> expected;
        const char *deleteTitle; // the menu's Delete, when it matters
    };
    const std::vector<std::pair<const char *, State>> downloadsOff = {
        {"downloadMenuItem", State::Off},      {"downloadToMenuItem", State::Off},
        {"doDownloadToolbarItem", State::Off}, {"downloadToToolbarItem", State::Off},
        {"downloadToolbarItem", State::Off},   {"setAsDesktopPictureMenuItem", State::Off},
    };
    auto withDownloadsOff = [&](std::vector<std::pair<const char *, State>> states) {
        states.insert(states.end(), downloadsOff.begin(), downloadsOff.end());
        return states;
    };
    const Case cases[] = {
        {"nothing selected in favourites", [&] { return controller->rowOfKey(MainController::Favorites); }, 0, photo,
         withDownloadsOff({{"visitFlickrToolbarItem", State::Off}, {"visitFlickrMenuItem", State::Off},
                           {"deleteMenuItem", State::Off}, {"addToFavMen", State::Off}}),
         "Delete"},
        {"one photo in an own set", [&] { return rowOfSet(0); }, 1, photo,
         {{"setAsDesktopPictureMenuItem", State::On}, {"setAsDesktopPictureToolbarItem", State::On},
          {"setAsDesktopPictureItem", State::ActionOnly}, {"addToFavMen", State::Off},
          {"deleteToolbarItem", State::On}, {"deleteMenuItem", State::On}, {"visitFlickrMenuItem", State::On},
          {"downloadMenuItem", State::On}, {"doDownloadToolbarItem", State::On},
          {"iPhotoToolbarItem", State::Off}, {"downloadToApertureMenuItem", State::Off}},
         "DeleteSelectedItems"},
        {"two photos in an own set", [&] { return rowOfSet(0); }, 2, photo,
         {{"setAsDesktopPictureMenuItem", State::Off}, {"setAsDesktopPictureToolbarItem", State::Off},
          {"setAsDesktopPictureItem", State::NoAction}, {"deleteToolbarItem", State::On}},
         nullptr},
        {"a video of the own photos", [&] { return controller->rowOfKey(MainController::Photos); }, 1, video,
         {{"setAsDesktopPictureMenuItem", State::Off}, {"setAsDesktopPictureToolbarItem", State::Off},
          {"setAsDesktopPictureItem", State::NoAction}, {"downloadMenuItem", State::On}},
         nullptr},
        {"a contact's photo", contactRow, 1, photo,
         {{"addToFavMen", State::On}, {"deleteToolbarItem", State::Off}, {"visitFlickrToolbarItem", State::On}},
         nullptr},
        {"others' photos in a group the user does not run", groupRow, 1, others,
         {{"addToFavMen", State::On}, {"deleteToolbarItem", State::Off}}, nullptr},
        // The user's own photos cannot become the user's favourites: the
        // command is off, as the browser's button is.
        {"own photos in a group the user does not run", groupRow, 1,
         [photo](const browser::Photo &p) { return isMine(p) && photo(p); },
         {{"addToFavMen", State::Off}, {"deleteToolbarItem", State::On}}, nullptr},
        {"an own photo among the most recent", [this] { return controller->rowOfKey(MainController::MostRecent); },
         1, [](const browser::Photo &p) { return isMine(p); }, {{"addToFavMen", State::Off}}, nullptr},
        {"nothing selected in a saved search", searchRow, 0, photo,
         {{"deleteMenuItem", State::On}}, "DeleteSelectedSearch"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype row = c.row();
        ASSERT_GE(row, 0);
        ASSERT_TRUE(showRowAt(row));
        const QStringList chosen = selectPhotos(c.count, c.wanted);
        ASSERT_EQ(chosen.size(), c.count) << "the list lacks such photos";
        for (const auto &[name, state] : c.expected)
            expectState(controller.get(), name, state);
        if (c.deleteTitle) {
            EXPECT_EQ(outlet(controller.get(), "deleteMenuItem")->text(), platform::localized(c.deleteTitle));
        }
    }
}

// On the upload page the delete item follows whether the list may be edited,
// and nothing there is downloaded or shown on the service.
TEST_F(Commands, OnTheUploadPageDeletingFollowsEditingAndNothingDownloads)
{
    signedInLaunch();
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Upload)}, false);
    auto *upload = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(upload);
    QTemporaryDir folder;
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString path = QDir(folder.path()).filePath(QStringLiteral("upload.jpg"));
    ASSERT_TRUE(image.save(path));
    upload->addImages({path});
    ASSERT_EQ(upload->allImages().size(), 1);

    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable);
        if (editable)
            upload->checkForCleanup();
        else
            upload->setUploadingDoneMode();
        ASSERT_EQ(upload->canEdit(), editable);
        upload->browserView()->setSelectionIndexes({}, false);
        upload->browserView()->setSelectionIndexes({0}, false);
        expectState(controller.get(), "deleteToolbarItem", editable ? State::On : State::Off);
        for (const char *name : {"downloadMenuItem", "downloadToMenuItem", "doDownloadToolbarItem",
                                 "downloadToToolbarItem", "visitFlickrToolbarItem", "visitFlickrMenuItem"})
            expectState(controller.get(), name, State::Off);
    }
}

// The set's confirmation: its "do not ask again" answer is written to the
// defaults file, each photo leaves the set at the service and the grid loses
// it at once.
TEST_F(Commands, RemovingFromASetAsksAndItsSecondAnswerStopsAsking)
{
    signedInLaunch();
    ASSERT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("askWhenRemovingFromSet")));
    ASSERT_TRUE(showRowAt(rowOfSet(0)));
    const QStringList chosen = selectPhotos(2, [](const browser::Photo &) { return true; });
    ASSERT_EQ(chosen.size(), 2);
    outlet(controller.get(), "deleteToolbarItem")->trigger();

    QMessageBox *sheet = controller->removalSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), platform::localized("RemoveFromSet"));
    EXPECT_EQ(countOf("flickr.photosets.removePhoto"), 0u);
    QAbstractButton *dontAsk = buttonTitled(sheet, platform::localized("RemoveFromSetDNAA"));
    ASSERT_TRUE(dontAsk);
    dontAsk->click();

    EXPECT_EQ(storedDefault(QStringLiteral("askWhenRemovingFromSet")), QVariant(false));
    for (const QString &id : chosen)
        EXPECT_FALSE(shownIDs().contains(id)) << id.toStdString();
    ASSERT_TRUE(waitFor([this] { return countOf("flickr.photosets.removePhoto") == 2; }, 30000));
    QStringList sent;
    for (const auto &request : server.requestsFor("flickr.photosets.removePhoto"))
        sent << QString::fromStdString(request.param("photo_id"));
    sent.sort();
    QStringList expected = chosen;
    expected.sort();
    EXPECT_EQ(sent, expected);
}

// A gallery is never emptied: with all its photos selected a warning shows
// and nothing is sent.
TEST_F(Commands, AGalleryWithAllItsPhotosSelectedWarnsAndRemovesNothing)
{
    signedInLaunch();
    const qsizetype galleryRow = rowUnder(MainController::Galleries, [](const QVariant &item) {
        return bool(item.value<std::shared_ptr<GRVflickrGallery>>());
    });
    ASSERT_TRUE(showRowAt(galleryRow));
    const qsizetype all = browser()->allImages().size();
    ASSERT_EQ(selectPhotos(int(all), [](const browser::Photo &) { return true; }).size(), all);
    outlet(controller.get(), "deleteToolbarItem")->trigger();
    QMessageBox *sheet = controller->removalSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text(), platform::localized("RemoveOneFromGalleryAPIWarning"));
    EXPECT_EQ(sheet->buttons().size(), 1);
    sheet->buttons().first()->click();
    testsupport::spin(300);
    EXPECT_EQ(countOf("flickr.galleries.removePhoto") + countOf("flickr.galleries.editPhotos"), 0u);
    EXPECT_EQ(browser()->allImages().size(), all);
}

// The information panel shows the grid's selection when its photo leaves the
// grid (taken out of a set or the favourites, deleted from the service): a
// title typed afterwards goes to the photo selected, never to the one that
// left. What was typed before is asked about first: Save saves it for the
// photo it was typed for, Don't Save drops it; for a photo deleted from the
// service nothing is asked.
TEST_F(Commands, TheInformationPanelFollowsTheSelectionWhenItsPhotoLeavesTheGrid)
{
    for (const char *key : {"askWhenRemovingFromSet", "askWhenRemovingFavorites", "askWhenDeletingPhotosFromFlickr"})
        platform::UserDefaults::standard().setBool(false, QString::fromLatin1(key));
    fakeflickr::installPhotoSearch(server, library); // "Photos" lists the user's own
    // The edits are taken: one refused would leave its typed values unsaved,
    // to be asked about at the next change of selection.
    fakeflickr::installPhotoDetails(server, library);
    signedInLaunch();
    const auto ownSet = [this] {
        for (qsizetype i = 0; i < controller->currentSets().size(); ++i)
            if (controller->currentSets()[i]->photoCount() >= 4)
                return rowOfSet(i);
        return qsizetype(-1);
    };
    enum class Typed { Nothing, ThenSave, ThenDontSave, ThenDeleted };
    struct Case {
        const char *name;
        std::function<qsizetype()> row;
        Typed typed;
        bool own; // the photos are the user's: a title can be typed
    };
    const Case cases[] = {
        {"taken out of a set", ownSet, Typed::Nothing, true},
        {"taken out of the favourites", [this] { return controller->rowOfKey(MainController::Favorites); },
         Typed::Nothing, false},
        {"deleted from the service", [this] { return controller->rowOfKey(MainController::Photos); },
         Typed::Nothing, true},
        {"a title typed, then taken out of a set: Save", ownSet, Typed::ThenSave, true},
        {"a title typed, then taken out of a set: Don't Save", ownSet, Typed::ThenDontSave, true},
        {"a title typed, then deleted", [this] { return controller->rowOfKey(MainController::Photos); },
         Typed::ThenDeleted, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showRowAt(c.row()));
        // Two photos side by side, both the user's or both others': the
        // second takes the first's place.
        qsizetype at = -1;
        ASSERT_TRUE(waitFor([&] {
            const browser::Photos shown = browser()->allImages();
            for (qsizetype i = 0; i + 1 < shown.size() && at < 0; ++i)
                if (shown.at(i)->isOwnedByUser() == c.own && shown.at(i + 1)->isOwnedByUser() == c.own)
                    at = i;
            return at >= 0;
        }, 30000));
        const browser::Photo leaving = browser()->allImages().at(at);
        const browser::Photo next = browser()->allImages().at(at + 1);
        browser()->browserView()->setSelectionIndexes({at}, false);
        if (!browser()->infoIsVisible())
            browser()->showDetails();
        ASSERT_TRUE(waitFor([&] { return !browser()->isAnimatingInfoView() && browser()->infoViewController(); },
                            60000));
        viewer::InfoViewController *panel = browser()->infoViewController();
        ASSERT_EQ(panel->representedPhotos(), browser::Photos{leaving});
        if (c.own) { // the own page's values are in
            ASSERT_TRUE(waitFor([&] { return panel->hasCompleteInfo(); }, 30000));
        }
        const size_t editsBefore = countOf("flickr.photos.setMeta");
        if (c.typed != Typed::Nothing) {
            // Typed as a user can: into a field open for typing.
            ASSERT_TRUE(panel->ownTitleField()->isEnabled());
            panel->ownTitleField()->setStringValue(QStringLiteral("typed before: ") + QLatin1String(c.name));
        }

        outlet(controller.get(), "deleteToolbarItem")->trigger();
        ASSERT_EQ(browser()->selectedPhotos(), browser::Photos{next});
        if (c.typed == Typed::ThenSave || c.typed == Typed::ThenDontSave) {
            // Asked, the panel still shows the photo the title was typed for.
            auto *question = qobject_cast<QMessageBox *>(panel->unsavedEditsQuestion());
            ASSERT_TRUE(question);
            EXPECT_EQ(panel->representedPhotos(), browser::Photos{leaving});
            QAbstractButton *answer = buttonTitled(
                question, platform::localized(c.typed == Typed::ThenSave ? "SaveDetailsEditsSave"
                                                                         : "SaveDetailsEditsDontSave"));
            ASSERT_TRUE(answer);
            answer->click();
        }
        EXPECT_FALSE(panel->unsavedEditsQuestion());
        EXPECT_EQ(panel->representedPhotos(), browser::Photos{next});
        if (c.typed == Typed::ThenSave) {
            ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.setMeta") == editsBefore + 1; }, 30000));
            const auto edit = server.requestsFor("flickr.photos.setMeta").back();
            EXPECT_EQ(QString::fromStdString(edit.param("photo_id")), leaving->photoID());
            EXPECT_EQ(QString::fromStdString(edit.param("title")), QStringLiteral("typed before: ") + QLatin1String(c.name));
        }
        if (!c.own)
            continue;
        // A title typed now and saved goes to the selected photo alone.
        ASSERT_TRUE(waitFor([&] { return panel->hasCompleteInfo(); }, 30000));
        EXPECT_TRUE(panel->saveButton()->isEnabled());
        const size_t editsNow = countOf("flickr.photos.setMeta");
        // Another title each time: the service holds the last one now.
        panel->ownTitleField()->setStringValue(QStringLiteral("typed after: ") + QLatin1String(c.name));
        panel->saveChanges();
        ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.setMeta") == editsNow + 1; }, 30000));
        testsupport::spin(50);
        const auto edits = server.requestsFor("flickr.photos.setMeta");
        ASSERT_EQ(edits.size(), editsNow + 1);
        EXPECT_EQ(QString::fromStdString(edits.back().param("photo_id")), next->photoID());
        EXPECT_EQ(countOf("flickr.photos.setMeta"), editsBefore + 1 + (c.typed == Typed::ThenSave));
        // Its answer comes before the next case types: while a save is
        // under way, the panel's fields are closed to typing.
        ASSERT_TRUE(waitFor([&] { return !panel->isSaving(); }, 30000));
    }
}

// An answer not to be asked again is honoured for deleting from the service
// and for the favourites too: no sheet, the removal goes at once.
// Five selected photos deleted (or taken out of the favourites): one
// neighbour is selected after them, the photo that took the first one's
// place, never the next five.
TEST_F(Commands, AfterARemovalOfFiveOneNeighbourIsSelected)
{
    for (const char *key : {"askWhenRemovingFavorites", "askWhenDeletingPhotosFromFlickr"})
        platform::UserDefaults::standard().setBool(false, QString::fromLatin1(key));
    fakeflickr::installPhotoSearch(server, library); // "Photos" lists the user's own
    signedInLaunch();
    for (const QString &key : {MainController::Photos, MainController::Favorites}) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(showRow(key));
        ASSERT_TRUE(waitFor([&] { return browser()->allImages().size() >= 8; }, 30000));
        const browser::Photos before = browser()->allImages();
        browser()->browserView()->setSelectionIndexes({1, 2, 3, 4, 5}, false);
        ASSERT_EQ(browser()->selectedPhotos().size(), 5);
        outlet(controller.get(), "deleteToolbarItem")->trigger();
        EXPECT_EQ(browser()->selectedPhotos(), browser::Photos{before.at(6)});
        EXPECT_EQ(browser()->browserView()->selectionIndexes(), QList<qsizetype>{1});
        ASSERT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
    }
}

TEST_F(Commands, DeletingAndUnfavouritingSkipTheirSheetsOnceToldNotToAsk)
{
    signedInLaunch();
    struct Case {
        const char *row, *askKey;
        std::string method;
    } cases[] = {
        {"Photos", "askWhenDeletingPhotosFromFlickr", "flickr.photos.delete"},
        {"Favorites", "askWhenRemovingFavorites", "flickr.favorites.remove"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        platform::UserDefaults::standard().setBool(false, QString::fromLatin1(c.askKey));
        ASSERT_TRUE(showRow(QString::fromLatin1(c.row)));
        const QStringList chosen = selectPhotos(1, [](const browser::Photo &) { return true; });
        ASSERT_EQ(chosen.size(), 1);
        outlet(controller.get(), "deleteToolbarItem")->trigger();
        EXPECT_FALSE(controller->removalSheet());
        ASSERT_TRUE(waitFor([&] { return countOf(c.method) == 1; }, 30000));
        EXPECT_EQ(QString::fromStdString(server.requestsFor(c.method).front().param("photo_id")), chosen.front());
        EXPECT_FALSE(shownIDs().contains(chosen.front()));
    }
}

// A photo the service refused to take out of a set or a group shows again,
// whether the answer's page still holds it or the list's pages were not kept
// (the group's answer comes before its refusal).
TEST_F(Commands, APhotoWhoseRemovalWasRefusedShowsAgain)
{
    signedInLaunch();
    platform::UserDefaults::standard().setBool(false, QStringLiteral("askWhenRemovingFromSet"));
    platform::UserDefaults::standard().setBool(false, QStringLiteral("askWhenRemovingFromGroup"));
    const auto groupRow = [this] {
        const QString wanted = QString::fromStdString(library->groups()[1].nsid);
        return rowUnder(MainController::Groups, [wanted](const QVariant &item) {
            const auto group = item.value<std::shared_ptr<GRVflickrGroup>>();
            return group && group->groupID() == wanted;
        });
    };
    struct Case {
        const char *name;
        std::function<qsizetype()> row;
        std::function<void()> forgetPages;
        std::string method;
        std::string refusal;
    };
    const Case cases[] = {
        {"set", [this] { return rowOfSet(0); }, [] {}, "flickr.photosets.removePhoto", "Photoset not found"},
        {"set, pages not kept", [this] { return rowOfSet(1); },
         [this] { controller->flickr()->emptySetContentsCache(controller->currentlySelectedPhotoset()->setID()); },
         "flickr.photosets.removePhoto", "Photoset not found"},
        {"group", groupRow, [] {}, "flickr.groups.pools.remove", "Photo not in pool"},
        {"group, pages not kept", groupRow, [this] { controller->flickr()->emptyGroupContentCache(); },
         "flickr.groups.pools.remove", "Photo not in pool"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showRowAt(c.row()));
        c.forgetPages();
        const QStringList chosen = selectPhotos(2, isMine);
        ASSERT_GE(chosen.size(), 1);
        // The first photo's removal is refused, the second's taken.
        server.injectFault(c.method, fakeflickr::Fault::serviceError(1, c.refusal), 1);
        const size_t before = countOf(c.method);
        outlet(controller.get(), "deleteToolbarItem")->trigger();
        ASSERT_FALSE(shownIDs().contains(chosen[0]));
        ASSERT_TRUE(waitFor([&] { return countOf(c.method) == before + size_t(chosen.size()); }, 30000));
        EXPECT_TRUE(waitFor([&] { return shownIDs().contains(chosen[0]); }, 30000));
        if (chosen.size() > 1) {
            EXPECT_FALSE(shownIDs().contains(chosen[1]));
        }
        // The error's alert is dismissed for the next case.
        ASSERT_TRUE(waitFor([&] {
            for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>())
                if (box->isVisible() && !box->buttons().isEmpty())
                    return true;
            return false;
        }, 30000));
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>())
            if (box->isVisible() && !box->buttons().isEmpty())
                box->buttons().first()->click();
    }
}

// A new page size applies to the next request, past the kept replies.
TEST_F(Commands, ANewPageSizeAppliesToTheNextRequests)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    ASSERT_TRUE(showRow(MainController::Favorites));
    struct Case {
        qint64 setting;
        const char *perpage;
    } cases[] = {{2, "75"}, {7, "100"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        const size_t recent = countOf("flickr.photos.getRecent");
        const size_t favourites = countOf("flickr.favorites.getList");
        platform::UserDefaults::standard().setInteger(c.setting, QStringLiteral("numberOfItemsInBrowser"));
        EXPECT_EQ(controller->perpage(), QString::fromLatin1(c.perpage));
        ASSERT_TRUE(showRow(MainController::MostRecent));
        ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.getRecent") > recent; }, 30000));
        EXPECT_EQ(server.requestsFor("flickr.photos.getRecent").back().param("per_page"), c.perpage);
        ASSERT_TRUE(showRow(MainController::Favorites));
        EXPECT_TRUE(waitFor([&] { return countOf("flickr.favorites.getList") > favourites; }, 30000));
    }
}

// A new grid colour repaints the grid at once with a title colour that
// stands out from it and the matching subtitle grey.
TEST_F(Commands, ANewGridColourRepaintsTheGrid)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    struct Case {
        QColor background, title, subtitle;
    } cases[] = {
        {QColor(20, 20, 24), Qt::white, QColor::fromRgbF(0.8f, 0.8f, 0.8f)},
        {QColor(235, 235, 225), Qt::black, QColor::fromRgbF(0.5f, 0.5f, 0.5f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.background.name().toStdString());
        platform::UserDefaults::standard().setObject(platform::archive(QVariant(c.background)),
                                                     QStringLiteral("browserBackgroundColor"));
        auto *grid = browser()->browserView();
        EXPECT_EQ(grid->backgroundColor().rgb(), c.background.rgb());
        EXPECT_EQ(grid->titleColor().rgb(), c.title.rgb());
        EXPECT_EQ(grid->subtitleColor().rgb(), c.subtitle.rgb());
        const QImage shot = grid->grab().toImage();
        EXPECT_EQ(shot.pixelColor(2, 2).rgb(), c.background.rgb());
        if (const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            controller->mainWindow()->grab().save(
                QDir(folder).filePath(QStringLiteral("grid-%1.png").arg(c.background.name().mid(1))));
        }
    }
}

// The filter's menu: one mode on at a time, the field says which, and the
// grid is filtered by it.
TEST_F(Commands, TheFilterMenuSetsOneModeAndFiltersByIt)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    platform::ui::SearchField *field = controller->searchField();
    ASSERT_TRUE(field && field->searchMenu());
    const QList<QAction *> modes = field->searchMenu()->actions();
    ASSERT_EQ(modes.size(), 4);
    modes[3]->trigger();
    int on = 0;
    for (QAction *mode : modes)
        on += mode->isChecked();
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(modes[3]->isChecked());
    EXPECT_EQ(field->placeholderString(), platform::localized("Search user"));

    const QString owner = browser()->allImages().front()->owner();
    field->setStringValue(owner);
    ASSERT_FALSE(browser()->filteredPhotos().isEmpty());
    for (const auto &photo : browser()->filteredPhotos())
        EXPECT_TRUE(photo->owner().contains(owner, Qt::CaseInsensitive)) << photo->owner().toStdString();
    // By title the owner's name matches fewer photos, or other ones.
    modes[0]->trigger();
    EXPECT_EQ(field->placeholderString(), platform::localized("Search title"));
    EXPECT_TRUE(modes[0]->isChecked() && !modes[3]->isChecked());
}

// The paging keys leave a field being edited alone: the caret moves, the
// page stays.
TEST_F(Commands, PagingKeysInTheFilterFieldMoveTheCaret)
{
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("numberOfItemsInBrowser")); // 25 a page
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfLongSet()));
    ASSERT_GT(controller->numberOfPages(), 1);
    platform::ui::SearchField *field = controller->searchField();
    field->setFocus();
    field->setStringValue(QStringLiteral("zzz-nothing"));
    field->setCursorPosition(1);
    const size_t asked = countOf("flickr.photosets.getPhotos");
    controller->nextPage();
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    controller->previousPage();
    EXPECT_EQ(field->cursorPosition(), 0);
    testsupport::spin(300);
    EXPECT_EQ(controller->currentPage(), 1);
    EXPECT_EQ(countOf("flickr.photosets.getPhotos"), asked);

    // With the grid in front the same key pages.
    browser()->browserView()->setFocus();
    field->setStringValue(QString());
    controller->nextPage();
    EXPECT_TRUE(waitFor([this] { return controller->currentPage() == 2; }, 30000));
}

// Paging goes nowhere past the ends of the list nor on the upload page.
TEST_F(Commands, PagingPastTheEndsOrOnTheUploadListDoesNothing)
{
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("numberOfItemsInBrowser")); // 25 a page
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfLongSet()));
    const qint64 pages = controller->numberOfPages();
    ASSERT_GT(pages, 1);
    // The lists asked for (the pictures aside).
    const auto asked = [this] {
        size_t lists = 0;
        for (const auto &request : server.requests())
            lists += !request.param("method").empty();
        return lists;
    };


    size_t before = asked();
    controller->pageBack();
    testsupport::spin(300);
    EXPECT_EQ(controller->currentPage(), 1);
    EXPECT_EQ(asked(), before);

    for (qint64 page = 2; page <= pages; ++page) {
        controller->pageForward();
        ASSERT_TRUE(waitFor([&] { return controller->currentPage() == page && !browser()->allImages().isEmpty(); },
                            30000));
    }
    before = asked();
    controller->pageForward();
    testsupport::spin(300);
    EXPECT_EQ(controller->currentPage(), pages);
    EXPECT_EQ(asked(), before);

    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Upload)}, false);
    before = asked();
    const qint64 page = controller->currentPage();
    controller->pageForward();
    controller->pageBack();
    controller->leftOrRight(1);
    testsupport::spin(300);
    EXPECT_EQ(controller->currentPage(), page);
    EXPECT_EQ(asked(), before);
}

// A set whose photos were put in a new order sends that order, once, when
// the next page is asked for.
TEST_F(Commands, AReorderedSetSendsItsOrderWhenThePageMoves)
{
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("numberOfItemsInBrowser")); // 25 a page
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfLongSet()));
    ASSERT_GT(controller->numberOfPages(), 1);
    auto *grid = browser()->browserView();
    ASSERT_TRUE(browser()->imageBrowserMoveItemsAtIndexesToIndex(grid, {0}, 3));
    // The next page is not kept, so that it is asked for.
    controller->flickr()->emptySetContentsCache(controller->currentlySelectedPhotoset()->setID());
    const size_t logged = server.requestCount();
    // Towards the other end (an earlier case may have left the set's last
    // page in its state file).
    const qint64 from = controller->currentPage();
    const bool forward = from < controller->numberOfPages();
    controller->leftOrRight(forward ? 1 : 0);
    const qint64 to = forward ? from + 1 : from - 1;
    // Both calls run on threads of their own, so the service may see them in
    // either order; what matters is that the new order goes out once and the
    // new page is still asked for.
    ASSERT_TRUE(waitFor([&] { return controller->currentPage() == to && countOf("flickr.photosets.reorderPhotos") == 1; },
                        30000));
    ASSERT_TRUE(waitFor([&] {
        const auto log = server.requests();
        return std::any_of(log.begin() + qsizetype(logged), log.end(),
                           [](const auto &r) { return methodOf(r) == "flickr.photosets.getPhotos"; });
    }, 30000));
    testsupport::spin(300);
    EXPECT_EQ(countOf("flickr.photosets.reorderPhotos"), 1);
}

// A set's new order goes to the service when the photos are moved, not when
// the set is left (a kill on the set keeps it). A move the service does not
// take is said, and the set shows the order the service holds again.
TEST_F(Commands, AMovedPhotoGoesToTheServiceAtOnceAndAFailedMoveIsUndoneAndSaid)
{
    platform::UserDefaults::standard().setInteger(0, QStringLiteral("numberOfItemsInBrowser")); // 25 a page
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfLongSet()));
    ASSERT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
    const std::string setID = controller->currentlySelectedPhotoset()->setID().toStdString();
    const auto serviceOrder = [&] {
        QStringList ids;
        const auto lock = library->readLock();
        for (const auto &set : library->sets())
            if (set.id == setID)
                for (const auto &id : set.photos)
                    ids << QString::fromStdString(id);
        return ids;
    };
    auto *grid = browser()->browserView();
    const size_t sent = countOf("flickr.photosets.reorderPhotos");
    ASSERT_TRUE(browser()->imageBrowserMoveItemsAtIndexesToIndex(grid, {0}, 3));
    const QStringList moved = shownIDs();
    ASSERT_TRUE(waitFor([&] { return serviceOrder().mid(0, moved.size()) == moved; }, 30000));
    EXPECT_EQ(countOf("flickr.photosets.reorderPhotos"), sent + 1);

    server.setKeepsConnections(false);
    platform::net::closeIdleConnections();
    struct Case {
        const char *name;
        fakeflickr::Fault fault;
        QString reason;
    };
    const Case cases[] = {
        {"no answer", fakeflickr::Fault::drop(), platform::localized("ServiceDidNotAnswer")},
        {"refused", fakeflickr::Fault::serviceError(1, "Photoset not found"),
         platform::localized("ServiceRefused", {platform::localized("Photoset not found")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.injectFault("flickr.photosets.reorderPhotos", c.fault, 1);
        ASSERT_TRUE(browser()->imageBrowserMoveItemsAtIndexesToIndex(browser()->browserView(), {0}, 3));
        ASSERT_NE(shownIDs(), moved);
        ASSERT_TRUE(waitFor([&] { return shownAlert(QStringLiteral("criticalAlert")) != nullptr; }, 30000));
        QMessageBox *alert = shownAlert(QStringLiteral("criticalAlert"));
        EXPECT_EQ(alert->informativeText(), platform::localized("OrderNotSaved", {c.reason}));
        alert->buttons().first()->click();
        EXPECT_TRUE(waitFor([&] { return shownIDs() == moved; }, 30000)) << "the order the service holds";
        EXPECT_EQ(serviceOrder().mid(0, moved.size()), moved);
        ASSERT_TRUE(waitFor([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !shownAlert(QStringLiteral("criticalAlert"));
        }));
    }
}

// The hourly notice: a reload within the hour of the last one says so and
// still reloads; one a second later says nothing. The stamp is kept.
TEST_F(Commands, AReloadWithinTheHourShowsTheNoticeAndStillReloads)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::Favorites));
    // Seconds since 2001 that single precision holds exactly.
    const double t = 800000000.0;
    ASSERT_EQ(double(float(t)), t);
    const auto at = [](double sinceReference) {
        platform::clock::freezeForTesting(sinceReference + platform::clock::kReferenceDateSince1970);
    };
    const QString stamp = QStringLiteral("flickrLastFavoritesReloadTime");
    // A reload's answer is in (and kept) before the next reload empties the
    // kept replies: an answer arriving later would fill them again.
    const auto answered = [this](size_t asked) {
        return waitFor([&] { return countOf("flickr.favorites.getList") > asked; }, 30000)
               && waitFor([] { return platform::runningWorkers() == 0; }, 30000);
    };
    at(t);
    size_t asked = countOf("flickr.favorites.getList");
    controller->reloadFavoritesMenu();
    EXPECT_FALSE(controller->hourlyReloadNotice());
    ASSERT_TRUE(answered(asked));
    EXPECT_EQ(storedDefault(stamp).toDouble(), t);

    struct Case {
        double later;
        bool notice;
    } cases[] = {{3600, true}, {3601, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.later);
        platform::UserDefaults::standard().setDouble(t, stamp);
        at(t + c.later);
        asked = countOf("flickr.favorites.getList");
        controller->reloadFavoritesMenu();
        QMessageBox *notice = controller->hourlyReloadNotice();
        EXPECT_EQ(bool(notice), c.notice);
        if (notice) {
            EXPECT_EQ(notice->text(), platform::localized("ReloadingHourly"));
            notice->buttons().first()->click();
            ASSERT_TRUE(waitFor([this] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !controller->hourlyReloadNotice();
            }));
        }
        EXPECT_TRUE(answered(asked));
    }
}

// Reload shows what the service holds now: a title changed there since the
// list was kept, in each kind of list, and a comment added there since the
// photo's comments were read.
TEST_F(Commands, ReloadAsksTheServiceForTheShownListAndItsComments)
{
    fakeflickr::installPhotoDetails(server, library); // the comments
    signedInLaunch();
    auto &lib = *std::const_pointer_cast<fakeflickr::PhotoLibrary>(library);
    struct Case {
        const char *name;
        std::function<qsizetype()> row;
    };
    const Case cases[] = {
        {"Photos", [this] { return controller->rowOfKey(MainController::Photos); }},
        {"a set", [this] { return rowOfSet(0); }},
        {"Favorites", [this] { return controller->rowOfKey(MainController::Favorites); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showRowAt(c.row()));
        ASSERT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
        const browser::Photo first = browser()->allImages().first();
        const std::string id = first->photoID().toStdString();
        const std::string title = "Changed at the service " + std::to_string(++n);
        lib.edit([&](fakeflickr::PhotoLibrary &l) { l.photo(id)->title = title; });
        controller->reload();
        EXPECT_TRUE(waitFor([&] {
            for (const auto &photo : browser()->allImages())
                if (photo->photoID().toStdString() == id)
                    return photo->title().toStdString() == title;
            return false;
        }, 30000)) << "the old title is still shown";
    }

    // The comments of a photo, read and kept; one more added at the service.
    const browser::Photo photo = browser()->allImages().first();
    const auto read = [&] {
        const size_t asked = countOf("flickr.photos.comments.getList");
        controller->flickr()->flickrCommentsForPhoto(photo);
        EXPECT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
        return countOf("flickr.photos.comments.getList") - asked;
    };
    read();
    ASSERT_EQ(read(), 0u); // kept
    lib.edit([&](fakeflickr::PhotoLibrary &l) {
        fakeflickr::LibraryComment comment;
        comment.id = photo->photoID().toStdString() + "-new";
        comment.photoID = photo->photoID().toStdString();
        comment.author = peopletest::kMe.toStdString();
        comment.authorName = "me";
        comment.text = "A new comment";
        l.comments().push_back(comment);
    });
    controller->reload();
    EXPECT_EQ(read(), 1u);
    bool shown = false;
    for (const QVariant &comment : photo->comments())
        shown = shown || comment.value<std::shared_ptr<GRVflickrComment>>()->content() == QStringLiteral("A new comment");
    EXPECT_TRUE(shown);
}

// Reload asks again for every list, and throws none away: with the service
// down, a list shown before (a set, Photos) shows what it kept, and the items
// line says that nothing answered; a list never shown is told as not loaded.
TEST_F(Commands, AListShownBeforeAReloadShowsWhatItKeptWhenTheServiceIsDown)
{
    signedInLaunch();
    // The row's list once its read has ended and its outcome is shown.
    const auto shownIds = [&] {
        QStringList ids;
        for (const auto &photo : browser()->allImages())
            ids.append(photo->photoID());
        return ids;
    };
    const auto showAndTake = [&](qsizetype row) {
        controller->tableView()->selectRowIndexes({row}, false);
        EXPECT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
        testsupport::spin(100);
        return shownIds();
    };
    const QStringList set = showAndTake(rowOfSet(0));
    ASSERT_FALSE(set.isEmpty());
    const QStringList photos = showAndTake(controller->rowOfKey(MainController::Photos));
    ASSERT_FALSE(photos.isEmpty());
    controller->reload();
    ASSERT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));

    // The service stops answering.
    server.setKeepsConnections(false);
    platform::net::closeIdleConnections();
    for (const char *method : {"flickr.photosets.getPhotos", "flickr.photos.search"})
        server.injectFault(method, fakeflickr::Fault::drop(), 100);
    struct Case {
        const char *name;
        std::function<qsizetype()> row;
        QStringList kept;
    };
    const Case cases[] = {
        {"the set, asked again after the reload", [this] { return rowOfSet(0); }, set},
        {"Photos, reloaded", [this] { return controller->rowOfKey(MainController::Photos); }, photos},
        {"a set never shown", [this] { return rowOfSet(1); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller->reload();
        EXPECT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
        testsupport::spin(100);
        // The read's failure comes over the network once the dropped
        // connection is seen, after the workers have ended.
        const auto told = [&] {
            const QString line = controller->imagesShownTF()->stringValue();
            return c.kept.isEmpty()
                       ? line == platform::localized("ListNotLoaded")
                       : line.contains(platform::localized("ListShownAsKept", {platform::localized("ServiceDidNotAnswer")}));
        };
        showAndTake(c.row());
        EXPECT_TRUE(waitFor(told, 30000)) << controller->imagesShownTF()->stringValue().toStdString();
        EXPECT_EQ(shownIds(), c.kept);
    }
}

// The gallery list's stamp is one, whichever place reloaded it: a reload from
// the menu within the hour of one from the source list (and the other way
// round) shows the notice and still asks for the list.
TEST_F(Commands, TheGalleryListReloadsShareTheirStamp)
{
    signedInLaunch();
    const double t = 800000000.0;
    const auto at = [](double sinceReference) {
        platform::clock::freezeForTesting(sinceReference + platform::clock::kReferenceDateSince1970);
    };
    const std::function<void()> fromMenu = [this] { controller->reloadGalleriesMenu(); };
    const std::function<void()> fromSourceList = [this] { controller->reloadGalleries(); };
    struct Case {
        const char *what;
        std::function<void()> first, second;
    } cases[] = {
        {"the menu, then the source list", fromMenu, fromSourceList},
        {"the source list, then the menu", fromSourceList, fromMenu},
    };
    double now = t;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Long after any earlier reload.
        now += 8192; // (a whole number of single precision steps here)
        at(now);
        size_t asked = countOf("flickr.galleries.getList");
        c.first();
        EXPECT_FALSE(controller->hourlyReloadNotice());
        ASSERT_TRUE(waitFor([&] { return countOf("flickr.galleries.getList") > asked; }, 30000));
        ASSERT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
        EXPECT_EQ(storedDefault(QStringLiteral("flickrLastGalleryReloadTime")).toDouble(), now);

        at(now + 60);
        asked = countOf("flickr.galleries.getList");
        c.second();
        QMessageBox *notice = controller->hourlyReloadNotice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->text(), platform::localized("ReloadingHourly"));
        EXPECT_TRUE(waitFor([&] { return countOf("flickr.galleries.getList") > asked; }, 30000));
        ASSERT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
        notice->buttons().first()->click();
        ASSERT_TRUE(waitFor([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !controller->hourlyReloadNotice();
        }));
    }
    EXPECT_FALSE(storedDefault(QStringLiteral("flickrLastGalleriesReloadTime")).isValid());
}

// Reloading everything within the hour: one notice, with every reload
// already sent.
TEST_F(Commands, ReloadingEverythingShowsAtMostOneNotice)
{
    signedInLaunch();
    const double t = 800000000.0;
    platform::clock::freezeForTesting(t + platform::clock::kReferenceDateSince1970);
    controller->reloadAll();
    EXPECT_FALSE(controller->hourlyReloadNotice());
    // Its answers are in before the next reload empties the kept replies.
    ASSERT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 30000));
    platform::clock::freezeForTesting(t + 60 + platform::clock::kReferenceDateSince1970);
    const size_t groups = countOf("flickr.groups.pools.getGroups") + countOf("flickr.people.getGroups");
    const size_t contacts = countOf("flickr.contacts.getList");
    controller->reloadAll();
    int notices = 0;
    for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>())
        notices += box->isVisible();
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(controller->hourlyReloadNotice());
    EXPECT_TRUE(waitFor([&] {
        return countOf("flickr.groups.pools.getGroups") + countOf("flickr.people.getGroups") > groups
               && countOf("flickr.contacts.getList") > contacts;
    }, 30000));
}

// The photostreams of the selected photos: one page per photo, even when two
// photos share their owner.
TEST_F(Commands, ShowingStreamsOpensOnePagePerSelectedPhoto)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    QString owner;
    QMap<QString, int> byOwner;
    for (const auto &photo : browser()->allImages())
        if (++byOwner[photo->ownerID()] == 2 && owner.isEmpty())
            owner = photo->ownerID();
    ASSERT_FALSE(owner.isEmpty());
    ASSERT_EQ(selectPhotos(2, [&](const browser::Photo &p) { return p->ownerID() == owner; }).size(), 2);
    const qsizetype before = opened().size();
    browser()->delegate()->toolbarShowStreamsOnFlickr(nullptr);
    const QList<QUrl> urls = opened().mid(before);
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], urls[1]);
    EXPECT_TRUE(urls[0].path().endsWith(QStringLiteral("/photos/") + owner)) << urls[0].toString().toStdString();
}

// The busy indicator stays centred over the browser while the window is
// resized.
TEST_F(Commands, TheBusyIndicatorFollowsAResizedWindow)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    platform::ui::Window *window = controller->mainWindow();
    controller->showProgInd();
    QWidget *indicator = controller->progressController()->window();
    ASSERT_TRUE(indicator);
    ASSERT_TRUE(waitFor([&] { return indicator->isVisible(); }));
    const auto centreOffset = [&] {
        QWidget *pane = controller->secondSplitView();
        const QPoint paneCentre = pane->mapToGlobal(pane->rect().center());
        const QPoint indicatorCentre = indicator->mapToGlobal(indicator->rect().center());
        return paneCentre.x() - indicatorCentre.x();
    };
    const int before = centreOffset();
    window->resize(window->width() + 300, window->height() + 100);
    EXPECT_NEAR(centreOffset(), before, 2);
    window->resize(window->width() - 200, window->height());
    EXPECT_NEAR(centreOffset(), before, 2);
    controller->hideProgInd();
}

namespace {

// What the downloads window is handed, until it is part of the program.
class DownloadsStandIn : public MainController::DownloadHandOff {
public:
    void addPhotosToDownloadQueue(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const QString &path) override
    {
        QStringList ids;
        for (const auto &photo : photos)
            ids << photo->photoID();
        queued.append({ids, path});
    }
    void addPhotoToDesktopPictureQueue(const std::shared_ptr<GRVflickrPhoto> &photo) override
    {
        desktop << photo->photoID();
    }
    void toggleWindow() override { ++toggles; }

    QList<std::pair<QStringList, QString>> queued;
    QStringList desktop;
    int toggles = 0;
};

} // namespace

// The folder chooser is window-modal on the main window and hands the chosen
// folder with the selected photos to the downloads; the other download
// commands hand over the same way.
TEST_F(Commands, TheDownloadCommandsHandTheSelectionToTheDownloads)
{
    signedInLaunch();
    DownloadsStandIn downloads;
    controller->setDownloadHandOff(&downloads);
    ASSERT_TRUE(showRow(MainController::MostRecent));
    QStringList chosen = selectPhotos(2, [](const browser::Photo &) { return true; });
    ASSERT_EQ(chosen.size(), 2);

    outlet(controller.get(), "downloadToMenuItem")->trigger();
    QFileDialog *chooser = controller->downloadFolderChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->parentWidget(), controller->mainWindow());
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    QTemporaryDir folder;
    chooser->setDirectory(folder.path());
    chooser->selectFile(folder.path());
    static_cast<QDialog *>(chooser)->accept(); // the chooser's OK
    ASSERT_EQ(downloads.queued.size(), 1);
    EXPECT_EQ(downloads.queued[0].first, chosen);
    EXPECT_EQ(QFileInfo(downloads.queued[0].second).canonicalFilePath(), QFileInfo(folder.path()).canonicalFilePath());

    outlet(controller.get(), "doDownloadToolbarItem")->trigger();
    ASSERT_EQ(downloads.queued.size(), 2);
    EXPECT_EQ(downloads.queued[1], std::make_pair(chosen, QString()));
    browser()->delegate()->downloadToDestination(folder.path());
    ASSERT_EQ(downloads.queued.size(), 3);
    EXPECT_EQ(downloads.queued[2].second, folder.path());

    chosen = selectPhotos(1, [](const browser::Photo &p) { return p->media() != QLatin1String("video"); });
    outlet(controller.get(), "setAsDesktopPictureMenuItem")->trigger();
    EXPECT_EQ(downloads.desktop, chosen);
    controller->setDownloadHandOff(nullptr);
}

// A contact's web page follows the list its browser shows.
TEST_F(Commands, AContactsPageFollowsTheListItsBrowserShows)
{
    signedInLaunch();
    GRVOutlineView *list = controller->tableView();
    for (const QString &key : {MainController::Contacts, MainController::Family, MainController::Friends,
                               MainController::Other})
        list->expandItem(key);
    std::shared_ptr<GRVflickrUser> contact;
    for (qsizetype row = 0; row < list->numberOfRows() && !contact; ++row) {
        if ((contact = list->itemAtRow(row).value<std::shared_ptr<GRVflickrUser>>())) {
            ASSERT_TRUE(showRowAt(row));
        }
    }
    ASSERT_TRUE(contact);
    auto *view = qobject_cast<browser::ContactsImagesViewController *>(browser());
    ASSERT_TRUE(view);
    const QString id = contact->personID();
    struct Case {
        qint64 selection;
        QString path;
    } cases[] = {
        {browser::ContactsImagesViewController::Photostream, "/photos/" + id},
        {browser::ContactsImagesViewController::Favorites, "/photos/" + id + "/favorites"},
        {browser::ContactsImagesViewController::ChosenGallery, "/photos/" + id + "/galleries"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selection);
        view->setCurrentSelection(c.selection);
        EXPECT_EQ(controller->URLForCurrentSelection().value_or(QString()), service::webURL(c.path));
    }
}

// A set made on the upload page joins the source list; the selected row
// stays selected and nothing is asked again.
TEST_F(Commands, ASetMadeWhileUploadingJoinsTheSourceList)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::Favorites));
    const qsizetype sets = controller->currentSets().size();
    const size_t asked = countOf("flickr.favorites.getList");
    auto set = GRVflickrPhotoSet::photoSetWithSetID(QStringLiteral("72157600000000001"));
    controller->uploadImageControllerDidCreateNewSet(set);
    EXPECT_EQ(controller->currentSets().size(), sets + 1);
    EXPECT_EQ(controller->uploadControllerNeedsSets().last(), set);
    controller->tableView()->expandItem(MainController::Sets);
    EXPECT_GE(controller->rowForSet(set), 0);
    EXPECT_EQ(selectedText(), platform::localized(MainController::Favorites));
    testsupport::spin(300);
    EXPECT_EQ(countOf("flickr.favorites.getList"), asked);
}

// The help menu's pages and the feedback mail, each through the desktop.
TEST_F(Commands, TheWebCommandsOpenTheirPages)
{
    signedInLaunch();
    struct Case {
        const char *item;
        QString url;
    } cases[] = {
        {"openFlickrURLMenuItem", service::webURL(QStringLiteral("/"))},
        {"openOwnFlickrPageMenuItem", service::webURL(QStringLiteral("/photos/") + peopletest::kMe)},
        {"openGetFlickrAccountMenuItem", service::webURL(QStringLiteral("/signup/"))},
        {"openFlickrHelpPageMenuItem", service::webURL(QStringLiteral("/help/"))},
        {"contactFlickrMenuItem", service::webURL(QStringLiteral("/help/contact/"))},
        {"contactSupportMenuItem", QStringLiteral("mailto:%1?subject=glimmora%20feedback").arg(app::supportMailAddress())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        auto *item = controller->mainWindow()->findChild<platform::ui::MenuItem *>(QString::fromLatin1(c.item));
        ASSERT_TRUE(item);
        const qsizetype before = opened().size();
        item->trigger();
        ASSERT_EQ(opened().size(), before + 1);
        EXPECT_EQ(opened().last(), QUrl(c.url));
    }
}

// The view menu selects its rows; the menu's add-to-favourites adds the
// selected photos of others, by the menu or its key, and nothing for the
// user's own.
TEST_F(Commands, TheViewMenuSelectsItsRowsAndTheFavouritesItemAdds)
{
    signedInLaunch();
    struct Case {
        const char *item;
        QString row;
    } cases[] = {
        {"viewOwnPhotosMenuItem", MainController::Photos},
        {"viewFavoritesMenuItem", MainController::Favorites},
        {"viewExploreMenuItem", MainController::Interesting},
        {"viewContactsRecentMenuItem", MainController::Contacts},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        controller->mainWindow()->findChild<platform::ui::MenuItem *>(QString::fromLatin1(c.item))->trigger();
        EXPECT_EQ(selectedText(), platform::localized(c.row));
    }
    ASSERT_TRUE(showRow(MainController::MostRecent));
    // The contacts' photos, which this service lacks, left their alert.
    for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>())
        box->close();
    QApplication::setActiveWindow(controller->mainWindow());
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == controller->mainWindow(); }, 30000));
    browser()->browserView()->setFocus();
    const auto pressCtrlD = [this] { QTest::keyClick(browser()->browserView(), Qt::Key_D, Qt::ControlModifier); };

    // The user's own photo, whose favourites button is off: its key asks
    // nothing. Another's photo then: its key adds it, and only it is asked for.
    const QStringList own = selectPhotos(1, [](const browser::Photo &p) { return isMine(p); });
    ASSERT_EQ(own.size(), 1);
    pressCtrlD();
    const QStringList chosen = selectPhotos(1, [](const browser::Photo &p) { return !isMine(p); });
    ASSERT_EQ(chosen.size(), 1);
    expectState(controller.get(), "addToFavMen", State::On);
    pressCtrlD();
    ASSERT_TRUE(waitFor([this] { return countOf("flickr.favorites.add") >= 1; }, 30000));
    testsupport::spin(300);
    EXPECT_EQ(countOf("flickr.favorites.add"), 1u);
    for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>())
        EXPECT_FALSE(box->isVisible() && box->text().contains(platform::localized("AddToFavErrNone").trimmed()))
            << box->text().toStdString();
    EXPECT_EQ(QString::fromStdString(server.requestsFor("flickr.favorites.add").front().param("photo_id")), chosen[0]);
}
