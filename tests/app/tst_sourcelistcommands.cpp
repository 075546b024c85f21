// The source list's own commands against the fake service: its context
// menus and action pop-up, their reloads and pages, editing and deleting
// sets, drops from outside and from the browser, and double clicks.
#include "tests/app/AppFixture.h"
#include "tests/organise/OrganiseFixture.h"

#include "organise/PastSearch.h"
#include "upload/GRVUploadImage.h"
#include "upload/UploadImagesViewController.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/ServiceAddresses.h"
#include "organise/SearchViewController.h"
#include "organise/SetEditorWindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "client/GRVflickrGallery.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Modifiers.h"

#include <QAbstractButton>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace apptest;

namespace {

// Opens the defaults a second time from the file of the standard ones. A value found this way has
// been written out; one that the standard object still held only in memory would come back
// invalid.
QVariant storedDefault(const QString &key)
{
    platform::UserDefaults fromFile(platform::UserDefaults::standard().path());
    return fromFile.objectForKey(key);
}

// The visible entries of a menu: titles, "-" for a separator.
QStringList entries(const QMenu *menu)
{
    QStringList list;
    for (QAction *item : menu->actions())
        if (item->isVisible())
            list.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return list;
}

QAction *itemTitled(const QMenu *menu, const QString &title)
{
    for (QAction *item : menu->actions())
        if (item->text() == title)
            return item;
    return nullptr;
}

QString L(const char *key)
{
    return platform::localized(key);
}

} // namespace

// Calls the controller's menu, drop and editor entry points directly, then checks the effect from
// outside: the requests logged by the fake server, the fake library's contents, the stored
// defaults or the rows of the list. The records in the list can be replaced when the service is
// read again, so tests look them up anew or go by identifier.
class SourceListCommands : public LibraryFixture {
protected:
    void TearDown() override
    {
        // The shared editors' callouts live in this test's main window.
        delete m_editor.data();
        delete m_galleryEditor.data();
        LibraryFixture::TearDown();
    }
    // Tests get the shared editor through here rather than from the class, because this call also
    // notes it for TearDown(). An editor fetched directly would not be deleted with the test.
    organise::SetEditorWindowController *setEditor()
    {
        m_editor = organise::SetEditorWindowController::sharedController();
        return m_editor;
    }
    organise::GalleryEditorWindowController *galleryEditor()
    {
        m_galleryEditor = organise::GalleryEditorWindowController::sharedController();
        return m_galleryEditor;
    }
    QPointer<organise::SetEditorWindowController> m_editor;
    QPointer<organise::GalleryEditorWindowController> m_galleryEditor;

    GRVOutlineView *list() const { return controller->tableView(); }
    // Wraps the record that the list holds at this moment. After the sets are fetched again the
    // same index gives a new record, and a QVariant kept from before would no longer match a row.
    QVariant setItem(qsizetype index) const { return QVariant::fromValue(controller->currentSets().at(index)); }
    // The caller owns the menu. An item without a row gives -1, for which the controller returns
    // no menu, so the result is then null. It is also null for a row that has nothing to offer.
    std::unique_ptr<QMenu> menuFor(const QVariant &item)
    {
        return std::unique_ptr<QMenu>(controller->menuForOutlineView(list()->rowForItem(item)));
    }
    void expandAll()
    {
        // "Contacts" comes before the three headers inside it, since those have rows only once it
        // is open.
        for (const QString &key : {MainController::Sets, MainController::Galleries, MainController::Groups,
                                   MainController::Contacts, MainController::Family, MainController::Friends,
                                   MainController::Other})
            list()->expandItem(key);
    }
    // Answers the sheet that the controller opens before a deletion. The button is found by its
    // localized text. Leaving right after the click keeps the loop away from the buttons of a
    // sheet that the click may have closed, and away from the FAIL() meant for a sheet without
    // such a button.
    void confirm(const char *button)
    {
        ASSERT_TRUE(waitFor([this] { return controller->sourceListSheet() != nullptr; }, 60000));
        for (QAbstractButton *b : controller->sourceListSheet()->buttons())
            if (b->text() == L(button)) {
                b->click();
                return;
            }
        FAIL() << "no button " << button;
    }
    QString myID() const { return QString::fromStdString(library->options().userNsid); }
    // The shown set with the fewest photos (the first set holds every own photo).
    std::shared_ptr<GRVflickrPhotoSet> smallestSet() const
    {
        // Counts come from the fake library, read under its lock; a shown set unknown to it is
        // skipped. Starting at SIZE_MAX lets the first known set win, and the strict comparison
        // keeps the earlier of two equals: sizes 40, 3 and 3 give the second set. Without sets the
        // result is null.
        std::shared_ptr<GRVflickrPhotoSet> smallest;
        size_t fewest = SIZE_MAX;
        const auto lock = library->readLock();
        for (const auto &set : controller->currentSets())
            if (const fakeflickr::LibrarySet *held = library->set(set->setID().toStdString());
                held && held->photos.size() < fewest) {
                fewest = held->photos.size();
                smallest = set;
            }
        return smallest;
    }
    QString selectedKeyOrTitle() const { return selectedText(); }
};

// ---- menus ---------------------------------------------------------------------------------

