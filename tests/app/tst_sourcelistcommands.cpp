// The source list's own commands against the fake service: its context
// menus and action pop-up, their reloads and pages, editing and deleting
// sets, drops from outside and from the browser, and double clicks.
#include "tests/app/AppFixture.h"
#include "tests/organise/OrganiseFixture.h"

#include "organise/PastSearch.h"
#include "upload/UploadImagesViewController.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/ServiceAddresses.h"
#include "organise/SearchViewController.h"
#include "organise/SetEditorWindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Modifiers.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using namespace apptest;

namespace {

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

class SourceListCommands : public LibraryFixture {
protected:
    void TearDown() override
    {
        // The shared editor's callout lives in this test's main window.
        delete m_editor.data();
        LibraryFixture::TearDown();
    }
    organise::SetEditorWindowController *setEditor()
    {
        m_editor = organise::SetEditorWindowController::sharedController();
        return m_editor;
    }
    QPointer<organise::SetEditorWindowController> m_editor;

    GRVOutlineView *list() const { return controller->tableView(); }
    QVariant setItem(qsizetype index) const { return QVariant::fromValue(controller->currentSets().at(index)); }
    std::unique_ptr<QMenu> menuFor(const QVariant &item)
    {
        return std::unique_ptr<QMenu>(controller->menuForOutlineView(list()->rowForItem(item)));
    }
    void expandAll()
    {
        for (const QString &key : {MainController::Sets, MainController::Galleries, MainController::Groups,
                                   MainController::Contacts, MainController::Family, MainController::Friends,
                                   MainController::Other})
            list()->expandItem(key);
    }
    void confirm(const char *button)
    {
        ASSERT_TRUE(waitFor([this] { return controller->sourceListSheet() != nullptr; }, 5000));
        for (QAbstractButton *b : controller->sourceListSheet()->buttons())
            if (b->text() == L(button)) {
                b->click();
                return;
            }
        FAIL() << "no button " << button;
    }
    QString myID() const { return QString::fromStdString(library->options().userNsid); }
    QString selectedKeyOrTitle() const { return selectedText(); }
};

// ---- menus ---------------------------------------------------------------------------------

TEST_F(SourceListCommands, ContextMenusByRow)
{
    signedInLaunch();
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
            EXPECT_FALSE(menuFor(key)) << key.toStdString();
        }
    EXPECT_EQ(controller->menuForOutlineView(-1), nullptr);
}

TEST_F(SourceListCommands, ActionPopUpWithoutSetsKeepsItsSeparator)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    QMenu *menu = controller->extraButton()->itemMenu();
    ASSERT_TRUE(controller->extraButton()->isEnabled());
    EXPECT_TRUE(itemTitled(menu, L("ReloadSetsContentsItem")));
    // Every set goes; the pop-up follows the list.
    while (!controller->currentSets().isEmpty()) {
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
    for (int opening = 0; opening < 2; ++opening) {
        sets->popup(controller->mainWindow()->mapToGlobal(QPoint(40, 40)));
        EXPECT_EQ(entries(sets), titles);
        sets->hide();
    }
    const auto set = controller->currentSets().back();
    QAction *reload = itemTitled(sets, set->title());
    ASSERT_TRUE(reload);
    reload->trigger();
    EXPECT_TRUE(storedDefault(QStringLiteral("flickrLastSetContentReloadTime") + set->setID()).isValid());
}

// ---- reloads and pages ---------------------------------------------------------------------

