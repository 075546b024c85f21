// Quitting: the end of a run with pictures and lists still on their way, a
// quit that waits for a set's new order, and the quit a signal asks for (the
// real program run as a child).
#include "tests/app/AppFixture.h"
#include "app/GRVOutlineView.h"

#include "browser/ImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "viewer/InfoViewController.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Termination.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>

using namespace apptest;

namespace {

QStringList idsOf(const browser::Photos &photos)
{
    QStringList ids;
    for (const auto &photo : photos)
        ids.append(photo->photoID());
    return ids;
}

// When a window left the screen (hidden or deleted), on a running clock;
// -1 while it is shown.
class HideClock : public QObject {
public:
    HideClock(QWidget *window, const QElapsedTimer &clock)
        : m_clock(clock)
    {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { stamp(); });
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            stamp();
        return QObject::eventFilter(watched, event);
    }
    qint64 at = -1;

private:
    void stamp()
    {
        if (at < 0 && m_clock.isValid())
            at = m_clock.elapsed();
    }
    const QElapsedTimer &m_clock;
};

} // namespace

class Quit : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Every picture is fetched afresh.
        QDir(platform::folders::pictureCache()).removeRecursively();
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installPhotoSearch(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        pictures = fakeflickr::installPictures(server, library);
        platform::ui::Termination::shared().reset();
    }

    void selectKey(const QString &key)
    {
        controller->tableView()->selectRowIndexes({controller->rowOfKey(key)}, false);
    }
    browser::ImagesViewController *browser() const { return controller->currentBrowserViewController(); }
    QStringList shownIDs() const { return browser() ? idsOf(browser()->allImages()) : QStringList(); }

    // The user's own photos shown, `count` of them of titles that differ
    // (none empty), selected with the details panel out and filled in; null
    // (a failure added) when that does not come.
    viewer::InfoViewController *detailsOfOwnPhotos(qsizetype count, browser::Photos *photos)
    {
        selectKey(MainController::Photos);
        QList<qsizetype> own;
        const bool found = waitFor([&] {
            own.clear();
            const browser::Photos shown = browser() ? browser()->allImages() : browser::Photos();
            for (qsizetype i = 0; i < shown.size() && own.size() < count; ++i)
                if (shown.at(i)->isOwnedByUser() && !shown.at(i)->title().isEmpty()
                    && std::none_of(own.begin(), own.end(), [&](qsizetype j) { return shown.at(j)->title() == shown.at(i)->title(); }))
                    own.append(i);
            return own.size() == count;
        }, 30000);
        if (!found) {
            ADD_FAILURE() << "not enough own photos shown";
            return nullptr;
        }
        photos->clear();
        for (qsizetype i : own)
            photos->append(browser()->allImages().at(i));
        browser()->browserView()->setSelectionIndexes(own, false);
        // Out already when a run before left it out.
        if (!browser()->infoViewController())
            browser()->showDetails();
        if (!waitFor([&] { return !browser()->isAnimatingInfoView() && browser()->infoViewController(); }, 60000)) {
            ADD_FAILURE() << "no details panel";
            return nullptr;
        }
        viewer::InfoViewController *panel = browser()->infoViewController();
        if (!waitFor([&] { return panel->hasCompleteInfo() && panel->representedPhotos().size() == count; }, 30000)) {
            ADD_FAILURE() << "the details did not come";
            return nullptr;
        }
        return panel;
    }

    std::shared_ptr<fakeflickr::PictureHost> pictures;
};