TEST_F(SourceListCommands, ContextMenusByRow)
{
    signedInLaunch();
    // A failed ASSERT inside signedInLaunch() leaves just that helper, not the test. This check
    // stops the test there, before it uses a controller that did not come up.
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    const auto set = controller->currentSets().front();

    auto setMenu = menuFor(setItem(0));
    ASSERT_TRUE(setMenu);
    EXPECT_EQ(entries(setMenu.get()),
              (QStringList{L("EditSetItem"), "-", L("ShowSetsOnFlickrItem"), "-", L("DeleteSetItem"), "-",
                           L("ReloadSetsItem"), platform::localized("ReloadSetsContentItem", {set->title()})}));
    setMenu->popup(controller->mainWindow()->mapToGlobal(QPoint(40, 120)));
    organisetest::keepGrab(setMenu.get(), QStringLiteral("set-row-menu"));
    setMenu->hide();
    for (QAction *item : setMenu->actions())
        if (!item->isSeparator()) {
            EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
            EXPECT_LT(item->font().pointSizeF(), setMenu->font().pointSizeF());
        }

    // A saved search without coordinates; Alt turns its delete into delete-all.
    auto search = std::make_shared<PastSearch>(QStringLiteral("cat"), QString(), QStringLiteral("all"), QString(),
                                               QDateTime::currentDateTime(), 1, 7, QStringLiteral("9"), QDateTime(),
                                               QDateTime(), 0, QStringLiteral("all"));
    controller->addSavedSearch(search, false);
    auto searchMenu = menuFor(QVariant::fromValue(search));
    ASSERT_TRUE(searchMenu);
    EXPECT_EQ(entries(searchMenu.get()), (QStringList{L("NewSearch"), L("EditSearch"), "-", L("DeleteSearch")}));
    {
        // Alt counts as held down for this block. The menu has to be built inside it, because the
        // choice between the two delete entries is made when the menu is created; the menus built
        // further down are back to no modifier.
        platform::ui::ScopedKeyboardModifiers alt(Qt::AltModifier);
        auto altMenu = menuFor(QVariant::fromValue(search));
        EXPECT_EQ(entries(altMenu.get()),
                  (QStringList{L("NewSearch"), L("EditSearch"), "-", L("DeleteAllSearches")}));
    }

    // The searches header offers delete-all only while searches exist.
    auto withSearches = menuFor(MainController::MostRecent);
    EXPECT_TRUE(itemTitled(withSearches.get(), L("DeleteAllSearches"))->isEnabled());
    controller->deleteAllSearches();
    confirm("DeleteAllSearchesOK");
    for (const QString &key : {MainController::MostRecent, MainController::Searches}) {
        auto menu = menuFor(key);
        ASSERT_TRUE(menu);
        QAction *all = itemTitled(menu.get(), L("DeleteAllSearches"));
        ASSERT_TRUE(all);
        EXPECT_FALSE(all->isEnabled());
    }

    // No menu where there is nothing to offer, nor for "Nearby" while the place is unknown.
    for (const QString &key : {MainController::MyFlickr, MainController::Upload, MainController::Interesting,
                               MainController::Nearby})
        if (list()->rowForItem(key) != -1) {
            // A key without a row is skipped: menuFor() would ask for row -1 and get null, which
            // passes without having tested the key.
            EXPECT_FALSE(menuFor(key)) << key.toStdString();
        }
    EXPECT_EQ(controller->menuForOutlineView(-1), nullptr);
}

TEST_F(SourceListCommands, ActionPopUpWithoutSetsKeepsItsSeparator)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    // The menu pointer is taken once and kept while the sets disappear, so the final check needs
    // the pop-up to update this same menu rather than put another in its place.
    QMenu *menu = controller->extraButton()->itemMenu();
    ASSERT_TRUE(controller->extraButton()->isEnabled());
    EXPECT_TRUE(itemTitled(menu, L("ReloadSetsContentsItem")));
    // Every set goes; the pop-up follows the list.
    while (!controller->currentSets().isEmpty()) {
        // The shared pointer keeps the record alive after the list has dropped it. The fatal check
        // at the end of the round is what ends the loop when a deletion has no effect; otherwise
        // the same front set would be tried forever.
        const auto set = controller->currentSets().front();
        controller->deleteSet(set);
        confirm("DeleteSetOK");
        ASSERT_FALSE(controller->currentSets().contains(set));
    }
    EXPECT_EQ(entries(menu), (QStringList{L("ReloadOwnPhotos"), L("ReloadFavorites"), "-", L("ReloadSetsItem"),
                                          L("ReloadGroupsItem"), L("ReloadContacts")}));
}

// The pop-up's sets submenu is filled when it opens: every set once, in the
// list's order, however often it opens, and an item reloads its set.
TEST_F(SourceListCommands, ActionPopUpsSetsSubmenuOffersEverySetOnce)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    QAction *item = itemTitled(controller->extraButton()->itemMenu(), L("ReloadSetsContentsItem"));
    ASSERT_TRUE(item && item->menu());
    QMenu *sets = item->menu();
    QStringList titles;
    for (const auto &set : controller->currentSets())
        titles.append(set->title());
    ASSERT_GE(titles.size(), 2);
    // The second opening matters: a submenu that added its sets without first removing the old
    // entries would show three sets as six.
    for (int opening = 0; opening < 2; ++opening) {
        sets->popup(controller->mainWindow()->mapToGlobal(QPoint(40, 40)));
        EXPECT_EQ(entries(sets), titles);
        sets->hide();
    }
    const auto set = controller->currentSets().back();
    QAction *reload = itemTitled(sets, set->title());
    ASSERT_TRUE(reload);
    reload->trigger();
    // The reload time is stored under a key made of a fixed start and the set's identifier, so
    // sets are stamped separately. Reading it from the file shows that the stamp would outlast the
    // program.
    EXPECT_TRUE(storedDefault(QStringLiteral("flickrLastSetContentReloadTime") + set->setID()).isValid());
}

// ---- reloads and pages ---------------------------------------------------------------------

