// The upload list's file as a kill leaves it: every field set on the page
// reaches the service after any number of relaunches, and each file's
// progress is on disk as it happens, so that a relaunch neither sends a
// stored photo again nor forgets an unsent one.
#include "tests/app/UploadingFixture.h"
#include "client/GRVflickrPhotoUploader.h"
#include "client/UploadFileKinds.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/Termination.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/SearchMethods.h"
#include "tools/fakeflickr/Uploads.h"
#include "upload/UploadImagesViewController.h"
#include "upload/UploadRun.h"
#include "upload/UploadStatusController.h"
#include "platform/foundation/PropertyList.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <exiv2/exiv2.hpp>
#include <csignal>
#include <QScopeGuard>
#include <sys/mount.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace apptest;

namespace {

class UploadListFile : public UploadingFixture {
protected:
    void SetUp() override
    {
        UploadingFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        signedInLaunch();
    }

    // A JPEG whose own properties name a headline, a caption and keywords,
    // which the user's edits must outlast.
    QString writePicture(const QString &name)
    {
        const QString path = folder.filePath(name);
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkYellow);
        EXPECT_TRUE(picture.save(path, "JPEG"));
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        Exiv2::IptcData iptc;
        iptc["Iptc.Application2.Headline"] = "From the file";
        iptc["Iptc.Application2.Caption"] = "The file's caption";
        iptc["Iptc.Application2.Keywords"] = "filekeyword";
        image->setIptcData(iptc);
        Exiv2::ExifData exif;
        exif["Exif.Image.ImageDescription"] = "EXIF description";
        exif["Exif.Photo.DateTimeOriginal"] = "2010:05:01 10:00:00";
        image->setExifData(exif);
        image->writeMetadata();
        return path;
    }
    // The record at `index` of the list's file as it is on disk.
    static QVariantMap savedItem(int index = 0)
    {
        return savedList()
            .value(QStringLiteral("photos"))
            .toList()
            .value(index)
            .toMap();
    }
    bool runToEnd()
    {
        page()->startUpload();
        return waitFor([this] { return page()->uploadStatusController() == nullptr; }, 60000);
    }
    template <typename Control>
    Control *editor(const char *name) const
    {
        return page()->property(name).template value<Control *>();
    }
    QStringList paramsOf(const char *method, const char *name) const
    {
        QStringList out;
        for (const auto &request : server.requestsFor(method))
            out << QString::fromStdString(request.param(name));
        return out;
    }

    // Closes the alerts shown (their default answer); the texts they showed.
    static QStringList closeAlerts()
    {
        QStringList texts;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                texts << box->text();
                if (box->defaultButton())
                    box->defaultButton()->click();
                else
                    box->close();
            }
        return texts;
    }

    // A kill and a start that brings back the user's photos, the upload list
    // not shown; `meanwhile` as for killAndRelaunch. A ticket check that
    // takes `slowCheckMs` keeps a settling under way that long.
    void relaunchShowingThePhotos(const std::function<void()> &meanwhile = {}, int slowCheckMs = 0)
    {
        killAndRelaunch(
            [&] {
                if (meanwhile)
                    meanwhile();
                if (slowCheckMs > 0)
                    server.injectFault("flickr.photos.upload.checkTickets", fakeflickr::Fault::delay(slowCheckMs), 1);
                platform::UserDefaults::standard().setInteger(2, QStringLiteral("launchSelection"));
            },
            false);
    }
    // The upload page kept unshown while it settles the list, or null.
    const upload::UploadImagesViewController *unshownPage() const
    {
        return qobject_cast<const upload::UploadImagesViewController *>(controller->unshownUploadPage());
    }

    // The dialogs on screen (sheets and alerts), by class.
    static QStringList shownDialogs()
    {
        QStringList shown;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(widget) && widget->isVisible())
                shown << QString::fromLatin1(widget->metaObject()->className());
        return shown;
    }

    // Two records the last runs left open, the upload list shown: the first's
    // ticket pending, the second's answer lost after its body went.
    void leaveTwoRecordsOpen()
    {
        fakeflickr::installPhotoSearch(server, library);
        selectKey(MainController::Upload);
        ASSERT_TRUE(page());
        uploads->setChecksBeforeComplete(100000);
        upload::UploadRun::setTicketTiming(300, 50, 600);
        GRVflickr::setTicketCheckPolicy(1, 30);
        page()->addImages({writePicture(QStringLiteral("pending.jpg"))});
        ASSERT_TRUE(runToEnd());
        waitFor([] { return !closeAlerts().isEmpty(); }, 5000);
        page()->doneAddingToSetsAndGroups();
        page()->addImages({writePicture(QStringLiteral("lost.jpg"))});
        page()->allImages().at(1)->setTitle(QStringLiteral("Lost answer"));
        uploads->setChecksBeforeComplete(0); // the first ticket stays pending
        server.injectFault("/services/upload/", fakeflickr::Fault::dropAfterBody(), 1);
        ASSERT_TRUE(runToEnd());
        waitFor([] { return !closeAlerts().isEmpty(); }, 5000);
        ASSERT_EQ(uploads->files().size(), 2u);
        ASSERT_FALSE(page()->allImages().at(0)->uploadTicket().isEmpty());
        ASSERT_TRUE(page()->allImages().at(1)->mayHaveArrivedSince().isValid());
    }

    QTemporaryDir folder;
};