// The run ends while ten pictures are held back at the picture host and a
// list is on its way: the saves are made, nothing waits for the pictures, the
// late list makes no loads after the window is gone (the sanitizers see every
// access), and the window goes soon after the last save. A load handed to the
// main thread just before the downloads stop runs while the stop waits: it
// starts no download that the end would then wait for.
TEST_F(Quit, SlowPicturesAndALateListDoNotHoldTheEndBack)
{
    signedInLaunch();
    server.injectFault("/farm*", fakeflickr::Fault::delay(8000));
    selectKey(MainController::Photos);
    ASSERT_TRUE(waitFor([this] { return shownIDs().size() > 10; }, 30000));
    ASSERT_TRUE(waitFor([this] { return controller->loadingQueue()->runningCount() == 10; }, 30000));
    // Another row's list is answered only during the end.
    server.injectFault("flickr.favorites.getList", fakeflickr::Fault::delay(700));
    selectKey(MainController::Favorites);
    ASSERT_TRUE(waitFor([this] { return countOf("flickr.favorites.getList") == 1; }, 30000));
    // The favourites' pictures are asked for only once their list is in.
    QSet<QString> favourites;
    {
        const auto lock = library->readLock();
        for (const auto &[id, date] : library->favorites(peopletest::kMe.toStdString()))
            favourites.insert(QString::fromStdString(id));
    }
    for (const QString &id : shownIDs())
        favourites.remove(id);
    ASSERT_FALSE(favourites.isEmpty());

    QPointer<platform::ui::Window> window = controller->mainWindow();
    QElapsedTimer sinceSaved;
    HideClock hidden(window, sinceSaved);
    window->close();
    ASSERT_TRUE(platform::ui::Termination::shared().hasTerminated());
    EXPECT_EQ(platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("tableStatus"))
                  .value(QStringLiteral("lastSelectionIndex"))
                  .toLongLong(),
              controller->rowOfKey(MainController::Favorites));
    // What the program does once its loop has ended.
    sinceSaved.start();
    controller.reset();
    EXPECT_FALSE(window);
    // Bounds far below the picture host's delay: the window leaves the
    // screen before anything waits, and nothing waits for the pictures.
    ASSERT_GE(hidden.at, 0);
    EXPECT_LT(hidden.at, 1000);
    EXPECT_LT(sinceSaved.elapsed(), 5000);
    // The late list loaded nothing after the end.
    testsupport::spin(1000);
    for (const auto &request : server.requestsFor("/farm*")) {
        // The grid's pictures: the source list's icons and set thumbnails aside.
        if (request.path.find("buddyicons") != std::string::npos || request.path.find("_s.jpg") != std::string::npos)
            continue;
        const QString id = QString::fromStdString(request.path).section(u'/', -1).section(u'_', 0, 0);
        EXPECT_FALSE(favourites.contains(id)) << request.path;
    }
}

// A quit waiting for a set's new order goes on only with that order's own
// answer: another call failing meanwhile, with a message or silently, leaves
// it waiting, and the service gets the order.
TEST_F(Quit, AnotherCallFailingDoesNotEndAQuitWaitingForASetsOrder)
{
    const struct {
        const char *name;
        fakeflickr::Fault fault;
        bool shown; // the failure is told in an alert
    } cases[] = {
        {"a service message", fakeflickr::Fault::serviceError(105, "Service currently unavailable"), true},
        {"no response", fakeflickr::Fault::drop(), false},
    };
    // Every request on a new connection: a GET dropped on a kept one would be
    // sent again, and answered.
    server.setKeepsConnections(false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = QString::fromLatin1(c.name); // another title each time
        controller.reset();
        resetDefaults();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        platform::ui::Termination::shared().reset();
        server.clearFaults();
        server.clearLog();
        signedInLaunch();

        GRVOutlineView *list = controller->tableView();
        list->expandItem(MainController::Sets);
        ASSERT_FALSE(controller->currentSets().isEmpty());
        const auto set = controller->currentSets().first();
        list->selectRowIndexes({list->rowForItem(QVariant::fromValue(set))}, false);
        ASSERT_TRUE(waitFor([this] { return shownIDs().size() >= 3; }, 30000));
        auto *shown = qobject_cast<browser::RecentImagesViewController *>(browser());
        ASSERT_TRUE(shown);
        // Long enough for the other call to fail first on a loaded machine;
        // the move sends the order at once.
        server.injectFault("flickr.photosets.reorderPhotos", fakeflickr::Fault::delay(10000));
        server.injectFault("flickr.photos.getRecent", c.fault);
        ASSERT_TRUE(shown->imageBrowserMoveItemsAtIndexesToIndex(shown->browserView(), {0}, 3));
        const QStringList reordered = shownIDs();

        auto &termination = platform::ui::Termination::shared();
        controller->mainWindow()->close();
        ASSERT_TRUE(termination.isWaitingForReply());
        ASSERT_TRUE(waitFor([this] { return countOf("flickr.photosets.reorderPhotos") == 1; }, 30000));

        // An unrelated list fails while the order is on its way.
        controller->flickr()->flickrRecentPhotos(QStringLiteral("100"), QStringLiteral("1"), false);
        ASSERT_TRUE(waitFor([this] { return countOf("flickr.photos.getRecent") == 1; }, 30000));
        if (c.shown) {
            ASSERT_TRUE(waitFor([this] {
                const auto alerts = controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("criticalAlert"));
                return std::any_of(alerts.begin(), alerts.end(), [](QMessageBox *box) { return box->isVisible(); });
            }, 30000));
        }
        testsupport::spin(500);
        EXPECT_TRUE(termination.isWaitingForReply());
        EXPECT_FALSE(termination.hasTerminated()) << "ended before the order was answered";

        ASSERT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000));
        QStringList stored;
        {
            const auto lock = library->readLock();
            for (const std::string &id : library->set(set->setID().toStdString())->photos)
                stored.append(QString::fromStdString(id));
        }
        EXPECT_EQ(stored.mid(0, reordered.size()), reordered);
    }
}