TEST_F(SourceListCommands, ReloadingASetEmptiesItsPagesStampsItAndAsksAgain)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    // The set is shown first, so that its photos have been fetched and there are pages to throw
    // away. The log is cleared after that, which leaves the requests caused by the reload as the
    // ones counted below.
    ASSERT_TRUE(showRowAt(list()->rowForItem(setItem(0))));
    const auto set = controller->currentSets().front();
    server.clearLog();
    auto menu = menuFor(setItem(0));
    itemTitled(menu.get(), platform::localized("ReloadSetsContentItem", {set->title()}))->trigger();
    // The kept pages are gone: the service is asked again.
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photosets.getPhotos").empty(); }, 60000));
    EXPECT_EQ(QString::fromStdString(server.requestsFor("flickr.photosets.getPhotos").back().param("photoset_id")),
              set->setID());
    EXPECT_TRUE(storedDefault(QStringLiteral("flickrLastSetContentReloadTime") + set->setID()).isValid());
    EXPECT_FALSE(controller->hourlyReloadNotice());
}

TEST_F(SourceListCommands, WebPagesOfTheMenus)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    const QVariant contact = QVariant::fromValue(controller->currentContacts().front());
    // The temporary menu lives until the end of this statement, so trigger() still runs on a live
    // action. The two pages are asked for in this order, which is also the order expected of
    // opened().
    itemTitled(menuFor(contact).get(), L("ManageContactsOnFlickrItem"))->trigger();
    itemTitled(menuFor(setItem(0)).get(), L("ShowSetsOnFlickrItem"))->trigger();
    ASSERT_TRUE(waitFor([this] { return opened().size() >= 2; }, 60000));
    EXPECT_EQ(opened().at(0), QUrl(service::webURL(QStringLiteral("/people/%1/contacts/?see=contacts").arg(myID()))));
    EXPECT_EQ(opened().at(1), QUrl(service::webURL(QStringLiteral("/photos/%1/sets/").arg(myID()))));
}

TEST_F(SourceListCommands, SearchingAContactsPhotosOpensThePanelWithTheName)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    const auto person = controller->currentContacts().front();
    auto menu = menuFor(QVariant::fromValue(person));
    itemTitled(menu.get(), platform::localized("SearchThisUsersPhotosItem", {person->username()}))->trigger();
    ASSERT_TRUE(controller->searchController());
    EXPECT_EQ(controller->searchController()->usernameField()->stringValue(), person->username());
}

// ---- sets ----------------------------------------------------------------------------------

TEST_F(SourceListCommands, EditingASetSendsOnlyChanges)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    const auto set = controller->currentSets().front();
    auto *editor = setEditor();
    server.clearLog();

    // Unchanged texts send nothing, yet the editor closes.
    controller->editSet(set);
    ASSERT_TRUE(waitFor([editor] { return editor->editorIsVisible(); }, 60000));
    // Hands the old title and description straight to the controller, as the editor would on
    // accepting. The second half goes the longer way, through the text field and acceptChanges(),
    // so both the comparison of texts and the editor's own path are used.
    controller->setEditorDidAcceptTitle(editor, set->title(), set->setDescription(), set);
    EXPECT_TRUE(waitFor([editor] { return !editor->editorIsVisible(); }, 60000));
    // Nothing can be waited for when no request is expected, so the test gives a wrong one 200 ms
    // to arrive. The same pause before the last check would catch a second request for one edit.
    QTest::qWait(200);
    EXPECT_TRUE(server.requestsFor("flickr.photosets.editMeta").empty());

    controller->editSet(set);
    ASSERT_TRUE(waitFor([editor] { return editor->editorIsVisible(); }, 60000));
    editor->titleField()->setStringValue(QStringLiteral("Renamed set"));
    editor->acceptChanges();
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photosets.editMeta").empty(); }, 60000));
    const qsizetype row = list()->rowForItem(setItem(0));
    EXPECT_TRUE(waitFor([&] {
        return controller->outlineViewObjectValueForItem(list(), list()->itemAtRow(row)).toString()
               == QStringLiteral("Renamed set");
    }, 60000));
    QTest::qWait(200);
    EXPECT_EQ(server.requestsFor("flickr.photosets.editMeta").size(), 1u);
}

