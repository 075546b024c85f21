// Service errors: silent "noresponse", re-authorization once for an invalid
// token, translated messages in a critical sheet shown literally.
#include "tests/app/AppFixture.h"

#include "browser/ImagesViewController.h"
#include "client/GRVBatchResults.h"
#include "platform/ui/MenuItems.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

using namespace apptest;

namespace {

QMessageBox *criticalAlert(MainController &controller)
{
    return controller.mainWindow()->findChild<QMessageBox *>(QStringLiteral("criticalAlert"));
}

class Errors : public AppFixture {
protected:
    void signedInLaunch()
    {
        storeSignIn();
        platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        launch();
    }
};

TEST_F(Errors, AnInvalidTokenWhileSignedInOpensTheSignInOnceAndSignsOut)
{
    server.injectFault("flickr.groups.pools.getGroups", fakeflickr::Fault::serviceError(98, "Invalid auth token"));
    signedInLaunch();
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Invitation);
    EXPECT_FALSE(controller->hasAuthenticationFromFlickr());
    EXPECT_FALSE(controller->flickr()->isAuthorized());
    EXPECT_EQ(controller->authorizeMenuItem()->title(), platform::localized("authorizeGlimmora"));
    // The failed list still counted.
    EXPECT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));

    // A second such error shows nothing more.
    controller->flickrEncounteredErrorWithMethod(QStringLiteral("Login failed / Invalid auth token"),
                                                 QStringLiteral("flickrRetrieveContacts"));
    EXPECT_EQ(AuthorizationPanelController::existing(), panel);
    EXPECT_FALSE(criticalAlert(*controller));
}

TEST_F(Errors, AServiceMessageOnTheGroupsListShowsItsEnglishTextAndStillCounts)
{
    server.injectFault("flickr.groups.pools.getGroups", fakeflickr::Fault::serviceError(1, "User not found"));
    signedInLaunch();
    ASSERT_TRUE(waitFor([this] { return criticalAlert(*controller) != nullptr; }, 60000));
    QMessageBox *alert = criticalAlert(*controller);
    EXPECT_EQ(alert->text(), platform::localized("ErrEnc"));
    EXPECT_EQ(alert->informativeText(),
              platform::localized("ErrEncMsg").arg(platform::localized("User not found")));
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
}

TEST_F(Errors, NoResponseShowsNothingButStillCounts)
{
    server.injectFault("flickr.groups.pools.getGroups", fakeflickr::Fault::drop());
    signedInLaunch();
    EXPECT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    EXPECT_FALSE(criticalAlert(*controller));
    EXPECT_FALSE(AuthorizationPanelController::existing());
}

// The message of the sheet for an error text, or "" when none is shown.
struct MessageCase {
    const char *error;
    const char *method;
    QString expected; // the text inside "ErrEncMsg"; empty: no sheet
};