// What was typed into the information panel and not saved is asked about
// before the program ends, by the window's close button as by Ctrl+Q: Save
// sends it and the program ends once the service took it, Don't Save ends
// it without sending, Cancel keeps the program running with the typed title.
TEST_F(Quit, TypedPanelEditsAreAskedAboutBeforeTheProgramEnds)
{
    fakeflickr::installPhotoDetails(server, library);
    enum class Way { CloseButton, QuitKey };
    const struct {
        const char *name;
        Way way;
        const char *answer;
        bool refused = false; // the service refuses the edit
    } cases[] = {
        {"close button: Save", Way::CloseButton, "SaveDetailsEditsSave"},
        {"Ctrl+Q: Save", Way::QuitKey, "SaveDetailsEditsSave"},
        {"close button: Don't Save", Way::CloseButton, "SaveDetailsEditsDontSave"},
        {"Ctrl+Q: Cancel", Way::QuitKey, "cancel"},
        {"close button: Save, refused", Way::CloseButton, "SaveDetailsEditsSave", true},
    };
    auto &termination = platform::ui::Termination::shared();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = QString::fromLatin1(c.name); // another title each time
        controller.reset();
        resetDefaults();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        termination.reset();
        server.clearLog();
        server.clearFaults();
        signedInLaunch();
        browser::Photos photos;
        viewer::InfoViewController *panel = detailsOfOwnPhotos(1, &photos);
        ASSERT_TRUE(panel);
        const browser::Photo photo = photos.first();
        ASSERT_TRUE(panel->ownTitleField()->isEnabled());
        panel->ownTitleField()->setStringValue(typed);
        ASSERT_TRUE(panel->hasUnsavedEdits());
        ASSERT_EQ(browser()->infoViewController(), panel);
        if (c.refused)
            server.injectFault("flickr.photos.setMeta", fakeflickr::Fault::serviceError(105, "Service currently unavailable"));

        QWidget *window = controller->mainWindow();
        if (c.way == Way::CloseButton)
            window->close();
        else {
            QApplication::setActiveWindow(window);
            ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }, 30000));
            QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Q, Qt::ControlModifier);
        }
        auto *question = qobject_cast<QMessageBox *>(panel->unsavedEditsQuestion());
        ASSERT_TRUE(question) << "the quit asked nothing";
        EXPECT_FALSE(termination.hasTerminated());
        QAbstractButton *answer = nullptr;
        for (QAbstractButton *button : question->buttons())
            if (button->text() == platform::localized(c.answer))
                answer = button;
        ASSERT_TRUE(answer);
        answer->click();
        const QString answerKey = QString::fromLatin1(c.answer);
        if (c.refused) {
            // Told, and the program stays with what was typed, still unsaved.
            ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.setMeta") == 1 && !panel->isSaving(); }, 30000));
            testsupport::spin(300);
            EXPECT_FALSE(termination.hasTerminated());
            EXPECT_EQ(panel->ownTitleField()->stringValue(), typed);
            EXPECT_TRUE(panel->hasUnsavedEdits());
            continue;
        }
        if (answerKey == QLatin1String("cancel")) {
            testsupport::spin(300);
            EXPECT_FALSE(termination.hasTerminated());
            EXPECT_EQ(panel->ownTitleField()->stringValue(), typed);
            EXPECT_TRUE(panel->hasUnsavedEdits());
            EXPECT_EQ(countOf("flickr.photos.setMeta"), 0u);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000));
        if (answerKey == QLatin1String("SaveDetailsEditsSave")) {
            ASSERT_EQ(countOf("flickr.photos.setMeta"), 1u);
            const auto edit = server.requestsFor("flickr.photos.setMeta").back();
            EXPECT_EQ(QString::fromStdString(edit.param("photo_id")), photo->photoID());
            EXPECT_EQ(QString::fromStdString(edit.param("title")), typed);
        } else {
            EXPECT_EQ(countOf("flickr.photos.setMeta"), 0u);
        }
    }
}

