#pragma once
// The upload page against the fake service: a signed-in shared client, the
// fake's upload endpoint, ticket check, photo details and edit methods, and
// the page shown in a window with a recording owner and hand-over. The run's
// waits are shortened; the ticket check comes 0.3 s after the last result.
#include "client/GRVflickrPhotoUploader.h"
#include "tests/client/PeopleFixture.h"
#include "tests/upload/UploadFixture.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Uploads.h"
#include "upload/UploadRun.h"
#include "upload/UploadStatusController.h"
#include "upload/UploadStatusView.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <mutex>
#include <QTest>

namespace uploadtest {

class RunFixture : public peopletest::SignedInFixture {
protected:
    static constexpr int kCheckDelayMs = 300;

    void SetUp() override
    {
        SignedInFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        library = fakeflickr::PhotoLibrary::generate();
        uploads = fakeflickr::installUploads(server, library, [this](const fakeflickr::UploadedFile &file) {
            std::function<void(const fakeflickr::UploadedFile &)> told;
            {
                std::lock_guard lock(onUploadMutex);
                told = onUpload;
            }
            if (told)
                told(file);
        });
        fakeflickr::installPhotoDetails(server, library);
        fakeflickr::installPhotoEditMethods(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::applicationSupport()));
        ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::pictureCache()));
        caches = folder.filePath(QStringLiteral("caches"));
        ASSERT_TRUE(QDir().mkpath(caches));
        auto &defaults = platform::UserDefaults::standard();
        defaults.setObject(caches + QLatin1Char('/'), QStringLiteral("cachesPath"));
        defaults.setObject(false, QStringLiteral("resizeBeforeUpload"));
        defaults.setObject(QStringLiteral("1024"), QStringLiteral("resizeSize"));
        GRVflickrPhotoUploader::setRetryPolicy(3, 30);
        GRVflickr::setTicketCheckPolicy(5, 30);
        upload::UploadRun::setTicketTiming(kCheckDelayMs, 50, 5000);
        // A photo not listed yet is looked for again for a moment only.
        upload::UploadRun::setArrivalTiming(50, 300);
        page = std::make_unique<UploadImagesViewController>();
        window = browsertest::showInWindow(*page, &owner, &handOver);
        ASSERT_TRUE(window);
    }
    void TearDown() override
    {
        page.reset();
        window.reset();
        setOnUpload(nullptr);
        GRVflickrPhotoUploader::setRetryPolicy(5, 500);
        GRVflickr::setTicketCheckPolicy(150, 2000);
        upload::UploadRun::setTicketTiming(5000, 2000, 5 * 60 * 1000);
        upload::UploadRun::setArrivalTiming(3000, 30000);
        SignedInFixture::TearDown();
    }

    QString writePicture(const QString &name, QSize size = {64, 48}, QColor color = Qt::darkCyan)
    {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(color);
        EXPECT_TRUE(picture.save(path, "JPEG"));
        return path;
    }
    // Queues files named by the titles (each a small JPEG).
    Records queue(const QStringList &titles)
    {
        QVariantList entries;
        for (const QString &title : titles)
            entries << writePicture(title + QStringLiteral(".jpg"));
        page->addImages(entries);
        return page->allImages();
    }
    // Starts the run and waits until the page is back in editing or in the
    // after-upload mode with the sheet gone.
    bool runToEnd(int timeoutMs = 30000)
    {
        page->startUpload();
        return testsupport::waitFor([this] { return !page->uploadStatusController(); }, timeoutMs);
    }
    std::vector<fakeflickr::LoggedRequest> calls(const char *method) const { return server.requestsFor(method); }
    QStringList paramsOf(const char *method, const char *name) const
    {
        QStringList out;
        for (const auto &request : server.requestsFor(method))
            out << QString::fromStdString(request.param(name));
        return out;
    }
    // "photo=licence" of every licence set, sorted (the setters run on threads of their own).
    QStringList licencePairs() const
    {
        QStringList pairs;
        for (const auto &call : server.requestsFor("flickr.photos.licenses.setLicense"))
            pairs << QString::fromStdString(call.param("photo_id") + "=" + call.param("license_id"));
        pairs.sort();
        return pairs;
    }
    QStringList uploadedField(const char *name) const
    {
        QStringList out;
        for (const auto &file : uploads->files())
            out << QString::fromStdString(file.field(name));
        return out;
    }
    void select(const QList<qsizetype> &indexes) { page->browserView()->setSelectionIndexes(indexes, false); }
    // Runs to the end and waits for the alert that closes it (empty: none came).
    QString runAndReadAlert()
    {
        EXPECT_TRUE(runToEnd());
        settle();
        testsupport::waitFor([&] { return !visibleAlertText().isEmpty(); }, 3000);
        return visibleAlertText();
    }
    QMessageBox *visibleAlert() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                return box;
        return nullptr;
    }
    bool clickAlertButton(const QString &text)
    {
        QMessageBox *box = visibleAlert();
        if (!box)
            return false;
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text) {
                button->click();
                return true;
            }
        return false;
    }
    QString visibleAlertText() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                return box->text() + QLatin1Char('\n') + box->informativeText();
        return {};
    }
    void closeAlerts()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                if (box->defaultButton())
                    box->defaultButton()->click();
                else
                    box->close();
            }
        testsupport::spin(20);
    }

    QTemporaryDir folder;
    QString caches;
    std::shared_ptr<fakeflickr::PhotoLibrary> library;
    std::shared_ptr<fakeflickr::Uploads> uploads;
    // Told of each accepted upload on the connection's thread.
    void setOnUpload(std::function<void(const fakeflickr::UploadedFile &)> told)
    {
        std::lock_guard lock(onUploadMutex);
        onUpload = std::move(told);
    }
    std::mutex onUploadMutex;
    std::function<void(const fakeflickr::UploadedFile &)> onUpload;
    RecordingOwner owner;
    RecordingHandOver handOver;
    std::unique_ptr<UploadImagesViewController> page;
    std::unique_ptr<QWidget> window;
};

} // namespace uploadtest
