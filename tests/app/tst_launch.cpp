// The first start without a token, the sign-in from the panel with the
// callback handed over by a second instance, and signing out.
#include "tests/app/AppFixture.h"
#include "app/GRVOutlineView.h"
#include "browser/ImagesViewController.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "organise/PastSearch.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/MenuItems.h"
#include "platform/system/InstanceHandoff.h"

#include <QDBusConnection>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

using namespace apptest;

namespace {

QVariantMap savedSearch(const QString &text, const QString &tags)
{
    return {{QStringLiteral("text"), text},
            {QStringLiteral("tags"), tags},
            {QStringLiteral("tagMode"), QStringLiteral("all")},
            {QStringLiteral("date"), QDateTime(QDate(2020, 5, 1), QTime(12, 0))},
            {QStringLiteral("safeSearch"), 1},
            {QStringLiteral("contentType"), 7},
            {QStringLiteral("kindDate"), 0},
            {QStringLiteral("geoSortMode"), 1}};
}

class Launch : public AppFixture {};

TEST_F(Launch, FirstStartWithoutTokenOffersTheSignInAndCancellingShowsTheSearches)
{
    QVariantMap placed = savedSearch(QString(), QString());
    // A place with its stored coordinates: restored as it is, nothing looked up.
    placed.insert(QStringLiteral("locationName"), QStringLiteral("Berlin"));
    placed.insert(QStringLiteral("latitude"), QStringLiteral("52.52"));
    placed.insert(QStringLiteral("longitude"), QStringLiteral("13.40"));
    platform::UserDefaults::standard().setObject(QVariantList{savedSearch(QStringLiteral("tulips"), QString()), placed},
                                                 QStringLiteral("searches"));
    launch();

    for (const QString &folder : {platform::folders::downloadFolder(), platform::folders::applicationSupport(),
                                  platform::folders::pictureCache()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    const auto stored = platform::plist::readFile(platform::folders::defaultsFile());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toMap().value(QStringLiteral("haveClearedCachesFor1.9.3")), QVariant(true));
    EXPECT_FALSE(stored->toMap().contains(QStringLiteral("flickrSettings")));
    EXPECT_FALSE(controller->loadCachesOnLaunch());
    EXPECT_EQ(controller->perpage(), QStringLiteral("100"));

    // The stored coordinates win and the place name was not looked up.
    ASSERT_EQ(controller->currentSearches().size(), 2);
    EXPECT_EQ(controller->currentSearches().at(1)->latitude(), QStringLiteral("52.52"));
    EXPECT_EQ(controller->currentSearches().at(1)->locationName(), QStringLiteral("Berlin"));

    // The menu of the authorize item: the update command at index 1, then the
    // plug-in submenu after a separator; both stay off for now.
    platform::ui::Menu *menu = platform::ui::menuOfItem(controller->authorizeMenuItem());
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction *item : menu->items())
        titles.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(titles.mid(0, 4), (QStringList{platform::localized("authorizeGlimmora"),
                                             platform::localized("CheckForUpdates..."), QStringLiteral("-"),
                                             platform::localized("Plug-Ins")}));
    EXPECT_FALSE(controller->checkForUpdatesMenuItem()->isEnabled());
    EXPECT_FALSE(controller->checkForUpdatesMenuItem()->hasAction());

    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Invitation);
    EXPECT_TRUE(panel->window()->isSheet());
    EXPECT_FALSE(controller->tableView()->isEnabled());
    EXPECT_EQ(controller->progressController()->count(), 0);

    panel->cancelButton()->click();
    ASSERT_TRUE(waitFor([] { return !AuthorizationPanelController::existing(); }));
    EXPECT_TRUE(controller->tableView()->isEnabled());
    EXPECT_EQ(controller->setOldSelection(), 4);
    EXPECT_EQ(selectedText(), QStringLiteral("Most recent"));
    EXPECT_TRUE(controller->tableView()->isItemExpanded(MainController::Searches));
    const QString desc = platform::localized("SearchDesc");
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("Searches"), QStringLiteral("Interesting"),
                                       QStringLiteral("Most recent"), desc.arg(QStringLiteral("tulips")),
                                       desc.arg(QStringLiteral("Berlin"))}));
    EXPECT_EQ(controller->rowOfKey(MainController::Nearby), -1);
}

