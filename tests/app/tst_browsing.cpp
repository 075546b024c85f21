// Selecting source-list rows against the fake service: the browser of the
// row's kind shows the row's photo list, late lists of rows left behind are
// dropped, paging follows the list, pictures load once each, and a lost
// connection is told once.
#include "tests/app/AppFixture.h"
#include "app/GRVOutlineView.h"
#include "app/SourceListRows.h"
#include "tests/client/PictureFixture.h"
#include "tests/support/ImageFiles.h"
#include "tests/upload/UploadTestSupport.h"

#include "browser/ContactsImagesViewController.h"
#include "browser/ImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "upload/UploadImagesViewController.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Termination.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/SearchMethods.h"
#include "tools/fakeflickr/Uploads.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <utility>

using namespace apptest;

namespace {

QStringList idsOf(const browser::Photos &photos)
{
    QStringList ids;
    for (const auto &photo : photos)
        ids.append(photo->photoID());
    return ids;
}

// A photo list as the client reports it: the photos, then page, pages, per
// page and total.
QVariantList photoList(int count, qint64 page, qint64 pages, qint64 total, const QString &prefix = "p")
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(QVariant::fromValue(GRVflickrPhoto::photoWithID(QStringLiteral("%1%2").arg(prefix).arg(i),
                                                                     "owner", "secret", "", "", "Photo", QUrl(),
                                                                     true, false, false)));
    list << QString::number(page) << QString::number(pages) << QStringLiteral("100") << QString::number(total);
    return list;
}

// Holds what waits on it until opened, at the latest when it goes away.
struct Gate {
    Gate() = default;
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;
    ~Gate() { open(); }
    void open()
    {
        if (!std::exchange(isOpen, true))
            opener.set_value();
    }
    std::promise<void> opener;
    const std::shared_future<void> opened = opener.get_future().share();
    bool isOpen = false;
};

} // namespace

class Browsing : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Each case fetches its pictures afresh.
        QDir(platform::folders::pictureCache()).removeRecursively();
        // Enough of the user's own photos for several pages.
        fakeflickr::PhotoLibrary::Options options;
        options.photoCount = 1000;
        library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installPhotoSearch(server, library);
        pictures = fakeflickr::installPictures(server, library);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        AppFixture::TearDown();
    }

    void selectRow(qsizetype row) { controller->tableView()->selectRowIndexes({row}, false); }
    void selectKey(const QString &key) { selectRow(controller->rowOfKey(key)); }

    browser::ImagesViewController *browser() const { return controller->currentBrowserViewController(); }
    QStringList shownIDs() const { return browser() ? idsOf(browser()->allImages()) : QStringList(); }

    QPushButton *button(const char *name) const
    {
        return browser()->view()->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    std::shared_ptr<fakeflickr::PictureHost> pictures;
};

TEST_F(Browsing, FavoritesKeepTheirGridWhenTheLateRecentListArrives)
{
    signedInLaunch();
    // The recent list is held back until the favourites are shown.
    Gate recentHeld;
    server.setMethod("flickr.photos.getRecent",
                     fakeflickr::spec([lib = library, opened = recentHeld.opened](const fakeflickr::MethodCall &c) {
                         opened.wait_for(std::chrono::seconds(60));
                         return fakeflickr::ok(lib->recentPhotos(c.intParam("page", 1), c.intParam("per_page", 100),
                                                                 c.server.pictureBase()));
                     }));
    selectKey(MainController::MostRecent);
    ASSERT_TRUE(browser());
    EXPECT_EQ(browser()->nibName(), QStringLiteral("RecentImages"));
    ASSERT_TRUE(waitFor([this] { return countOf("flickr.photos.getRecent") == 1; }, 30000));

    selectKey(MainController::Favorites);
    EXPECT_EQ(browser()->nibName(), QStringLiteral("favorites"));
    ASSERT_TRUE(waitFor([this] { return !shownIDs().isEmpty(); }, 30000));
    const QStringList favourites = shownIDs();
    EXPECT_EQ(controller->imagesShownTF()->stringValue(),
              platform::localized("pagesTextField", {"1", QString::number(controller->numberOfPages())}));

    // The late list is dropped: it only empties the window's items text.
    recentHeld.open();
    ASSERT_TRUE(waitFor([this] { return controller->imagesShownTF()->stringValue().isEmpty(); }, 30000));
    EXPECT_EQ(shownIDs(), favourites);
    EXPECT_EQ(browser()->nibName(), QStringLiteral("favorites"));
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(QStringLiteral("lastSwitchedTo")),
              QStringLiteral("favorites"));
}

TEST_F(Browsing, ASearchAnswerArrivingAfterFavoritesWereSelectedIsDropped)
{
    // A saved search for a text, the first after the fixed rows of "Searches".
    platform::UserDefaults::standard().setObject(
        QVariantList{QVariantMap{{"text", "tree"}, {"date", QDateTime::currentDateTimeUtc()}}},
        QStringLiteral("searches"));
    signedInLaunch();
    ASSERT_EQ(controller->currentSearches().size(), 1);
    server.injectFault("flickr.photos.search", fakeflickr::Fault::delay(2000));
    selectRow(controller->rowOfKey(MainController::MostRecent) + 1);
    ASSERT_TRUE(controller->currentlySelectedSearch());
    ASSERT_TRUE(waitFor([this] { return countOf("flickr.photos.search") >= 1; }));

    selectKey(MainController::Favorites);
    ASSERT_TRUE(waitFor([this] { return !shownIDs().isEmpty(); }, 30000));
    const QStringList favourites = shownIDs();
    ASSERT_TRUE(waitFor([this] { return controller->imagesShownTF()->stringValue().isEmpty(); }, 30000));
    EXPECT_EQ(shownIDs(), favourites);
}

// Which row keeps which list: each list is kept only by the kind of row that
// asks for it.
TEST_F(Browsing, EachListIsKeptOnlyByTheKindOfRowThatAsksForIt)
{
    platform::UserDefaults::standard().setObject(
        QVariantList{QVariantMap{{"text", "tree"}, {"date", QDateTime::currentDateTimeUtc()}}},
        QStringLiteral("searches"));
    signedInLaunch();
    ASSERT_FALSE(controller->currentSets().isEmpty());
    controller->tableView()->expandItem(MainController::Sets);
    const qsizetype searchRow = controller->rowOfKey(MainController::MostRecent) + 1;
    const qsizetype setRow = controller->rowOfKey(MainController::Sets) + 1;

    struct Case {
        const char *method;
        std::function<void()> select;
        bool kept;
    };
    const auto key = [this](const QString &k) { return [this, k] { selectKey(k); }; };
    const auto row = [this](qsizetype r) { return [this, r] { selectRow(r); }; };
    const Case cases[] = {
        {"flickrRecentPhotos", key(MainController::MostRecent), true},
        {"flickrRecentPhotos", key(MainController::Favorites), false},
        {"flickrSearchForImagesWithText", key(MainController::Photos), true},
        {"flickrSearchForImagesWithText", row(searchRow), true},
        {"flickrSearchForImagesWithText", key(MainController::Favorites), false},
        {"flickrSearchForImagesWithText", row(setRow), false},
        {"flickrSearchForImagesWithText", key(MainController::Upload), false},
        {"flickrRetrieveOurFavoritesWithItemsPerPage", key(MainController::Favorites), true},
        {"flickrRetrieveOurFavoritesWithItemsPerPage", key(MainController::Photos), false},
        {"flickrRetrievePhotosOfPhotoSet", row(setRow), true},
        {"flickrRetrievePhotosOfPhotoSet", key(MainController::Photos), false},
        {"flickrRetrievePhotosOfGallery", key(MainController::Favorites), false},
        {"flickrRetrieveFavoritesForUser", key(MainController::MostRecent), false},
        {"flickrRecentlyUpdatedUserPhotosWithTimeframe", key(MainController::MyFlickr), true},
        {"flickrRecentlyUpdatedUserPhotosWithTimeframe", key(MainController::Photos), false},
        {"flickrInterestingImagesForDate", key(MainController::Interesting), true},
        {"flickrInterestingImagesForDate", key(MainController::MostRecent), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " case " + std::to_string(n));
        c.select();
        ASSERT_TRUE(browser());
        // Whatever the selection asked for arrives first and is shown.
        testsupport::spin(50);
        browser()->removeAllImages();
        const QString prefix = QStringLiteral("case%1-").arg(n++);
        controller->flickrMethodReturnedResults(QString::fromLatin1(c.method), photoList(3, 1, 1, 3, prefix));
        EXPECT_EQ(shownIDs().contains(prefix + "0"), c.kept);
    }
}