// Editing a gallery from the source list: unchanged texts send nothing; a
// change sends the texts once and the row follows the service's answer; a
// refusal keeps the old texts in the row and in the editor opened again.
TEST_F(SourceListCommands, EditingAGallerySendsOnlyChangesAndARefusalKeepsTheOldTexts)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    auto *editor = galleryEditor();
    // This helper and the next read the list as it is at the time of the call. rowTitleOf() goes
    // by identifier, so it still finds the gallery after an answer has brought new records, and
    // gives an empty text when the gallery is no longer listed.
    const auto galleryAt = [this](qsizetype index) { return controller->currentGalleries().at(index); };
    const auto rowTitleOf = [this](const QString &galleryID) {
        for (const auto &gallery : controller->currentGalleries())
            if (gallery->galleryID() == galleryID)
                return controller->outlineViewObjectValueForItem(list(), QVariant::fromValue(gallery)).toString();
        return QString();
    };
    const auto open = [&](const std::shared_ptr<GRVflickrGallery> &gallery) {
        controller->editGallery(gallery);
        return waitFor([editor] { return editor->editorIsVisible(); }, 60000);
    };
    const auto closed = [editor] { return waitFor([editor] { return !editor->editorIsVisible(); }, 60000); };

    struct Case {
        const char *what;
        QString title;           // "" keeps the title
        QString description;     // "" keeps the description
        bool refused;
    };
    // The cases build on one another, since the same gallery is edited in turn. By the time of the
    // refusal its title is "Renamed gallery" and its description "Another description", and those
    // are the texts that have to survive.
    const Case cases[] = {
        {"unchanged", {}, {}, false},
        {"a new title", QStringLiteral("Renamed gallery"), {}, false},
        {"a new description", {}, QStringLiteral("Another description"), false},
        {"refused", QStringLiteral("Never taken"), QStringLiteral("Nor this"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto gallery = galleryAt(0);
        const QString id = gallery->galleryID();
        const QString oldTitle = gallery->title();
        const QString oldDescription = gallery->galleryDescription();
        const QString title = c.title.isEmpty() ? oldTitle : c.title;
        const QString description = c.description.isEmpty() ? oldDescription : c.description;
        // Computed from the texts that are really entered, after the empty ones have been filled
        // in. In the first case both equal the old texts, so changed is false and no request may
        // follow.
        const bool changed = title != oldTitle || description != oldDescription;
        server.clearFaults();
        if (c.refused)
            server.injectFault("flickr.galleries.editMeta", fakeflickr::Fault::serviceError(1, "Gallery not found"));
        server.clearLog();

        ASSERT_TRUE(open(gallery));
        EXPECT_EQ(editor->titleField()->stringValue(), oldTitle);
        editor->titleField()->setStringValue(title);
        editor->descView()->setPlainText(description);
        editor->acceptChanges();
        EXPECT_TRUE(closed());
        if (!changed) {
            QTest::qWait(300);
            EXPECT_TRUE(server.requestsFor("flickr.galleries.editMeta").empty());
            EXPECT_EQ(rowTitleOf(id), oldTitle);
            continue;
        }
        ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.galleries.editMeta").empty(); }, 60000));
        const auto sent = server.requestsFor("flickr.galleries.editMeta");
        // One request carries both texts, also when just one was changed: the second case sends
        // "Renamed gallery" together with the old description. The parameters are therefore
        // compared with the full title and description.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent.front().param("gallery_id"), id.toStdString());
        EXPECT_EQ(sent.front().param("title"), title.toStdString());
        EXPECT_EQ(sent.front().param("description"), description.toStdString());
        if (!c.refused) {
            // The service's answer brings the new texts.
            EXPECT_TRUE(waitFor([&] {
                return rowTitleOf(id) == title && galleryAt(0)->galleryDescription() == description;
            }, 60000)) << rowTitleOf(id).toStdString();
            continue;
        }
        // The refusal is told; the row and the record keep the old texts.
        ASSERT_TRUE(waitFor([] { return platform::runningWorkers() == 0; }, 60000));
        // A refusal changes nothing in the list that could be waited for. The test waits until no
        // worker is running and then a little longer, so that the answer has been handled before
        // the row is read.
        QTest::qWait(200);
        EXPECT_EQ(rowTitleOf(id), oldTitle);
        EXPECT_EQ(galleryAt(0)->title(), oldTitle);
        EXPECT_EQ(galleryAt(0)->galleryDescription(), oldDescription);
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>())
            if (box->isVisible())
                box->buttons().front()->click();
        // Opening again fills the fields from the record. Finding the old texts there shows that
        // the refused input was kept neither in the record nor in the editor.
        ASSERT_TRUE(open(galleryAt(0)));
        EXPECT_EQ(editor->titleField()->stringValue(), oldTitle);
        EXPECT_EQ(editor->descView()->toPlainText(), oldDescription);
        editor->cancel(nullptr);
    }
}

TEST_F(SourceListCommands, DeletingTheSelectedSetSelectsItsNeighbour)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    // The steps take the sets by position, from the last to the only one left, and so depend on
    // exactly three. A gallery is needed too, so that there is a section below the last set onto
    // which the selection could slip.
    ASSERT_EQ(controller->currentSets().size(), 3);
    ASSERT_FALSE(controller->currentGalleries().isEmpty()); // "Galleries" follows the sets

    // The selected last set: the set above it.
    const auto middle = controller->currentSets().at(1);
    const auto last = controller->currentSets().at(2);
    ASSERT_TRUE(showRowAt(list()->rowForItem(QVariant::fromValue(last))));
    controller->deleteSet(last);
    confirm("DeleteSetOK");
    // The row is looked up after the deletion. A selection kept by number would now rest on
    // "Galleries", which has moved up into the place of the deleted set.
    EXPECT_EQ(list()->selectedRow(), list()->rowForItem(QVariant::fromValue(middle)));
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photosets.delete").empty(); }, 60000));

    // A set above the selected one goes: the selection stays on its record.
    const auto first = controller->currentSets().front();
    // Deleting a row above moves the selected record up by one, so the selected row number has to
    // change with it. Keeping the old number would select the row after the middle set.
    controller->deleteSet(first);
    confirm("DeleteSetOK");
    EXPECT_EQ(list()->selectedRow(), list()->rowForItem(QVariant::fromValue(middle)));

    // The only set: "Photos".
    controller->deleteSet(middle);
    confirm("DeleteSetOK");
    EXPECT_EQ(list()->selectedRow(), controller->rowOfKey(MainController::Photos));
    EXPECT_TRUE(controller->currentSets().isEmpty());
}