// Every field edited on the page, a kill, two relaunches, then the upload:
// the service holds what was set, field by field.
TEST_F(UploadListFile, EveryFieldSetOnThePageReachesTheServiceAfterRelaunches)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    page()->addImages({writePicture(QStringLiteral("photo01.jpg"))});
    ASSERT_EQ(page()->allImages().size(), 1);
    page()->browserView()->setSelectionIndexes({0}, false);

    using namespace platform::ui;
    auto *title = editor<TextField>("titleField");
    auto *description = editor<TextView>("textView");
    auto *tags = editor<TokenField>("tagsField");
    auto *isPublic = editor<Checkbox>("publicBox");
    auto *family = editor<Checkbox>("familyBox");
    auto *friends = editor<Checkbox>("friendBox");
    auto *hidden = editor<PopUpButton>("hiddenPopUp");
    auto *safety = editor<PopUpButton>("safetyPopUp");
    auto *content = editor<PopUpButton>("contentPopUp");
    auto *license = editor<PopUpButton>("licensePopUp");
    auto *taken = editor<DatePicker>("dateTakenPicker");
    auto *posted = editor<DatePicker>("datePostedPicker");
    ASSERT_TRUE(title && description && tags && isPublic && family && friends && hidden && safety && content
                && license && taken && posted);
    controller->mainWindow()->activateWindow();
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Sunset \""));
    QKeyEvent umlaut(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ü"));
    QApplication::sendEvent(title, &umlaut);
    QTest::keyClicks(title, QStringLiteral("ber\" Bay"));
    description->setString(QStringLiteral("Evening at the bay"));
    tags->setFocus();
    tags->selectAll();
    QTest::keyClicks(tags, QStringLiteral("beach,new york"));
    QTest::keyClick(tags, Qt::Key_Return);
    const auto tick = [](Checkbox *box, bool on) {
        box->setState(on ? Checkbox::OnState : Checkbox::OffState);
        Q_EMIT box->action();
    };
    tick(isPublic, false);
    tick(family, true);
    tick(friends, true);
    const auto choose = [](PopUpButton *button, int tag) {
        ASSERT_TRUE(button->selectItemWithTag(tag));
        Q_EMIT button->action();
    };
    choose(hidden, 1);
    choose(safety, 2);
    choose(content, 2);
    choose(license, 5);
    const QDateTime takenOn(QDate(2003, 4, 5), QTime(6, 7, 8));
    const QDateTime postedOn(QDate(2004, 5, 6), QTime(7, 8, 9));
    taken->setDateValue(takenOn);
    page()->dateChanged(taken);
    posted->setDateValue(postedOn);
    page()->dateChanged(posted);
    // The edits are on disk without a quit.
    ASSERT_TRUE(waitFor([&] { return savedListText().contains("Evening at the bay"); }, 10000));
    const QByteArray beforePlace = savedListText();
    page()->addLocationControllerReturnedLatitude(nullptr, QStringLiteral("-33.5"), QStringLiteral("151.25"));
    ASSERT_TRUE(waitFor([&] { return savedListText() != beforePlace; }, 10000));

    killAndRelaunch();
    ASSERT_EQ(page()->allImages().size(), 1);
    EXPECT_EQ(page()->allImages()[0]->title(), QStringLiteral("Sunset \"über\" Bay"));
    killAndRelaunch();
    ASSERT_EQ(page()->allImages().size(), 1);
    ASSERT_TRUE(runToEnd());
    ASSERT_TRUE(waitFor([&] { return !server.requestsFor("flickr.photos.setDates").empty(); }, 30000));

    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 1u);
    const fakeflickr::UploadedFile &sent = files[0];
    const std::pair<const char *, std::string> fields[] = {
        {"title", "Sunset \"über\" Bay"},
        {"description", "Evening at the bay"},
        {"is_public", "0"},
        {"is_family", "1"},
        {"is_friend", "1"},
        {"hidden", "2"},
        {"safety_level", "2"},
        {"content_type", "2"},
    };
    for (const auto &[name, value] : fields)
        EXPECT_EQ(sent.field(name), value) << name;
    std::vector<std::string> stored;
    for (const fakeflickr::RawTag &tag : fakeflickr::parseRawTags(sent.field("tags")))
        stored.push_back(tag.raw);
    EXPECT_EQ(stored, (std::vector<std::string>{"beach", "new york"}));
    const QString photo = QString::fromStdString(sent.photoID);
    ASSERT_TRUE(waitFor([&] { return !server.requestsFor("flickr.photos.licenses.setLicense").empty(); }, 30000));
    EXPECT_EQ(paramsOf("flickr.photos.licenses.setLicense", "photo_id"), QStringList{photo});
    EXPECT_EQ(paramsOf("flickr.photos.licenses.setLicense", "license_id"), QStringList{"4"});
    EXPECT_EQ(paramsOf("flickr.photos.setDates", "date_taken"), QStringList{"2003-04-05 06:07:08"});
    EXPECT_EQ(paramsOf("flickr.photos.setDates", "date_posted"),
              QStringList{QString::number(postedOn.toSecsSinceEpoch())});
    ASSERT_TRUE(waitFor([&] { return !server.requestsFor("flickr.photos.geo.setLocation").empty(); }, 30000));
    EXPECT_EQ(paramsOf("flickr.photos.geo.setLocation", "lat"), QStringList{"-33.500000"});
    EXPECT_EQ(paramsOf("flickr.photos.geo.setLocation", "lon"), QStringList{"151.250000"});
}

// What a launch finds open is settled with the service at once, before any
// Upload: a ticket that resolved meanwhile names its photo, and a photo whose
// answer was lost is found.
TEST_F(UploadListFile, WhatALaunchFindsOpenIsSettledAtTheStart)
{
    ASSERT_NO_FATAL_FAILURE(leaveTwoRecordsOpen());
    killAndRelaunch([&] { uploads->finishTicket(uploads->files()[0].ticket); });
    const auto records = page()->allImages();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0]->uploadedID(), QString::fromStdString(uploads->files()[0].photoID));
    EXPECT_TRUE(records[0]->uploadTicket().isEmpty());
    EXPECT_EQ(records[1]->uploadedID(), QString::fromStdString(uploads->files()[1].photoID));
    EXPECT_FALSE(records[1]->mayHaveArrivedSince().isValid());
    EXPECT_FALSE(page()->canEdit()) << "the settled photos are offered for sets and groups";
    EXPECT_EQ(uploads->files().size(), 2u);
    page()->doneAddingToSetsAndGroups();
    EXPECT_TRUE(page()->allImages().isEmpty());
}

// The same with another row shown at the start (the user's photos), the
// upload list never shown: the records are settled, the edits made while
// they waited reach their photos, and nothing appears over that row. The
// list, shown afterwards, shows them settled, and sends nothing again.
TEST_F(UploadListFile, WhatALaunchFindsOpenIsSettledWhicheverRowIsShown)
{
    fakeflickr::installPhotoDetails(server, mutableLibrary); // the photos' edits
    ASSERT_NO_FATAL_FAILURE(leaveTwoRecordsOpen());
    const auto records = page()->allImages();
    records[0]->setTitle(QStringLiteral("Renamed while waiting"));
    records[1]->setIsPublic(0);
    records[1]->setFamily(1);
    page()->noteListChanged();

    relaunchShowingThePhotos([&] { uploads->finishTicket(uploads->files()[0].ticket); });
    ASSERT_FALSE(HasFatalFailure());
    const QVariant photosRow = controller->tableView()->itemAtRow(controller->rowOfKey(MainController::Photos));
    ASSERT_EQ(controller->tableView()->selectedRow(), controller->rowOfKey(MainController::Photos));
    const QString pending = QString::fromStdString(uploads->files()[0].photoID);
    const QString lost = QString::fromStdString(uploads->files()[1].photoID);
    // Settled and saved with the list, the photos' edits made.
    const auto listed = [&] {
        QStringList ids;
        for (const QVariant &entry : controller->stateFiles().read(listFile()).state.value("photos").toList()) {
            const QVariantMap item = entry.toMap();
            if (!item.contains("uploadTicket") && !item.contains("mayHaveArrivedSince"))
                ids << item.value("uploadedID").toString();
        }
        return ids;
    };
    const auto atService = [&](const QString &id) {
        const auto lock = std::as_const(*library).readLock();
        const fakeflickr::LibraryPhoto *photo = std::as_const(*library).photo(id.toStdString());
        return photo ? std::optional(*photo) : std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return listed() == QStringList{pending, lost}; }, 30000)) << listed().join(u',').toStdString();
    ASSERT_TRUE(waitFor([&] {
        const auto renamed = atService(pending), hidden = atService(lost);
        return renamed && renamed->title == "Renamed while waiting" && hidden && !hidden->isPublic && hidden->isFamily;
    }, 30000));
    EXPECT_EQ(controller->tableView()->itemAtRow(controller->tableView()->selectedRow()), photosRow);
    EXPECT_FALSE(page()) << "the upload list was shown";
    EXPECT_EQ(shownDialogs(), QStringList()) << "shown over the photos";

    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    ASSERT_TRUE(waitFor([this] { return !page()->uploadStatusController(); }, 30000));
    const auto shown = page()->allImages();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->uploadedID(), pending);
    EXPECT_EQ(shown[1]->uploadedID(), lost);
    for (const auto &record : shown) {
        EXPECT_TRUE(record->uploadTicket().isEmpty());
        EXPECT_FALSE(record->mayHaveArrivedSince().isValid());
        EXPECT_TRUE(record->sentFields().isEmpty());
    }
    EXPECT_FALSE(page()->canEdit()) << "the settled photos are offered for sets and groups";
    EXPECT_TRUE(waitFor([this] {
        return page()->addToSetsView()->isVisible() && !page()->mainSelectionView()->isVisible();
    }, 5000));
    EXPECT_TRUE(closeAlerts().isEmpty());
    EXPECT_EQ(uploads->files().size(), 2u);
    page()->doneAddingToSetsAndGroups();
    EXPECT_TRUE(page()->allImages().isEmpty());
}