TEST_F(Browsing, PagingTextButtonsAndMenuActionsFollowTheList)
{
    signedInLaunch();
    selectKey(MainController::Favorites);
    ASSERT_TRUE(browser());
    struct Case {
        qint64 page, pages, total;
        bool backward, forward;
        QString text;
        qint64 itemsShown;
    };
    const Case cases[] = {
        {1, 3, 250, false, true, "Page 1 of 3", 100},
        {2, 3, 250, true, true, "Page 2 of 3", 100},
        {3, 3, 250, true, false, "Page 3 of 3", 100},
        {1, 1, 42, false, false, "Page 1 of 1", 42},
        {1, 1200, 120000, false, true, "Page 1 of 1,200", 100},
        {1, 0, 0, false, false, platform::localized("NoPhotos"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        controller->flickrMethodReturnedResults(QStringLiteral("flickrRetrieveOurFavoritesWithItemsPerPage"),
                                                photoList(int(std::min<qint64>(c.total, 5)), c.page, c.pages, c.total));
        EXPECT_EQ(controller->currentPage(), c.page);
        EXPECT_EQ(controller->numberOfPages(), c.pages);
        EXPECT_EQ(controller->numberOfItemsShown(), c.itemsShown);
        EXPECT_EQ(button("backward")->isEnabled(), c.backward);
        EXPECT_EQ(button("forward")->isEnabled(), c.forward);
        EXPECT_EQ(controller->imagesShownTF()->stringValue(), c.text);
    }
    // An empty list has no pages, and the page commands do nothing.
    controller->flickrMethodReturnedResults(QStringLiteral("flickrRetrieveOurFavoritesWithItemsPerPage"), QVariantList());
    EXPECT_EQ(controller->numberOfPages(), 0);
    EXPECT_FALSE(button("backward")->isEnabled());
    EXPECT_FALSE(button("forward")->isEnabled());
    EXPECT_EQ(controller->imagesShownTF()->stringValue(), platform::localized("NoPhotos"));
}

TEST_F(Browsing, ThumbnailsLoadOnceEachAndTheShownPageComesFirst)
{
    signedInLaunch();
    selectKey(MainController::Photos);
    ASSERT_TRUE(waitFor([this] { return shownIDs().size() == 100; }, 30000));
    const QStringList firstIDs = shownIDs();
    const QSet<QString> firstPage(firstIDs.begin(), firstIDs.end());
    EXPECT_EQ(controller->numberOfPages(), (controller->numberOfImages() + 99) / 100);
    ASSERT_GT(controller->numberOfPages(), 1) << controller->numberOfImages() << " photos, " << shownIDs().size() << " shown";
    EXPECT_FALSE(button("backward")->isEnabled());
    EXPECT_TRUE(button("forward")->isEnabled());

    // The second page, reported in advance, is loaded after the shown one.
    ASSERT_TRUE(waitFor([this] { return server.requestsFor("/farm*").size() >= 150; }, 60000));
    ASSERT_TRUE(waitFor([this] { return controller->loadingQueue()->queuedCount() == 0
                                        && controller->loadingQueue()->runningCount() == 0; }, 60000));
    // Going to the second page lifts nothing twice: its pictures are there.
    controller->nextPage();
    ASSERT_TRUE(waitFor([this] { return controller->currentPage() == 2 && !shownIDs().isEmpty(); }, 30000));
    EXPECT_TRUE(button("backward")->isEnabled());
    ASSERT_TRUE(waitFor([this] { return controller->loadingQueue()->queuedCount() == 0
                                        && controller->loadingQueue()->runningCount() == 0; }, 60000));

    // The grid's pictures (the source list's icons and set thumbnails aside).
    std::vector<std::string> paths;
    for (const auto &request : server.requestsFor("/farm*"))
        if (request.path.find("buddyicons") == std::string::npos && request.path.find("_s.jpg") == std::string::npos)
            paths.push_back(request.path);
    std::map<std::string, int> fetched;
    for (const auto &path : paths)
        ++fetched[path];
    EXPECT_GE(fetched.size(), 150u);
    for (const auto &[path, times] : fetched)
        EXPECT_EQ(times, 1) << path;
    // The first 90 arrivals are pictures of the shown page: the pre-loads
    // start only once every load of the page has started (10 run at a time).
    ASSERT_GE(paths.size(), 90u);
    for (size_t i = 0; i < 90; ++i) {
        const QString path = QString::fromStdString(paths[i]);
        const QString id = path.section(QLatin1Char('/'), -1).section(QLatin1Char('_'), 0, 0);
        EXPECT_TRUE(firstPage.contains(id)) << paths[i];
    }
}

TEST_F(Browsing, ALostConnectionIsToldOnceUntilTheWarningCloses)
{
    signedInLaunch();
    const auto photo = GRVflickrPhoto::photoWithID("1", "o", "s", "", "", "t", QUrl(), true, false, false);
    const auto fail = [&](const QString &kind) {
        controller->grvflickrPhotoEncounteredErrorLoadingImage(photo, kind, QStringLiteral("medium"));
    };
    fail(QStringLiteral("timeout"));
    EXPECT_FALSE(controller->connectionLostAlert());
    for (int i = 0; i < 3; ++i)
        fail(MainController::connectionFailureKind());
    QMessageBox *first = controller->connectionLostAlert();
    ASSERT_TRUE(first);
    EXPECT_EQ(controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("connectionLostAlert")).size(), 1);
    EXPECT_EQ(first->text(), platform::localized("InternetConnLostPh"));
    ASSERT_FALSE(first->buttons().isEmpty());
    first->buttons().first()->click();
    testsupport::spin(50);
    fail(MainController::connectionFailureKind());
    ASSERT_TRUE(controller->connectionLostAlert());
    EXPECT_NE(controller->connectionLostAlert(), first);
}


// The grid shows each thumbnail once its picture has come.
TEST_F(Browsing, ThumbnailsAppearInTheGridAsTheirPicturesCome)
{
    // Every small picture (what the cells show by default) is plain red.
    QImage red(240, 180, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "JPEG", 95));
    for (const auto &photo : library->photos())
        server.placeFile(fakeflickr::PhotoLibrary::pictureURL(photo, "", "_m"), bytes.toStdString(), "image/jpeg");
    signedInLaunch();
    server.injectFault("/farm*", fakeflickr::Fault::delay(1500));
    const auto redCells = [this] {
        const QImage grab = browser()->browserView()->grab().toImage();
        int count = 0;
        for (int y = 0; y < grab.height(); y += 2)
            for (int x = 0; x < grab.width(); x += 2) {
                const QColor c = grab.pixelColor(x, y);
                count += c.red() > 180 && c.green() < 70 && c.blue() < 70;
            }
        return count;
    };
    selectKey(MainController::Favorites);
    ASSERT_TRUE(waitFor([this] { return !shownIDs().isEmpty(); }, 30000));
    testsupport::spin(100);
    EXPECT_EQ(redCells(), 0); // the pictures are on their way
    ASSERT_TRUE(waitFor([&] { return redCells() > 500; }, 30000));
}

// A picture host that answers every grid picture with a body that never ends
// (2 GB, no length) fills no disk: each download is cut off at its size's
// ceiling, its file goes, and nothing is stored in the picture cache.
TEST_F(Browsing, GridPicturesWithoutEndLeaveTheDiskAlone)
{
    constexpr qint64 kMiB = 1024 * 1024;
    constexpr qint64 kBound = 128 * kMiB; // ten downloads at once, each below its ceiling
    signedInLaunch();
    // The launch's own pictures land first (the restored page's among them,
    // which may show photos the favourites hold too).
    ASSERT_TRUE(waitFor([&] {
        return controller->loadingQueue()->queuedCount() == 0 && controller->loadingQueue()->runningCount() == 0;
    }, 60000));
    ASSERT_TRUE(GRVflickrPhoto::waitForPictureDownloads(60000));
    server.injectFault("/farm*", fakeflickr::Fault::hugeBody(2048LL * kMiB, false));
    const QString downloads = platform::folders::downloads();
    const QString cache = platform::folders::pictureCache();
    const auto cacheNames = [&cache] { return QDir(cache).entryList(QDir::Files | QDir::Hidden); };
    const QStringList cachedBefore = cacheNames();
    const auto bytesIn = [](const QString &folder, qint64 *largest) {
        qint64 total = 0;
        for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            total += file.size();
            *largest = std::max(*largest, file.size());
        }
        return total;
    };
    qint64 mostOnDisk = 0;
    qint64 largestFile = 0;
    const auto onDisk = [&] {
        mostOnDisk = std::max(mostOnDisk, bytesIn(downloads, &largestFile) + bytesIn(cache, &largestFile));
        return mostOnDisk;
    };
    const size_t before = server.requestsFor("/farm*").size();
    selectKey(MainController::Favorites);
    ASSERT_TRUE(waitFor([&] { return onDisk() > kBound || !shownIDs().isEmpty(); }, 30000));
    ASSERT_TRUE(waitFor([&] {
        return onDisk() > kBound
               || (controller->loadingQueue()->queuedCount() == 0 && controller->loadingQueue()->runningCount() == 0
                   && server.requestsFor("/farm*").size() >= before + size_t(shownIDs().size()));
    }, 120000));
    ASSERT_LE(mostOnDisk, kBound) << "bytes of pictures on disk at once";
    ASSERT_TRUE(GRVflickrPhoto::waitForPictureDownloads(60000));
    onDisk();
    EXPECT_LE(mostOnDisk, kBound);
    EXPECT_LE(largestFile, 9 * kMiB);
    EXPECT_TRUE(QDir(downloads).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QStringList stored = cacheNames();
    // The source list's own pictures (a gallery's, through the icon fetcher
    // and its own ceiling) may still land from the launch, before the fault.
    stored.removeIf([&](const QString &name) {
        return cachedBefore.contains(name) || name.endsWith(QLatin1String("_galleryphoto.jpg"));
    });
    for (const auto &photo : browser()->allImages())
        for (const QString &name : stored)
            EXPECT_FALSE(name.startsWith(photo->photoID() + u'_')) << name.toStdString();
}