TEST_F(Launch, SignInFromThePanelWithTheCallbackHandedOverBySecondInstance)
{
    // The running program's hand-off, as main sets it up.
    platform::InstanceHandoff running;
    ASSERT_TRUE(running.becomePrimary());
    platform::UserDefaults::standard().setObject(QVariantList{QStringLiteral("kept from before")},
                                                 QStringLiteral("allTagsEver"));
    launch();
    QObject::connect(&running, &platform::InstanceHandoff::urlReceived, controller.get(),
                     [this](const QString &url) { controller->handleURL(url); });

    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    panel->acceptButton()->click();
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Waiting);
    ASSERT_TRUE(waitFor([this] { return !opened().isEmpty(); }, 60000));
    const QUrl page = opened().first();
    EXPECT_EQ(page.path(), QStringLiteral("/services/oauth/authorize"));

    // The browser follows the page back to the callback address; the desktop
    // starts a second glimmora with it, which hands it over and ends.
    platform::net::HttpRequest request;
    request.url = page.toString(QUrl::FullyEncoded);
    const QString callback = QString::fromUtf8(platform::net::send(request).header("Location"));
    ASSERT_TRUE(callback.startsWith(QLatin1String("grvflickrauth://")));
    // Started by spawning (no fork of this threaded process), waited for
    // while the loop runs, so the running instance can answer.
    const QByteArray program = QByteArrayLiteral(GLIMMORA_PROGRAM);
    const QByteArray address = callback.toUtf8();
    char *arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>(address.constData()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.constData(), nullptr, nullptr, arguments, environ), 0);
    int status = -1;
    ASSERT_TRUE(waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 90000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_TRUE(waitFor([this] { return controller->hasAuthenticationFromFlickr(); }, 60000));
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Done);
    EXPECT_EQ(controller->authorizeMenuItem()->title(), platform::localized("DeAuthorizeGlimmora"));
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));

    // The token steps, then the lists. The controller asks for them in the
    // order safety level, tags, contacts, groups, sets, galleries, but each is
    // read on a worker of its own, so they may reach the service in any order:
    // what holds is that each goes out once, after the access token.
    EXPECT_EQ(countOf("/services/oauth/request_token"), 1u);
    EXPECT_EQ(countOf("/services/oauth/access_token"), 1u);
    ASSERT_TRUE(waitFor([] {
        return platform::UserDefaults::standard().stringForKey(QStringLiteral("generalSafetyLevel")) == "2";
    }, 60000));
    const double signedIn = server.requestsFor("/services/oauth/access_token").front().arrival;
    EXPECT_LT(server.requestsFor("/services/oauth/request_token").front().arrival, signedIn);
    for (const char *method : {"flickr.prefs.getSafetyLevel", "flickr.tags.getListUserRaw", "flickr.contacts.getList",
                               "flickr.groups.pools.getGroups", "flickr.photosets.getList",
                               "flickr.galleries.getList"}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(countOf(method), 1u);
        EXPECT_LT(signedIn, server.requestsFor(method).front().arrival);
    }
    EXPECT_EQ(server.requestsFor("flickr.photosets.getList").front().param("user_id"), library->options().userNsid);

    // The account's tags are added after the ones already known, once each.
    QSet<QString> accountTags;
    for (const auto &photo : library->photos()) {
        if (photo.owner != library->options().userNsid)
            continue;
        for (size_t i = 0; i < photo.tags.size(); ++i)
            accountTags.insert(QString::fromStdString(
                i < photo.rawTags.size() && !photo.rawTags[i].empty() ? photo.rawTags[i] : photo.tags[i]));
    }
    ASSERT_FALSE(accountTags.isEmpty());
    ASSERT_TRUE(waitFor([] {
        return platform::UserDefaults::standard().arrayForKey(QStringLiteral("allTagsEver")).size() > 1;
    }, 60000));
    const QVariantList tags = platform::UserDefaults::standard().arrayForKey(QStringLiteral("allTagsEver"));
    EXPECT_EQ(tags.first().toString(), QStringLiteral("kept from before"));
    QSet<QString> seen;
    for (const QVariant &tag : tags.mid(1)) {
        EXPECT_TRUE(accountTags.contains(tag.toString())) << tag.toString().toStdString();
        EXPECT_FALSE(seen.contains(tag.toString())) << tag.toString().toStdString();
        seen.insert(tag.toString());
    }

    // The sets and galleries, each with its thumbnail asked for (the lists
    // arrive on workers of their own, and each record asks once it is shown).
    ASSERT_TRUE(waitFor([&] {
        const auto sets = controller->currentSets();
        const auto galleries = controller->currentGalleries();
        return sets.size() == qsizetype(library->sets().size())
            && galleries.size() == qsizetype(library->galleries().size())
            && std::all_of(sets.begin(), sets.end(), [](const auto &set) { return set->attemptedToFetch(); })
            && std::all_of(galleries.begin(), galleries.end(),
                           [](const auto &gallery) { return gallery->attemptedToFetch(); });
    }, 60000));
    for (const auto &set : controller->currentSets()) {
        EXPECT_TRUE(set->attemptedToFetch()) << set->title().toStdString();
        EXPECT_EQ(set->delegate(), controller.get());
    }
    for (const auto &gallery : controller->currentGalleries()) {
        EXPECT_TRUE(gallery->attemptedToFetch()) << gallery->title().toStdString();
        EXPECT_EQ(gallery->delegate(), controller.get());
    }

    // People's names are shown as the client gives them.
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Contacts);
    list->expandItem(MainController::Family);
    list->expandItem(MainController::Friends);
    list->expandItem(MainController::Other);
    list->expandItem(MainController::Sets);
    list->expandItem(MainController::Galleries);
    list->expandItem(MainController::Groups);
    const QStringList rows = rowTexts();
    QStringList myFlickr{QStringLiteral("My Flickr"), QStringLiteral("Photos"), QStringLiteral("Favorites"),
                         QStringLiteral("Upload"), QStringLiteral("Sets")};
    for (const auto &set : library->sets())
        myFlickr.append(QString::fromStdString(set.title));
    myFlickr.append(QStringLiteral("Galleries"));
    for (const auto &gallery : library->galleries())
        myFlickr.append(QString::fromStdString(gallery.title));
    myFlickr.append(QStringLiteral("Groups"));
    EXPECT_EQ(rows.mid(0, myFlickr.size()), myFlickr);
    EXPECT_TRUE(rows.contains(QStringLiteral("Cats & Dogs")));
    const qsizetype contactsRow = rows.indexOf(QStringLiteral("Contacts"));
    ASSERT_GE(contactsRow, 0);
    EXPECT_EQ(rows.mid(contactsRow), (QStringList{QStringLiteral("Contacts"), QStringLiteral("Family"),
                                                  QStringLiteral("Tom & Jerry"), QStringLiteral("Grace Hopper"),
                                                  QStringLiteral("Friends"), QStringLiteral("Ada Lovelace"),
                                                  QStringLiteral("Other"), QStringLiteral("contact 4")}));

    panel->acceptButton()->click();
    EXPECT_TRUE(waitFor([] { return !AuthorizationPanelController::existing(); }));
}