// A title, description or tags typed into the panel and saved, by the quit's
// question or by the panel's own save followed by a kill: the next start
// shows the photo as the service now holds it, never as it was before the
// edit. The photos' titles and descriptions are ones the service escapes
// (an ampersand typed as "&amp;", quotes, an apostrophe, angle brackets).
TEST_F(Quit, ASavedPanelEditIsWhatTheNextStartShows)
{
    fakeflickr::installPhotoDetails(server, library);
    enum class Field { Title, Description, Tags };
    enum class End { QuitsWithSave, KilledAfterSave };
    const struct {
        const char *name;
        Field field;
        End end;
    } cases[] = {
        {"title, saved at the quit", Field::Title, End::QuitsWithSave},
        {"description, saved at the quit", Field::Description, End::QuitsWithSave},
        {"tags, saved at the quit", Field::Tags, End::QuitsWithSave},
        {"title, saved and killed", Field::Title, End::KilledAfterSave},
        {"description, saved and killed", Field::Description, End::KilledAfterSave},
        {"tags, saved and killed", Field::Tags, End::KilledAfterSave},
    };
    auto &termination = platform::ui::Termination::shared();
    auto &defaults = platform::UserDefaults::standard();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = c.field == Field::Tags ? QStringLiteral("harbour%1").arg(qsizetype(&c - cases))
                                                     : QStringLiteral("Typed: ") + QString::fromLatin1(c.name);
        controller.reset();
        resetDefaults();
        app::registerApplicationDefaults(defaults);
        termination.reset();
        server.clearLog();
        std::const_pointer_cast<fakeflickr::PhotoLibrary>(library)->edit([](fakeflickr::PhotoLibrary &l) {
            for (fakeflickr::LibraryPhoto &p : l.photos()) {
                p.title = "Tom &amp; Jerry's \"" + p.id + "\" <no. 1>";
                p.description = "Jerry's & Tom's <b>\"day\"</b> &amp; " + p.id;
            }
        });
        signedInLaunch();
        browser::Photos photos;
        viewer::InfoViewController *panel = detailsOfOwnPhotos(1, &photos);
        ASSERT_TRUE(panel);
        const QString id = photos.first()->photoID();
        switch (c.field) {
        case Field::Title: panel->ownTitleField()->setStringValue(typed); break;
        case Field::Description: panel->ownDescriptionTextView()->setString(typed); break;
        case Field::Tags: panel->ownTagsField()->setStringValue(typed); break;
        }
        ASSERT_TRUE(panel->hasUnsavedEdits());

        const QString method = c.field == Field::Tags ? QStringLiteral("flickr.photos.setTags")
                                                      : QStringLiteral("flickr.photos.setMeta");
        if (c.end == End::QuitsWithSave) {
            controller->mainWindow()->close();
            auto *question = qobject_cast<QMessageBox *>(panel->unsavedEditsQuestion());
            ASSERT_TRUE(question) << "the quit asked nothing";
            QAbstractButton *save = nullptr;
            for (QAbstractButton *button : question->buttons())
                if (button->text() == platform::localized("SaveDetailsEditsSave"))
                    save = button;
            ASSERT_TRUE(save);
            save->click();
            ASSERT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000));
        } else {
            panel->saveChanges();
            ASSERT_TRUE(waitFor([&] { return countOf(method.toStdString()) == 1 && !panel->isSaving(); }, 30000));
            ASSERT_FALSE(panel->hasUnsavedEdits());
            // Killed once the save is on disk: no quit, the next start reads
            // the file.
            const auto keptOnDisk = [&] {
                const QVariantMap kept = platform::plist::readFile(platform::folders::defaultsFile())
                                             .value_or(QVariant())
                                             .toMap()
                                             .value(QStringLiteral("flickrSettings"))
                                             .toMap()
                                             .value(QStringLiteral("searchesDictionary"))
                                             .toMap()
                                             .value(QStringLiteral("searchesDictionary"))
                                             .toMap();
                return std::any_of(kept.cbegin(), kept.cend(),
                                   [&](const QVariant &reply) { return reply.toString().contains(typed); });
            };
            EXPECT_TRUE(waitFor(keptOnDisk, 20000)) << "the kept list on disk lacks the edit";
        }
        ASSERT_EQ(countOf(method.toStdString()), 1u);
        controller.reset();
        termination.reset();
        defaults.reloadFromDisk();
        app::registerApplicationDefaults(defaults);

        launch();
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
        selectKey(MainController::Photos);
        browser::Photo shown;
        ASSERT_TRUE(waitFor([&] {
            const browser::Photos now = browser() ? browser()->allImages() : browser::Photos();
            const auto it = std::find_if(now.begin(), now.end(), [&](const browser::Photo &p) { return p->photoID() == id; });
            shown = it == now.end() ? browser::Photo() : *it;
            return shown != nullptr;
        }, 30000));
        switch (c.field) {
        case Field::Title: EXPECT_EQ(shown->title(), typed); break;
        case Field::Description: EXPECT_EQ(shown->picDescription(), typed); break;
        case Field::Tags: EXPECT_TRUE(shown->tags().contains(typed)) << shown->tags().join(u' ').toStdString(); break;
        }
    }
}