// The same with a long list, which is read and looked through away from the
// window's thread: the two records open among three hundred queued behind
// them are settled unshown, the list comes back whole, and shown afterwards
// it is the same page with every record.
TEST_F(UploadListFile, ALongListIsSettledAtTheStartWhicheverRowIsShown)
{
    ASSERT_NO_FATAL_FAILURE(leaveTwoRecordsOpen());
    constexpr int kQueued = 300;
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVariantList queued;
    for (int n = 0; n < kQueued; ++n) {
        const QString path = folder.filePath(QStringLiteral("queued%1.jpg").arg(n));
        ASSERT_TRUE(picture.save(path, "JPEG"));
        queued << path;
    }
    page()->addImages(queued);
    ASSERT_EQ(page()->allImages().size(), kQueued + 2);
    controller->stateFiles().finishWrites();
    ASSERT_GT(QFileInfo(listFile()).size() + QFileInfo(liststate::changesPath(listFile())).size(), 64 * 1024)
        << "the list should be long enough to be read away";

    relaunchShowingThePhotos([&] { uploads->finishTicket(uploads->files()[0].ticket); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] {
        const auto *unshown = unshownPage();
        return unshown && !unshown->isRestoringList() && !unshown->isUploadRunActive();
    }, 30000));
    const auto *unshown = unshownPage();
    const auto records = unshown->allImages();
    ASSERT_EQ(records.size(), kQueued + 2);
    EXPECT_EQ(records[0]->uploadedID(), QString::fromStdString(uploads->files()[0].photoID));
    EXPECT_EQ(records[1]->uploadedID(), QString::fromStdString(uploads->files()[1].photoID));
    EXPECT_FALSE(records[1]->mayHaveArrivedSince().isValid());
    EXPECT_EQ(records.back()->filePath(), queued.back().toString());
    EXPECT_EQ(controller->tableView()->selectedRow(), controller->rowOfKey(MainController::Photos));
    EXPECT_EQ(shownDialogs(), QStringList()) << "shown over the photos";

    selectKey(MainController::Upload);
    ASSERT_EQ(page(), unshown);
    EXPECT_EQ(page()->allImages().size(), kQueued + 2);
    EXPECT_EQ(uploads->files().size(), 2u);
}

// A question that needs the user is not asked over another row: a lost
// answer the service cannot tell apart (an untitled picture without a date
// taken) stays in doubt while the list is unshown, and is asked about once
// the list is shown.
TEST_F(UploadListFile, AQuestionWaitsUntilTheListIsShown)
{
    fakeflickr::installPhotoSearch(server, library);
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    const QString path = folder.filePath(QStringLiteral("pasted.jpg"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path, "JPEG"));
    page()->addImages({path});
    page()->allImages().at(0)->setTitle(QString());
    server.injectFault("/services/upload/", fakeflickr::Fault::dropAfterBody(), 1);
    ASSERT_TRUE(runToEnd());
    waitFor([] { return !closeAlerts().isEmpty(); }, 5000);
    ASSERT_TRUE(page()->allImages().at(0)->mayHaveArrivedSince().isValid());
    ASSERT_EQ(uploads->files().size(), 1u);

    relaunchShowingThePhotos();
    ASSERT_FALSE(HasFatalFailure());
    const auto *unshown = unshownPage();
    ASSERT_TRUE(unshown);
    const auto searches = [&] {
        size_t n = 0;
        for (const auto &request : server.requestsFor("flickr.photos.search"))
            n += !request.param("min_upload_date").empty();
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return searches() > 0 && !unshown->isUploadRunActive(); }, 30000));
    EXPECT_EQ(shownDialogs(), QStringList()) << "shown over the photos";
    ASSERT_EQ(unshown->allImages().size(), 1);
    EXPECT_TRUE(unshown->allImages().at(0)->mayHaveArrivedSince().isValid());

    selectKey(MainController::Upload);
    ASSERT_EQ(page(), unshown) << "the page that holds the list is the one shown";
    QMessageBox *question = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget);
                box && box->isVisible() && box->text() == platform::localized("UploadMayHaveArrived"))
                question = box;
        return question != nullptr;
    }, 30000));
    QAbstractButton *marked = nullptr;
    for (QAbstractButton *button : question->buttons())
        if (button->text() == platform::localized("UploadMarkAsUploaded"))
            marked = button;
    ASSERT_TRUE(marked);
    marked->click();
    ASSERT_TRUE(waitFor([this] { return !page()->uploadStatusController(); }, 30000));
    EXPECT_FALSE(page()->allImages().at(0)->mayHaveArrivedSince().isValid());
    EXPECT_TRUE(page()->allImages().at(0)->wasUploaded());
    EXPECT_EQ(uploads->files().size(), 1u);
}

// The list shown while it is being settled unshown is the page that holds
// it: the sheet of the settling comes up over it, and the settling ends
// there, nothing sent again.
TEST_F(UploadListFile, TheListShownWhileItSettlesShowsTheSettling)
{
    ASSERT_NO_FATAL_FAILURE(leaveTwoRecordsOpen());
    relaunchShowingThePhotos([&] { uploads->finishTicket(uploads->files()[0].ticket); }, 1500);
    ASSERT_FALSE(HasFatalFailure());
    const auto *unshown = unshownPage();
    ASSERT_TRUE(unshown);
    ASSERT_TRUE(waitFor([&] { return unshown->isUploadRunActive(); }, 10000));
    EXPECT_EQ(shownDialogs(), QStringList());

    selectKey(MainController::Upload);
    ASSERT_EQ(page(), unshown);
    EXPECT_FALSE(controller->unshownUploadPage());
    ASSERT_TRUE(page()->uploadStatusController());
    EXPECT_TRUE(page()->uploadStatusController()->isVisible());
    ASSERT_TRUE(waitFor([this] { return !page()->uploadStatusController(); }, 30000));
    const auto records = page()->allImages();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0]->uploadedID(), QString::fromStdString(uploads->files()[0].photoID));
    EXPECT_EQ(records[1]->uploadedID(), QString::fromStdString(uploads->files()[1].photoID));
    EXPECT_FALSE(page()->canEdit());
    EXPECT_EQ(uploads->files().size(), 2u);
}

// While the list kept unshown is being settled (the service slow to answer),
// nothing is sent: a quit does not ask, the settling stops waiting and the
// program ends, the records still waiting in the list's file; signing out
// saves the list, the records still waiting for their account, and lets
// the page go.
TEST_F(UploadListFile, QuittingOrSigningOutWhileTheUnshownListSettles)
{
    ASSERT_NO_FATAL_FAILURE(leaveTwoRecordsOpen());
    const QString account = page()->allImages().at(0)->account();
    ASSERT_FALSE(account.isEmpty());
    const auto stillWaiting = [&] {
        controller->stateFiles().finishWrites();
        const QVariantList stored = controller->stateFiles().read(listFile()).state.value("photos").toList();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_TRUE(stored[0].toMap().contains("uploadTicket"));
        EXPECT_TRUE(stored[1].toMap().contains("mayHaveArrivedSince"));
        for (const QVariant &entry : stored)
            EXPECT_EQ(entry.toMap().value("account").toString(), account);
        EXPECT_EQ(uploads->files().size(), 2u);
    };
    const struct {
        const char *name;
        bool quit; // else sign out
    } endings[] = {{"quit", true}, {"sign out", false}};
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        relaunchShowingThePhotos({}, 2000);
        ASSERT_FALSE(HasFatalFailure());
        const auto *unshown = unshownPage();
        ASSERT_TRUE(unshown);
        ASSERT_TRUE(waitFor([&] { return unshown->isUploadRunActive(); }, 10000));
        if (ending.quit) {
            auto &termination = platform::ui::Termination::shared();
            termination.terminate();
            EXPECT_EQ(shownDialogs(), QStringList());
            ASSERT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000));
            termination.reset();
        } else {
            controller->authorizeMenuItem()->trigger();
            ASSERT_TRUE(controller->deAuthorizeAlert());
            controller->deAuthorizeAlert()->defaultButton()->click();
            EXPECT_FALSE(controller->unshownUploadPage());
        }
        stillWaiting();
    }
}