// A running instance that does not take the hand-off still runs: the later
// one ends without starting beside it.
TEST_F(Launch, ALaterInstanceNeverStartsBesideARunningOneThatDoesNotTakeTheHandOff)
{
    // The running program holds the name but serves nothing.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerService(platform::InstanceHandoff::serviceName()));
    QTemporaryDir folder;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray file = QFile::encodeName(folder.filePath(QStringLiteral("a1.jpg")));
    ASSERT_TRUE(picture.save(QFile::decodeName(file)));
    const QByteArray program = QByteArrayLiteral(GLIMMORA_PROGRAM);
    char *arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>(file.constData()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.constData(), nullptr, nullptr, arguments, environ), 0);
    int status = -1;
    const bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    bus.unregisterService(platform::InstanceHandoff::serviceName());
    ASSERT_TRUE(ended) << "a second instance started";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
}

// Started again without addresses (the desktop entry, the README's command),
// the running program's window comes to the front, a minimized one too.
TEST_F(Launch, StartedAgainTheRunningWindowComesBackEvenFromMinimized)
{
    launch();
    QWidget *window = controller->mainWindow();
    ASSERT_TRUE(window);
    window->showMinimized();
    ASSERT_TRUE(waitFor([&] { return window->isMinimized(); }));
    controller->applicationShouldHandleReopen();
    EXPECT_TRUE(waitFor([&] { return !window->isMinimized(); }));
    EXPECT_TRUE(window->isVisible());
}