// The desktop ending the program (SIGTERM at a log-out, SIGHUP) waits for no
// answer, so nothing is asked: the program ends at once, and what was typed
// into the panel and not saved is kept and offered at the next start, naming
// the photo and what was typed. Save sends it to the service (a photo the
// service no longer has is named, and its edit stays kept), Don't Save
// forgets it; the file goes only then, so a start ended before an answer
// offers it again.
TEST_F(Quit, PanelEditsAtTheDesktopsEndAreKeptAndOfferedAtTheNextStart)
{
    fakeflickr::installPhotoDetails(server, library);
    const QString path = MainController::keptPanelEditsPath();
    auto &termination = platform::ui::Termination::shared();
    const QString goneID = QStringLiteral("4999999999");
    const auto offered = [this]() -> QMessageBox * {
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("keptDetailsEditsAlert")))
            if (box->isVisible())
                return box;
        return nullptr;
    };
    const auto relaunch = [&] {
        controller.reset();
        termination.reset();
        signedInLaunch();
    };
    // The title and description the service was sent for a photo, if any.
    const auto setMetaOf = [&](const QString &id) -> std::optional<std::pair<QString, QString>> {
        for (const auto &request : server.requestsFor("flickr.photos.setMeta"))
            if (QString::fromStdString(request.param("photo_id")) == id)
                return std::pair{QString::fromStdString(request.param("title")),
                                 QString::fromStdString(request.param("description"))};
        return std::nullopt;
    };
    const struct {
        const char *name;
        const char *answer; // null: the start is ended before an answer
        bool photoGone;     // a second kept photo the service no longer has
        bool several;       // two photos of different titles, only their description typed
    } cases[] = {
        {"saved", "SaveDetailsEditsSave", false, false},
        {"forgotten", "SaveDetailsEditsDontSave", false, false},
        {"ended before an answer", nullptr, false, false},
        {"saved, one photo gone from the service", "SaveDetailsEditsSave", true, false},
        {"saved, two photos", "SaveDetailsEditsSave", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = QStringLiteral("typed before the log-out, ") + QString::fromLatin1(c.name);
        QFile::remove(path);
        relaunch();
        browser::Photos photos;
        viewer::InfoViewController *panel = detailsOfOwnPhotos(c.several ? 2 : 1, &photos);
        ASSERT_TRUE(panel);
        QStringList titles; // the service's, before the edit
        for (const browser::Photo &photo : photos)
            titles.append(photo->title());
        if (c.several)
            panel->ownDescriptionTextView()->setString(typed);
        else
            panel->ownTitleField()->setStringValue(typed);

        termination.terminateWithin(60000); // what a signal asks for
        EXPECT_FALSE(panel->unsavedEditsQuestion()) << "asked, and the end would not have waited";
        EXPECT_TRUE(termination.hasTerminated()) << "the end waited for its bound";
        server.clearLog();
        if (c.photoGone) {
            auto file = platform::plist::readFile(path)->toMap();
            QVariantList edits = file.value(QStringLiteral("edits")).toList();
            QVariantMap gone = edits.first().toMap();
            gone.insert(QStringLiteral("photos"),
                        QVariantList{QVariantMap{{QStringLiteral("id"), goneID}, {QStringLiteral("title"), QStringLiteral("Gone since")}}});
            edits.append(gone);
            file.insert(QStringLiteral("edits"), edits);
            ASSERT_TRUE(platform::plist::writeFile(path, file));
        }

        relaunch();
        ASSERT_TRUE(waitFor([&] { return offered() != nullptr; }, 30000)) << "the kept edits were not offered";
        const QString told = offered()->informativeText();
        for (const QString &title : titles)
            EXPECT_TRUE(told.contains(title)) << told.toStdString();
        EXPECT_TRUE(told.contains(typed)) << told.toStdString();
        if (!c.answer) {
            relaunch();
            EXPECT_TRUE(waitFor([&] { return offered() != nullptr; }, 30000)) << "not offered again";
            EXPECT_TRUE(QFile::exists(path));
            continue;
        }
        QAbstractButton *answer = nullptr;
        for (QAbstractButton *button : offered()->buttons())
            if (button->text() == platform::localized(c.answer))
                answer = button;
        ASSERT_TRUE(answer);
        answer->click();
        if (QLatin1String(c.answer) == QLatin1String("SaveDetailsEditsDontSave")) {
            EXPECT_FALSE(QFile::exists(path));
            testsupport::spin(300);
            EXPECT_EQ(countOf("flickr.photos.setMeta"), 0u);
        } else {
            for (qsizetype i = 0; i < photos.size(); ++i) {
                ASSERT_TRUE(waitFor([&] { return setMetaOf(photos.at(i)->photoID()).has_value(); }, 30000));
                // What was typed; the other value each photo's own.
                if (c.several)
                    EXPECT_EQ(*setMetaOf(photos.at(i)->photoID()), std::pair(titles.at(i), typed));
                else
                    EXPECT_EQ(setMetaOf(photos.at(i)->photoID())->first, typed);
            }
            // Only the title or description was typed: the tags and the rest are not sent.
            EXPECT_EQ(countOf("flickr.photos.setTags"), 0u);
            EXPECT_EQ(countOf("flickr.photos.setPerms"), 0u);
            if (c.photoGone) {
                ASSERT_TRUE(waitFor([&] {
                    for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("criticalAlert")))
                        if (box->isVisible() && box->informativeText().contains(QStringLiteral("Gone since")))
                            return true;
                    return false;
                }, 30000)) << "the photo the service no longer has was not named";
                ASSERT_TRUE(waitFor([&] {
                    const auto left = platform::plist::readFile(path);
                    return left && left->toMap().value(QStringLiteral("edits")).toList().size() == 1;
                }, 30000));
                const auto left = platform::plist::readFile(path)->toMap().value(QStringLiteral("edits")).toList();
                EXPECT_EQ(left.first().toMap().value(QStringLiteral("photos")).toList().first().toMap().value(
                              QStringLiteral("id")).toString(),
                          goneID);
                continue;
            }
            EXPECT_TRUE(waitFor([&] { return !QFile::exists(path); }, 30000));
        }
        relaunch();
        testsupport::spin(500);
        EXPECT_FALSE(offered());
    }
}