// The set chosen is the one deleted, even when the list is read again while
// the sheet is open; a deletion the service refuses or never answers brings
// the set back.
TEST_F(SourceListCommands, DeletionGoesToTheChosenSetAndFailuresBringItBack)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    const QString chosen = controller->currentSets().at(1)->setID();
    controller->deleteSet(controller->currentSets().at(1));
    ASSERT_TRUE(waitFor([this] { return controller->sourceListSheet() != nullptr; }, 60000));
    // Holds the records from before the second read. The wait compares shared pointers, so it ends
    // when the front record is a new object, even though it may describe the same set. Emptying
    // the cache first is what makes the fetch go to the service.
    const auto before = controller->currentSets();
    controller->flickr()->emptyRetrievedSetsCache();
    controller->flickr()->flickrRetrievePhotoSetsForUserWithUserID(controller->flickr()->userID(), nullptr);
    ASSERT_TRUE(waitFor([&] { return controller->currentSets().front() != before.front(); }, 60000));
    // The sheet was opened for a record that has since been replaced. The answer must still lead
    // to the identifier chosen at the start, not to whatever now stands in front.
    confirm("DeleteSetOK");
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photosets.delete").empty(); }, 60000));
    EXPECT_EQ(QString::fromStdString(server.requestsFor("flickr.photosets.delete").front().param("photoset_id")),
              chosen);

    struct Case {
        const char *name;
        fakeflickr::Fault fault;
    };
    const Case cases[] = {{"refused", fakeflickr::Fault::serviceError(1, "Permission denied")},
                          {"no reply", fakeflickr::Fault::drop()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.injectFault("flickr.photosets.delete", c.fault, 1);
        // The identifier is copied into the lambda, because the set that comes back need not be
        // the same object. Both cases start from the front set, and the first leaves the list as
        // long as it was by bringing its set back.
        const QString id = controller->currentSets().front()->setID();
        const auto has = [this, id] {
            for (const auto &set : controller->currentSets())
                if (set->setID() == id)
                    return true;
            return false;
        };
        controller->deleteSet(controller->currentSets().front());
        confirm("DeleteSetOK");
        EXPECT_FALSE(has());
        EXPECT_TRUE(waitFor(has, 15000));
        if (QMessageBox *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            alert->done(0);
    }
}

// ---- drops ---------------------------------------------------------------------------------

TEST_F(SourceListCommands, DropsFromOutside)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pictures"));
    QDir().mkpath(folder);
    const QString jpeg = dir.filePath(QStringLiteral("one.jpg"));
    QImage(8, 8, QImage::Format_RGB32).save(jpeg);
    QImage(8, 8, QImage::Format_RGB32).save(QDir(folder).filePath(QStringLiteral("two.jpg")));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text\n");
    f.close();

    QMimeData texts;
    texts.setUrls({QUrl::fromLocalFile(text)});
    EXPECT_EQ(controller->outlineViewValidateDrop(list(), &texts, nullptr, MainController::Photos, -1),
              Qt::IgnoreAction);

    // With "MyFlickr" closed, the upload row does not exist. Validation has to open the section
    // before it can move the drop from "Contacts", where it was aimed, to "Upload"; the two checks
    // after it confirm both steps.
    list()->collapseItem(MainController::MyFlickr);
    QMimeData pictures;
    pictures.setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(jpeg)});
    EXPECT_EQ(controller->outlineViewValidateDrop(list(), &pictures, nullptr, MainController::Contacts, -1),
              Qt::CopyAction);
    EXPECT_TRUE(list()->isItemExpanded(MainController::MyFlickr));
    EXPECT_EQ(list()->dropItem(), QVariant(MainController::Upload));
    ASSERT_TRUE(controller->outlineViewAcceptDrop(list(), &pictures, nullptr, MainController::Upload, -1));
    EXPECT_EQ(list()->selectedRow(), controller->rowOfKey(MainController::Upload));
    auto *upload = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(upload);
    // Two pictures from two dropped paths: one.jpg itself, and two.jpg found by looking into the
    // folder.
    EXPECT_EQ(upload->allImages().size(), 2);

    // Signed out there is no upload list: refused, and no other page gets them.
    controller->deAuthorizeGlimmora();
    if (QMessageBox *sheet = controller->deAuthorizeAlert())
        sheet->buttons().front()->click();
    ASSERT_TRUE(waitFor([this] { return controller->rowOfKey(MainController::Upload) == -1; }, 60000));
    EXPECT_EQ(controller->outlineViewValidateDrop(list(), &pictures, nullptr, MainController::Interesting, -1),
              Qt::IgnoreAction);
    EXPECT_FALSE(controller->outlineViewAcceptDrop(list(), &pictures, nullptr, MainController::Interesting, -1));
    EXPECT_FALSE(qobject_cast<upload::UploadImagesViewController *>(browser()));
}