// Where the desktop does not hand the callback over, the waiting panel takes
// the address pasted from the browser, and opens the page again on request:
// a stale address fails the attempt, which can be made again; the current
// one signs in.
TEST_F(Launch, AWaitingSignInTakesAPastedAddressAndOpensThePageAgain)
{
    launch();
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    panel->acceptButton()->click();
    ASSERT_EQ(panel->state(), AuthorizationPanelController::State::Waiting);
    ASSERT_TRUE(waitFor([this] { return opened().size() == 1; }, 60000));
    // What the browser was sent back to from a page.
    const auto callbackOf = [](const QUrl &page) {
        platform::net::HttpRequest request;
        request.url = page.toString(QUrl::FullyEncoded);
        return QString::fromUtf8(platform::net::send(request).header("Location"));
    };
    const QString stale = callbackOf(opened().at(0));
    ASSERT_TRUE(stale.startsWith(QLatin1String("grvflickrauth://")));

    ASSERT_TRUE(panel->callbackField() && panel->retryButton());
    EXPECT_TRUE(panel->callbackField()->isVisible());
    EXPECT_TRUE(panel->retryButton()->isVisible());
    EXPECT_TRUE(panel->acceptButton()->isVisible());
    EXPECT_FALSE(panel->acceptButton()->isEnabled());
    panel->retryButton()->click();
    ASSERT_TRUE(waitFor([this] { return opened().size() == 2; }, 60000));
    EXPECT_EQ(opened().at(1).path(), QStringLiteral("/services/oauth/authorize"));
    EXPECT_EQ(countOf("/services/oauth/request_token"), 2u);
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Waiting);

    const struct {
        const char *name;
        QString pasted;
        bool enabled;
    } typed[] = {
        {"nothing", QString(), false},
        {"a web address", QStringLiteral("https://www.flickr.com/"), false},
        {"the callback with blanks around", QStringLiteral("  ") + stale + QStringLiteral("\n"), true},
    };
    for (const auto &t : typed) {
        SCOPED_TRACE(t.name);
        panel->callbackField()->setText(t.pasted);
        EXPECT_EQ(panel->acceptButton()->isEnabled(), t.enabled);
    }
    // The first page's address is no longer the sign-in under way.
    panel->acceptButton()->click();
    ASSERT_TRUE(waitFor([&] { return panel->state() == AuthorizationPanelController::State::Failed; }, 60000));
    EXPECT_FALSE(controller->hasAuthenticationFromFlickr());
    ASSERT_TRUE(panel->acceptButton()->isEnabled());
    panel->acceptButton()->click(); // try again
    ASSERT_EQ(panel->state(), AuthorizationPanelController::State::Waiting);
    ASSERT_TRUE(waitFor([this] { return opened().size() == 3; }, 60000));
    EXPECT_TRUE(panel->callbackField()->text().isEmpty());
    panel->callbackField()->setText(callbackOf(opened().at(2)));
    panel->acceptButton()->click();
    ASSERT_TRUE(waitFor([this] { return controller->hasAuthenticationFromFlickr(); }, 60000));
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Done);
}

