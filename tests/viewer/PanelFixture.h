#pragma once
// What the information-panel tests share: a signed-in client against the
// fake service with a photo library and its details, a recording owner that
// stands in for the application controller (it answers the panels' requests
// through the client, as the application does), a recording add-location
// opener, and photo records read from the library as the lists read them.
#include "client/GRVflickrComment.h"
#include "client/GRVflickrPhoto.h"
#include "organise/MapWindows.h"
#include "tests/client/PeopleFixture.h"
#include "tests/viewer/ViewerFixture.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "viewer/InfoViewController.h"

#include <QElapsedTimer>
#include <QLocale>

namespace paneltest {

using viewer::InfoPanel;
using viewer::InfoViewMessage;
using viewer::Photo;
using viewer::Photos;

// The application controller's side of the panels: every request is written
// down (the full-screen names with a "fullscreen " prefix) and answered
// through the client, whose results it hears as the client's delegate.
class PanelOwner : public viewer::InfoViewControllerDelegate, public GRVflickrDelegate {
public:
    // One line for each request, in the order of arrival; both the waiting and the counting
    // compare whole lines.
    QStringList heard;
    // Not owned. While it is null, requests are written down but not answered.
    GRVflickr *client = nullptr;
    bool answers = true; // false: requests are only written down
    // The panel that asked last. The reference is weak because a result can arrive after the panel
    // is gone.
    platform::WeakRef<InfoPanel> panel;

    bool respondsTo(InfoViewMessage) const override { return true; }

    // The plain and the full-screen messages share the private helpers and differ only in the
    // prefix, so "wantsInfo" and "fullscreen wantsInfo" are counted apart.
    void infoViewControllerWantsInfo(InfoPanel *p) override { wantsInfo(p, QString()); }
    void infoViewControllerWantsEXIF(InfoPanel *p) override { wantsEXIF(p, QString()); }
    void infoViewControllerWantsComments(InfoPanel *p) override { wantsComments(p, QString()); }
    void infoViewControllerWantsToAddComment(InfoPanel *p, const QString &text) override
    {
        wantsToAddComment(p, text, QString());
    }
    // Searches are written down only and never reach the client, whatever the answers flag says.
    void infoViewControllerWantsToCreateSearchForTag(InfoPanel *, const QString &tag) override
    {
        heard << QStringLiteral("searchForTag ") + tag;
    }
    void infoViewControllerWantsToCreateSearchForUsername(InfoPanel *, const QString &name, const QString &id) override
    {
        // Both values are filled in by one arg call, so a "%2" inside a user name isn't taken for
        // a placeholder.
        heard << QStringLiteral("searchForUser %1 %2").arg(name, id);
    }
    void fullscreenInfoViewControllerWantsInfo(InfoPanel *p) override { wantsInfo(p, kFullscreen); }
    void fullscreenInfoViewControllerWantsEXIF(InfoPanel *p) override { wantsEXIF(p, kFullscreen); }
    void fullscreenInfoViewControllerWantsComments(InfoPanel *p) override { wantsComments(p, kFullscreen); }
    void fullscreenInfoViewControllerWantsToAddComment(InfoPanel *p, const QString &text) override
    {
        wantsToAddComment(p, text, kFullscreen);
    }
    void fullscreenInfoViewControllerWantsToCreateSearchForTag(InfoPanel *, const QString &tag) override
    {
        heard << QStringLiteral("fullscreen searchForTag ") + tag;
    }
    void fullscreenInfoViewControllerWantsToCreateSearchForUsername(InfoPanel *, const QString &name,
                                                                    const QString &id) override
    {
        heard << QStringLiteral("fullscreen searchForUser %1 %2").arg(name, id);
    }
    void reloadCurrentBrowserView() override { heard << QStringLiteral("reload"); }

    // Picks the setter by method name and reads the results by position. The results don't say
    // which panel asked, so they go to the latest one, and are dropped if it no longer exists. An
    // empty list gives a null photo or an empty map or string, because value() doesn't fail on a
    // missing index.
    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override
    {
        InfoPanel *p = panel.get();
        const QVariantList list = results.toList();
        if (!p)
            return;
        if (method == QLatin1String("flickrInfoForPhoto")) {
            p->setInfo(list.value(0).value<Photo>());
        } else if (method == QLatin1String("flickrRetrieveEXIFInformationForPhoto")) {
            // The client reports refused EXIF through a marker key in the map; otherwise the map
            // holds the data and the photo follows at index 1.
            const QVariantMap exif = list.value(0).toMap();
            if (exif.contains(QStringLiteral("sonOfAMother")))
                p->setNoPermissionForExif();
            else
                p->setEXIF(exif, list.value(1).value<Photo>());
        } else if (method == QLatin1String("flickrCommentsForPhoto")) {
            p->setComments(list.value(0).value<Photo>());
        } else if (method == QLatin1String("flickrAddComment")) {
            p->addedComment(list.value(0).toString());
        }
    }