TEST_F(SourceListCommands, DropsFromTheBrowser)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    const QString me = myID();
    // (Not the first set's primary photo, which would change nothing.)
    const QString primary = controller->currentSets().front()->primary();
    const auto own = [me, primary](const browser::Photo &p) { return p->ownerID() == me && p->photoID() != primary; };
    const auto others = [me](const browser::Photo &p) { return p->ownerID() != me; };
    const QVariant set0 = setItem(0);
    const QVariant set1 = setItem(1);
    const QVariant gallery = QVariant::fromValue(controller->currentGalleries().front());

    // Describes a drag from one row's photos to another row. action is the answer of the
    // validation and accepted that of the drop itself; they differ for two photos on their own
    // set, which validation lets through with LinkAction and the drop then turns down. dropItem
    // can differ from target, as when 19 photos aimed at a gallery land on "Favorites".
    struct Case {
        const char *name;
        QVariant source;
        int count;
        bool ownPhotos;
        QVariant target;
        Qt::DropAction action;
        QVariant dropItem;     // where the drop lands when it is taken
        const char *method;    // what the fake receives on acceptance ("" none)
        bool accepted;
    };
    const Case cases[] = {
        {"own photos onto a set", MainController::Photos, 2, true, set1, Qt::LinkAction, set1,
         "flickr.photosets.addPhoto", true},
        {"own stream onto a gallery", MainController::Photos, 1, true, gallery, Qt::IgnoreAction, {}, "", false},
        {"19 of others go to favourites", MainController::MostRecent, 19, false, gallery, Qt::LinkAction,
         MainController::Favorites, "flickr.favorites.add", true},
        {"18 of others may go to a gallery", MainController::MostRecent, 18, false, gallery, Qt::LinkAction, gallery,
         "flickr.galleries.addPhoto", true},
        {"one photo on its own set: primary", set0, 1, true, set0, Qt::LinkAction, set0,
         "flickr.photosets.setPrimaryPhoto", true},
        {"two photos on their own set", set0, 2, true, set0, Qt::LinkAction, set0, "", false},
    };
    // A set's row as the list holds it now: a set edit fetches the sets again,
    // which makes new records.
    const auto current = [this](const QVariant &item) {
        if (const auto set = item.value<std::shared_ptr<GRVflickrPhotoSet>>())
            for (const auto &now : controller->currentSets())
                if (now->setID() == set->setID())
                    return QVariant::fromValue(now);
        return item;
    };
    for (const Case &original : cases) {
        SCOPED_TRACE(original.name);
        // The cases were built from the records of the start. Source, target and drop item are
        // exchanged for the current records in a copy, since an old set record would have no row
        // after a new fetch.
        Case c = original;
        c.source = current(c.source);
        c.target = current(c.target);
        c.dropItem = current(c.dropItem);
        // Showing the source row fills the browser, and the photos are then chosen in it. The drag
        // itself carries nothing: its mime data stays empty, so the controller has to recognise
        // the browser by the source object and take the photos from its selection.
        ASSERT_TRUE(showRowAt(list()->rowForItem(c.source)));
        const QStringList chosen = selectPhotos(c.count, c.ownPhotos ? std::function<bool(const browser::Photo &)>(own)
                                                                     : std::function<bool(const browser::Photo &)>(others));
        ASSERT_EQ(chosen.size(), c.count);
        server.clearLog();
        QMimeData data;
        QObject *source = browser()->browserView();
        EXPECT_EQ(controller->outlineViewValidateDrop(list(), &data, source, c.target, -1), c.action);
        if (c.action == Qt::IgnoreAction)
            continue;
        EXPECT_EQ(list()->dropItem(), c.dropItem);
        // Passes on the item that validation left in the list, not the original target; that is
        // how a redirected drop reaches "Favorites".
        EXPECT_EQ(controller->outlineViewAcceptDrop(list(), &data, source, list()->dropItem(), -1), c.accepted);
        // Tests the first character, which is zero for "". Otherwise the count must be reached in
        // full: the drop of 19 photos on the favourites waits for 19 requests, and late ones would
        // be logged after the next case has cleared the log.
        if (*c.method)
            // One request a photo; all of them, so that none arrives during the next case.
            EXPECT_TRUE(waitFor([&] { return server.requestsFor(c.method).size() >= size_t(c.count); }, 60000));
        else {
            // (Answers of the case before may still ask for lists.)
            QTest::qWait(200);
            for (const char *change : {"flickr.photosets.addPhoto", "flickr.photosets.setPrimaryPhoto",
                                       "flickr.favorites.add", "flickr.galleries.addPhoto", "flickr.groups.pools.add"})
                EXPECT_TRUE(server.requestsFor(change).empty()) << change;
        }
        if (QLatin1String(c.method) == QLatin1String("flickr.photosets.setPrimaryPhoto")) {
            // The sets fetched again after the change have come.
            const QString setID = c.target.value<std::shared_ptr<GRVflickrPhotoSet>>()->setID();
            // The next case starts from the same set and resolves it through current(). Waiting
            // until the new primary photo shows in the list makes sure that the fetched records
            // are there, and are not swapped in while that case runs.
            EXPECT_TRUE(waitFor([&] {
                for (const auto &now : controller->currentSets())
                    if (now->setID() == setID)
                        return now->primary() == chosen.front();
                return false;
            }, 60000));
        }
    }
}

namespace {

// What a drop onto a group or a set reached: every dropped photo is in the
// fake's pool or set afterwards.
bool poolHolds(const fakeflickr::PhotoLibrary &library, const QString &groupID, const QStringList &ids)
{
    // The lock is taken anew on each call and released on return, so that the fake service can
    // change the pool between two polls. An unknown group counts as false; an empty list of photos
    // would count as true. Pool entries are pairs whose first part is the photo's identifier.
    const auto lock = library.readLock();
    const fakeflickr::LibraryGroup *group = library.group(groupID.toStdString());
    if (!group)
        return false;
    for (const QString &id : ids)
        if (std::none_of(group->pool.begin(), group->pool.end(),
                         [&](const auto &held) { return held.first == id.toStdString(); }))
            return false;
    return true;
}

bool setHolds(const fakeflickr::PhotoLibrary &library, const QString &setID, const QStringList &ids)
{
    const auto lock = library.readLock();
    const fakeflickr::LibrarySet *set = library.set(setID.toStdString());
    if (!set)
        return false;
    for (const QString &id : ids)
        if (std::find(set->photos.begin(), set->photos.end(), id.toStdString()) == set->photos.end())
            return false;
    return true;
}

} // namespace