// The desktop's own opener, a stand-in "xdg-open" first on PATH (or none):
// when it cannot open the sign-in page (as on a desktop without a browser,
// where it ends with status 3), the waiting panel says so and shows the
// page's address to be opened by hand, with the field for the address the
// browser is sent back to and the button that opens the page again; when it
// opens the page, the panel waits as usual. The address shown signs in.
TEST_F(Launch, ASignInPageThatCouldNotBeOpenedIsShownToBeOpenedByHand)
{
    StandInOpener opener;
    ASSERT_TRUE(opener.isValid());
    const auto openedAddress = [&] { return opener.openedAddress(); };

    launch();
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel && panel->waitingTitleField() && panel->pageAddressField());
    const QString waiting = panel->waitingTitleField()->text();
    const auto shownByHand = [&] { return panel->pageAddressField()->isVisible(); };
    const auto expectStillWaiting = [&](const char *step) {
        EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Waiting) << step;
        EXPECT_TRUE(panel->callbackField()->isVisible() && panel->callbackField()->isEnabled()) << step;
        EXPECT_TRUE(panel->retryButton()->isVisible() && panel->retryButton()->isEnabled()) << step;
    };
    const auto expectShownByHand = [&](const char *step) {
        ASSERT_TRUE(waitFor(shownByHand, 60000)) << step;
        EXPECT_EQ(panel->waitingTitleField()->text(), platform::localized("SignInPageNotOpened")) << step;
        const QUrl shown(panel->pageAddressField()->text(), QUrl::StrictMode);
        EXPECT_EQ(shown.path(), QStringLiteral("/services/oauth/authorize")) << step;
        EXPECT_TRUE(shown.query().contains(QStringLiteral("oauth_token="))) << step;
        EXPECT_TRUE(panel->pageAddressField()->isReadOnly()) << step;
        EXPECT_NE(panel->pageAddressField()->focusPolicy(), Qt::NoFocus) << step;
        // The panel tells it, no alert besides.
        EXPECT_EQ(controller->mainWindow()->findChild<QMessageBox *>(QStringLiteral("pageNotOpenedAlert")), nullptr)
            << step;
        expectStillWaiting(step);
    };

    // No opener at all.
    opener.noOpener();
    panel->acceptButton()->click();
    expectShownByHand("no opener");

    // An opener that fails: the page opened again is shown again, a new address.
    opener.endWith(3);
    const QString first = panel->pageAddressField()->text();
    panel->retryButton()->click();
    EXPECT_FALSE(shownByHand());
    EXPECT_EQ(panel->waitingTitleField()->text(), waiting);
    ASSERT_TRUE(waitFor([&] { return !openedAddress().isEmpty(); }, 60000));
    expectShownByHand("the opener ended with status 3");
    EXPECT_EQ(panel->pageAddressField()->text(), openedAddress());
    EXPECT_NE(panel->pageAddressField()->text(), first);
    if (const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !folder.isEmpty())
        panel->window()->grab().save(folder + QStringLiteral("/signin-not-opened.png"));
    // The address can be taken away.
    panel->pageAddressField()->selectAll();
    panel->pageAddressField()->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), panel->pageAddressField()->text());

    // An opener that opens the page: the panel waits as usual, also once
    // the opener has ended and been reaped (its outcome told).
    opener.endWith(0);
    panel->retryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !openedAddress().isEmpty(); }, 60000));
    const QString opened = openedAddress();
    ASSERT_TRUE(waitFor([&] { return opener.hasEnded(); }, 60000));
    testsupport::spin(50);
    EXPECT_FALSE(shownByHand()) << "the page opened";
    EXPECT_EQ(panel->waitingTitleField()->text(), waiting);
    expectStillWaiting("the page opened");
    EXPECT_EQ(QUrl(opened).path(), QStringLiteral("/services/oauth/authorize"));

    // The address shown by hand, opened elsewhere, signs in.
    opener.endWith(3);
    panel->retryButton()->click();
    expectShownByHand("failed again");
    platform::net::HttpRequest request;
    request.url = panel->pageAddressField()->text();
    panel->callbackField()->setText(QString::fromUtf8(platform::net::send(request).header("Location")));
    ASSERT_TRUE(panel->acceptButton()->isEnabled());
    panel->acceptButton()->click();
    ASSERT_TRUE(waitFor([this] { return controller->hasAuthenticationFromFlickr(); }, 60000));
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Done);
}