// The photos the list uploaded outlive their records and a kill: a namesake
// whose answer was lost after a relaunch is never given the first one's photo.
TEST_F(UploadListFile, ThePhotosAlreadyUploadedAreKeptWithTheList)
{
    fakeflickr::installPhotoSearch(server, library);
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    const auto picture = [&](const QString &folderName) {
        QDir().mkpath(folder.filePath(folderName));
        const QString path = folder.filePath(folderName + QStringLiteral("/IMG_0001.jpg"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(folderName == QLatin1String("cam1") ? Qt::darkGreen : Qt::darkRed);
        EXPECT_TRUE(image.save(path, "JPEG"));
        return path;
    };
    page()->addImages({picture(QStringLiteral("cam1"))});
    ASSERT_TRUE(runToEnd());
    page()->doneAddingToSetsAndGroups();
    ASSERT_TRUE(page()->allImages().isEmpty());
    ASSERT_EQ(uploads->files().size(), 1u);

    killAndRelaunch();
    page()->addImages({picture(QStringLiteral("cam2"))});
    server.injectFault("/services/upload/", fakeflickr::Fault::drop());
    ASSERT_TRUE(runToEnd());
    waitFor([] { return !closeAlerts().isEmpty(); }, 5000);
    server.clearFaults();
    ASSERT_EQ(uploads->files().size(), 1u);

    killAndRelaunch();
    const auto records = page()->allImages();
    ASSERT_EQ(records.size(), 1);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(uploads->files().size(), 2u) << "the second picture was never sent";
    EXPECT_EQ(records[0]->uploadedID(), QString::fromStdString(uploads->files()[1].photoID));
}

// A file that went away while the program was closed (deleted, renamed)
// takes nothing with it: its record comes back with its edits, marked, and
// the start names it; the list's file still names it. Once the file is back
// it is sent as any other.
TEST_F(UploadListFile, ARecordWhoseFileWentAwayStaysWithItsEditsAndIsNamed)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    const QString kept = writePicture(QStringLiteral("kept.jpg"));
    const QString moved = writePicture(QStringLiteral("moved.jpg"));
    page()->addImages({kept, moved});
    ASSERT_EQ(page()->allImages().size(), 2);
    page()->allImages().at(1)->setTitle(QStringLiteral("Harbour at dawn"));
    page()->noteListChanged();
    const QString aside = folder.filePath(QStringLiteral("elsewhere.jpg"));

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        killAndRelaunch([&] {
            if (start == 1) {
                ASSERT_TRUE(QFile::rename(moved, aside));
            }
        });
        const auto records = page()->allImages();
        ASSERT_EQ(records.size(), 2) << "the record whose file went away was dropped";
        EXPECT_EQ(records.at(1)->filePath(), moved);
        EXPECT_EQ(records.at(1)->title(), QStringLiteral("Harbour at dawn"));
        // The files are looked at on a worker: the marks come with the alert that names them.
        QMessageBox *named = nullptr;
        ASSERT_TRUE(waitFor([&] { return (named = shownAlert(QStringLiteral("changedFilesAlert"))) != nullptr; }, 5000));
        EXPECT_EQ(page()->imageBrowserItemAtIndex(page()->browserView(), 1)->imageSubtitle(),
                  platform::localized("UploadStateMissing"));
        EXPECT_EQ(page()->imageBrowserItemAtIndex(page()->browserView(), 0)->imageSubtitle(), QString());
        EXPECT_TRUE(named->informativeText().contains(
            platform::localized("UploadNotPreparedGone", {QStringLiteral("Harbour at dawn"), QStringLiteral("moved.jpg")})))
            << named->informativeText().toStdString();
        closeAlerts();
        controller->stateFiles().finishWrites();
        EXPECT_TRUE(savedListText().contains("moved.jpg"));
    }

    // Back under its name, it goes with its edits.
    ASSERT_TRUE(QFile::rename(aside, moved));
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(uploads->files().size(), 2u);
    EXPECT_EQ(uploads->files()[1].field("title"), "Harbour at dawn");
}

// A queued file whose name leads to another picture when the program starts
// again (a link to a private picture put in its place, another picture
// renamed over it) is not taken for the one queued: its record comes back
// with its edits, marked and named, and a run does not send it.
TEST_F(UploadListFile, AFileReplacedWhileStoppedIsMarkedNamedAndNotSent)
{
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("private")))
                && QDir().mkpath(folder.filePath(QStringLiteral("elsewhere"))));
    const QString privatePicture = writePicture(QStringLiteral("private/secret.jpg"));
    ASSERT_TRUE(QFile::setPermissions(privatePicture, QFile::ReadOwner | QFile::WriteOwner));
    struct Case {
        const char *name;
        std::function<void(const QString &queued)> replace;
    };
    const Case cases[] = {
        {"a link to a private picture",
         [&](const QString &queued) { ASSERT_TRUE(QFile::remove(queued) && QFile::link(privatePicture, queued)); }},
        {"another picture renamed over it",
         [&](const QString &queued) {
             const QString other = writePicture(QStringLiteral("elsewhere/other.jpg"));
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(queued).constData()), 0);
         }},
    };
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page()->removeAllImages();
        const QString kept = writePicture(QStringLiteral("kept.jpg"));
        const QString swapped = writePicture(QStringLiteral("swapped.jpg"));
        page()->addImages({kept, swapped});
        ASSERT_EQ(page()->allImages().size(), 2);
        page()->allImages().at(1)->setTitle(QStringLiteral("Harbour at dawn"));
        page()->noteListChanged();
        killAndRelaunch([&] { c.replace(swapped); });
        const auto records = page()->allImages();
        ASSERT_EQ(records.size(), 2);
        EXPECT_EQ(records.at(1)->title(), QStringLiteral("Harbour at dawn"));
        QMessageBox *named = nullptr;
        ASSERT_TRUE(waitFor([&] { return (named = shownAlert(QStringLiteral("changedFilesAlert"))) != nullptr; }, 5000));
        EXPECT_EQ(page()->imageBrowserItemAtIndex(page()->browserView(), 1)->imageSubtitle(),
                  platform::localized("UploadStateReplaced"));
        EXPECT_TRUE(named->informativeText().contains(platform::localized(
            "UploadNotPreparedReplaced", {QStringLiteral("Harbour at dawn"), QStringLiteral("swapped.jpg")})))
            << named->informativeText().toStdString();
        closeAlerts();

        const size_t before = uploads->files().size();
        ASSERT_TRUE(runToEnd());
        // The end of the run names it again.
        QStringList told;
        waitFor([&] { return !(told = closeAlerts()).isEmpty(); }, 3000);
        EXPECT_EQ(told.value(0), platform::localized("UploadNotPrepared"));
        ASSERT_EQ(uploads->files().size(), before + 1);
        EXPECT_EQ(uploads->files().back().fileName, "kept.jpg");
        EXPECT_FALSE(records.at(1)->wasUploaded());
        page()->doneAddingToSetsAndGroups();
        QFile::remove(kept);
        QFile::remove(swapped);
    }
}