TEST_F(SourceListCommands, ReloadingASetEmptiesItsPagesStampsItAndAsksAgain)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    ASSERT_TRUE(showRowAt(list()->rowForItem(setItem(0))));
    const auto set = controller->currentSets().front();
    server.clearLog();
    auto menu = menuFor(setItem(0));
    itemTitled(menu.get(), platform::localized("ReloadSetsContentItem", {set->title()}))->trigger();
    // The kept pages are gone: the service is asked again.
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photosets.getPhotos").empty(); }, 10000));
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
    itemTitled(menuFor(contact).get(), L("ManageContactsOnFlickrItem"))->trigger();
    itemTitled(menuFor(setItem(0)).get(), L("ShowSetsOnFlickrItem"))->trigger();
    ASSERT_TRUE(waitFor([this] { return opened().size() >= 2; }, 5000));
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
    ASSERT_TRUE(waitFor([editor] { return editor->editorIsVisible(); }, 5000));
    controller->setEditorDidAcceptTitle(editor, set->title(), set->setDescription(), set);
    EXPECT_TRUE(waitFor([editor] { return !editor->editorIsVisible(); }, 5000));
    QTest::qWait(200);
    EXPECT_TRUE(server.requestsFor("flickr.photosets.editMeta").empty());

    controller->editSet(set);
    ASSERT_TRUE(waitFor([editor] { return editor->editorIsVisible(); }, 5000));
    editor->titleField()->setStringValue(QStringLiteral("Renamed set"));
    editor->acceptChanges();
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photosets.editMeta").empty(); }, 10000));
    const qsizetype row = list()->rowForItem(setItem(0));
    EXPECT_TRUE(waitFor([&] {
        return controller->outlineViewObjectValueForItem(list(), list()->itemAtRow(row)).toString()
               == QStringLiteral("Renamed set");
    }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(server.requestsFor("flickr.photosets.editMeta").size(), 1u);
}

TEST_F(SourceListCommands, DeletingTheSelectedSetSelectsItsNeighbour)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    expandAll();
    ASSERT_EQ(controller->currentSets().size(), 3);
    ASSERT_FALSE(controller->currentGalleries().isEmpty()); // "Galleries" follows the sets

    // The selected last set: the set above it.
    const auto middle = controller->currentSets().at(1);
    const auto last = controller->currentSets().at(2);
    ASSERT_TRUE(showRowAt(list()->rowForItem(QVariant::fromValue(last))));
    controller->deleteSet(last);
    confirm("DeleteSetOK");
    EXPECT_EQ(list()->selectedRow(), list()->rowForItem(QVariant::fromValue(middle)));
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photosets.delete").empty(); }, 10000));

    // A set above the selected one goes: the selection stays on its record.
    const auto first = controller->currentSets().front();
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
    ASSERT_TRUE(waitFor([this] { return controller->sourceListSheet() != nullptr; }, 5000));
    const auto before = controller->currentSets();
    controller->flickr()->emptyRetrievedSetsCache();
    controller->flickr()->flickrRetrievePhotoSetsForUserWithUserID(controller->flickr()->userID(), nullptr);
    ASSERT_TRUE(waitFor([&] { return controller->currentSets().front() != before.front(); }, 10000));
    confirm("DeleteSetOK");
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("flickr.photosets.delete").empty(); }, 10000));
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
    EXPECT_EQ(upload->allImages().size(), 2);

    // Signed out there is no upload list: refused, and no other page gets them.
    controller->deAuthorizeGlimmora();
    if (QMessageBox *sheet = controller->deAuthorizeAlert())
        sheet->buttons().front()->click();
    ASSERT_TRUE(waitFor([this] { return controller->rowOfKey(MainController::Upload) == -1; }, 10000));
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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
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
        EXPECT_EQ(controller->outlineViewAcceptDrop(list(), &data, source, list()->dropItem(), -1), c.accepted);
        if (*c.method)
            EXPECT_TRUE(waitFor([&] { return !server.requestsFor(c.method).empty(); }, 10000));
        else {
            // (Answers of the case before may still ask for lists.)
            QTest::qWait(200);
            for (const char *change : {"flickr.photosets.addPhoto", "flickr.photosets.setPrimaryPhoto",
                                       "flickr.favorites.add", "flickr.galleries.addPhoto", "flickr.groups.pools.add"})
                EXPECT_TRUE(server.requestsFor(change).empty()) << change;
        }
    }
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
    ASSERT_TRUE(waitFor([editor] { return editor->editorIsVisible(); }, 5000));
    EXPECT_EQ(editor->set(), controller->currentSets().front());
    EXPECT_EQ(editor->rowRect(), QRectF(list()->rectOfRowInWindow(list()->rowForItem(setItem(0)))));
    organisetest::keepGrab(controller->mainWindow(), QStringLiteral("set-editor"));
    editor->cancel(nullptr);
}