// Pictures whose host refuses the connection tell it once per warning; a
// picture the service answers with an error status tells nothing.
TEST_F(Browsing, ThumbnailsThatCannotConnectShowOneWarningUntilItCloses)
{
    const picturetest::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    signedInLaunch();
    // The grid's cells show medium pictures, whose failures the photos report.
    platform::UserDefaults::standard().setInteger(2, QStringLiteral("thumbnailQuality"));
    // Three favourites whose pictures live on the refusing host.
    std::vector<const fakeflickr::LibraryPhoto *> three;
    for (size_t i = 0; i < 3; ++i)
        three.push_back(&library->photos()[i]);
    server.setMethodReply("flickr.favorites.getList",
                          fakeflickr::PhotoLibrary::photoPage(three, 1, 100, refusing.baseUrl()));
    server.injectFault("/farm*", fakeflickr::Fault::httpStatus(404));

    // The warnings on the window (a closed one goes away later).
    const auto alerts = [this] {
        QList<QMessageBox *> shown;
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("connectionLostAlert")))
            if (box->isVisible())
                shown.append(box);
        return shown;
    };
    const auto loadsDone = [this] {
        return waitFor([this] { return controller->loadingQueue()->queuedCount() == 0
                                       && controller->loadingQueue()->runningCount() == 0; }, 60000);
    };
    // Every shown photo failed: its placeholder is in memory, nothing in the cache.
    const auto allFailed = [this] {
        for (const auto &photo : browser()->allImages())
            if (photo->mediumImage().isNull() || QFileInfo::exists(photo->mediumPath()))
                return false;
        return !browser()->allImages().isEmpty();
    };
    const auto show = [&](const QString &key, qsizetype count) {
        selectKey(key);
        ASSERT_TRUE(waitFor([&] { return shownIDs().size() == count; }, 30000));
        ASSERT_TRUE(loadsDone());
        testsupport::spin(100);
        EXPECT_TRUE(allFailed());
    };

    // Not found at the picture host: nothing is told.
    const size_t before = server.requestsFor("/farm*").size();
    show(MainController::MostRecent, 100);
    EXPECT_GT(server.requestsFor("/farm*").size(), before + 50);
    EXPECT_TRUE(alerts().isEmpty());

    // Three refused connections: one warning.
    show(MainController::Favorites, 3);
    ASSERT_EQ(alerts().size(), 1);
    QMessageBox *first = alerts().first();
    EXPECT_EQ(first->text(), platform::localized("InternetConnLostPh"));
    EXPECT_EQ(first->icon(), QMessageBox::Critical);
    ASSERT_EQ(first->buttons().size(), 1);
    const QPointer<QMessageBox> firstAlert = first;
    first->buttons().first()->click();
    ASSERT_TRUE(alerts().isEmpty());

    // After it closed, other failures still tell nothing, and the next
    // refused connection brings a new warning.
    show(MainController::MostRecent, 100);
    EXPECT_TRUE(alerts().isEmpty());
    show(MainController::Favorites, 3);
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_TRUE(!firstAlert || alerts().first() != firstAlert);
}

// ---- per-list state files ----

class StateFiles : public Browsing {
protected:
    static QString standardFile(const QString &name)
    {
        return MainController::stateFilePath(QStringLiteral("Standard"), name);
    }
    static QVariantMap read(const QString &path)
    {
        return platform::plist::readFile(path).value_or(QVariant()).toMap();
    }
    // The row of the first person below "Contacts", with its sections open.
    qsizetype firstPersonRow()
    {
        GRVOutlineView *list = controller->tableView();
        list->expandItem(MainController::Contacts);
        for (const QString &title : {MainController::Family, MainController::Friends, MainController::Other})
            list->expandItem(title);
        for (qsizetype row = controller->rowOfKey(MainController::Contacts) + 1; row < list->numberOfRows(); ++row)
            if (controller->contactAtRow(row))
                return row;
        return -1;
    }
    browser::ContactsImagesViewController *personView() const
    {
        return qobject_cast<browser::ContactsImagesViewController *>(browser());
    }
    // A person's state file, named by the person's identifier.
    QString personsFile(qsizetype personRow) const
    {
        return MainController::stateFilePath(QStringLiteral("Contacts"), controller->contactAtRow(personRow)->personID());
    }
};

TEST_F(StateFiles, LeavingAnEntryKeepsItsPageAndSelectingItAgainShowsThatPage)
{
    signedInLaunch();
    const QString favourites = platform::localized(MainController::Favorites);
    selectKey(MainController::Favorites);
    ASSERT_TRUE(waitFor([this] { return !shownIDs().isEmpty(); }, 30000));
    ASSERT_GT(controller->numberOfPages(), 1);
    const QStringList firstPage = shownIDs();
    controller->nextPage();
    ASSERT_TRUE(waitFor([&] { return controller->currentPage() == 2 && !shownIDs().isEmpty() && shownIDs() != firstPage; },
                        30000));
    const QStringList secondPage = shownIDs();

    selectKey(MainController::MostRecent);
    EXPECT_EQ(read(standardFile(favourites)).value("currentPage").toLongLong(), 2);
    ASSERT_TRUE(waitFor([this] { return controller->currentPage() == 1 && !shownIDs().isEmpty(); }, 30000));

    selectKey(MainController::Favorites);
    ASSERT_TRUE(waitFor([&] { return shownIDs() == secondPage; }, 30000));
    EXPECT_EQ(controller->currentPage(), 2);
    // "Most recent" keeps no file.
    EXPECT_FALSE(QFileInfo::exists(standardFile(platform::localized(MainController::MostRecent))));
}

// A set's file is named by the set's identifier, never by its title: a title
// of any size and shape (a megabyte of lines, direction marks, path
// separators, dots) neither fails the save nor names a file elsewhere. A file
// an earlier version kept under a plain title is the set's own from its first
// visit on, with its page.
TEST_F(StateFiles, ASetsFileIsNamedByItsIdentifierWhateverItsTitle)
{
    QString huge;
    while (huge.size() < 1024 * 1024)
        huge += QStringLiteral("A line of a very long title\n");
    const QString titles[] = {
        QStringLiteral("Set of cats"), // has a file under its title from an earlier version
        huge,
        QStringLiteral("photo\u202Egpj.exe"),
        QStringLiteral("../../outside"),
        QStringLiteral("a/b:c\\d"),
        QStringLiteral(".."),
    };
    std::vector<std::string> ids;
    std::const_pointer_cast<fakeflickr::PhotoLibrary>(library)->edit([&](fakeflickr::PhotoLibrary &l) {
        for (size_t i = 0; i < std::size(titles); ++i) {
            if (i == l.sets().size()) {
                l.sets().push_back(l.sets().front());
                l.sets().back().id = "7215768000" + std::to_string(i);
            }
            l.sets()[i].title = titles[i].toStdString();
            ids.push_back(l.sets()[i].id);
        }
    });
    signedInLaunch();
    const QString setsFolder = QFileInfo(MainController::stateFilePath(QStringLiteral("Sets"), QStringLiteral("x"))).path();
    ASSERT_TRUE(QDir(setsFolder).removeRecursively() && platform::folders::ensureFolder(setsFolder));
    const QString earlier = MainController::stateFilePath(QStringLiteral("Sets"), titles[0]);
    ASSERT_TRUE(platform::plist::writeFile(earlier, QVariantMap{{QStringLiteral("currentPage"), 2}}));
    GRVOutlineView *list = controller->tableView();
    list->expandItem(QString(MainController::Sets));
    for (size_t i = 0; i < std::size(titles); ++i) {
        SCOPED_TRACE(titles[i].left(40).toStdString());
        const QString id = QString::fromStdString(ids[i]);
        const auto set = std::find_if(controller->currentSets().cbegin(), controller->currentSets().cend(),
                                      [&](const auto &s) { return s->setID() == id; });
        ASSERT_NE(set, controller->currentSets().cend());
        const size_t asked = countOf("flickr.photosets.getPhotos");
        controller->setShouldReloadSets(false); // the page of the file, not the first
        selectRow(controller->rowForSet(*set));
        ASSERT_TRUE(waitFor([&] { return countOf("flickr.photosets.getPhotos") > asked; }, 30000));
        ASSERT_TRUE(waitFor([&] { return !shownIDs().isEmpty(); }, 30000));
        if (i == 0) { // the earlier file's page
            EXPECT_TRUE(waitFor([&] { return controller->currentPage() == 2; }, 30000))
                << controller->currentPage() << " of " << controller->numberOfPages();
            EXPECT_FALSE(QFileInfo::exists(earlier));
        }
        selectKey(MainController::MostRecent);
        EXPECT_TRUE(read(MainController::stateFilePath(QStringLiteral("Sets"), id)).contains("currentPage"));
    }
    QStringList expected;
    for (const std::string &id : ids)
        expected << QString::fromStdString(id) + QStringLiteral(".plist");
    expected.sort();
    QStringList names
        = QDir(setsFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Beside a file written more than once lies its last good copy.
    names.removeIf([&expected](const QString &name) {
        return name.endsWith(QLatin1String(".previous")) && expected.contains(name.chopped(9));
    });
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(controller->stateFiles().unsavedPaths().isEmpty()) << controller->stateFiles().unsavedPaths().join(' ').left(200).toStdString();
    EXPECT_TRUE(QDir(QFileInfo(setsFolder).path()).entryList({QStringLiteral("outside*")}).isEmpty());
}

TEST_F(StateFiles, AnUnreadableFileCountsAsEmpty)
{
    const QString favourites = platform::localized(MainController::Favorites);
    ASSERT_TRUE(platform::folders::ensureFolder(QFileInfo(standardFile(favourites)).path()));
    QFile file(standardFile(favourites));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><plist><dict><key>currentPage");
    file.close();
    signedInLaunch();
    // Its page reads as 0, which is asked for as it is.
    selectKey(MainController::Favorites);
    ASSERT_TRUE(waitFor([this] { return countOf("flickr.favorites.getList") >= 1; }, 30000));
    testsupport::spin(300);
    // Left again, the file is whole and names a page.
    selectKey(MainController::MostRecent);
    EXPECT_GE(read(standardFile(favourites)).value("currentPage").toLongLong(), 1);
}

// ---- the source list's display ----

TEST_F(Browsing, RowsShowTheirIconsAndRowsWithoutOneDrawAsHeaders)
{
    signedInLaunch();
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Sets);
    const auto cellOf = [&](const QVariant &item) {
        platform::ui::OutlineViewCell cell;
        cell.title = controller->outlineViewObjectValueForItem(list, item).toString();
        controller->outlineViewWillDisplayCell(list, cell, item);
        return cell;
    };
    for (const char *name : {"Photos", "Favorites", "Upload", "Sets", "Interesting", "Most recent"}) {
        SCOPED_TRACE(name);
        const auto cell = cellOf(QString::fromLatin1(name));
        EXPECT_FALSE(cell.image.isNull());
        EXPECT_FALSE(cell.isGroup);
    }
    EXPECT_EQ(cellOf(MainController::Upload).image, platform::ui::namedImage("up_alt"));
    EXPECT_EQ(cellOf(MainController::Favorites).image, platform::ui::namedImage("star"));
    for (const QString &header : {MainController::MyFlickr, MainController::Searches, MainController::Contacts}) {
        const auto cell = cellOf(header);
        EXPECT_TRUE(cell.image.isNull());
        EXPECT_TRUE(cell.isGroup) << header.toStdString();
    }
    // A set shows its thumbnail once loaded, the sets icon until then.
    const auto set = controller->currentSets().first();
    ASSERT_TRUE(waitFor([&] { return !set->squareImage().isNull(); }, 30000));
    EXPECT_EQ(cellOf(QVariant::fromValue(set)).image, set->squareImage());
    EXPECT_NE(cellOf(QVariant::fromValue(set)).image, platform::ui::namedImage("makeset"));
}