    int count(const QString &line) const { return int(heard.count(line)); }

private:
    // The trailing space belongs to the prefix, which is joined to the message without a
    // separator.
    inline static const QString kFullscreen = QStringLiteral("fullscreen ");

    // The log line and the panel are set before the client is called, so an answer finds its panel
    // however soon it comes. Each photo shown gets its own request: three photos give one line in
    // the log but three calls.
    void wantsInfo(InfoPanel *p, const QString &prefix)
    {
        heard << prefix + QStringLiteral("wantsInfo");
        panel = p;
        if (answers && client)
            for (const Photo &photo : p->representedPhotos())
                client->flickrInfoForPhoto(photo);
    }
    void wantsEXIF(InfoPanel *p, const QString &prefix)
    {
        heard << prefix + QStringLiteral("wantsEXIF");
        panel = p;
        // Only the first photo is asked about, and first() must not be called on an empty list.
        if (answers && client && !p->representedPhotos().isEmpty())
            client->flickrRetrieveEXIFInformationForPhoto(p->representedPhotos().first());
    }
    void wantsComments(InfoPanel *p, const QString &prefix)
    {
        heard << prefix + QStringLiteral("wantsComments");
        panel = p;
        if (answers && client && !p->representedPhotos().isEmpty())
            client->flickrCommentsForPhoto(p->representedPhotos().first());
    }
    void wantsToAddComment(InfoPanel *p, const QString &text, const QString &prefix)
    {
        // The text is logged as given, so adding "Nice" from the full-screen panel is heard as
        // "fullscreen addComment Nice".
        heard << prefix + QStringLiteral("addComment ") + text;
        panel = p;
        if (answers && client && !p->representedPhotos().isEmpty())
            client->flickrAddComment(text, p->representedPhotos().first());
    }
};

// Stands in for the map windows: an add-location sheet that records the
// markers it gets and when.
class RecordingSheet : public organise::AddLocationSheet {
public:
    using organise::AddLocationSheet::AddLocationSheet;
    // One entry per setMarkers call, so a test can also see repeated calls.
    QList<organise::MapMarkers> markers;
    QElapsedTimer sinceOpened;
    // Stays -1 until markers arrive; a later call overwrites it, so it holds the time of the
    // latest one.
    qint64 markersAfterMs = -1;
    void setMarkers(const organise::MapMarkers &m) override
    {
        markers.append(m);
        markersAfterMs = sinceOpened.elapsed();
    }
};

// Only the add-location sheet does anything here. The other members are there because the
// interface demands them: they report no photo map and ignore what they are given.
class RecordingMaps : public organise::MapWindows {
public:
    // Becomes null when the sheet is deleted, and points to the newest one if several were opened.
    QPointer<RecordingSheet> sheet;
    platform::WeakRef<organise::AddLocationSheetDelegate> delegate;
    int opened = 0;

    organise::SearchPlaceSheet *openSearchPlaceSheet(QWidget *, organise::SearchPlaceSheetDelegate *) override
    {
        return nullptr;
    }
    organise::AddLocationSheet *openAddLocationSheet(QWidget *parent, organise::AddLocationSheetDelegate *d) override
    {
        ++opened;
        delegate = d;
        sheet = new RecordingSheet(parent);
        // Must run before the sheet is returned, since the caller may set markers at once and
        // elapsed() means nothing on a timer that was never started.
        sheet->sinceOpened.start();
        return sheet;
    }
    bool photoMapExists() const override { return false; }
    QWidget *sharedPhotoMap() override { return nullptr; }
    void setPhotoMapMarkers(const organise::MapMarkers &, const QString &, const QString &) override {}
    void selectPhotoMapMarkers(const QList<qsizetype> &) override {}
    void removeAllPhotoMapMarkers() override {}
    void showPhotoMap() override {}
    bool isPhotoMapVisible() const override { return false; }
    void setPhotoMapDelegate(organise::PhotoMapDelegate *) override {}
    void writePhotoMapType() override {}
};

class PanelFixture : public peopletest::SignedInFixture {
protected:
    void SetUp() override
    {
        // Saved before the change so that TearDown can put it back; the default locale belongs to
        // the whole process. Fixing it to US English keeps texts formatted with it the same on
        // every machine.
        m_previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        peopletest::SignedInFixture::SetUp();
        // The owner is the client's delegate, as the application controller is.
        ASSERT_TRUE(client->waitForWorkers(20000));
        // The client made by the base fixture has a different delegate, so it is replaced by one
        // made with the owner. Its workers were waited for above, so none is still busy when it
        // goes.
        client.reset();
        client = makeClient(&owner);
        ASSERT_TRUE(client);
        owner.client = client.get();
        client->authorizeWithRights(QStringLiteral("delete"));
        // Authorization finishes in the background, and the tests rely on a client that is already
        // signed in.
        ASSERT_TRUE(testsupport::waitFor([&] { return client->isAuthorized(); }, 20000));

        fakeflickr::PhotoLibrary::Options options;
        options.photoCount = 60;
        library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installPhotoLibrary(server, library);
        details = fakeflickr::installPhotoDetails(server, library);
        // Installed for the whole process by plain pointer to a member of this fixture, so
        // TearDown has to take it out again.
        organise::MapWindows::install(&maps);
    }
    void TearDown() override
    {
        organise::MapWindows::install(nullptr);
        // Comes before the base TearDown because it still needs the client, whose workers may be
        // fetching results for the panel.
        closePanel();
        peopletest::SignedInFixture::TearDown();
        QLocale::setDefault(m_previousLocale);
    }