// The desktop session's end, asked by its session manager (a stand-in: none
// runs here): where the manager lets the program ask, the panel's usual
// question is asked and waited for, its Cancel cancelling the session's end
// and its Save sending the edit first; where it does not, nothing is asked
// and the edit is kept for the next start.
TEST_F(Quit, TheSessionsEndAsksWhereItsManagerLetsItAndKeepsTheEditsWhereNot)
{
    class Manager : public app::SessionManagerAnswers {
    public:
        bool grants = true;
        int cancelled = 0;
        bool allowsInteraction() override { return grants; }
        void cancel() override { ++cancelled; }
    };
    fakeflickr::installPhotoDetails(server, library);
    const QString path = MainController::keptPanelEditsPath();
    const struct {
        const char *name;
        bool grants;
        const char *answer; // the button clicked in the panel's question
        bool ends, sent, kept;
    } cases[] = {
        {"asked, saved", true, "SaveDetailsEditsSave", true, true, false},
        {"asked, not saved", true, "SaveDetailsEditsDontSave", true, false, false},
        {"asked, cancelled", true, "cancel", false, false, false},
        {"no turn to ask", false, nullptr, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = QStringLiteral("typed at the session's end, ") + QString::fromLatin1(c.name);
        QFile::remove(path);
        controller.reset();
        platform::ui::Termination::shared().reset();
        signedInLaunch();
        browser::Photos photos;
        viewer::InfoViewController *panel = detailsOfOwnPhotos(1, &photos);
        ASSERT_TRUE(panel);
        panel->ownTitleField()->setStringValue(typed);
        server.clearLog();

        // The user answers the question once it is up, while the session's
        // end waits for it.
        int questions = 0;
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("unsavedDetailsAtLeaveAlert")))
                if (box->isVisible() && c.answer)
                    for (QAbstractButton *button : box->buttons())
                        if (button->text() == platform::localized(c.answer)) {
                            ++questions;
                            button->click();
                            return;
                        }
        });
        answering.start(20);
        Manager manager;
        manager.grants = c.grants;
        EXPECT_EQ(controller->commitSessionData(manager), c.ends);
        answering.stop();
        EXPECT_EQ(manager.cancelled, c.ends ? 0 : 1);
        EXPECT_EQ(questions, c.answer ? 1 : 0);
        if (c.sent) {
            ASSERT_EQ(countOf("flickr.photos.setMeta"), 1u) << "the end went on before the save was taken";
            EXPECT_EQ(QString::fromStdString(server.requestsFor("flickr.photos.setMeta").back().param("title")), typed);
        } else {
            testsupport::spin(300);
            EXPECT_EQ(countOf("flickr.photos.setMeta"), 0u);
        }
        EXPECT_EQ(QFile::exists(path), c.kept);
        if (c.kept) {
            const auto file = platform::plist::readFile(path);
            ASSERT_TRUE(file);
            EXPECT_EQ(file->toMap().value(QStringLiteral("edits")).toList().value(0).toMap().value(QStringLiteral("title")).toString(),
                      typed);
        }
        // What stays typed is what the user chose to stay with.
        EXPECT_EQ(panel->hasUnsavedEdits(), !c.ends || c.kept);
    }
    QFile::remove(path);
}

