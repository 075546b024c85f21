#pragma once
// The program's controller whose upload list sends to the fake service: the
// photos uploaded join the account's library, whose edits the fake takes; the
// run's waits are shortened (the ticket check 0.3 s after the last result).
// The upload list's file starts absent (as for every test of the program), and a kill can be played.
#include "tests/app/AppFixture.h"

#include "client/GRVflickrPhotoUploader.h"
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
        QByteArray onDisk;
        {
            QFile file(listFile());
            if (file.open(QIODevice::ReadOnly))
                onDisk = file.readAll();
        }
        controller.reset();
        QDir().mkpath(QFileInfo(listFile()).path());
        QFile file(listFile());
        if (onDisk.isEmpty()) {
            QFile::remove(listFile());
        } else {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(onDisk);
            file.close();
        }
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