// Signed out on the first start, "Most recent" is shown; signing in later
// from the menu selects the row a start selects, here the row chosen for the
// start ("Most recent" again), and loads it for the account.
TEST_F(Launch, TheRowSelectedWhileSignedOutLoadsAfterTheSignIn)
{
    fakeflickr::installPhotoLibrary(server, library);
    platform::UserDefaults::standard().setInteger(6, QStringLiteral("launchSelection"));
    launch();
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    panel->cancelButton()->click();
    ASSERT_TRUE(waitFor([] { return !AuthorizationPanelController::existing(); }));
    ASSERT_EQ(selectedText(), QStringLiteral("Most recent"));
    const auto shownPhotos = [this] {
        browser::ImagesViewController *list = controller->currentBrowserViewController();
        return list ? list->allImages().size() : qsizetype(0);
    };
    EXPECT_TRUE(waitFor([&] { return shownPhotos() > 0; }, 30000));
    testsupport::spin(500); // the reply has ended the start
    ASSERT_EQ(controller->setOldSelection(), 5);
    ASSERT_EQ(selectedText(), QStringLiteral("Most recent"));
    const size_t before = countOf("flickr.photos.getRecent");

    signInFromTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    // The row is asked for again once the account's rows are in, signed, and shown.
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.getRecent") > before; }, 30000))
        << controller->setOldSelection() << " " << selectedText().toStdString();
    EXPECT_EQ(selectedText(), QStringLiteral("Most recent"));
    EXPECT_NE(controller->rowOfKey(MainController::Photos), -1);
    const auto signedRequest = [](const fakeflickr::LoggedRequest &r) {
        return r.oauth.count("oauth_token") || r.hasParam("oauth_token");
    };
    EXPECT_TRUE(signedRequest(server.requestsFor("flickr.photos.getRecent").back()));
    EXPECT_TRUE(waitFor([&] { return shownPhotos() > 0; }, 30000));
}

TEST_F(Launch, SigningOutAsksFirstThenOpensTheListOfAuthorizedApplications)
{
    storeSignIn();
    platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    ASSERT_TRUE(controller->flickr()->isAuthorized());

    // Cancel changes nothing.
    controller->authorizeMenuItem()->trigger();
    ASSERT_TRUE(controller->deAuthorizeAlert());
    controller->deAuthorizeAlert()->buttons().value(1)->click();
    EXPECT_TRUE(controller->hasAuthenticationFromFlickr());
    EXPECT_TRUE(opened().isEmpty());

    ASSERT_TRUE(waitFor([this] { return !controller->deAuthorizeAlert(); }));
    controller->authorizeMenuItem()->trigger();
    ASSERT_TRUE(controller->deAuthorizeAlert());
    controller->deAuthorizeAlert()->defaultButton()->click();
    EXPECT_FALSE(controller->hasAuthenticationFromFlickr());
    EXPECT_FALSE(controller->flickr()->isAuthorized());
    ASSERT_EQ(opened().size(), 1);
    EXPECT_EQ(opened().first().path(), QStringLiteral("/services/auth/list.gne"));
    EXPECT_EQ(opened().first().query(), QStringLiteral("from=extend"));
    EXPECT_EQ(controller->authorizeMenuItem()->title(), platform::localized("authorizeGlimmora"));
    EXPECT_EQ(rowTexts().first(), QStringLiteral("Searches"));
}