// A long list comes back in parts, the window answering between them: its
// records in their order with their edits and marks. What the user does
// meanwhile waits for the whole list and loses nothing: a file added comes
// after the list's records, the start button sends nothing before the whole
// list is back and saved, and leaving the list (as a quit does) saves it
// whole.
TEST_F(UploadListFile, ALongListComesBackInPartsAndWhatTheUserDoesMeanwhileWaits)
{
    constexpr int kCount = 150; // a file of well over 64 KiB
    constexpr int kSwapped = 120;
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const auto plainPicture = [&](const QString &path) {
        EXPECT_TRUE(picture.save(path, "JPEG"));
        return path;
    };
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    QVariantList paths;
    for (int n = 0; n < kCount; ++n)
        paths << plainPicture(folder.filePath(QStringLiteral("p%1.jpg").arg(n, 3, 10, QLatin1Char('0'))));
    page()->addImages(paths);
    ASSERT_EQ(page()->allImages().size(), kCount);
    page()->allImages().at(7)->setTitle(QStringLiteral("Harbour at dawn"));
    page()->allImages().at(100)->setFamily(1);
    page()->noteListChanged();
    const QString other = plainPicture(elsewhere + QStringLiteral("/other.jpg"));
    const QString swapped = page()->allImages().at(kSwapped)->filePath();
    killAndRelaunch(
        [&] { ASSERT_TRUE(QFile::remove(swapped) && QFile::link(other, swapped)); }, false);
    ASSERT_FALSE(HasFatalFailure());

    const auto checkRecords = [&](int count) {
        const auto records = page()->allImages();
        ASSERT_EQ(records.size(), count);
        for (int n = 0; n < kCount; ++n)
            ASSERT_EQ(records.at(n)->title(),
                      n == 7 ? QStringLiteral("Harbour at dawn") : QStringLiteral("p%1").arg(n, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(records.at(100)->isFamily(), 1);
        EXPECT_EQ(records.at(99)->isFamily(), 0);
    };

    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    // The row is shown before its records are all back.
    EXPECT_LT(page()->allImages().size(), kCount);
    const QString late = plainPicture(folder.filePath(QStringLiteral("late.jpg")));
    page()->addImages({late});
    page()->startUpload();
    EXPECT_EQ(page()->uploadStatusController(), nullptr);
    ASSERT_TRUE(waitFor([&] { return page()->allImages().size() == kCount + 1; }, 60000));
    ASSERT_NO_FATAL_FAILURE(checkRecords(kCount + 1));
    EXPECT_EQ(page()->allImages().back()->filePath(), late);
    // The start asked meanwhile sends the whole list, the added file saved
    // with it before the first goes, and not the file put in another's place.
    ASSERT_TRUE(waitFor([&] { return page()->uploadStatusController() != nullptr; }, 10000));
    EXPECT_EQ(savedItem(kCount).value(QStringLiteral("filePath")).toString(), late);
    ASSERT_TRUE(waitFor([&] { return page()->uploadStatusController() == nullptr; }, 120000));
    EXPECT_EQ(page()->allImages().at(kSwapped)->fileState(), upload::QueuedFileState::Replaced);
    closeAlerts();
    EXPECT_EQ(uploads->files().size(), size_t(kCount));
    std::set<std::string> sent;
    for (const auto &file : uploads->files())
        sent.insert(file.fileName);
    EXPECT_EQ(sent.size(), size_t(kCount));
    EXPECT_TRUE(sent.count("late.jpg"));
    EXPECT_FALSE(sent.count(QFileInfo(swapped).fileName().toStdString()));

    // Again, the sent ones out of the list, and the list left (as a quit
    // leaves it) before it is back: saved whole, with the file added meanwhile.
    page()->doneAddingToSetsAndGroups();
    page()->removeAllImages();
    page()->addImages(paths);
    page()->allImages().at(7)->setTitle(QStringLiteral("Harbour at dawn"));
    page()->allImages().at(100)->setFamily(1);
    page()->noteListChanged();
    killAndRelaunch({}, false);
    ASSERT_FALSE(HasFatalFailure());
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    EXPECT_LT(page()->allImages().size(), kCount);
    page()->addImages({late});
    selectKey(MainController::Photos);
    controller->stateFiles().finishWrites();
    const QVariantList saved =
        savedList().value("photos").toList();
    ASSERT_EQ(saved.size(), kCount + 1);
    EXPECT_EQ(savedItem(7).value(QStringLiteral("title")).toString(), QStringLiteral("Harbour at dawn"));
    EXPECT_EQ(savedItem(100).value(QStringLiteral("isFamily")).toLongLong(), 1);
    EXPECT_EQ(savedItem(kCount - 1).value(QStringLiteral("title")).toString(), QStringLiteral("p149"));
    EXPECT_EQ(savedItem(kCount).value(QStringLiteral("filePath")).toString(), late);
}

// A record whose file no longer suits the service when the program starts
// again (a file grown past the service's size while it was stopped, a
// pasted picture whose own file no longer reads) stays with its edits,
// marked, and the start names it; no sheet offers to take it out, and the
// list's next save still holds it.
TEST_F(UploadListFile, ARecordWhoseFileNoLongerSuitsComesBackMarkedAndNamed)
{
    struct Case {
        const char *name;
        bool pasted;
        const char *why;
        const char *mark;
    };
    const Case cases[] = {
        {"grown too large", false, "UploadNotPreparedTooBig", "UploadStateTooBig"},
        {"a pasted picture that does not read", true, "UploadNotPreparedDamaged", "UploadStateDamaged"},
    };
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page()->removeAllImages();
        QImage pasted(40, 30, QImage::Format_RGB32);
        pasted.fill(Qt::darkGreen);
        const QString file = writePicture(QStringLiteral("grows.jpg"));
        page()->addImages({c.pasted ? QVariant(pasted) : QVariant(file)});
        ASSERT_EQ(page()->allImages().size(), 1);
        page()->allImages().at(0)->setTitle(QStringLiteral("Harbour at dawn"));
        page()->noteListChanged();
        controller->stateFiles().finishWrites();
        const QString picture = page()->allImages().at(0)->pictureFile();
        std::optional<uploadfiles::ScopedByteLimits> smaller;
        killAndRelaunch([&] {
            if (c.pasted) {
                QFile spoilt(picture);
                ASSERT_TRUE(spoilt.open(QIODevice::WriteOnly | QIODevice::Truncate));
                spoilt.write("no picture now");
            } else {
                // As a file past the service's size: the size it may have is smaller now.
                smaller.emplace(QFileInfo(file).size() - 1, uploadfiles::kMovieByteLimit);
            }
        });
        const auto records = page()->allImages();
        ASSERT_EQ(records.size(), 1) << "the record was dropped";
        EXPECT_EQ(records.at(0)->title(), QStringLiteral("Harbour at dawn"));
        QMessageBox *named = nullptr;
        ASSERT_TRUE(waitFor([&] { return (named = shownAlert(QStringLiteral("changedFilesAlert"))) != nullptr; }, 5000));
        EXPECT_EQ(page()->imageBrowserItemAtIndex(page()->browserView(), 0)->imageSubtitle(),
                  platform::localized(c.mark));
        EXPECT_TRUE(named->informativeText().contains(platform::localized(
            c.why, {QStringLiteral("Harbour at dawn"),
                    QFileInfo(c.pasted ? picture : file).fileName()})))
            << named->informativeText().toStdString();
        closeAlerts();
        EXPECT_FALSE(page()->isUsingFilesBesideItsRecords()) << "a sheet offers to take the file out";
        // The next edit's save keeps it.
        records.at(0)->setOurDescription(QStringLiteral("Still here"));
        page()->noteListChanged();
        controller->stateFiles().finishWrites();
        const QVariantMap item = savedItem();
        EXPECT_EQ(item.value(QStringLiteral("title")).toString(), QStringLiteral("Harbour at dawn"));
        EXPECT_EQ(item.value(QStringLiteral("ourDescription")).toString(), QStringLiteral("Still here"));
        smaller.reset();
    }
}

// A quit or a kill while the steps after the upload are still on their way
// (a licence the service is slow to set): the photos the service confirmed
// come back in the after-upload mode, which holds nothing else.
TEST_F(UploadListFile, ConfirmedPhotosComeBackInTheAfterUploadModeAfterAKillDuringTheirSteps)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    page()->addImages({writePicture(QStringLiteral("sent.jpg"))});
    page()->allImages().at(0)->setLicense(QStringLiteral("2"));
    server.injectFault("flickr.photos.licenses.setLicense", fakeflickr::Fault::delay(20000), 1);
    page()->startUpload();
    const auto record = page()->allImages().at(0);
    ASSERT_TRUE(waitFor([&] { return record->isConfirmedUploaded(); }, 30000));
    ASSERT_TRUE(page()->isUploadRunActive()) << "the steps after the upload ended already";
    ASSERT_TRUE(page()->canEdit());
    killAndRelaunch([&] { server.clearFaults(); });
    ASSERT_EQ(page()->allImages().size(), 1);
    EXPECT_FALSE(page()->canEdit()) << "the uploaded photo came back as an entry to send";
    EXPECT_TRUE(page()->allImages().at(0)->isConfirmedUploaded());
    EXPECT_EQ(page()->numberOfItemsInImageBrowser(page()->browserView()), 1);
    EXPECT_EQ(uploads->files().size(), 1u);
}