// Drops from a group's pool: own photos may go to a set or another group
// (the fake's pool and set then hold them), never to a gallery or back onto
// their own group; photos of others go to no group.
TEST_F(SourceListCommands, DropsFromAPool)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    const QString me = myID();
    // Own photos that are not yet in the set they go to.
    const auto set = smallestSet();
    ASSERT_TRUE(set);
    // Asks the library on each call, so photos that an earlier case has put into the set are no
    // longer picked. Without the second condition a photo could be in the set already, and the
    // later wait would succeed without a drop.
    const auto own = [&](const browser::Photo &p) {
        return p->ownerID() == me && !setHolds(*library, set->setID(), {p->photoID()});
    };
    const auto others = [me](const browser::Photo &p) { return p->ownerID() != me; };
    // A pool that shows two such own photos and two of others.
    QVariant pool;
    // Walks through the groups, showing one after another, until the browser shows at least two
    // photos of both kinds. What counts is what is displayed, because the photos to drag are later
    // selected in the browser.
    for (const auto &group : controller->currentGroups()) {
        ASSERT_TRUE(showRowAt(list()->rowForItem(QVariant::fromValue(group))));
        const browser::Photos shown = browser()->allImages();
        if (std::count_if(shown.begin(), shown.end(), own) >= 2 && std::count_if(shown.begin(), shown.end(), others) >= 2) {
            pool = QVariant::fromValue(group);
            break;
        }
    }
    ASSERT_TRUE(pool.isValid()) << "no pool with own photos and photos of others";
    const auto poolGroup = pool.value<std::shared_ptr<GRVflickrGroup>>();
    std::shared_ptr<GRVflickrGroup> otherGroup;
    for (const auto &group : controller->currentGroups())
        if (group->groupID() != poolGroup->groupID())
            otherGroup = group;
    ASSERT_TRUE(otherGroup);
    const QVariant gallery = QVariant::fromValue(controller->currentGalleries().front());

    using Holds = std::function<bool(const QStringList &)>;
    const Holds none;
    // received asks the library whether the photos have arrived, and an empty function marks a
    // drop that validation refuses. An invalid dropItem means that the place of the drop is not
    // checked; for photos on their own group it is, and must have moved to the "Groups" header.
    struct Case {
        const char *name;
        bool ownPhotos;
        QVariant target;
        Qt::DropAction action;
        QVariant dropItem;
        Holds received; // null: refused
    };
    const Case cases[] = {
        {"own photos onto another group", true, QVariant::fromValue(otherGroup), Qt::LinkAction,
         QVariant::fromValue(otherGroup),
         [&](const QStringList &ids) { return poolHolds(*library, otherGroup->groupID(), ids); }},
        {"own photos onto a set", true, QVariant::fromValue(set), Qt::LinkAction, QVariant::fromValue(set),
         [&](const QStringList &ids) { return setHolds(*library, set->setID(), ids); }},
        {"own photos onto a gallery", true, gallery, Qt::IgnoreAction, {}, none},
        {"own photos onto their own group", true, pool, Qt::IgnoreAction, MainController::Groups, none},
        {"photos of others onto another group", false, QVariant::fromValue(otherGroup), Qt::IgnoreAction, {}, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showRowAt(list()->rowForItem(pool)));
        const QStringList chosen = selectPhotos(2, c.ownPhotos ? std::function<bool(const browser::Photo &)>(own)
                                                               : std::function<bool(const browser::Photo &)>(others));
        ASSERT_EQ(chosen.size(), 2);
        server.clearLog();
        // Resets the place of the drop left by the case before. Otherwise the check after
        // validation could pass on an old value.
        list()->setDropItem(QVariant(), -1);
        QMimeData data;
        QObject *source = browser()->browserView();
        EXPECT_EQ(controller->outlineViewValidateDrop(list(), &data, source, c.target, -1), c.action);
        if (c.dropItem.isValid()) {
            EXPECT_EQ(list()->dropItem(), c.dropItem);
        }
        if (!c.received)
            continue;
        ASSERT_TRUE(controller->outlineViewAcceptDrop(list(), &data, source, list()->dropItem(), -1));
        EXPECT_TRUE(waitFor([&] { return c.received(chosen); }, 60000));
    }
    QTest::qWait(200);
    EXPECT_TRUE(server.requestsFor("flickr.galleries.addPhoto").empty());
    EXPECT_TRUE(server.requestsFor("flickr.galleries.editPhotos").empty());
}