TEST(ErrorMessages, KnownMessagesAreTranslatedAndTheTextIsShownLiterally)
{
    using platform::localized;
    const QString perms = localized("Insufficient permissions");
    const QList<MessageCase> cases = {
        // The first entry that occurs wins, so only its part is replaced.
        {"Insufficient permissions to remove photo", "flickrRemovePhotosFromGroup",
         perms + QStringLiteral(" to remove photo")},
        // Letter case is ignored, and every occurrence is replaced.
        {"GROUP NOT FOUND; group not found", "flickrRetrievePhotosOfGroup",
         localized("Group not found") + "; " + localized("Group not found")},
        // Unknown texts go on as they are, markup and format markers included.
        {"<b>odd</b> %1 %s", "flickrRecentPhotos", QStringLiteral("<b>odd</b> %1 %s")},
        // The reply's entities are read: the user sees the characters.
        {"Method &quot;flickr.photos.setMeta&quot; not found", "flickrSetMetaForPhoto",
         QStringLiteral("Method \"flickr.photos.setMeta\" not found")},
        {"Tom &amp; Jerry&#39;s &lt;set&gt;: &amp;quot;", "flickrAddComment",
         QStringLiteral("Tom & Jerry's <set>: &quot;")},
    };
    for (const MessageCase &c : cases) {
        MainController controller;
        controller.mainWindow()->show();
        controller.flickrEncounteredErrorWithMethod(QString::fromUtf8(c.error), QString::fromUtf8(c.method));
        QMessageBox *alert = criticalAlert(controller);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(alert) << c.error;
            continue;
        }
        ASSERT_TRUE(alert) << c.error;
        EXPECT_EQ(alert->informativeText(), localized("ErrEncMsg").arg(c.expected)) << c.error;
        auto *label = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

// A failed organising command is said whatever the failure, and its words
// tell a call nobody answered from one the service refused.
TEST(ErrorMessages, AFailedOrganisingCommandSaysWhetherTheServiceAnswered)
{
    using platform::localized;
    const std::pair<const char *, const char *> commands[] = {
        {"flickrSetPhotoOrderForPhotoset", "OrderNotSaved"}, {"flickrSetPhotoOrderForGallery", "OrderNotSaved"},
        {"flickrSetPrimaryPhoto", "CoverNotChanged"},         {"flickrSetPrimaryPhotoForGallery", "CoverNotChanged"},
        {"flickrDeleteSet", "SetNotDeleted"},                 {"flickrCreatePhotoSetWithTitle", "SetNotCreated"},
        {"flickrCreateGallery", "GalleryNotCreated"},         {"flickrEditMetaForPhotoSet", "SetNotEdited"},
        {"flickrEditMetaForGallery", "GalleryNotEdited"},     {"flickrAddPhotosToGallery", "GalleryPhotosNotAdded"},
        {"flickrRemovePhotosFromGallery", "GalleryPhotosNotRemoved"},
    };
    struct Failure {
        QString error;
        const char *heading;
        QString reason;
    };
    const Failure failures[] = {
        {QStringLiteral("noresponse"), "OrganiseNoAnswer", localized("ServiceDidNotAnswer")},
        {QStringLiteral("Set &quot;x&quot; not found"), "OrganiseRefused",
         localized("ServiceRefused", {QStringLiteral("Set \"x\" not found")})},
    };
    for (const auto &[method, notDone] : commands) {
        for (const Failure &f : failures) {
            SCOPED_TRACE(std::string(method) + " " + f.error.toStdString());
            MainController controller;
            controller.mainWindow()->show();
            controller.flickrEncounteredErrorWithMethod(f.error, QString::fromLatin1(method));
            QMessageBox *alert = criticalAlert(controller);
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->text(), localized(f.heading));
            EXPECT_EQ(alert->informativeText(), localized(notDone, {f.reason}));
        }
    }
}

// A batch of photos (added to a set by a drag, say) whose calls all went
// unanswered is not headed as the service's problem; one that the service
// refused in part is headed as refused. The summary names each photo.
TEST(ErrorMessages, AFailedBatchIsHeadedByWhetherTheServiceAnsweredForAnyPhoto)
{
    using platform::localized;
    const QString refusal = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n"
                                           "\t<err code=\"1\" msg=\"Photo not found\" />\n</rsp>\n");
    struct Case {
        const char *name;
        std::vector<std::optional<QString>> replies; // one per failed photo; none: no answer
        const char *heading;
    };
    const Case cases[] = {
        {"nothing answered", {std::nullopt, std::nullopt}, "OrganiseNoAnswer"},
        {"refused", {refusal}, "OrganiseRefused"},
        {"one refused, one unanswered", {std::nullopt, refusal}, "OrganiseRefused"},
    };
    const char *batches[] = {"flickrAddPhotosToSet",       "flickrDeletePhotosFromSet",
                             "flickrAddPhotosToGroup",     "flickrRemovePhotosFromGroup",
                             "flickrAddPhotosToFavorites", "flickrRemovePhotosFromFavorites",
                             "flickrDeletePhotos"};
    const GRVBatchResults::SummaryKeys keys{QStringLiteral("AddToSetErrNone"), QStringLiteral("AddToSetErr"),
                                            QStringLiteral("AddToSetErrAdd"), QStringLiteral("AddToSetErrAdv")};
    for (const char *method : batches) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(method) + ", " + c.name);
            GRVBatchResults results(3);
            for (const auto &reply : c.replies)
                results.record(QStringLiteral("harbour"), reply);
            const QVariant failure = results.failure(keys, {QStringLiteral("Holiday")});
            MainController controller;
            controller.mainWindow()->show();
            controller.flickrEncounteredErrorWithMethod(failure, QString::fromLatin1(method));
            QMessageBox *alert = criticalAlert(controller);
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->text(), localized(c.heading));
            EXPECT_NE(alert->text(), localized("ErrEnc"));
            EXPECT_EQ(alert->informativeText(), failure.toString());
            EXPECT_TRUE(alert->informativeText().contains(QLatin1String("harbour")));
        }
    }
    // Harmless refusals show nothing; a known message is translated.
    const std::tuple<const char *, const char *, QString> refusals[] = {
        {"flickrAddPhotosToFavorites", "Photo is already in favorites", QString()},
        {"flickrAddPhotosToSet", "Photo already in set", QString()},
        {"flickrAddPhotosToSet", "Insufficient permissions to add photo",
         localized("Insufficient permissions") + QStringLiteral(" to add photo")},
    };
    for (const auto &[method, refusal, shown] : refusals) {
        SCOPED_TRACE(refusal);
        GRVBatchResults results(1);
        results.recordFailure(QStringLiteral("harbour"), QString::fromLatin1(refusal));
        MainController controller;
        controller.mainWindow()->show();
        controller.flickrEncounteredErrorWithMethod(results.failure(keys, {QStringLiteral("Holiday")}),
                                                    QString::fromLatin1(method));
        QMessageBox *alert = criticalAlert(controller);
        EXPECT_EQ(alert != nullptr, !shown.isEmpty());
        if (alert) {
            EXPECT_TRUE(alert->informativeText().endsWith(QStringLiteral("harbour: ") + shown));
        }
    }
}