// Files queued in a session that never quits, then a kill at two moments
// of their run: after a photo's body reached the service but before its
// answer, and while tickets are pending. Each relaunch finishes from the
// list on disk; the service holds each photo once, and the page nothing it
// holds.
TEST_F(UploadListFile, AKillAtAnyStepOfARunNeitherSendsTwiceNorForgets)
{
    fakeflickr::installPhotoSearch(server, library);
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    QVariantList paths;
    for (int i = 0; i < 4; ++i) {
        const QString path = folder.filePath(QStringLiteral("kill%1.jpg").arg(i));
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(QColor(40 * i, 80, 120));
        ASSERT_TRUE(picture.save(path, "JPEG"));
        paths << path;
    }
    page()->addImages(paths);
    // Queued and on disk at once.
    ASSERT_TRUE(waitFor([&] { return savedListText().contains("kill3.jpg"); }, 10000));

    // The second photo is stored; the list on disk is taken as a kill would
    // leave it before the answer, and the program that keeps running sends
    // nothing more.
    std::mutex snapshotMutex;
    ListOnDisk killedAfterBody;
    std::atomic<int> arrived{0};
    uploads = fakeflickr::installUploads(server, mutableLibrary, [&](const fakeflickr::UploadedFile &) {
        if (++arrived != 2)
            return;
        std::lock_guard lock(snapshotMutex);
        killedAfterBody = listOnDisk();
        server.injectFault("/services/upload/", fakeflickr::Fault::drop());
    });
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(uploads->files().size(), 2u);
    ListOnDisk snapshot;
    {
        std::lock_guard lock(snapshotMutex);
        snapshot = killedAfterBody;
    }
    ASSERT_FALSE(snapshot.file.isEmpty());
    ASSERT_TRUE(platform::plist::toXml(snapshot.list())
                    .value_or(QByteArray())
                    .contains(QByteArray::fromStdString(uploads->files()[0].ticket)));
    server.clearFaults();
    controller.reset();
    putBack(snapshot);
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    ASSERT_TRUE(waitFor([this] { return !page()->uploadStatusController(); }, 60000));
    ASSERT_EQ(page()->allImages().size(), 4);

    // This run ends with its tickets pending; then a kill.
    uploads->setChecksBeforeComplete(100000);
    upload::UploadRun::setTicketTiming(300, 50, 600);
    GRVflickr::setTicketCheckPolicy(1, 30);
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(uploads->files().size(), 4u) << "the first photo checked, the second found, two sent";
    killAndRelaunch();
    ASSERT_EQ(page()->allImages().size(), 4);
    // Done with the after-upload mode: what the service named goes, the
    // pending two stay.
    page()->doneAddingToSetsAndGroups();
    ASSERT_EQ(page()->allImages().size(), 2);

    uploads->setChecksBeforeComplete(0);
    for (const auto &file : uploads->files())
        uploads->finishTicket(file.ticket);
    upload::UploadRun::setTicketTiming(300, 50, 5000);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(uploads->files().size(), 4u);
    const auto files = uploads->files();
    QStringList named;
    for (const auto &record : page()->allImages())
        named << record->uploadedID();
    EXPECT_EQ(named, (QStringList{QString::fromStdString(files[2].photoID), QString::fromStdString(files[3].photoID)}));
    // Killed in the after-upload mode: nothing comes back unsent.
    killAndRelaunch();
    page()->checkForCleanup();
    EXPECT_TRUE(page()->allImages().isEmpty());
    EXPECT_EQ(uploads->files().size(), 4u);
}

// A run in a list of many photos already sent writes what changed for each
// photo it sends, not the whole list each time; killed after it, a start
// reads the list as the run left it.
TEST_F(UploadListFile, ARunInALongListWritesOnlyWhatChanged)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    QVariantList entries;
    for (int i = 0; i < 150; ++i) {
        const QString path = folder.filePath(QStringLiteral("sent%1.jpg").arg(i));
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(QColor(i, 90, 30));
        ASSERT_TRUE(picture.save(path, "JPEG"));
        const auto record = GRVUploadImage::initWithImage(path, QStringLiteral("sent %1").arg(i));
        record->setWasUploaded(true);
        record->setUploadedID(QString::number(9000000 + i));
        entries << QVariant::fromValue(record);
    }
    for (int i = 0; i < 3; ++i)
        entries << writePicture(QStringLiteral("new%1.jpg").arg(i));
    page()->addImages(entries);
    ASSERT_EQ(page()->allImages().size(), 153);
    controller->stateFiles().finishWrites();
    const qint64 listBytes = QFileInfo(listFile()).size();
    ASSERT_GT(listBytes, 100 * 1024);
    const quint64 before = controller->stateFiles().bytesWritten();

    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(uploads->files().size(), 3u);
    controller->stateFiles().finishWrites();
    // (Each photo's steps were each a whole list before: a few times its size a photo.)
    EXPECT_LT(controller->stateFiles().bytesWritten() - before, quint64(listBytes));

    killAndRelaunch();
    // (A list this long comes back in parts.)
    ASSERT_TRUE(waitFor([&] { return !page()->isRestoringList(); }, 60000));
    ASSERT_EQ(page()->allImages().size(), 153);
    std::set<QString> sent;
    for (const auto &file : uploads->files())
        sent.insert(QString::fromStdString(file.photoID));
    std::set<QString> named;
    for (const auto &record : page()->allImages())
        if (!record->uploadedID().startsWith(QLatin1String("9000")))
            named.insert(record->uploadedID());
    EXPECT_EQ(named, sent);
    // After the start, a change goes on after the changes it read: the
    // file is not written again.
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(listFile()).constData(), &file), 0);
    const quint64 beforeEdit = controller->stateFiles().bytesWritten();
    page()->allImages().at(5)->setTitle(QStringLiteral("edited after the start"));
    page()->noteListChanged();
    controller->stateFiles().finishWrites();
    EXPECT_LT(controller->stateFiles().bytesWritten() - beforeEdit, quint64(16 * 1024));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(listFile()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, file.st_ino);
    EXPECT_EQ(savedItem(5).value(QStringLiteral("title")).toString(), QStringLiteral("edited after the start"));
    // Records removed and one added are written as such, not the whole list.
    const auto records = page()->allImages();
    page()->removeImages({records.at(2), records.at(3)});
    page()->addImages({writePicture(QStringLiteral("added.jpg"))});
    ASSERT_TRUE(waitFor([&] { return page()->allImages().size() == 152; }, 10000));
    controller->stateFiles().finishWrites();
    EXPECT_LT(controller->stateFiles().bytesWritten() - beforeEdit, quint64(32 * 1024));
    ASSERT_EQ(::stat(QFile::encodeName(listFile()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, file.st_ino);
    QStringList listed;
    for (const auto &record : page()->allImages())
        listed << record->filePath();
    QStringList saved;
    for (const QVariant &entry : savedList().value(QStringLiteral("photos")).toList())
        saved << entry.toMap().value(QStringLiteral("filePath")).toString();
    EXPECT_EQ(saved, listed);
    killAndRelaunch();
    ASSERT_TRUE(waitFor([&] { return !page()->isRestoringList(); }, 60000));
    ASSERT_EQ(page()->allImages().size(), 152);
    EXPECT_EQ(page()->allImages().at(3)->title(), QStringLiteral("edited after the start"));
    // Done: only the photo added since, not sent, stays.
    page()->doneAddingToSetsAndGroups();
    ASSERT_EQ(page()->allImages().size(), 1);
    killAndRelaunch();
    ASSERT_TRUE(waitFor([&] { return !page()->isRestoringList(); }, 60000));
    ASSERT_EQ(page()->allImages().size(), 1);
    EXPECT_TRUE(page()->allImages().front()->filePath().endsWith(QLatin1String("added.jpg")));
    EXPECT_EQ(uploads->files().size(), 3u);
}

// A program that ends while a long list comes back ends cleanly: nothing it
// takes down on its way calls into what went before it.
TEST_F(UploadListFile, AProgramEndedWhileALongListComesBackEndsCleanly)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    QVariantList queued;
    for (int i = 0; i < 200; ++i) {
        const QString path = folder.filePath(QStringLiteral("coming%1.jpg").arg(i));
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(QColor(i, 20, 90));
        ASSERT_TRUE(picture.save(path, "JPEG"));
        queued << path;
    }
    page()->addImages(queued);
    ASSERT_EQ(page()->allImages().size(), 200);
    controller->stateFiles().finishWrites();
    controller.reset();
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    EXPECT_TRUE(page()->isRestoringList());
    controller.reset();

    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    ASSERT_TRUE(waitFor([&] { return !page()->isRestoringList(); }, 60000));
    EXPECT_EQ(page()->allImages().size(), 200);
}