// What the source list draws: each row's icon where the row's cell puts it.
TEST_F(Browsing, AGrabOfTheSourceListShowsTheRowsIcons)
{
    signedInLaunch();
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Sets);
    const auto set = controller->currentSets().first();
    ASSERT_TRUE(waitFor([&] { return !set->squareImage().isNull(); }, 30000));
    const qsizetype setRow = list->rowForItem(QVariant::fromValue(set));
    const QRect visible = list->visibleRect();
    ASSERT_LT(list->rectOfRow(setRow).bottom() - visible.y(), list->viewport()->height()) << "the set's row is shown";
    testsupport::spin(50);
    const QImage grab = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The row drawn by hand: its icon over the row's background.
    const auto matches = [&](qsizetype row, const QImage &icon) {
        const QRect rowRect = list->rectOfRow(row).translated(0, -visible.y());
        const int x = int(list->levelForRow(row) + 1) * list->indentationPerLevel();
        const QRect cell(x, rowRect.y(), rowRect.width() - x - 2, rowRect.height());
        const QRect at = ImageAndTextCell::imageRectForBounds(cell);
        QImage expected(grab.size(), QImage::Format_RGB32);
        expected.fill(grab.pixelColor(grab.width() - 2, rowRect.center().y()));
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(at, icon);
        painter.end();
        qint64 difference = 0;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x) {
                const QColor a = grab.pixelColor(x, y), b = expected.pixelColor(x, y);
                difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            }
        return difference / (at.width() * at.height()) < 12;
    };
    const struct {
        QString key;
        const char *icon;
    } rows[] = {{MainController::Photos, "picture"}, {MainController::Favorites, "star"}, {MainController::Upload, "up_alt"}};
    for (const auto &r : rows) {
        const qsizetype row = controller->rowOfKey(r.key);
        EXPECT_TRUE(matches(row, platform::ui::namedImage(QString::fromLatin1(r.icon)))) << r.icon;
        // Not any icon fits: the star is not where the picture is.
        EXPECT_FALSE(matches(row, platform::ui::namedImage(QString::fromLatin1(r.key == MainController::Favorites ? "up_alt" : "star"))))
            << r.icon;
    }
    EXPECT_TRUE(matches(setRow, set->squareImage()));
    EXPECT_FALSE(matches(setRow, platform::ui::namedImage("makeset")));
}

TEST_F(Browsing, SectionsHoldingTheSelectionDoNotCollapseAndHeadersAreNotSelected)
{
    signedInLaunch();
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Sets);
    const auto set = QVariant::fromValue(controller->currentSets().first());
    list->selectRowIndexes({list->rowForItem(set)}, false);
    EXPECT_FALSE(controller->outlineViewShouldCollapseItem(list, MainController::MyFlickr));
    EXPECT_FALSE(controller->outlineViewShouldCollapseItem(list, MainController::Sets));
    EXPECT_TRUE(controller->outlineViewShouldCollapseItem(list, MainController::Searches));
    EXPECT_TRUE(controller->outlineViewShouldCollapseItem(list, MainController::Contacts));
    selectKey(MainController::Interesting);
    EXPECT_TRUE(controller->outlineViewShouldCollapseItem(list, MainController::MyFlickr));
    EXPECT_FALSE(controller->outlineViewShouldCollapseItem(list, MainController::Searches));

    for (const QString &header : {MainController::Searches, MainController::Sets, MainController::Galleries,
                                  MainController::Groups})
        EXPECT_FALSE(controller->outlineViewShouldSelectItem(list, header)) << header.toStdString();
    for (const QString &row : {MainController::MyFlickr, MainController::Contacts, MainController::Photos})
        EXPECT_TRUE(controller->outlineViewShouldSelectItem(list, row)) << row.toStdString();
    EXPECT_TRUE(controller->outlineViewShouldSelectItem(list, set));
}

TEST_F(Browsing, ASavedSearchWithoutCriteriaSaysSoThreeTimesBesideItsDate)
{
    const QDateTime created = QDateTime(QDate(2024, 3, 5), QTime(14, 30));
    platform::UserDefaults::standard().setObject(
        QVariantList{QVariantMap{{"text", ""}, {"date", created}}}, QStringLiteral("searches"));
    signedInLaunch();
    const auto search = QVariant::fromValue(controller->currentSearches().first());
    const QString tip = controller->outlineViewToolTipForItem(controller->tableView(), search, QPoint());
    EXPECT_EQ(tip.count(platform::localized("NotSpec")), 3) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QLocale().toString(created, QLocale::ShortFormat))) << tip.toStdString();
    EXPECT_EQ(controller->outlineViewToolTipForItem(controller->tableView(), MainController::Photos, QPoint()),
              QString());
}

TEST_F(StateFiles, APersonViewKeepsItsChoiceAndAsksForItAgain)
{
    signedInLaunch();
    const qsizetype personRow = firstPersonRow();
    ASSERT_NE(personRow, -1);
    const QString file = personsFile(personRow);

    const size_t searches = countOf("flickr.photos.search");
    selectRow(personRow);
    ASSERT_TRUE(qobject_cast<browser::ContactsImagesViewController *>(browser()));
    // The person's photos are searched for by the person's identifier.
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.search") > searches; }, 30000));
    selectKey(MainController::MostRecent);
    QVariantMap state = read(file);
    EXPECT_EQ(state.value("currentSelection").toLongLong(), 1);
    EXPECT_EQ(state.value("currentPage1").toLongLong(), 1);
    EXPECT_EQ(state.value("setID").toString(), QString());
    EXPECT_TRUE(state.contains("galleryID"));

    // The file now says the favourites were shown: they are asked for again.
    state.insert("currentSelection", 3);
    state.insert("currentPage3", 2);
    ASSERT_TRUE(platform::plist::writeFile(file, state));
    const size_t before = countOf("flickr.favorites.getList");
    selectRow(personRow);
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.favorites.getList") > before; }, 30000));
    EXPECT_EQ(qobject_cast<browser::ContactsImagesViewController *>(browser())->currentSelection(), 3);
}

