#pragma once
// What the browser tests share: photo records made in code, the identifiers
// of a list of them, a controller's view loaded into a window of its own, and
// the fixture of the tests that run against the fake service.
#include "browser/ImagesViewController.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrPhoto.h"
#include "client/ServiceAddresses.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"

#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace browsertest {

// A photo record as the service lists it: server 77 and farm 3 where the
// fields leave them empty, "Photo <id>" as title and "photo" as kind where
// they give none, and the address of its page on the owner's stream.
inline browser::Photo photoWithFields(GRVflickrPhoto::Fields f)
{
    if (f.server.isEmpty())
        f.server = QStringLiteral("77");
    if (f.farm.isEmpty())
        f.farm = QStringLiteral("3");
    if (f.title.isNull())
        f.title = QStringLiteral("Photo %1").arg(f.photoID);
    if (f.media.isEmpty())
        f.media = QStringLiteral("photo");
    f.website = QStringLiteral("https://www.flickr.com/photos/%1/%2/").arg(f.ownerID, f.photoID);
    return GRVflickrPhoto::photoWithFields(std::move(f));
}

// The photos' identifiers, in order.
inline QStringList ids(const browser::Photos &photos)
{
    QStringList out;
    for (const browser::Photo &p : photos)
        out.append(p->photoID());
    return out;
}

// Loads the controller's view, gives the controller its delegate and
// hand-over, and shows the view in a new window of its size. A view that does
// not load fails the test and leaves no window.
inline std::unique_ptr<QWidget> showInWindow(browser::ImagesViewController &controller,
                                             browser::ImagesViewControllerDelegate *delegate,
                                             browser::BrowserHandOver *handOver)
{
    QString error;
    if (!controller.loadView(&error)) {
        ADD_FAILURE() << "the view did not load: " << error.toStdString();
        return nullptr;
    }
    controller.setDelegate(delegate);
    controller.setHandOver(handOver);
    auto window = std::make_unique<QWidget>();
    window->resize(controller.view()->size());
    controller.view()->setParent(window.get());
    window->show();
    return window;
}

// A generated library served by the fake service (its lists with the
// favourites edits, the organising methods and, when asked, the pictures), a
// signed-in client, and a controller of the browser shown in a window.
template <typename Controller>
class ServiceFixture : public peopletest::ServiceFixture {
protected:
    void startService(int photoCount, bool withPictures)
    {
        fakeflickr::PhotoLibrary::Options options;
        options.photoCount = photoCount;
        library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installPhotoLibrary(server, library);
        if (withPictures)
            fakeflickr::installPictures(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        ASSERT_TRUE(service::createCacheFolders());
        storeSignIn();
        client = makeClient(&clientDelegate);
        ASSERT_TRUE(client);
    }
    void TearDown() override
    {
        controller.reset();
        window.reset();
        if (client) {
            EXPECT_TRUE(client->waitForWorkers(20000));
        }
        client.reset();
        peopletest::ServiceFixture::TearDown();
    }

    peopletest::RecordingDelegate clientDelegate;
    std::shared_ptr<fakeflickr::PhotoLibrary> library;
    std::unique_ptr<GRVflickr> client;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<Controller> controller;
};

} // namespace browsertest