// The list says a photo may be on its way before its first byte goes: when
// that save fails (the list's folder cannot be written), the run stops
// before sending and says why; a kill then, and a start from the list as it
// was on disk, sends each photo once.
TEST_F(UploadListFile, ARunStopsBeforeSendingWhenTheListCannotBeSaved)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    page()->addImages({writePicture(QStringLiteral("first.jpg")), writePicture(QStringLiteral("second.jpg"))});
    ASSERT_TRUE(waitFor([&] { return savedListText().contains("second.jpg"); }, 10000));
    controller->stateFiles().finishWrites();
    const QByteArray queued = savedListText();

    const QString listFolder = QFileInfo(listFile()).path();
    const QByteArray mounted = QFile::encodeName(listFolder);
    ASSERT_EQ(::mount("tmpfs", mounted.constData(), "tmpfs", MS_RDONLY, "size=64k"), 0)
        << "cannot mount a read-only folder";
    auto unmount = qScopeGuard([mounted] { ::umount2(mounted.constData(), MNT_DETACH); });
    page()->startUpload();
    const auto stopped = [this]() -> QMessageBox * {
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("uploadListNotSavedAlert")))
            if (box->isVisible())
                return box;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return stopped() != nullptr; }, 30000)) << "the run did not stop";
    EXPECT_TRUE(stopped()->informativeText().contains(QFileInfo(listFile()).fileName()))
        << stopped()->informativeText().toStdString();
    EXPECT_TRUE(waitFor([&] { return !page()->isUploadRunActive(); }, 10000));
    testsupport::spin(300);
    EXPECT_EQ(server.requestsFor("/services/upload/").size(), 0u) << "a photo went before the list said so";

    // Killed now: the list on disk is the one queued.
    closeAlerts();
    ASSERT_EQ(::umount2(mounted.constData(), MNT_DETACH), 0);
    unmount.dismiss();
    EXPECT_EQ(savedListText(), queued);
    killAndRelaunch();
    ASSERT_EQ(page()->allImages().size(), 2);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(uploads->files().size(), 2u);
}

// A quit while photos are sent asks, as a quit with downloads running does:
// Escape keeps the run going; "Quit Anyway" quits, the photos not sent
// still on the list.
TEST_F(UploadListFile, QuittingDuringARunAsksFirst)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    page()->addImages({writePicture(QStringLiteral("first.jpg")), writePicture(QStringLiteral("second.jpg"))});
    server.injectFault("/services/upload/", fakeflickr::Fault::delay(3000));
    page()->startUpload();
    ASSERT_TRUE(waitFor([this] { return page()->isUploadRunActive(); }, 10000));
    const auto alert = [this] { return shownAlert(QStringLiteral("quitDuringUploadAlert")); };
    auto &termination = platform::ui::Termination::shared();
    // The quit command (the menu's, the window's close button's).
    const auto quit = [] { platform::ui::Termination::shared().terminate(); };
    quit();
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 10000));
    EXPECT_FALSE(termination.hasTerminated());
    QTest::keyClick(alert(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return alert() == nullptr; }, 10000));
    EXPECT_FALSE(termination.hasTerminated());
    EXPECT_TRUE(page()->isUploadRunActive());

    quit();
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 10000));
    alert()->buttons().at(1)->click();
    ASSERT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 20000));
    EXPECT_TRUE(savedListText().contains("second.jpg"));
    termination.reset();
}

// A signal from the desktop while the question about the running upload is
// up: "Don't Quit" is not offered longer than the end would honour it; the
// question goes and the program ends at once, the photos not sent still on
// the list.
TEST_F(UploadListFile, TheDesktopsEndDuringARunAsksNothing)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    page()->addImages({writePicture(QStringLiteral("first.jpg")), writePicture(QStringLiteral("second.jpg"))});
    server.injectFault("/services/upload/", fakeflickr::Fault::delay(3000));
    page()->startUpload();
    ASSERT_TRUE(waitFor([this] { return page()->isUploadRunActive(); }, 10000));
    const auto alert = [this] { return shownAlert(QStringLiteral("quitDuringUploadAlert")); };
    auto &termination = platform::ui::Termination::shared();
    termination.terminate();
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 10000));
    termination.terminateWithin(60000); // what a signal asks for
    EXPECT_TRUE(termination.hasTerminated()) << "the end waited for its bound";
    testsupport::spin(100);
    EXPECT_FALSE(alert()) << "a question the end would not honour";
    EXPECT_TRUE(savedListText().contains("second.jpg"));
    termination.reset();
}

// A pasted picture (held in memory) gets a file of the program's own once,
// when it joins the list; the list's file names that file, so that the
// run's many saves write only the list; a relaunch shows the picture again.
TEST_F(UploadListFile, APastedPictureIsWrittenOnceToAFileTheListNames)
{
    selectKey(MainController::Upload);
    ASSERT_TRUE(page());
    QImage pasted(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < pasted.height(); ++y)
        for (int x = 0; x < pasted.width(); ++x)
            pasted.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    page()->addImages({QVariant(pasted), writePicture(QStringLiteral("sent.jpg"))});
    ASSERT_EQ(page()->allImages().size(), 2);
    const auto named = [](int index = 0) {
        const QVariantMap list = savedList();
        return list.value(QStringLiteral("photos")).toList().value(index).toMap();
    };
    ASSERT_TRUE(waitFor([&] { return named().contains(QStringLiteral("pictureFile")); }, 10000));
    EXPECT_FALSE(named().contains(QStringLiteral("image"))) << "the picture is not in the list's file";
    const QString picture = named().value(QStringLiteral("pictureFile")).toString();
    ASSERT_TRUE(QFileInfo::exists(picture));
    EXPECT_EQ(QImage(picture).convertToFormat(QImage::Format_RGB32), pasted);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(picture).constData(), &before), 0);

    // A run saves the list at every step of the file it sends; the
    // picture's file stays as it was.
    ASSERT_TRUE(runToEnd());
    ASSERT_EQ(uploads->files().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return named(1).value(QStringLiteral("wasUploaded")).toBool(); }, 10000));
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(picture).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_LT(QFileInfo(listFile()).size(), 16 * 1024);

    killAndRelaunch();
    ASSERT_EQ(page()->allImages().size(), 2);
    const auto record = page()->allImages().first();
    EXPECT_FALSE(record->isFilePath());
    EXPECT_EQ(record->image().convertToFormat(QImage::Format_RGB32), pasted);
    EXPECT_EQ(page()->allImages().last()->uploadedID(), QString::fromStdString(uploads->files()[0].photoID));
}

// A list of earlier versions holds a pasted picture itself (TIFF data): it
// still reads, and the next save gives the picture its file.
TEST_F(UploadListFile, AListWithThePictureInsideStillReadsAndThePictureGetsItsFile)
{
    QImage pasted(120, 80, QImage::Format_RGB32);
    pasted.fill(QColor(10, 200, 30));
    QByteArray tiff;
    {
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(pasted.save(&buffer, "TIFF"));
    }
    const QVariantMap item{{QStringLiteral("isFilePath"), false},
                           {QStringLiteral("image"), tiff},
                           {QStringLiteral("title"), QStringLiteral("From an earlier version")}};
    killAndRelaunch([&] {
        ASSERT_TRUE(platform::plist::writeFile(listFile(), QVariantMap{{QStringLiteral("photos"), QVariantList{item}}},
                                               0644));
    });
    ASSERT_EQ(page()->allImages().size(), 1);
    EXPECT_EQ(page()->allImages().first()->title(), QStringLiteral("From an earlier version"));
    EXPECT_EQ(page()->allImages().first()->image().convertToFormat(QImage::Format_RGB32), pasted);

    page()->allImages().first()->setTags(QStringLiteral("edited"));
    page()->noteListChanged();
    ASSERT_TRUE(waitFor([&] { return savedListText().contains("edited"); }, 10000));
    const QVariantMap saved = savedItem();
    EXPECT_FALSE(saved.contains(QStringLiteral("image")));
    EXPECT_EQ(QImage(saved.value(QStringLiteral("pictureFile")).toString()).convertToFormat(QImage::Format_RGB32),
              pasted);
}