// A person view keeps the title of the set it shows, to name it until the
// lists arrive: a title of a megabyte is kept cut, so the person's file stays
// within its bound and reads again (not set aside as damaged).
TEST_F(StateFiles, APersonViewKeepsAHugeSetTitleCutWithinItsFilesBound)
{
    signedInLaunch();
    const qsizetype personRow = firstPersonRow();
    ASSERT_NE(personRow, -1);
    const QString file = personsFile(personRow);
    selectRow(personRow);
    ASSERT_TRUE(personView());
    const QString title = QString(1024 * 1024, u'T');
    const auto set = GRVflickrPhotoSet::photoSetWithSetID(QStringLiteral("72157999000001"));
    set->setTitle(title);
    personView()->setSelectedSet(set);
    selectKey(MainController::MostRecent);
    ASSERT_LT(QFileInfo(file).size(), ListStateStore::kMaxPageStateBytes);
    const QVariantMap state = read(file);
    EXPECT_EQ(state.value("setID").toString(), set->setID());
    const QString kept = state.value("setTitle").toString();
    EXPECT_TRUE(!kept.isEmpty() && kept.size() < 2000 && title.startsWith(kept.chopped(1))) << kept.size();
    // Read again when the person is shown again: not damaged.
    selectRow(personRow);
    EXPECT_EQ(controller->stateFiles().read(file).outcome, ListStateStore::Outcome::Read);
    EXPECT_TRUE(QFileInfo::exists(file));
}

// The person view's own buttons switch between the person's lists, and a
// saved search of another person names that person to the view.
TEST_F(StateFiles, APersonViewsButtonsSwitchBetweenThePersonsLists)
{
    const QString searched = QStringLiteral("36140000@N00");
    platform::UserDefaults::standard().setObject(
        QVariantList{QVariantMap{{"userID", searched}, {"date", QDateTime::currentDateTimeUtc()}}},
        QStringLiteral("searches"));
    signedInLaunch();
    const qsizetype personRow = firstPersonRow();
    ASSERT_NE(personRow, -1);
    const std::string person = controller->contactAtRow(personRow)->personID().toStdString();
    // Without a file of an earlier visit the view starts on the person's photos.
    QFile::remove(MainController::stateFilePath(QStringLiteral("Contacts"), QString::fromStdString(person)));
    selectRow(personRow);
    ASSERT_TRUE(personView());
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.photos.search") >= 1 && !shownIDs().isEmpty(); }, 30000));
    const QStringList stream = shownIDs();

    server.clearLog();
    personView()->showFavoritesButton()->click();
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.favorites.getList") == 1; }, 30000));
    EXPECT_EQ(server.requestsFor("flickr.favorites.getList").front().param("user_id"), person);
    EXPECT_EQ(personView()->currentSelection(), browser::ContactsImagesViewController::Favorites);
    ASSERT_TRUE(waitFor([&] { return !shownIDs().isEmpty() && shownIDs() != stream; }, 30000));

    // Back to the person's photos (the client answers from what it kept).
    personView()->goToPhotostreamButton()->click();
    ASSERT_TRUE(waitFor([&] { return shownIDs() == stream; }, 30000));
    EXPECT_EQ(personView()->currentSelection(), browser::ContactsImagesViewController::Photostream);

    // On the saved search the view's person is the search's.
    selectRow(controller->tableView()->rowForItem(QVariant::fromValue(controller->currentSearches().front())));
    ASSERT_TRUE(personView());
    server.clearLog();
    personView()->loadSets();
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.photosets.getList") == 1; }, 30000));
    EXPECT_EQ(server.requestsFor("flickr.photosets.getList").front().param("user_id"), searched.toStdString());
}

// A saved search limited to another person shows the person view: the search
// results, or the person's set, favourites or gallery that the entry's file
// names, falling back to the results when the file names no set or gallery.
TEST_F(StateFiles, ASavedSearchOfAnotherPersonShowsTheChoiceOfItsFile)
{
    const std::string person = "36140000@N00"; // "contact 1"
    const QDateTime created = QDateTime::currentDateTimeUtc();
    platform::UserDefaults::standard().setObject(
        QVariantList{QVariantMap{{"text", "tree"}, {"userID", QString::fromStdString(person)}, {"date", created}},
                     QVariantMap{{"username", "contact 1"}, {"date", created.addSecs(60)}}},
        QStringLiteral("searches"));
    signedInLaunch();
    ASSERT_EQ(controller->currentSearches().size(), 2);
    GRVOutlineView *list = controller->tableView();
    const auto rowOfSearch = [&](int index) {
        return list->rowForItem(QVariant::fromValue(controller->currentSearches().at(index)));
    };
    const auto fileOfSearch = [&](int index) {
        const QVariant item = QVariant::fromValue(controller->currentSearches().at(index));
        return standardFile(sourcelist::entryNameOfText(controller->outlineViewObjectValueForItem(list, item).toString()));
    };
    const QString setID = QString::fromStdString(library->sets().front().id);
    const QString galleryID = QString::fromStdString(library->galleries().front().id);
    const auto view = [this] { return qobject_cast<browser::ContactsImagesViewController *>(browser()); };
    // The client keeps the lists it read: each step asks the service afresh.
    // A list still being read would be kept after the emptying: the reads
    // end first.
    const auto forgetLists = [&] {
        GRVflickr *flickr = controller->flickr();
        EXPECT_TRUE(flickr->waitForWorkers(30000));
        QCoreApplication::processEvents(); // their answers reach the row left behind
        flickr->emptySearchesCache();
        flickr->emptySetContentsCache(setID);
        flickr->emptyGalleriesContentsCache();
        server.clearLog();
    };
    using Params = std::map<std::string, std::string>;

    const struct Case {
        const char *name;
        int search;                      // 0: by identifier, 1: by user name
        std::optional<QVariantMap> file; // the entry's file; none: no file
        const char *method;              // what reaches the service
        Params params;
        qint64 selection;
        QString set, setTitle, gallery, galleryTitle;
    } cases[] = {
        // Pages are asked for five at a time: page 6 is in the second block.
        {"no file", 0, std::nullopt, "flickr.photos.search", {{"user_id", person}, {"text", "tree"}, {"page", "1"}}, 1, {}, {}, {}, {}},
        {"the results on page 6", 0, QVariantMap{{"currentSelection", 1}, {"currentPage", 6}}, "flickr.photos.search",
         {{"user_id", person}, {"page", "2"}}, 1, {}, {}, {}, {}},
        {"a set", 0,
         QVariantMap{{"currentSelection", 2}, {"setID", setID}, {"setTitle", "Kept set"},
                     {"setOwnerID", QString::fromStdString(person)}, {"currentPage2" + setID, 6}},
         "flickr.photosets.getPhotos", {{"photoset_id", setID.toStdString()}, {"page", "2"}}, 2, setID, "Kept set", {}, {}},
        {"a set without its identifier", 0, QVariantMap{{"currentSelection", 2}, {"setID", ""}, {"currentPage", 1}},
         "flickr.photos.search", {{"user_id", person}, {"page", "1"}}, 1, {}, {}, {}, {}},
        {"the favourites", 0, QVariantMap{{"currentSelection", 3}, {"currentPage3", 6}}, "flickr.favorites.getList",
         {{"user_id", person}, {"page", "2"}}, 3, {}, {}, {}, {}},
        {"a gallery", 0,
         QVariantMap{{"currentSelection", 4}, {"galleryID", galleryID}, {"galleryTitle", "Kept gallery"}},
         "flickr.galleries.getPhotos", {{"gallery_id", galleryID.toStdString()}}, 4, {}, {}, galleryID,
         "Kept gallery"},
        {"a gallery without its identifier", 0,
         QVariantMap{{"currentSelection", 4}, {"galleryID", ""}, {"currentPage", 1}}, "flickr.photos.search",
         {{"user_id", person}}, 1, {}, {}, {}, {}},
        {"no such choice", 0, QVariantMap{{"currentSelection", 7}, {"currentPage", 1}}, "flickr.photos.search",
         {{"user_id", person}}, 1, {}, {}, {}, {}},
        // The favourites of a person known by name alone are that person's,
        // never the signed-in user's own.
        {"the favourites of a user name", 1, QVariantMap{{"currentSelection", 3}}, "flickr.favorites.getList",
         {{"user_id", person}, {"page", "1"}}, 3, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectKey(MainController::MostRecent); // leaving the search writes its file: set the file afterwards
        QFile::remove(fileOfSearch(c.search));
        if (c.file) {
            ASSERT_TRUE(platform::plist::writeFile(fileOfSearch(c.search), *c.file));
        }
        forgetLists();
        selectRow(rowOfSearch(c.search));
        ASSERT_TRUE(view());
        EXPECT_EQ(view()->currentSelection(), c.selection);
        EXPECT_EQ(view()->selectedSet() ? view()->selectedSet()->setID() : QString(), c.set);
        EXPECT_EQ(view()->selectedSet() ? view()->selectedSet()->title() : QString(), c.setTitle);
        EXPECT_EQ(view()->selectedGallery() ? view()->selectedGallery()->galleryID() : QString(), c.gallery);
        EXPECT_EQ(view()->selectedGallery() ? view()->selectedGallery()->title() : QString(), c.galleryTitle);
        ASSERT_TRUE(waitFor([&] { return countOf(c.method) == 1; }, 30000));
        const auto request = server.requestsFor(c.method).front();
        for (const auto &[key, value] : c.params)
            EXPECT_EQ(request.param(key), value) << key;
        // Nothing else of the person's lists is asked for.
        testsupport::spin(100);
        for (const char *other : {"flickr.photos.search", "flickr.photosets.getPhotos", "flickr.favorites.getList",
                                  "flickr.galleries.getPhotos"})
            if (std::string(other) != c.method) {
                EXPECT_EQ(countOf(other), 0u) << other;
            }
    }

    // The set shown again; a late search answer no longer replaces it.
    selectKey(MainController::MostRecent);
    QVariantMap onFirstPage = *cases[2].file;
    onFirstPage.insert("currentPage2" + setID, 1);
    ASSERT_TRUE(platform::plist::writeFile(fileOfSearch(0), onFirstPage));
    forgetLists();
    selectRow(rowOfSearch(0));
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.photosets.getPhotos") == 1 && !shownIDs().isEmpty(); }, 30000));
    const QStringList setPhotos = shownIDs();
    controller->flickrMethodReturnedResults(QStringLiteral("flickrSearchForImagesWithText"), photoList(3, 1, 1, 3, "late"));
    EXPECT_EQ(shownIDs(), setPhotos);

    // Asked again on the same row, the view keeps its state: the sets menu it
    // had is handed back, and the set's photos come again (from the client's
    // kept list: the service is not asked twice).
    const browser::ContactsImagesViewController::Menu menu = view()->setsMenu();
    ASSERT_TRUE(menu);
    forgetLists();
    controller->executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
    EXPECT_EQ(view()->setsMenu(), menu);
    EXPECT_EQ(view()->currentSelection(), 2);
    ASSERT_TRUE(waitFor([&] { return shownIDs() == setPhotos; }, 30000));

    // Leaving writes the person view's state, which the next visit reads.
    selectKey(MainController::MostRecent);
    const QVariantMap state = read(fileOfSearch(0));
    EXPECT_EQ(state.value("currentSelection").toLongLong(), 2);
    EXPECT_EQ(state.value("setID").toString(), setID);
    EXPECT_EQ(state.value("setTitle").toString(), QStringLiteral("Kept set"));
    EXPECT_EQ(state.value("setOwnerID").toString(), QString::fromStdString(person));
    EXPECT_EQ(state.value("galleryID").toString(), QString());
    EXPECT_EQ(state.value("currentPage2" + setID).toLongLong(), 1);
    forgetLists();
    selectRow(rowOfSearch(0));
    EXPECT_EQ(view()->currentSelection(), 2);
    ASSERT_TRUE(view()->selectedSet());
    EXPECT_EQ(view()->selectedSet()->setID(), setID);
    ASSERT_TRUE(waitFor([&] { return shownIDs() == setPhotos; }, 30000));
    EXPECT_EQ(countOf("flickr.photos.search"), 0u);
}

// ---- termination ----

TEST_F(Browsing, QuittingSavesTheWindowsStateOnce)
{
    signedInLaunch();
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Sets);
    const qsizetype setRow = list->rowForItem(QVariant::fromValue(controller->currentSets().first()));
    selectRow(setRow);
    ASSERT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("isFirstLaunch")));

    // Closing the main window asks; with nothing reordered the answer is now.
    controller->mainWindow()->close();
    EXPECT_TRUE(platform::ui::Termination::shared().hasTerminated());
    auto &defaults = platform::UserDefaults::standard();
    const QVariantMap status = defaults.dictionaryForKey(QStringLiteral("tableStatus"));
    EXPECT_EQ(status.value("lastSelectionIndex").toLongLong(), setRow);
    EXPECT_TRUE(status.value("isMyFlickrExpanded").toBool());
    EXPECT_TRUE(status.value("isSetsExpanded").toBool());
    EXPECT_FALSE(status.value("isGroupsExpanded").toBool());
    for (const char *flag : {"isMyFlickrExpanded", "isSearchesExpanded", "isGroupsExpanded", "isContactsExpanded",
                             "isSetsExpanded", "isGalleriesExpanded", "isFamilyExpanded", "isFriendsExpanded",
                             "isOtherExpanded"})
        EXPECT_TRUE(status.contains(flag)) << flag;
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("browserCellSize")), QStringLiteral("{124, 124}"));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("isFirstLaunch")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("initialInfoSelection")), 1);
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("flickrSettings")).value("ournsid").toString(),
              peopletest::kMe);
}