// A session's save that its end does not follow (a checkpoint, or an end
// that another program of the session cancelled) leaves the program running
// as it was: what is typed afterwards is asked about when the window is
// closed. The session's end itself, when it comes (the manager's last word, a
// Quit the program did not send), ends the program as a signal does, without
// a question, the typed edit kept for the next start. Where the program ends
// by its own quit instead, the user answering about the edit, what the save
// had kept of it is not offered at the next start. A manager that asks only
// for the session's own state (a local save) ends the program the same way.
TEST_F(Quit, ASessionsSaveWithoutItsEndLeavesTheProgramAsItWas)
{
    class Manager : public app::SessionManagerAnswers {
    public:
        bool grants = true;
        bool allowsInteraction() override { return grants; }
        void cancel() override { ADD_FAILURE() << "the session's end was cancelled"; }
    };
    fakeflickr::installPhotoDetails(server, library);
    const QString path = MainController::keptPanelEditsPath();
    auto &termination = platform::ui::Termination::shared();
    const auto question = [this]() -> QMessageBox * {
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("unsavedDetailsAtLeaveAlert")))
            if (box->isVisible())
                return box;
        return nullptr;
    };
    const auto click = [](QMessageBox *box, const char *answer) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == platform::localized(answer)) {
                button->click();
                return true;
            }
        return false;
    };
    const struct {
        const char *name;
        bool grants;
        bool quitsThenSaving = false; // the program's own quit, its question answered Save
        bool saveAsked = true;        // false: a save of the session's state alone, the program's data not asked for
    } cases[] = {
        {"asked, saved", true},
        {"no turn to ask", false},
        {"no turn to ask, then a quit", false, true},
        {"no save asked", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        controller.reset();
        termination.reset();
        signedInLaunch();
        browser::Photos photos;
        viewer::InfoViewController *panel = detailsOfOwnPhotos(1, &photos);
        ASSERT_TRUE(panel);
        panel->ownTitleField()->setStringValue(QStringLiteral("typed before the session's save, ") + QString::fromLatin1(c.name));

        // The save: its question, where there is one, answered Save.
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            if (QMessageBox *box = question())
                click(box, "SaveDetailsEditsSave");
        });
        answering.start(20);
        Manager manager;
        manager.grants = c.grants;
        if (c.saveAsked)
            EXPECT_TRUE(controller->commitSessionData(manager));
        answering.stop();
        EXPECT_FALSE(termination.hasTerminated()) << "the program takes itself for ended while it runs";
        EXPECT_EQ(QFile::exists(path), c.saveAsked && !c.grants) << "kept where nothing could be asked, and only there";
        if (c.grants)
            ASSERT_TRUE(waitFor([&] { return !panel->isSaving() && !panel->hasUnsavedEdits(); }, 30000));

        // The session goes on; the user types again and closes the window.
        const QString typed = QStringLiteral("typed after the session's save, ") + QString::fromLatin1(c.name);
        panel->ownTitleField()->setStringValue(typed);
        EXPECT_FALSE(controller->mainWindow()->close()) << "the window closed without a question";
        ASSERT_TRUE(waitFor([&] { return question() != nullptr; }, 10000)) << "not asked";
        if (c.quitsThenSaving) {
            server.clearLog();
            ASSERT_TRUE(click(question(), "SaveDetailsEditsSave"));
            ASSERT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000)) << "the quit did not end the program";
            EXPECT_EQ(countOf("flickr.photos.setMeta"), 1u);
            EXPECT_FALSE(QFile::exists(path)) << "what the session's save kept is offered again";
            continue;
        }
        ASSERT_TRUE(click(question(), "cancel"));
        EXPECT_TRUE(controller->mainWindow()->isVisible());
        EXPECT_FALSE(termination.hasTerminated());
        EXPECT_TRUE(panel->hasUnsavedEdits());

        // The session's end.
        QEvent die(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &die);
        EXPECT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 10000)) << "the session's end did not end the program";
        EXPECT_FALSE(question()) << "asked, and the end would not have waited";
        const auto kept = platform::plist::readFile(path);
        ASSERT_TRUE(kept) << "the typed edit was not kept";
        EXPECT_EQ(kept->toMap().value(QStringLiteral("edits")).toList().value(0).toMap().value(QStringLiteral("title")).toString(),
                  typed);
    }
    QFile::remove(path);
}