// The program itself, given files on its command line and then one more by a
// later instance, never quit, then killed: the files it queued are in the
// list's file, for the next launch.
class UploadListOfAKilledProgram : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(home.isValid() && pictures.isValid());
        ASSERT_TRUE(bus.isRunning());
    }

    // Whether the child has ended (its status taken), or `until` came first.
    static bool endsOrElse(pid_t pid, int &status, const std::function<bool()> &until, int ms)
    {
        bool ended = false;
        waitFor([&] { return (ended = waitpid(pid, &status, WNOHANG) == pid) || (until && until()); }, ms);
        return ended;
    }
    // The program started again on the same folders: what the first record
    // of its upload list holds (see upload_edit_child's "report").
    void reportOfRelaunch(QVariantMap &record)
    {
        const QString out = home.filePath(QStringLiteral("report.plist"));
        const pid_t relaunched = spawnProgram(QByteArrayLiteral(UPLOAD_EDIT_CHILD), home.path(), bus.address(),
                                              {QStringLiteral("report"), out});
        ASSERT_NE(relaunched, 0);
        int status = -1;
        if (!endsOrElse(relaunched, status, {}, 120000)) {
            ::kill(relaunched, SIGKILL);
            waitpid(relaunched, &status, 0);
            FAIL() << "the relaunched program did not report its list";
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        record = platform::plist::readFile(out).value_or(QVariant()).toMap();
    }

    QTemporaryDir home; // the program's folders
    testsupport::PrivateBus bus;
    QTemporaryDir pictures;
};

TEST_F(UploadListOfAKilledProgram, FilesQueuedFromTheCommandLineOutliveAKill)
{
    QStringList files;
    for (const char *name : {"first.jpg", "second.jpg", "third.jpg"}) {
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkRed);
        files << pictures.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(picture.save(files.last(), "JPEG"));
    }
    const QString third = files.takeLast();
    const pid_t pid = spawnProgram(QByteArrayLiteral(GLIMMORA_PROGRAM), home.path(), bus.address(), files);
    ASSERT_NE(pid, 0);
    // The list's file, wherever the child's caches folder is.
    const auto listed = [&] {
        QDirIterator it(home.path(), {QStringLiteral("Upload.plist")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // (Its changes beside it with it.)
            const QVariantMap list = ListStateStore().read(it.next()).state;
            QStringList paths;
            for (const QVariant &item : list.value(QStringLiteral("photos")).toList())
                paths << item.toMap().value(QStringLiteral("filePath")).toString();
            if (paths == files)
                return true;
        }
        return false;
    };
    int status = -1;
    bool saved = waitFor([&] { return listed() || waitpid(pid, &status, WNOHANG) == pid; }, 90000);
    // A change to the running program's list (a file handed over by a later
    // instance), then the kill as soon as its list is on disk.
    if (saved) {
        const pid_t later = spawnProgram(QByteArrayLiteral(GLIMMORA_PROGRAM), home.path(), bus.address(), {third});
        ASSERT_NE(later, 0);
        files << third;
        saved = waitFor([&] { return listed() || waitpid(pid, &status, WNOHANG) == pid; }, 90000);
        int laterStatus = -1;
        waitpid(later, &laterStatus, 0);
    }
    ::kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended before the kill";
    EXPECT_TRUE(listed());
}

// The program itself quits with "Quit Anyway" while the steps after an
// upload are on their way (the service slow to set the licence): it ends
// within seconds, whatever its workers wait for; started again, the photo the
// service confirmed is back in the after-upload mode, and was sent once.
TEST_F(UploadListOfAKilledProgram, QuitAnywayDuringTheStepsAfterTheUploadEndsTheProgramAtOnce)
{
    auto uploads = fakeflickr::installUploads(server, std::const_pointer_cast<fakeflickr::PhotoLibrary>(library));
    fakeflickr::installPhotoEditMethods(server, std::const_pointer_cast<fakeflickr::PhotoLibrary>(library));
    server.injectFault("flickr.photos.licenses.setLicense", fakeflickr::Fault::delay(30000), 1);
    const QString file = pictures.filePath(QStringLiteral("harbour.jpg"));
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(file, "JPEG"));
    const QString done = home.filePath(QStringLiteral("confirmed"));

    const pid_t quitting =
        spawnProgram(QByteArrayLiteral(UPLOAD_EDIT_CHILD), home.path(), bus.address(), {QStringLiteral("quit"), done, file});
    ASSERT_NE(quitting, 0);
    int status = -1;
    const bool endedEarly = endsOrElse(quitting, status, [&] { return QFileInfo::exists(done); }, 120000);
    ASSERT_FALSE(endedEarly) << "the child ended before its photo was confirmed, status " << status;
    if (!QFileInfo::exists(done)) {
        ::kill(quitting, SIGKILL);
        waitpid(quitting, &status, 0);
        FAIL() << "the child's photo was never confirmed";
    }
    // The licence is still on its way: 30 s at the service.
    if (!endsOrElse(quitting, status, {}, 20000)) {
        ::kill(quitting, SIGKILL);
        waitpid(quitting, &status, 0);
        FAIL() << "the program lived on after Quit Anyway";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    QVariantMap record;
    ASSERT_NO_FATAL_FAILURE(reportOfRelaunch(record));
    EXPECT_TRUE(record.value(QStringLiteral("confirmed")).toBool());
    EXPECT_TRUE(record.value(QStringLiteral("afterUpload")).toBool()) << "the uploaded photo came back as one to send";
    EXPECT_EQ(uploads->files().size(), 1u);
}

// The user's edits in the program itself, by key events (a title and a
// description typed and left by Tab, a box ticked, the taken date stepped),
// then a kill right after the last edit's event ends, before the program
// goes back to its event loop; relaunched, the list holds every edit.
TEST_F(UploadListOfAKilledProgram, EditsOutliveAKillRightAfterThem)
{
    const QString file = pictures.filePath(QStringLiteral("harbour.jpg"));
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(file, "JPEG")); // no date taken
    const QString done = home.filePath(QStringLiteral("edited"));

    const pid_t editing =
        spawnProgram(QByteArrayLiteral(UPLOAD_EDIT_CHILD), home.path(), bus.address(), {QStringLiteral("edit"), done, file});
    ASSERT_NE(editing, 0);
    int status = -1;
    const bool endedEarly = endsOrElse(editing, status, [&] { return QFileInfo::exists(done); }, 120000);
    if (!endedEarly) {
        ::kill(editing, SIGKILL);
        waitpid(editing, &status, 0);
    }
    ASSERT_FALSE(endedEarly) << "the child ended before its kill, status " << status;
    ASSERT_TRUE(QFileInfo::exists(done)) << "the child made no edits";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const QString taken = QString::fromUtf8(bytesOf(done));
    ASSERT_TRUE(QDate::fromString(taken, Qt::ISODate).isValid()) << taken.toStdString();

    QVariantMap record;
    ASSERT_NO_FATAL_FAILURE(reportOfRelaunch(record));
    EXPECT_EQ(record.value(QStringLiteral("title")).toString(), QStringLiteral("Harbour at dawn"));
    EXPECT_EQ(record.value(QStringLiteral("description")).toString(), QStringLiteral("Boats leaving"));
    EXPECT_EQ(record.value(QStringLiteral("family")).toLongLong(), 1);
    EXPECT_EQ(record.value(QStringLiteral("taken")).toString(), taken);
}

} // namespace