// Quitting with a reordered set or gallery selected sends the new order first
// and ends once the service has answered, or once the call has failed; either
// way the window's state is then on disk.
// What the window keeps of itself reaches the settings file as it changes,
// so that a program killed comes back as it was left, not as it was at the
// last quit.
TEST_F(Browsing, WhatTheWindowKeepsOfItselfIsOnDiskAsItChanges)
{
    signedInLaunch();
    GRVOutlineView *list = controller->tableView();
    const struct {
        const char *name;
        const char *key;
        std::function<void()> change;
    } cases[] = {
        {"a section opened", "tableStatus", [&] { list->expandItem(MainController::Sets); }},
        {"another row", "tableStatus",
         [&] { selectRow(list->rowForItem(QVariant::fromValue(controller->currentSets().first()))); }},
        {"the page shown", "lastSwitchedTo", [&] { selectKey(MainController::Favorites); }},
        {"the details panel out", "shouldShowInfoView", [&] { browser()->showDetails(); }},
        {"the size slider", "browserZoom",
         [&] { controller->property("sizeSlider").value<platform::ui::Slider *>()->setDoubleValue(80); }},
        {"the window moved", "NSWindow Frame MainWindow",
         [&] { controller->mainWindow()->move(controller->mainWindow()->pos() + QPoint(17, 9)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(changeReachesDisk(QString::fromLatin1(c.key), c.change));
    }
}

TEST_F(Browsing, QuittingWithAReorderedListSendsTheOrderAndEndsAfterTheAnswer)
{
    const struct {
        const char *name;
        bool gallery;
        fakeflickr::Fault fault;
        bool answered;
    } cases[] = {
        {"set, answered late", false, fakeflickr::Fault::delay(1500), true},
        {"set, call dropped", false, fakeflickr::Fault::drop(), false},
        {"gallery, answered late", true, fakeflickr::Fault::delay(1500), true},
        {"gallery, call dropped", true, fakeflickr::Fault::drop(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A first launch each time.
        controller.reset();
        resetDefaults();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        server.clearFaults();
        server.clearLog();
        fakeflickr::installOrganiseMethods(server, library);
        signedInLaunch();

        GRVOutlineView *list = controller->tableView();
        const QString section = c.gallery ? MainController::Galleries : MainController::Sets;
        list->expandItem(section);
        ASSERT_FALSE(c.gallery ? controller->currentGalleries().isEmpty() : controller->currentSets().isEmpty());
        const QVariant item = c.gallery ? QVariant::fromValue(controller->currentGalleries().first())
                                        : QVariant::fromValue(controller->currentSets().first());
        const std::string listID = c.gallery ? controller->currentGalleries().first()->galleryID().toStdString()
                                             : controller->currentSets().first()->setID().toStdString();
        const qsizetype row = list->rowForItem(item);
        ASSERT_NE(row, -1);
        selectRow(row);
        ASSERT_TRUE(waitFor([this] { return shownIDs().size() >= 3; }, 30000));
        ASSERT_TRUE(waitFor([this] { return controller->loadingQueue()->queuedCount() == 0
                                            && controller->loadingQueue()->runningCount() == 0; }, 60000));
        auto *shown = qobject_cast<browser::RecentImagesViewController *>(browser());
        ASSERT_TRUE(shown);
        const QStringList before = shownIDs();
        // The move sends the new order at once: the quit waits for its answer.
        const char *method = c.gallery ? "flickr.galleries.editPhotos" : "flickr.photosets.reorderPhotos";
        server.injectFault(method, c.fault);
        // The second photo after the third (a gallery keeps its primary first).
        ASSERT_TRUE(shown->imageBrowserMoveItemsAtIndexesToIndex(shown->browserView(), {1}, 3));
        const QStringList reordered = shownIDs();
        ASSERT_NE(reordered, before);

        auto &termination = platform::ui::Termination::shared();
        controller->mainWindow()->close();
        // The quit waits for the call.
        EXPECT_TRUE(termination.isWaitingForReply());
        EXPECT_FALSE(termination.hasTerminated());
        ASSERT_TRUE(waitFor([&] { return countOf(method) == 1; }, 30000));
        const auto sent = server.requestsFor(method).front();
        EXPECT_EQ(sent.httpMethod, "POST");
        EXPECT_EQ(sent.param(c.gallery ? "gallery_id" : "photoset_id"), listID);
        EXPECT_EQ(QString::fromStdString(sent.param("photo_ids")), reordered.join(u','));
        if (c.answered) {
            testsupport::spin(300);
            EXPECT_FALSE(termination.hasTerminated()) << "ended before the service answered";
        }
        ASSERT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000));
        EXPECT_FALSE(termination.isWaitingForReply());
        // Neither the answer nor the failed call is an error to show.
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("criticalAlert")))
            EXPECT_FALSE(box->isVisible()) << box->informativeText().toStdString();
        if (c.answered) {
            // The service has the new order.
            QStringList stored;
            const auto lock = library->readLock();
            if (c.gallery) {
                for (const auto &[id, comment] : library->gallery(listID)->photos)
                    stored.append(QString::fromStdString(id));
            } else {
                for (const std::string &id : library->set(listID)->photos)
                    stored.append(QString::fromStdString(id));
            }
            EXPECT_EQ(stored.mid(0, reordered.size()), reordered);
        }

        // What the next launch reads, from the file.
        platform::UserDefaults saved(platform::folders::defaultsFile());
        const QVariantMap status = saved.dictionaryForKey(QStringLiteral("tableStatus"));
        EXPECT_EQ(status.value("lastSelectionIndex").toLongLong(), row);
        for (const char *flag : {"isMyFlickrExpanded", "isSearchesExpanded", "isGroupsExpanded",
                                 "isContactsExpanded", "isSetsExpanded", "isGalleriesExpanded", "isFamilyExpanded",
                                 "isFriendsExpanded", "isOtherExpanded"})
            EXPECT_TRUE(status.contains(flag)) << flag;
        EXPECT_TRUE(status.value(c.gallery ? "isGalleriesExpanded" : "isSetsExpanded").toBool());
        EXPECT_EQ(saved.stringForKey(QStringLiteral("browserCellSize")), QStringLiteral("{124, 124}"));
        EXPECT_TRUE(saved.objectForKey(QStringLiteral("isFirstLaunch")).isValid());
        EXPECT_FALSE(saved.boolForKey(QStringLiteral("isFirstLaunch")));
        EXPECT_EQ(saved.integerForKey(QStringLiteral("initialInfoSelection")), 1);
        EXPECT_EQ(saved.dictionaryForKey(QStringLiteral("flickrSettings")).value("ournsid").toString(),
                  peopletest::kMe);
    }
}

TEST_F(Browsing, AQuitWaitingForAPhotoOrderEndsWhenTheOrderFailsSilently)
{
    signedInLaunch();
    auto &termination = platform::ui::Termination::shared();
    // The quit waits, as it does while a new order is being stored.
    termination.setShouldTerminate([] { return platform::ui::TerminateReply::Later; });
    termination.terminate();
    ASSERT_TRUE(termination.isWaitingForReply());
    controller->flickrEncounteredErrorWithMethod(QStringLiteral("noresponse"),
                                                 QStringLiteral("flickrSetPhotoOrderForPhotoset"));
    EXPECT_FALSE(termination.isWaitingForReply());
    EXPECT_TRUE(termination.hasTerminated());
}

// ---- the upload list's file ----

TEST_F(StateFiles, TheUploadListSurvivesLeavingAndARestartButNotWhileARunSends)
{
    const QString caches = platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath"));
    const QString staging = caches + "/uploadingTemp";
    QDir(staging).removeRecursively();
    ASSERT_TRUE(platform::folders::ensureFolder(staging));
    QTemporaryDir elsewhere;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString a = elsewhere.filePath("a.jpg");
    const QString b = staging + "/b.jpg"; // an edited copy staged for upload
    const QString stale = staging + "/stale.jpg";
    ASSERT_TRUE(picture.save(a) && picture.save(b) && picture.save(stale));
    const QString uploadFile = MainController::stateFilePath(QStringLiteral("Upload"), QStringLiteral("Upload"));

    signedInLaunch();
    selectKey(MainController::Upload);
    auto *page = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(page);
    page->addImages({a, b, a, elsewhere.path() + "/missing.jpg"});
    ASSERT_EQ(page->allImages().size(), 2);

    selectKey(MainController::MostRecent);
    const QVariantMap list = read(uploadFile);
    EXPECT_EQ(list.value("photos").toList().size(), 2);
    EXPECT_EQ(list.value("photoCount").toLongLong(), 2);
    EXPECT_FALSE(list.value("uploadWasDone").toBool());
    EXPECT_EQ(list.value("photos").toList().value(1).toMap().value("filePath").toString(), b);
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_FALSE(QFileInfo::exists(stale));

    // After a restart the list comes back from its file.
    controller.reset();
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    selectKey(MainController::Upload);
    page = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->allImages().size(), 2);
    EXPECT_EQ(page->allImages().first()->filePath(), a);
    EXPECT_EQ(page->allImages().first()->title(), QStringLiteral("a"));

    // While a run sends, leaving the list and quitting remove nothing.
    page->setUploadRunActive(true);
    page->removeAllImages();
    ASSERT_TRUE(picture.save(stale));
    selectKey(MainController::MostRecent);
    EXPECT_TRUE(QFileInfo::exists(uploadFile));
    EXPECT_TRUE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(b));
    selectKey(MainController::Upload);
    page = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->allImages().size(), 2);
    page->setUploadRunActive(true);
    page->removeAllImages();
    controller->mainWindow()->close();
    // The quit asks first while the run sends; quitting all the same.
    QMessageBox *asked = nullptr;
    ASSERT_TRUE(waitFor([&] {
        asked = controller->mainWindow()->findChild<QMessageBox *>(QStringLiteral("quitDuringUploadAlert"));
        return asked && asked->isVisible();
    }, 10000));
    asked->buttons().at(1)->click();
    ASSERT_TRUE(waitFor([] { return platform::ui::Termination::shared().hasTerminated(); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(uploadFile));
    EXPECT_TRUE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(b));
}