// Drops from the upload list: records stand for the photos made of them, and
// go to a group or a set only when every one was uploaded; never to a gallery.
TEST_F(SourceListCommands, DropsFromTheUploadList)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    QTemporaryDir dir;
    QList<QUrl> files;
    for (const char *name : {"one.jpg", "two.jpg"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QImage(8, 8, QImage::Format_RGB32).save(path);
        files.append(QUrl::fromLocalFile(path));
    }
    QMimeData outside;
    outside.setUrls(files);
    ASSERT_EQ(controller->outlineViewValidateDrop(list(), &outside, nullptr, MainController::Upload, -1), Qt::CopyAction);
    ASSERT_TRUE(controller->outlineViewAcceptDrop(list(), &outside, nullptr, MainController::Upload, -1));
    auto *upload = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(upload);
    ASSERT_EQ(upload->allImages().size(), 2);
    upload->browserView()->setSelectionIndexes({0, 1}, false);
    ASSERT_EQ(upload->selectedPhotos().size(), 2);

    // The records stand for two own photos in no pool of the user's groups and in no set.
    const auto group = controller->currentGroups().front();
    const auto set = smallestSet();
    ASSERT_TRUE(set);
    QStringList uploaded;
    {
        // The read lock is limited to this block, which copies the identifiers it needs. It picks
        // own public photos that are in neither the pool nor the set, so that the later waits
        // cannot succeed before a drop, and stops at two, one for each record.
        const auto lock = library->readLock();
        const fakeflickr::LibraryGroup *g = library->group(group->groupID().toStdString());
        const fakeflickr::LibrarySet *s = library->set(set->setID().toStdString());
        ASSERT_TRUE(g && s);
        for (const auto &photo : library->photos()) {
            if (photo.owner != myID().toStdString() || !photo.isPublic)
                continue;
            const bool inPool = std::any_of(g->pool.begin(), g->pool.end(),
                                            [&](const auto &held) { return held.first == photo.id; });
            const bool inSet = std::find(s->photos.begin(), s->photos.end(), photo.id) != s->photos.end();
            if (!inPool && !inSet)
                uploaded.append(QString::fromStdString(photo.id));
            if (uploaded.size() == 2)
                break;
        }
    }
    ASSERT_EQ(uploaded.size(), 2);
    // These are pointers to the upload page's own records, so the changes made to them in the loop
    // are seen by the controller when it validates a drop.
    const auto records = upload->allImages();

    struct Case {
        const char *name;
        bool allUploaded;
        QVariant target;
        Qt::DropAction action;
        std::function<bool()> received; // null: refused
    };
    // The refused drops come first and leave the library as it was, so both accepted ones at the
    // end start from photos that are in neither place.
    const Case cases[] = {
        {"one record not uploaded onto a group", false, QVariant::fromValue(group), Qt::IgnoreAction, nullptr},
        {"one record not uploaded onto a set", false, QVariant::fromValue(set), Qt::IgnoreAction, nullptr},
        {"uploaded records onto a gallery", true, QVariant::fromValue(controller->currentGalleries().front()),
         Qt::IgnoreAction, nullptr},
        {"uploaded records onto favourites", true, MainController::Favorites, Qt::IgnoreAction, nullptr},
        {"uploaded records onto a group", true, QVariant::fromValue(group), Qt::LinkAction,
         [&] { return poolHolds(*library, group->groupID(), uploaded); }},
        {"uploaded records onto a set", true, QVariant::fromValue(set), Qt::LinkAction,
         [&] { return setHolds(*library, set->setID(), uploaded); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (qsizetype i = 0; i < records.size(); ++i) {
            // With allUploaded false, record 0 is uploaded and carries uploaded[0], while record 1
            // is not and has an empty identifier. One such record is enough to refuse the drop of
            // both. The flag and the identifier are set again in each round, because the cases
            // share the records.
            const bool done = c.allUploaded || i == 0;
            records[i]->setWasUploaded(done);
            records[i]->setUploadedID(done ? uploaded[i] : QString());
        }
        server.clearLog();
        QMimeData data;
        QObject *source = upload->browserView();
        EXPECT_EQ(controller->outlineViewValidateDrop(list(), &data, source, c.target, -1), c.action);
        if (!c.received)
            continue;
        EXPECT_EQ(list()->dropItem(), c.target);
        ASSERT_TRUE(controller->outlineViewAcceptDrop(list(), &data, source, list()->dropItem(), -1));
        EXPECT_TRUE(waitFor(c.received, 10000));
    }
    QTest::qWait(200);
    for (const char *change : {"flickr.galleries.addPhoto", "flickr.galleries.editPhotos", "flickr.favorites.add"})
        EXPECT_TRUE(server.requestsFor(change).empty()) << change;
}

// ---- double clicks -------------------------------------------------------------------------

TEST_F(SourceListCommands, DoubleClicks)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    auto search = std::make_shared<PastSearch>(QStringLiteral("bridge"), QString(), QStringLiteral("text"), QString(),
                                               QDateTime::currentDateTime(), 1, 7, QStringLiteral("9"), QDateTime(),
                                               QDateTime(), 0, QStringLiteral("all"));
    controller->addSavedSearch(search, false);
    // rectOfRow() counts from the top of the whole list, while the mouse event needs a point in
    // the viewport. Taking off the top of the visible part converts one to the other: a row
    // centred at 500 in a list scrolled to 300 is clicked at 200.
    const auto doubleClick = [this](const QVariant &item) {
        const QRect rect = list()->rectOfRow(list()->rowForItem(item));
        const QPoint at = rect.center() - QPoint(0, list()->visibleRect().top());
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
    };
    auto *editor = setEditor();

    // Nothing on a gallery, "Photos" or a header.
    for (const QVariant &item : {QVariant::fromValue(controller->currentGalleries().front()),
                                 QVariant(MainController::Photos), QVariant(MainController::Sets)}) {
        doubleClick(item);
        QTest::qWait(100);
        // These checks have to come before the saved search is clicked, because that opens the
        // search panel and searchController() is no longer null afterwards.
        EXPECT_FALSE(controller->searchController());
        EXPECT_FALSE(editor->editorIsVisible());
    }

    // A saved search fills the panel, opened first.
    doubleClick(QVariant::fromValue(search));
    ASSERT_TRUE(controller->searchController());
    EXPECT_EQ(controller->searchController()->property("text").value<platform::ui::TextField *>()->stringValue(),
              QStringLiteral("bridge"));
    EXPECT_EQ(controller->searchController()->tagMode(), 0); // "text" fills as "any"
    EXPECT_TRUE(controller->searchController()->isEditing());

    // A set opens its editor beside its row.
    doubleClick(setItem(0));
    ASSERT_TRUE(waitFor([editor] { return editor->editorIsVisible(); }, 60000));
    // The editor must hold the very record in the list, as the comparison is between shared
    // pointers. Its row rectangle is in window coordinates, so it is compared with
    // rectOfRowInWindow() and not with the rectOfRow() used for the click.
    EXPECT_EQ(editor->set(), controller->currentSets().front());
    EXPECT_EQ(editor->rowRect(), QRectF(list()->rectOfRowInWindow(list()->rowForItem(setItem(0)))));
    organisetest::keepGrab(controller->mainWindow(), QStringLiteral("set-editor"));
    editor->cancel(nullptr);
}