// A batch's summary names what went wrong for each photo, no answer
// included: it is shown as it is, never as what the service answered.
TEST(ErrorMessages, AFailedAdditionToFavouritesShowsTheTextItself)
{
    MainController controller;
    controller.mainWindow()->show();
    controller.imagesShownTF()->setStringValue(QStringLiteral("Page 1 of 2"));
    GRVBatchResults results(1);
    results.recordFailure(QStringLiteral("harbour"), QStringLiteral("Photo not found"));
    const QVariant failure = results.failure({QStringLiteral("AddToFavErrNone"), QStringLiteral("AddToFavErr"),
                                              QStringLiteral("AddToFavErrAdd"), QString()});
    controller.flickrEncounteredErrorWithMethod(failure, QStringLiteral("flickrAddPhotosToFavorites"));
    QMessageBox *alert = criticalAlert(controller);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), failure.toString());
    EXPECT_TRUE(alert->informativeText().contains(QLatin1String("harbour: Photo not found")));
    EXPECT_EQ(controller.imagesShownTF()->stringValue(), QStringLiteral("Page 1 of 2"));
}

} // namespace

namespace {

// A service message of a megabyte: the alert shows its start, cut with an
// ellipsis; the log keeps it whole.
TEST_F(Errors, AHugeServiceMessageIsShortenedInTheAlertAndKeptWholeInTheLog)
{
    std::string huge = "Quota exceeded: ";
    while (huge.size() < 1024 * 1024)
        huge += "every photo of the account was refused by the gateway; ";
    server.injectFault("flickr.groups.pools.getGroups", fakeflickr::Fault::serviceError(105, huge));
    testsupport::LogCapture log;
    signedInLaunch();
    ASSERT_TRUE(waitFor([this] { return criticalAlert(*controller) != nullptr; }, 60000));
    QMessageBox *alert = criticalAlert(*controller);
    const QString shown = alert->informativeText();
    const QString format = platform::localized("ErrEncMsg");
    EXPECT_LE(shown.size(), format.size() + 1000);
    EXPECT_TRUE(shown.contains(QStringLiteral("Quota exceeded: every photo")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    bool whole = false;
    for (const QString &line : log.lines())
        whole = whole || line.contains(QString::fromStdString(huge));
    EXPECT_TRUE(whole);
}

} // namespace
// A list that is not kept and cannot be read (offline) says so in the items
// text, without a sheet; the grid holds nothing of the list shown before and
// no photo command is on, and Reload brings the list once the service answers.
TEST_F(Errors, AListThatCannotBeLoadedSaysSoOverAnEmptyGrid)
{
    fakeflickr::installPhotoLibrary(server, library);
    AppFixture::signedInLaunch();
    GRVOutlineView *list = controller->tableView();
    const auto sets = controller->currentSets();
    ASSERT_GE(sets.size(), 2);
    list->expandItem(QString(MainController::Sets));
    list->selectRowIndexes({controller->rowForSet(sets[0])}, false);
    const auto shown = [this] {
        return controller->currentBrowserViewController() ? controller->currentBrowserViewController()->allImages()
                                                           : browser::Photos();
    };
    ASSERT_TRUE(waitFor([&] { return !shown().isEmpty(); }, 30000));
    auto *remove = controller->property("deleteToolbarItem").value<platform::ui::ToolbarItem *>();
    auto *reload = controller->property("reloadMenuItem").value<platform::ui::MenuItem *>();
    ASSERT_TRUE(remove && reload);
    controller->currentBrowserViewController()->browserView()->setSelectionIndexes({0}, false);
    ASSERT_TRUE(remove->isEnabled());

    server.injectFault("flickr.photosets.getPhotos", fakeflickr::Fault::drop());
    list->selectRowIndexes({controller->rowForSet(sets[1])}, false);
    ASSERT_TRUE(waitFor([this] {
        return controller->imagesShownTF()->stringValue() == platform::localized("ListNotLoaded");
    }, 30000));
    EXPECT_FALSE(criticalAlert(*controller));
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(reload->isEnabled());

    // Reload, with the service answering again: the set's own photos.
    server.clearFaults();
    const size_t asked = server.requestsFor("flickr.photosets.getPhotos").size();
    reload->trigger();
    ASSERT_TRUE(waitFor([&] { return !shown().isEmpty(); }, 30000));
    EXPECT_GT(server.requestsFor("flickr.photosets.getPhotos").size(), asked);
    EXPECT_EQ(server.requestsFor("flickr.photosets.getPhotos").back().param("photoset_id"),
              sets[1]->setID().toStdString());
    EXPECT_NE(controller->imagesShownTF()->stringValue(), platform::localized("ListNotLoaded"));
}

// A contact's photostream that cannot be read (no answer, a service error
// other than "no photos") says so as any other list does, over an empty grid
// with its page buttons off; it never reads as a stream without photos.
TEST_F(Errors, AContactsPhotostreamThatCannotBeLoadedSaysSoWithItsPageButtonsOff)
{
    fakeflickr::installPhotoLibrary(server, library);
    fakeflickr::installPhotoSearch(server, library);
    AppFixture::signedInLaunch();
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Contacts);
    for (const QString &title : {MainController::Family, MainController::Friends, MainController::Other})
        list->expandItem(title);
    qsizetype person = -1;
    for (qsizetype row = controller->rowOfKey(MainController::Contacts) + 1; row < list->numberOfRows() && person < 0; ++row)
        if (controller->contactAtRow(row))
            person = row;
    ASSERT_GE(person, 0);
    const auto shown = [this] {
        return controller->currentBrowserViewController() ? controller->currentBrowserViewController()->allImages()
                                                           : browser::Photos();
    };
    const struct {
        const char *name;
        fakeflickr::Fault fault;
    } failures[] = {
        {"no answer", fakeflickr::Fault::drop()},
        {"a service error", fakeflickr::Fault::serviceError(1, "User not found")},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.name);
        server.clearFaults();
        list->selectRowIndexes({controller->rowOfKey(MainController::Favorites)}, false);
        ASSERT_TRUE(waitFor([&] { return !shown().isEmpty(); }, 30000));
        for (const char *method : {"flickr.photos.search", "flickr.people.getPublicPhotos"})
            server.injectFault(method, failure.fault);
        list->selectRowIndexes({person}, false);
        ASSERT_TRUE(waitFor([this] {
            return controller->imagesShownTF()->stringValue() == platform::localized("ListNotLoaded");
        }, 30000)) << controller->imagesShownTF()->stringValue().toStdString();
        // Nothing the read sends after its failure turns it into an empty list.
        ASSERT_TRUE(controller->flickr()->waitForWorkers(30000));
        QCoreApplication::processEvents();
        EXPECT_EQ(controller->imagesShownTF()->stringValue(), platform::localized("ListNotLoaded"));
        EXPECT_TRUE(shown().isEmpty());
        browser::ImagesViewController *page = controller->currentBrowserViewController();
        ASSERT_TRUE(page);
        for (const char *button : {"backwardButton", "forwardButton"}) {
            auto *b = page->property(button).value<QPushButton *>();
            ASSERT_TRUE(b) << button;
            EXPECT_FALSE(b->isEnabled()) << button;
        }
        if (QMessageBox *alert = criticalAlert(*controller))
            alert->done(0);
    }
}