// ---- files from outside ----

class Intake : public StateFiles {
protected:
    void SetUp() override
    {
        StateFiles::SetUp();
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkYellow);
        ASSERT_TRUE(picture.save(folder.filePath("a.jpg")));
        QFile movie(folder.filePath("b.mov"));
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        movie.write(QByteArray::fromStdString(fakeflickr::movieFile()));
        movie.close();
        QDir(platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath")) + "/Upload")
            .removeRecursively();
    }
    upload::UploadImagesViewController *page() const
    {
        return qobject_cast<upload::UploadImagesViewController *>(browser());
    }
    QTemporaryDir folder;
};

TEST_F(Intake, FilesOpenedDuringTheLaunchReachTheUploadListAfterTheRestore)
{
    storeSignIn();
    platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
    platform::UserDefaults::standard().setInteger(kQuietLaunchSelection, QStringLiteral("launchSelection"));
    launch();
    controller->openFilePaths({folder.filePath("a.jpg"), folder.filePath("b.mov")});
    ASSERT_LT(controller->setOldSelection(), 5);
    EXPECT_FALSE(page());
    ASSERT_TRUE(waitFor([this] { return page() && page()->allImages().size() == 2; }, 60000));
    EXPECT_EQ(controller->setOldSelection(), 5);
    EXPECT_EQ(selectedText(), platform::localized(MainController::Upload));
}

