#pragma once
// The program's controller whose upload list sends to the fake service: the
// photos uploaded join the account's library, whose edits the fake takes; the
// run's waits are shortened (the ticket check 0.3 s after the last result).
// The upload list's file starts absent (as for every test of the program), and a kill can be played.
#include "tests/app/AppFixture.h"

#include "app/ListStateChanges.h"
#include "app/ListStateStore.h"
#include "client/GRVflickrPhotoUploader.h"
#include "platform/foundation/PropertyList.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Uploads.h"
#include "upload/UploadImagesViewController.h"
#include "upload/UploadRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace apptest {

// What a file holds; empty when it does not read.
inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UploadingFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        mutableLibrary = std::const_pointer_cast<fakeflickr::PhotoLibrary>(library);
        uploads = fakeflickr::installUploads(server, mutableLibrary);
        fakeflickr::installPhotoEditMethods(server, mutableLibrary);
        GRVflickrPhotoUploader::setRetryPolicy(3, 30);
        GRVflickr::setTicketCheckPolicy(5, 30);
        upload::UploadRun::setTicketTiming(300, 50, 5000);
        upload::UploadRun::setArrivalTiming(50, 300);
    }
    void TearDown() override
    {
        GRVflickrPhotoUploader::setRetryPolicy(5, 500);
        GRVflickr::setTicketCheckPolicy(150, 2000);
        upload::UploadRun::setTicketTiming(5000, 2000, 5 * 60 * 1000);
        upload::UploadRun::setArrivalTiming(3000, 30000);
        AppFixture::TearDown();
    }

    static QString listFile()
    {
        return MainController::stateFilePath(QStringLiteral("Upload"), platform::localized(MainController::Upload));
    }
    // The list as a start reads it: its file, with the changes after it.
    static QVariantMap savedList() { return ListStateStore().read(listFile()).state; }
    static QByteArray savedListText() { return platform::plist::toXml(savedList()).value_or(QByteArray()); }
    // The list's file and its journal of changes as they are on disk (read
    // on any thread, the journal first, as a start reads them), and the list
    // they hold.
    struct ListOnDisk {
        QByteArray file, changes;
        QVariantMap list() const
        {
            QVariantMap read = platform::plist::fromXml(file).value_or(QVariant()).toMap();
            liststate::replay(read, changes);
            return read;
        }
    };
    static ListOnDisk listOnDisk()
    {
        ListOnDisk onDisk;
        onDisk.changes = bytesOf(liststate::changesPath(listFile()));
        onDisk.file = bytesOf(listFile());
        return onDisk;
    }
    // Puts them back as they were (none: gone).
    static void putBack(const ListOnDisk &onDisk)
    {
        QDir().mkpath(QFileInfo(listFile()).path());
        for (const auto &[path, bytes] : {std::pair{listFile(), onDisk.file},
                                          std::pair{liststate::changesPath(listFile()), onDisk.changes}}) {
            QFile::remove(path);
            QFile file(path);
            if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
    }
    void selectKey(const QString &key) { controller->tableView()->selectRowIndexes({controller->rowOfKey(key)}, false); }
    upload::UploadImagesViewController *page() const
    {
        return qobject_cast<upload::UploadImagesViewController *>(controller->currentBrowserViewController());
    }
    // What a kill leaves: the list file as it is on disk now, and a new
    // program that starts from it (the old one never quits), showing the
    // upload list once its start is over (unless `showUploadList` is false:
    // the row the start brings back stays). `meanwhile` runs while no
    // program does.
    void killAndRelaunch(const std::function<void()> &meanwhile = {}, bool showUploadList = true)
    {
        // The last change's save, made as its event ends and written on the
        // list's own thread, is on disk by now.
        QCoreApplication::processEvents();
        controller->stateFiles().finishWrites();
        const ListOnDisk onDisk = listOnDisk();
        controller.reset();
        putBack(onDisk);
        if (meanwhile)
            meanwhile();
        launch();
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
        if (!showUploadList)
            return;
        selectKey(MainController::Upload);
        ASSERT_TRUE(page());
        // What the last run left open is settled first.
        ASSERT_TRUE(waitFor([this] { return !page()->uploadStatusController(); }, 60000));
    }

    std::shared_ptr<fakeflickr::PhotoLibrary> mutableLibrary;
    std::shared_ptr<fakeflickr::Uploads> uploads;
};

} // namespace apptest
