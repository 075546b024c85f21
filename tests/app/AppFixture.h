#pragma once
// What the application's tests share: the fake service with its sign-in pages
// and people, the registered defaults of a first start, a captured workspace
// opener and a MainController that starts as the program does.
#include "app/ApplicationDefaults.h"
#include "app/AuthorizationPanelController.h"
#include "app/MainController.h"
#include "app/MainProgressIndicatorWindowController.h"
#include "platform/foundation/Localized.h"
#include "platform/net/Http.h"
#include "platform/system/Workspace.h"
#include "browser/ImagesViewController.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <QDBusConnection>
#include <QMessageBox>
#include <QUrl>
#include <functional>
#include <mutex>

namespace apptest {

using testsupport::waitFor;

class AppFixture : public peopletest::ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        // The account's sets, galleries and tags, as the demo library has them.
        fakeflickr::PhotoLibrary::Options options;
        options.photoCount = 120;
        library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installLibraryLists(server, library);
        server.setMethodReply("flickr.prefs.getSafetyLevel",
                              "<person nsid=\"12037949754@N01\" safety_level=\"2\" />\n");
        MainController::setServiceKeyForTesting(QString::fromStdString(server.options().consumerKey),
                                                QString::fromStdString(server.options().consumerSecret));
        m_previousOpener = platform::workspace::setOpenerForTesting([this](const QUrl &url) {
            std::lock_guard lock(m_openedMutex);
            m_opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        controller.reset();
        platform::workspace::setOpenerForTesting(m_previousOpener);
        ServiceFixture::TearDown();
    }

    // The program's start: the window, then the first pass of the loop.
    void launch()
    {
        controller = std::make_unique<MainController>();
        ASSERT_TRUE(controller->isLoaded());
        controller->mainWindow()->show();
        ASSERT_TRUE(controller->applicationDidFinishLaunching());
    }

    // Signed in, with the launch lists in; "Contacts" selected by the
    // restore, which asks for nothing.
    void signedInLaunch()
    {
        storeSignIn();
        auto &defaults = platform::UserDefaults::standard();
        defaults.setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        defaults.setInteger(7, QStringLiteral("launchSelection"));
        launch();
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    }

    QList<QUrl> opened() const
    {
        std::lock_guard lock(m_openedMutex);
        return m_opened;
    }

    // The texts of the shown rows, in order.
    QStringList rowTexts() const
    {
        QStringList texts;
        GRVOutlineView *list = controller->tableView();
        for (qsizetype row = 0; row < list->numberOfRows(); ++row)
            texts.append(controller->outlineViewObjectValueForItem(list, list->itemAtRow(row)).toString());
        return texts;
    }

    QString selectedText() const
    {
        GRVOutlineView *list = controller->tableView();
        return controller->outlineViewObjectValueForItem(list, list->itemAtRow(list->selectedRow())).toString();
    }

    AuthorizationPanelController *waitForPanel()
    {
        EXPECT_TRUE(waitFor([] {
            auto *panel = AuthorizationPanelController::existing();
            return panel && panel->window() && panel->window()->isVisible();
        }, 60000));
        return AuthorizationPanelController::existing();
    }

    std::unique_ptr<MainController> controller;
    std::shared_ptr<const fakeflickr::PhotoLibrary> library;

private:
    platform::workspace::Opener m_previousOpener;
    mutable std::mutex m_openedMutex;
    QList<QUrl> m_opened;
};

// The signed-in window over the fake's whole library: its photo lists, the
// own-photos search, the organising methods and the pictures.
class LibraryFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installPhotoSearch(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        pictures = fakeflickr::installPictures(server, library);
    }

    // Signed in, with the user's own lists in.
    void signedInLaunch()
    {
        AppFixture::signedInLaunch();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_FALSE(controller->currentSets().isEmpty());
        ASSERT_FALSE(controller->currentGalleries().isEmpty());
        ASSERT_FALSE(controller->currentGroups().isEmpty());
    }

    browser::ImagesViewController *browser() const { return controller->currentBrowserViewController(); }

    // Selects the row and waits for its list; true once photos are shown.
    bool showRow(const QString &key)
    {
        return showRowAt(controller->rowOfKey(key));
    }
    bool showRowAt(qsizetype row)
    {
        controller->tableView()->selectRowIndexes({row}, false);
        return waitFor([this] { return browser() && !browser()->allImages().isEmpty(); }, 30000);
    }

    // Selects the first `count` shown photos that pass `wanted`; their identifiers.
    QStringList selectPhotos(int count, const std::function<bool(const browser::Photo &)> &wanted)
    {
        QList<qsizetype> indexes;
        QStringList ids;
        const browser::Photos shown = browser()->allImages();
        for (qsizetype i = 0; i < shown.size() && indexes.size() < count; ++i)
            if (wanted(shown[i])) {
                indexes.append(i);
                ids.append(shown[i]->photoID());
            }
        browser()->browserView()->setSelectionIndexes(indexes, false);
        return ids;
    }

    std::shared_ptr<fakeflickr::PictureHost> pictures;
};

} // namespace apptest