// Files opened from outside that the list does not take are listed in one
// refused-files sheet however they are named (a later instance names them one
// by one), each with its true reason; only a file that is there is offered
// to be shown in its folder.
TEST_F(Intake, FilesRefusedFromOutsideAreListedInTheSheet)
{
    QFile notes(folder.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just words\n");
    notes.close();
    ASSERT_TRUE(QFile::link(folder.filePath("gone.jpg"), folder.filePath("broken.jpg")));
    ASSERT_TRUE(QDir(folder.path()).mkdir("album"));
    QFile garbled(folder.filePath("garbled.jpg"));
    ASSERT_TRUE(garbled.open(QIODevice::WriteOnly));
    garbled.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(4000, 'x'));
    garbled.close();
    QImage large(300, 200, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    ASSERT_TRUE(large.save(folder.filePath("whole.jpg"), "JPEG"));
    {
        QFile whole(folder.filePath("whole.jpg"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(folder.filePath("cut.jpg"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.readAll().chopped(400));
    }
    ASSERT_TRUE(large.save(folder.filePath("closed.jpg"), "JPEG"));
    testsupport::UnreadableFile closed(folder.filePath("closed.jpg"));
    storeSignIn();
    platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
    platform::UserDefaults::standard().setInteger(kQuietLaunchSelection, QStringLiteral("launchSelection"));
    launch();
    for (const char *name : {"notes.txt", "a.jpg", "broken.jpg", "album", "garbled.jpg", "cut.jpg", "closed.jpg", "gone.mp4"})
        controller->openFilePaths({folder.filePath(QString::fromLatin1(name))});
    const auto rows = [this] {
        QStringList out;
        if (auto *sheet = page() ? page()->addingErrorController() : nullptr)
            for (int i = 0; i < sheet->rows()->count(); ++i)
                out.append(QFileInfo(sheet->rows()->row(i).filePath()).fileName() + QLatin1Char(' ')
                           + sheet->rows()->row(i).errorKey());
        return out;
    };
    const QStringList expected{"notes.txt FailedAddFormatError",     "broken.jpg FailedAddNotFoundError",
                               "album FailedAddFolderError",         "garbled.jpg FailedAddUnreadableError",
                               "cut.jpg FailedAddDamagedError",      "closed.jpg FailedAddNoAccessError",
                               "gone.mp4 FailedAddNotFoundError"};
    ASSERT_TRUE(waitFor([&] { return rows() == expected; }, 60000)) << rows().join(QLatin1Char(',')).toStdString();
    ASSERT_EQ(page()->allImages().size(), 1);
    EXPECT_EQ(page()->allImages().first()->title(), QStringLiteral("a"));
    auto *sheet = page()->addingErrorController();
    EXPECT_TRUE(sheet->window()->isVisible());
    for (int i = 0; i < sheet->rows()->count(); ++i) {
        const bool there = !expected[i].contains("NotFound");
        EXPECT_EQ(sheet->rows()->row(i).canReveal(), there) << expected[i].toStdString();
        EXPECT_EQ(sheet->rowWidget(i)->findChild<QWidget *>(QStringLiteral("revealButton"))->isVisibleTo(sheet->rowWidget(i)),
                  there)
            << expected[i].toStdString();
    }
    // One sheet: closed, nothing more is shown.
    page()->fileAddingControllerEndedWithResolvedItemPaths(sheet, {});
    testsupport::spin(300);
    EXPECT_FALSE(page()->addingErrorController());
}

// A large movie opened from outside (or handed over) is queued without the
// window being held while it is looked at.
TEST_F(Intake, ALargeMovieOpenedFromOutsideIsQueuedWithoutHoldingTheWindow)
{
    const QString big = folder.filePath("b-big.mp4");
    ASSERT_TRUE(testsupport::makeSparseFile(big, 700LL * 1024 * 1024,
                                            QByteArray::fromStdString(fakeflickr::movieFile())));
    storeSignIn();
    platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
    platform::UserDefaults::standard().setInteger(kQuietLaunchSelection, QStringLiteral("launchSelection"));
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    uploadtest::MainThreadHolds holds;
    holds.measure([&] { controller->openFilePaths({folder.filePath("a.jpg"), big}); });
    ASSERT_TRUE(holds.waitFor([this] { return page()->allImages().size() == 2; }, 60000));
    // What the grid and the editors show of each.
    QStringList titles;
    holds.measure([&] {
        for (const auto &record : page()->allImages())
            titles.append(record->title());
    });
    EXPECT_EQ(titles, (QStringList{"a", "b-big"}));
    // Loose: looking through the movie held it for tens of seconds.
    EXPECT_LT(holds.longestMs(), 1000.0) << "the window was held";
}

TEST_F(Intake, ADNGOpenedFromOutsideReachesTheListAsAJPEG)
{
    const QString dng = folder.filePath("camera.dng");
    ASSERT_TRUE(testsupport::writeDNG(dng, QSize(48, 32)));
    storeSignIn();
    platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
    platform::UserDefaults::standard().setInteger(kQuietLaunchSelection, QStringLiteral("launchSelection"));
    launch();
    controller->openFilePaths({dng});
    ASSERT_TRUE(waitFor([this] { return page() && page()->allImages().size() == 1; }, 60000));
    const auto record = page()->allImages().first();
    EXPECT_EQ(record->title(), QStringLiteral("camera"));
    EXPECT_TRUE(record->filePath().endsWith(QLatin1String(".jpg")));
    EXPECT_EQ(QFileInfo(record->filePath()).dir().dirName(), QStringLiteral("rawConverts"));
    EXPECT_EQ(QImageReader(record->filePath()).format(), QByteArray("jpeg"));
    EXPECT_EQ(QImageReader(record->filePath()).size(), QSize(48, 32));
}

TEST_F(Intake, TheExportHandOffOverTheBusTakesOnlyPhotosAndVideos)
{
    signedInLaunch();
    const auto photo = [](const QString &path, const QString &title) {
        return QVariant::fromValue(QDBusVariant(QVariantMap{{"imagePath", path},
                                                            {"imageTitle", title},
                                                            {"imageComments", "seen at dusk"},
                                                            {"imageKeywords", QStringList{"dusk", "sea"}}}));
    };
    // Addressed to this process alone: other test processes share the session
    // bus, and a program that hears a hand-off gives up its restore.
    QDBusMessage signal = QDBusMessage::createTargetedSignal(QDBusConnection::sessionBus().baseService(), "/Glimmora",
                                                             "org.glimmora.Glimmora",
                                                             "glimmoraiPhotoExporterWantsToExport");
    signal << QVariant::fromValue(QVariantList{photo(folder.filePath("a.jpg"), "Dusk"),
                                               photo(folder.filePath("missing.jpg"), "Missing"),
                                               photo(folder.path(), "A folder"), photo("/dev/null", "A device")});
    ASSERT_TRUE(QDBusConnection::sessionBus().send(signal));
    ASSERT_TRUE(waitFor([this] { return page() && !page()->allImages().isEmpty(); }, 30000));
    testsupport::spin(200);
    ASSERT_EQ(page()->allImages().size(), 1);
    const auto record = page()->allImages().first();
    EXPECT_EQ(record->title(), QStringLiteral("Dusk"));
    EXPECT_EQ(record->tags(), QStringLiteral("dusk,sea"));
    EXPECT_EQ(record->ourDescription(), QStringLiteral("seen at dusk"));
}

// The upload page opened from the window reports to the controller: a set
// it made joins the source list at once, under its title.
TEST_F(Intake, TheUploadPageOpenedFromTheWindowReportsANewSetToTheSourceList)
{
    signedInLaunch();
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    EXPECT_TRUE(page()->view()->isVisible());
    EXPECT_EQ(page()->view()->window(), controller->mainWindow());
    page()->addImages({folder.filePath("a.jpg"), folder.filePath("b.mov")});
    ASSERT_EQ(page()->allImages().size(), 2);
    EXPECT_EQ(page()->browserView()->selectionIndexes(), QList<qsizetype>{1});

    const qsizetype sets = controller->currentSets().size();
    auto set = GRVflickrPhotoSet::photoSetWithSetID(QStringLiteral("72157600000000077"));
    set->setTitle(QStringLiteral("Harbour"));
    page()->flickrMethodReturnedResults(QStringLiteral("flickrCreatePhotoSetWithTitle"),
                                        QVariantList{QVariant::fromValue(set)});
    EXPECT_EQ(controller->currentSets().size(), sets + 1);
    controller->tableView()->expandItem(MainController::Sets);
    EXPECT_GE(controller->rowForSet(set), 0);
    EXPECT_EQ(selectedText(), platform::localized(MainController::Upload));
}

// Leaving the upload list while a run is sending keeps the list's file and
// the edited copies it refers to; the run ends with the page gone.
TEST_F(Intake, LeavingTheListMidRunKeepsItsFileAndStagedFiles)
{
    // The first upload is held on the fake's side until released (or 30 s).
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool arrived = false;
        bool released = false;
    };
    const auto hold = std::make_shared<Hold>();
    fakeflickr::installUploads(server, [hold](const fakeflickr::UploadedFile &) {
        std::unique_lock lock(hold->mutex);
        hold->arrived = true;
        hold->changed.notify_all();
        hold->changed.wait_for(lock, std::chrono::seconds(30), [&] { return hold->released; });
    });
    const auto release = [hold] {
        std::lock_guard lock(hold->mutex);
        hold->released = true;
        hold->changed.notify_all();
    };
    struct ReleaseAtEnd {
        std::function<void()> release;
        ~ReleaseAtEnd() { release(); }
    } releaseAtEnd{release};
    const QString caches = platform::UserDefaults::standard().stringForKey(QStringLiteral("cachesPath"));
    const QString staging = caches + "/uploadingTemp";
    ASSERT_TRUE(platform::folders::ensureFolder(staging));
    const QString edited = staging + "/edited.jpg"; // a copy the image editor staged
    ASSERT_TRUE(QFile::copy(folder.filePath("a.jpg"), edited));
    const QString uploadFile = MainController::stateFilePath(QStringLiteral("Upload"), QStringLiteral("Upload"));

    signedInLaunch();
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    page()->addImages({folder.filePath("a.jpg"), edited});
    ASSERT_EQ(page()->allImages().size(), 2);
    selectKey(MainController::MostRecent);
    ASSERT_TRUE(QFileInfo::exists(uploadFile));
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    ASSERT_EQ(page()->allImages().size(), 2);

    page()->startUpload();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(hold->mutex);
        return hold->arrived;
    }, 30000));
    EXPECT_TRUE(page()->isUploadRunActive());
    selectKey(MainController::MostRecent);
    EXPECT_FALSE(page());
    EXPECT_TRUE(QFileInfo::exists(uploadFile));
    EXPECT_TRUE(QFileInfo::exists(edited));
    release();
    testsupport::spin(500);

    // The list comes back whole.
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->allImages().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(edited));
}

TEST_F(Intake, FilesOpenedWhileSignedOutWaitForTheUploadList)
{
    launch(); // no sign-in is kept: the sign-in sheet comes
    ASSERT_TRUE(waitForPanel());
    AuthorizationPanelController::existing()->window()->close();
    controller->authorizationPanelControllerDidCancelAuthorization(AuthorizationPanelController::existing());
    ASSERT_EQ(controller->rowOfKey(MainController::Upload), -1);
    controller->openFilePaths({folder.filePath("a.jpg")});
    testsupport::spin(600);
    // No browser took them: they wait for an upload list.
    EXPECT_FALSE(page());
    EXPECT_NE(selectedText(), platform::localized(MainController::Upload));
}