// A quit asked for with a bound ends by it at the latest, with the saves,
// whatever the answer; a second request ends it at once.
TEST(QuitRequests, ABoundedQuitEndsWithItsSavesWhateverTheAnswer)
{
    const struct {
        const char *name;
        platform::ui::TerminateReply reply;
        bool askTwice;
        bool endsAtOnce;
    } cases[] = {
        {"now", platform::ui::TerminateReply::Now, false, true},
        {"later, never answered", platform::ui::TerminateReply::Later, false, false},
        {"refused", platform::ui::TerminateReply::Cancel, false, false},
        {"later, asked again", platform::ui::TerminateReply::Later, true, true},
    };
    auto &termination = platform::ui::Termination::shared();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        termination.reset();
        int saves = 0;
        termination.setShouldTerminate([&] { return c.reply; });
        termination.setWillTerminate([&] { ++saves; });
        termination.terminateWithin(300);
        if (c.askTwice)
            termination.terminateWithin(300);
        EXPECT_EQ(termination.hasTerminated(), c.endsAtOnce);
        EXPECT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 60000));
        EXPECT_FALSE(termination.isWaitingForReply());
        testsupport::spin(400);
        EXPECT_EQ(saves, 1);
    }
    termination.setShouldTerminate({});
    termination.setWillTerminate({});
    termination.reset();
}

// A bounded quit (a signal's) leaves the program's event loop though a window
// refuses to close, as full screen does while its panel asks about typed
// details: nothing it would ask is waited for.
TEST(QuitRequests, ABoundedQuitLeavesTheLoopThoughAWindowRefusesToClose)
{
    class Refusing : public QWidget {
    protected:
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    };
    Refusing window;
    window.show();
    auto &termination = platform::ui::Termination::shared();
    termination.reset();
    int saves = 0;
    termination.setShouldTerminate([] { return platform::ui::TerminateReply::Now; });
    termination.setWillTerminate([&] { ++saves; });
    QTimer::singleShot(0, [&] { termination.terminateWithin(60000); });
    // The loop left some other way, should the quit not leave it.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0) << "the loop stayed while the window refused to close";
    EXPECT_EQ(saves, 1);
    termination.setShouldTerminate({});
    termination.setWillTerminate({});
    termination.reset();
}

namespace {

// Hears the restore's signal on the child's own bus: the child is then
// signed in with its launch lists in.
class ChildRestore : public QObject {
    Q_OBJECT
public:
    explicit ChildRestore(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("quit-child")))
    {
        m_bus.connect(QString(), QStringLiteral("/Glimmora"), QStringLiteral("org.glimmora.Glimmora"),
                      QStringLiteral("glimmoraDidReviveOldSelection"), this, SLOT(heard()));
    }
    ~ChildRestore() override { QDBusConnection::disconnectFromBus(QStringLiteral("quit-child")); }
    bool isConnected() const { return m_bus.isConnected(); }
    bool restored = false;

public Q_SLOTS:
    void heard() { restored = true; }

private:
    QDBusConnection m_bus;
};

} // namespace

// SIGTERM (a logout) and SIGHUP (a closed terminal) end the real program as
// its quit command does: it exits normally (no sanitizer report either)
// with the window's state saved for the next launch.
TEST_F(Quit, TheProgramSignalledToEndSavesAsAQuitDoes)
{
    const struct {
        const char *name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The child's own folders and bus; the service is this test's.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        testsupport::PrivateBus bus;
        ASSERT_TRUE(bus.isRunning());
        const QString defaultsPath = home.path() + QStringLiteral("/config/glimmora/glimmora.plist");
        ChildRestore restore(bus.address());
        ASSERT_TRUE(restore.isConnected());

        const pid_t pid = spawnProgram(QByteArrayLiteral(GLIMMORA_PROGRAM), home.path(), bus.address());
        ASSERT_NE(pid, 0);
        int status = -1;
        const bool restored = waitFor([&] { return restore.restored || waitpid(pid, &status, WNOHANG) == pid; }, 90000);
        if (!restore.restored) {
            if (!restored)
                ::kill(pid, SIGKILL), waitpid(pid, &status, 0);
            FAIL() << "the child did not come up signed in";
        }
        ASSERT_EQ(::kill(pid, c.signal), 0);
        const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
        if (!ended) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the child did not end";
        }
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);

        // What the next launch reads.
        platform::UserDefaults saved(defaultsPath);
        const QVariantMap table = saved.dictionaryForKey(QStringLiteral("tableStatus"));
        EXPECT_TRUE(table.contains(QStringLiteral("lastSelectionIndex")));
        EXPECT_TRUE(table.value(QStringLiteral("isMyFlickrExpanded")).toBool());
        EXPECT_TRUE(saved.objectForKey(QStringLiteral("isFirstLaunch")).isValid());
        EXPECT_FALSE(saved.boolForKey(QStringLiteral("isFirstLaunch")));
        EXPECT_EQ(saved.integerForKey(QStringLiteral("initialInfoSelection")), 1);
        EXPECT_FALSE(saved.stringForKey(QStringLiteral("browserCellSize")).isEmpty());
        EXPECT_EQ(saved.dictionaryForKey(QStringLiteral("flickrSettings")).value("ournsid").toString(),
                  peopletest::kMe);
    }
}

#include "tst_quit.moc"