    // The panel (mode 1) in a window of its size, shown.
    template <typename Panel = viewer::InfoViewController>
    Panel *openPanel()
    {
        auto made = std::make_unique<Panel>(1);
        Panel *p = made.get();
        // An ASSERT would not compile here, since it returns without a value; the test goes on
        // after a failure.
        EXPECT_TRUE(p->isLoaded());
        window = std::make_unique<QWidget>();
        window->resize(p->view()->size());
        // Setting a parent hides a widget, so the view has to be shown again on the next line.
        p->view()->setParent(window.get());
        p->view()->show();
        window->show();
        p->setDelegate(&owner);
        // The fixture keeps ownership; the returned pointer is valid until closePanel. Close one
        // panel before opening another, because the window is replaced before the old panel is.
        panel = std::move(made);
        return p;
    }
    void closePanel()
    {
        // The client can be missing if SetUp stopped early, and TearDown still runs then.
        if (client) {
            EXPECT_TRUE(client->waitForWorkers(20000));
        }
        // Lets results already queued reach the panel while it exists. The panel is then destroyed
        // before the window that holds its view.
        testsupport::spin(20);
        panel.reset();
        window.reset();
    }

    // A copy of the first library photo that fits (under the library's lock).
    fakeflickr::LibraryPhoto photoWhere(const std::function<bool(const fakeflickr::LibraryPhoto &)> &fits,
                                        int skip = 0)
    {
        // The photo is copied out while the lock is held, as the lock ends with the return. skip
        // counts down only on photos that fit, so skip 1 gives the second match.
        const auto lock = library->readLock();
        for (const auto &p : std::as_const(*library).photos())
            if (fits(p) && skip-- == 0)
                return p;
        ADD_FAILURE() << "no such photo in the library";
        // Something has to be returned; the test has already been marked as failed.
        return std::as_const(*library).photos().front();
    }
    fakeflickr::LibraryPhoto ownPhoto(int skip = 0)
    {
        // Videos are left out, so callers can count on a still picture.
        return photoWhere([](const auto &p) { return p.owner == peopletest::kMe.toStdString() && p.media == "photo"; },
                          skip);
    }
    fakeflickr::LibraryPhoto othersPhoto(int skip = 0)
    {
        return photoWhere([](const auto &p) { return p.owner != peopletest::kMe.toStdString() && p.media == "photo"; },
                          skip);
    }
    // Changes a library photo before it is read (and keeps the copy in step).
    void editLibraryPhoto(const std::string &id, const std::function<void(fakeflickr::LibraryPhoto &)> &change)
    {
        // The id must exist, as the result of the lookup is dereferenced. Copies taken earlier
        // with photoWhere keep their old values; a later recordOf reads the new ones.
        library->edit([&](fakeflickr::PhotoLibrary &l) { change(*l.photo(id)); });
    }

    // The photo's record as a list reply gives it.
    Photo recordOf(const std::string &id)
    {
        const std::optional<fakeflickr::LibraryPhoto> p = library->photoCopy(id);
        EXPECT_TRUE(p.has_value());
        // The photo is written as a line of a one-photo list page and parsed by the client, so the
        // record holds just what a list reply would give it. "one" and "two" fill the two lines
        // ahead of the photos element.
        const QString page =
            QStringLiteral("one\ntwo\n<photos page=\"1\" pages=\"1\" perpage=\"100\" total=\"1\">\n\t%1\n</photos>\n</rsp>")
                .arg(QString::fromStdString(fakeflickr::PhotoLibrary::photoLine(*p, server.baseUrl())));
        return client->parsePhotoQuery(page).value(0).value<Photo>();
    }

    // The service calls of one method so far.
    size_t sent(const char *method) const { return server.requestsFor(method).size(); }

    // Waits until the owner heard the line n times.
    bool waitToHear(const QString &line, int n = 1)
    {
        // More than n lines also satisfy the wait; a test that needs exactly n has to check count
        // afterwards.
        return testsupport::waitFor([&] { return owner.count(line) >= n; }, 20000);
    }

    // The client and the panel get plain pointers to it. Being declared before the panel, it is
    // destroyed after it.
    PanelOwner owner;
    RecordingMaps maps;
    // The same object is installed in the server, and reads and changes go through its lock, its
    // copies or edit.
    std::shared_ptr<fakeflickr::PhotoLibrary> library;
    std::shared_ptr<fakeflickr::PhotoDetails> details;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<viewer::InfoViewController> panel;

private:
    QLocale m_previousLocale;
};

} // namespace paneltest