// Sign Out is on disk before its sheet is gone: neither the settings file nor
// its last good copy holds the token, so a program killed then starts signed
// out.
TEST_F(Launch, SigningOutIsWrittenThroughAtOnce)
{
    storeSignIn();
    auto &defaults = platform::UserDefaults::standard();
    defaults.setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    // Two saves with the token, as a running program makes them.
    ASSERT_TRUE(defaults.synchronize());
    defaults.setInteger(7, QStringLiteral("launchSelection"));
    ASSERT_TRUE(defaults.synchronize());
    const auto fileHoldsToken = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("stored-token");
    };
    ASSERT_TRUE(fileHoldsToken(defaults.path()));

    controller->authorizeMenuItem()->trigger();
    ASSERT_TRUE(controller->deAuthorizeAlert());
    controller->deAuthorizeAlert()->defaultButton()->click();
    // Read before the event loop runs again: what a kill now would leave.
    EXPECT_FALSE(fileHoldsToken(defaults.path()));
    EXPECT_FALSE(fileHoldsToken(defaults.previousCopyPath()));
    const platform::UserDefaults afterKill(defaults.path());
    EXPECT_TRUE(afterKill.dictionaryForKey(QStringLiteral("flickrSettings")).value(QStringLiteral("authKey")).toString().isEmpty());
    EXPECT_EQ(afterKill.integerForKey(QStringLiteral("launchSelection")), 7);
}

// The account check at the start: a service that cannot be reached is said on
// the window's status line, the stored sign-in kept, and a Reload that reaches
// the service takes the note away.
TEST_F(Launch, AnAccountCheckThatCannotBeMadeIsSaidOnTheStatusLine)
{
    server.injectFault("flickr.people.getInfo", fakeflickr::Fault::drop());
    AppFixture::signedInLaunch();
    const QString note = platform::localized("AccountNotChecked");
    ASSERT_TRUE(waitFor([&] { return controller->imagesShownTF()->stringValue().contains(note); }, 60000));
    EXPECT_TRUE(controller->hasAuthenticationFromFlickr());
    EXPECT_FALSE(AuthorizationPanelController::existing());
    // A row's list after it keeps the note beside its own text.
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::MostRecent)}, false);
    ASSERT_TRUE(waitFor([&] {
        const QString text = controller->imagesShownTF()->stringValue();
        return text.contains(note) && text != note;
    }, 60000));

    server.clearFaults();
    controller->property("reloadMenuItem").value<platform::ui::MenuItem *>()->trigger();
    EXPECT_TRUE(waitFor([&] {
        const QString text = controller->imagesShownTF()->stringValue();
        return !text.contains(note) && !text.isEmpty();
    }, 60000));
}

// A token the service no longer takes (revoked since the last run) leads to
// the sign-in sheet at once: the lists of the start, which a later run may
// take from its kept replies, are held here and never answer first.
TEST_F(Launch, ARevokedSignInLeadsToTheSignInSheetAtOnce)
{
    AppFixture::signedInLaunch();
    // The run's replies kept, as its quit keeps them.
    controller->flickr()->writeFlickrSettingsToUserDefaults();
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize());
    controller.reset();
    server.removeAccessToken("stored-token");
    for (const char *list : {"flickr.prefs.getSafetyLevel", "flickr.tags.getListUserRaw", "flickr.groups.pools.getGroups",
                             "flickr.photosets.getList", "flickr.contacts.getList", "flickr.galleries.getList"})
        server.injectFault(list, fakeflickr::Fault::delay(120000));

    launch();
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(controller->hasAuthenticationFromFlickr());
    EXPECT_FALSE(controller->flickr()->isAuthorized());
    EXPECT_FALSE(platform::UserDefaults(platform::UserDefaults::standard().path())
                     .dictionaryForKey(QStringLiteral("flickrSettings"))
                     .contains(QStringLiteral("authKey")));
    server.clearFaults();
    server.releaseDelayedReplies();
}

} // namespace
