#include "tests/client/PictureFixture.h"

#include "client/GRVflickrUser.h"
#include "client/metadata/Metadata.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Termination.h"
#include "platform/ui/Window.h"
#include "share/DownloadItem.h"
#include "share/DownloadNames.h"
#include "share/DownloadRecords.h"
#include "share/DownloadPostProcessing.h"
#include "share/DownloadsView.h"
#include "share/DownloadTransfer.h"
#include "share/DownloadsWindowController.h"
#include "share/FileKinds.h"
#include "share/IptcFields.h"
#include "share/JobRunners.h"
#include "platform/foundation/LeftTemporaries.h"
#include "tools/fakeflickr/Pictures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTemporaryFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPushButton>
#include <QToolButton>
#include <QScrollBar>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <condition_variable>
#include <exiv2/exiv2.hpp>
#include <iterator>
#include <numeric>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>


#undef signals
#include <gio/gio.h>

using share::DownloadItem;
using share::DownloadsWindowController;
using share::DownloadRecords;
using share::DownloadRowView;
namespace states = share::states;

namespace {

QString text(const char *key)
{
    return platform::localized(key);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files of the folder, by name.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// ---- Names

TEST(DownloadNames, TitlesAndSuggestedNamesMakeSafeFileNames)
{
    struct Case {
        const char *name;
        QString title;
        QByteArray disposition;
        QString url;
        QString extension; // the file's own kind
        QString expected;
    };
    const QString jpg = QStringLiteral("jpg");
    const Case cases[] = {
        {"separators", QStringLiteral("a/b:c"), "", QStringLiteral("http://h/p/x.jpg"), jpg, QStringLiteral("a-b-c.jpg")},
        {"leading dot", QStringLiteral(".hidden"), "", QStringLiteral("http://h/p/x.jpg"), jpg, QStringLiteral("-hidden.jpg")},
        {"empty title", QString(), "", QStringLiteral("http://h/p/x.jpg"), jpg, QStringLiteral("x.jpg")},
        {"disposition first", QString(), "attachment; filename=\"y.png\"", QStringLiteral("http://h/p/x.jpg"),
         QStringLiteral("png"), QStringLiteral("y.png")},
        {"disposition leaving the folder", QString(), "attachment; filename=\"../../evil.jpg\"",
         QStringLiteral("http://h/p/x.jpg"), jpg, QStringLiteral("evil.jpg")},
        {"disposition of dots", QString(), "attachment; filename=\"..\"", QStringLiteral("http://h/p/x.jpg"), jpg,
         QStringLiteral("x.jpg")},
        {"the kind's extension, not the disposition's", QStringLiteral("Sunset"), "attachment; filename=\"../a.png\"",
         QStringLiteral("http://h/p/x.jpg"), jpg, QStringLiteral("Sunset.jpg")},
        {"a launcher's name gives only the stem", QString(), "attachment; filename=\"evil.desktop\"",
         QStringLiteral("http://h/p/x.jpg"), jpg, QStringLiteral("evil.jpg")},
        {"control characters", QStringLiteral("a\tb\nc\x7f\u0085d"), "", QStringLiteral("http://h/p/x"), jpg,
         QStringLiteral("a-b-c--d.jpg")},
        {"a nul", QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"), "", QStringLiteral("http://h/p/x"), jpg,
         QStringLiteral("a-b.jpg")},
        {"text direction turned", QStringLiteral("Title\u202Egpj.sh"), "", QStringLiteral("http://h/p/x"), jpg,
         QStringLiteral("Title-gpj.sh.jpg")},
        {"line separator and an unpaired surrogate", QStringLiteral("a\u2028b") + QChar(0xD800) + QStringLiteral("c"), "",
         QStringLiteral("http://h/p/x"), jpg, QStringLiteral("a-b-c.jpg")},
        {"control characters in the disposition", QString(), "attachment; filename=\"x\ty.desktop\"",
         QStringLiteral("http://h/p/z"), jpg, QStringLiteral("x-y.jpg")},
        {"a movie", QStringLiteral("train at dusk"), "", QStringLiteral("http://h/photos/1/2/play/site/s/"),
         QStringLiteral("mp4"), QStringLiteral("train at dusk.mp4")},
    };
    for (const Case &c : cases) {
        const QString suggested = share::suggestedFileName(c.disposition, c.url);
        EXPECT_EQ(share::downloadFileName(c.title, suggested, c.extension), c.expected) << c.name;
    }

    // Over 255 bytes: cut at a character boundary, the extension kept.
    const QString longTitle = QString(100, QChar(0x3042)); // 300 bytes of UTF-8
    const QString cut = share::downloadFileName(longTitle, QStringLiteral("x.jpg"), QStringLiteral("jpg"));
    EXPECT_LE(cut.toUtf8().size(), share::kMaxFileNameBytes);
    EXPECT_GT(cut.toUtf8().size(), share::kMaxFileNameBytes - 3);
    EXPECT_TRUE(cut.endsWith(QLatin1String(".jpg")));
    EXPECT_TRUE(cut.startsWith(longTitle.left(80)));
    // A pair of UTF-16 units is never split.
    const QString emoji = share::fitFileName(QString(70, QChar(0xD83D)).replace(QChar(0xD83D), QStringLiteral("\U0001F600")) + QStringLiteral(".jpg"));
    EXPECT_TRUE(QStringView(emoji).chopped(4).toUtf8().size() % 4 == 0);
    EXPECT_FALSE(emoji.toUtf8().contains("\xef\xbf\xbd"));
}

TEST(DownloadNames, AFreeNameIsReservedBesideAnExistingFile)
{
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("a-b-c.jpg")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    const QString first = share::reserveFreeFile(dir.path(), QStringLiteral("a-b-c.jpg"));
    const QString second = share::reserveFreeFile(dir.path(), QStringLiteral("a-b-c.jpg"));
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("a-b-c-1.jpg"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("a-b-c-2.jpg"));
    EXPECT_EQ(readAll(existing.fileName()), QByteArray("kept"));
    // A long name still gets its number.
    const QString longName = QString(251, u'n') + QStringLiteral(".jpg");
    ASSERT_FALSE(share::reserveFreeFile(dir.path(), longName).isEmpty());
    const QString numbered = share::reserveFreeFile(dir.path(), longName);
    EXPECT_TRUE(numbered.endsWith(QLatin1String("-1.jpg"))) << numbered.toStdString();
    EXPECT_LE(QFileInfo(numbered).fileName().toUtf8().size(), 255);
}

// A file's kind comes from its bytes, and a file of a known kind is whole
// only when it runs to its own end: cut anywhere, it is not.
TEST(FileKinds, KindsAreToldByTheirBytesAndOnlyWholeFilesEndWhole)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray bytes;
        share::FileKind kind;
        QString extension;
    };
    QByteArray quickTime = QByteArray::fromStdString(fakeflickr::movieFile(3, 4000));
    quickTime.replace(8, 4, "qt  ");
    const Case cases[] = {
        {"JPEG", QByteArray::fromStdString(fakeflickr::jpegPicture(64, 48, 1)), share::FileKind::Jpeg, QStringLiteral("jpg")},
        {"progressive JPEG",
         [] {
             QImage image(80, 60, QImage::Format_RGB32);
             image.fill(QColor(10, 200, 30));
             return picturetest::writtenJpeg(image, -1, true);
         }(),
         share::FileKind::Jpeg, QStringLiteral("jpg")},
        {"PNG", picturetest::pictureBytes(QSize(40, 30), QColor(1, 2, 3), "PNG"), share::FileKind::Png, QStringLiteral("png")},
        {"GIF", QByteArray::fromStdString(fakeflickr::greyGifPicture(40, 30)), share::FileKind::Gif, QStringLiteral("gif")},
        {"MP4", QByteArray::fromStdString(fakeflickr::movieFile(2, 20000)), share::FileKind::Mp4, QStringLiteral("mp4")},
        {"QuickTime", quickTime, share::FileKind::QuickTime, QStringLiteral("mov")},
    };
    for (const Case &c : cases) {
        ASSERT_GT(c.bytes.size(), 20) << c.name;
        EXPECT_EQ(share::fileKindOf(c.bytes.left(16)), c.kind) << c.name;
        EXPECT_EQ(share::extensionOf(c.kind), c.extension) << c.name;
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        const auto write = [&](const QByteArray &bytes) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        };
        write(c.bytes);
        EXPECT_TRUE(share::endsWhole(path, c.kind)) << c.name;
        for (const qsizetype cut : {c.bytes.size() / 2, c.bytes.size() - 1}) {
            write(c.bytes.left(cut));
            EXPECT_FALSE(share::endsWhole(path, c.kind)) << c.name << " cut at " << cut;
        }
        // A movie with bytes past its last box does not add up either.
        if (c.kind == share::FileKind::Mp4) {
            write(c.bytes + "tail");
            EXPECT_FALSE(share::endsWhole(path, c.kind)) << c.name;
        }
    }
    EXPECT_EQ(share::fileKindOf(QByteArray(16, 'r')), share::FileKind::Unknown);
    EXPECT_TRUE(share::extensionOf(share::FileKind::Unknown).isEmpty());
}

// A finished file takes a free name by a rename that never replaces anything.
TEST(DownloadNames, AFinishedFileIsRenamedToAFreeName)
{
    QTemporaryDir dir;
    const auto make = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    make(QStringLiteral("Holiday.jpg"), "an earlier one");
    const QString first = make(QStringLiteral(".first"), "first");
    const QString second = make(QStringLiteral(".second"), "second");
    EXPECT_EQ(share::renameToFreeName(first, dir.path(), QStringLiteral("Holiday.jpg")),
              dir.filePath(QStringLiteral("Holiday-1.jpg")));
    EXPECT_EQ(share::renameToFreeName(second, dir.path(), QStringLiteral("Holiday.jpg")),
              dir.filePath(QStringLiteral("Holiday-2.jpg")));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("Holiday.jpg"))), QByteArray("an earlier one"));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("Holiday-1.jpg"))), QByteArray("first"));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("Holiday-2.jpg"))), QByteArray("second"));
    EXPECT_EQ(namesIn(dir.path()).size(), 3);
}

// ---- Post-processing workers

// Jobs queued faster than they run: never more than the limit at a time, each
// run once; a cancelled group takes no more.
TEST(JobRunners, AtMostTheLimitRunAndEveryJobRunsOnce)
{
    platform::WorkerGroup workers;
    share::JobRunners runners(workers, 2);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    bool released = false;
    std::vector<int> ran;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(runners.run([&, i] {
            std::unique_lock lock(mutex);
            ran.push_back(i);
            most = std::max(most, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
            --running;
        }));
    }
    {
        // Two hold their jobs while ten wait for them.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == 2; }));
        EXPECT_EQ(ran.size(), 2u);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(workers.waitIdle(20000));
    EXPECT_EQ(most, 2);
    std::vector<int> expected(12);
    std::iota(expected.begin(), expected.end(), 0);
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, expected);

    workers.cancel();
    bool late = false;
    EXPECT_FALSE(runners.run([&] { late = true; }));
    EXPECT_TRUE(workers.waitIdle(20000));
    EXPECT_FALSE(late);
}

// ---- The manager against the fake service

namespace {

class DownloadsFixture : public picturetest::PictureFixture {
protected:
    void SetUp() override
    {
        picturetest::PictureFixture::SetUp();
        oldMask = ::umask(022);
        QDir(platform::folders::downloadFolder()).removeRecursively();
        auto &defaults = platform::UserDefaults::standard();
        defaults.registerDefaults({{QStringLiteral("maximumTransfers"), qint64(5)},
                                   {QStringLiteral("fileFormat"), qint64(0)},
                                   {QStringLiteral("updateIPTCFields"), false}});
        defaults.setInteger(5, QStringLiteral("maximumTransfers"));
        defaults.setInteger(0, QStringLiteral("fileFormat"));
        defaults.setBool(false, QStringLiteral("updateIPTCFields"));
        storeSignIn();
        client = makeClient(&delegate);
        ASSERT_TRUE(client);
        client->detachNewThread([this] { client->retrieveUs(); });
        ASSERT_TRUE(client->waitForWorkers(20000));
        ASSERT_TRUE(client->authorizedUser());
        server.setMethod("flickr.photos.getSizes", fakeflickr::spec([this](const fakeflickr::MethodCall &c) {
                             std::lock_guard lock(sizesMutex);
                             const auto it = sizes.find(c.param("photo_id"));
                             return it == sizes.end() ? fakeflickr::fail(1, "Photo not found") : fakeflickr::ok(it->second);
                         }));
        manager = std::make_unique<DownloadsWindowController>();
    }
    void TearDown() override
    {
        manager.reset();
        // The service's threads read the size lists under the lock: they go
        // under it too, after the last read (a kept connection's thread may
        // outlive the test).
        {
            std::lock_guard lock(sizesMutex);
            sizes.clear();
        }
        share::setConvertedFileWriterForTesting({});
        share::setDownloadLimitsForTesting(std::nullopt);
        if (client) {
            EXPECT_TRUE(client->waitForWorkers(20000));
        }
        client.reset();
        ::umask(oldMask);
        picturetest::PictureFixture::TearDown();
    }

    // A photo of `owner` whose size list offers one size at /pics/<id>.<ext>,
    // served with these bytes (not served when `bytes` is empty).
    std::shared_ptr<GRVflickrPhoto> photo(const QString &id, const QString &title, const QByteArray &bytes,
                                          const QString &label = QStringLiteral("Original"),
                                          const QString &ext = QStringLiteral("jpg"),
                                          const QString &owner = peopletest::kMe)
    {
        auto p = GRVflickrPhoto::photoWithID(id, QStringLiteral("someone"), QStringLiteral("sec") + id,
                                             QStringLiteral("1"), QStringLiteral("5"), title, QUrl(), true, false,
                                             false);
        p->setOwnerID(owner);
        const std::string path = "/pics/" + id.toStdString() + "." + ext.toStdString();
        p->setImageURLs({{label, QStringLiteral("10"), QStringLiteral("10"), base() + QString::fromStdString(path)}});
        if (!bytes.isEmpty())
            server.placeFile(path, bytes.toStdString());
        return p;
    }

    QString folder() const { return platform::folders::downloadFolder(); }

    QStringList modes() const
    {
        QStringList out;
        for (DownloadItem *item : manager->items())
            out.append(item->mode());
        return out;
    }
    bool allEnded() const
    {
        for (DownloadItem *item : manager->items())
            if (!item->privateIsFinished())
                return false;
        return true;
    }
    DownloadItem *item(int i) const { return manager->items().value(i); }

    peopletest::RecordingDelegate delegate;
    std::unique_ptr<GRVflickr> client;
    std::unique_ptr<DownloadsWindowController> manager;
    std::mutex sizesMutex;
    std::map<std::string, std::string> sizes;
    mode_t oldMask = 022;
};

} // namespace

using DownloadsTest = DownloadsFixture;

TEST_F(DownloadsTest, AtMostTheLimitTransfersAndWaitingItemsStartInListOrder)
{
    server.injectFault("/pics/*", fakeflickr::Fault::delay(20000));
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    for (int i = 0; i < 8; ++i)
        photos.append(photo(QString::number(100 + i), QStringLiteral("p%1").arg(i), picturetest::pictureBytes(QSize(20, 20))));
    manager->addPhotosToDownloadQueue(photos);
    ASSERT_TRUE(testsupport::waitFor([&] { return server.requestsFor("/pics/*").size() >= 5; }, 20000));
    testsupport::spin(100);
    EXPECT_EQ(server.requestsFor("/pics/*").size(), 5u);
    const QString running = text(states::Downloading), waiting = text(states::WaitingForDownload);
    EXPECT_EQ(modes(), (QStringList{running, running, running, running, running, waiting, waiting, waiting}));
    EXPECT_EQ(manager->runningDownloads(), 5);
    EXPECT_EQ(manager->statusText(), platform::localized("runningandwaitingdownloads", {QStringLiteral("5"), QStringLiteral("3")}));

    QStringList started; // titles, in the order the waiting items started
    for (DownloadItem *it : manager->items())
        QObject::connect(it, &DownloadItem::modeChanged, it, [&started, it, running] {
            if (it->mode() == running)
                started.append(it->title());
        });
    server.clearFaults();
    server.releaseDelayedReplies();
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 30000));
    started.removeDuplicates(); // each start passes "Downloading" twice (before and after the size check)
    EXPECT_EQ(started, (QStringList{QStringLiteral("p5"), QStringLiteral("p6"), QStringLiteral("p7")}));
    for (const fakeflickr::LoggedRequest &r : server.requestsFor("/pics/*"))
        EXPECT_LE(r.inFlight, 5);
    EXPECT_EQ(modes(), QStringList(8, text(states::DownloadFinished)));
    EXPECT_EQ(manager->runningDownloads(), 0);
    EXPECT_EQ(manager->statusText(), text("nodownloadsrunning"));
    EXPECT_EQ(server.requestsFor("/pics/*").size(), 8u);
    EXPECT_EQ(namesIn(folder()).size(), 8);
}

TEST_F(DownloadsTest, CancellingRunningItemsGivesTheirSlotsToTheWaitingOnes)
{
    server.injectFault("/pics/*", fakeflickr::Fault::drip(50, 200));
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    for (int i = 0; i < 8; ++i)
        photos.append(photo(QString::number(200 + i), QStringLiteral("c%1").arg(i), QByteArray(200000, 'x')));
    manager->addPhotosToDownloadQueue(photos);
    ASSERT_TRUE(testsupport::waitFor([&] { return server.requestsFor("/pics/*").size() >= 5; }, 20000));
    ASSERT_TRUE(testsupport::waitFor([&] { return !item(0)->downloadLocation().isEmpty(); }, 20000));
    const QString partial = item(0)->downloadLocation();
    QList<DownloadItem *> first = manager->items().mid(0, 5);
    for (DownloadItem *running : first) {
        QPointer<DownloadItem> guard(running);
        running->cancelDownload();
    }
    testsupport::spin(50);
    EXPECT_EQ(manager->items().size(), 3);
    EXPECT_EQ(modes(), QStringList(3, text(states::Downloading)));
    EXPECT_EQ(manager->runningDownloads(), 3);
    ASSERT_TRUE(testsupport::waitFor([&] { return !QFileInfo::exists(partial); }, 20000));
    for (DownloadItem *rest : manager->items())
        rest->cancelDownload();
    testsupport::spin(50);
    EXPECT_EQ(manager->runningDownloads(), 0);
    EXPECT_TRUE(manager->items().isEmpty());
    manager->cancelAllAndWait();
    EXPECT_TRUE(namesIn(folder()).isEmpty()) << namesIn(folder()).join(u' ').toStdString();
}

// A photo asked for again while its row is still listed is never passed over
// in silence: finished, it is downloaded again in a new row; still running,
// its row is shown, selected, and the status line says so. Two equal photos
// in one batch both get rows.
TEST_F(DownloadsTest, AListedPhotoIsDownloadedAgainOrItsRowShown)
{
    auto a = photo(QStringLiteral("301"), QStringLiteral("a"), picturetest::pictureBytes(QSize(20, 20)));
    manager->addPhotosToDownloadQueue({a, a});
    EXPECT_EQ(manager->items().size(), 2);
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    manager->addPhotosToDownloadQueue({a});
    ASSERT_EQ(manager->items().size(), 3);
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    EXPECT_EQ(item(2)->mode(), text(states::DownloadFinished));
    EXPECT_EQ(namesIn(folder()), (QStringList{QStringLiteral("a-1.jpg"), QStringLiteral("a-2.jpg"), QStringLiteral("a.jpg")}));

    // Still running: its row comes up instead of a second transfer.
    server.injectFault("/pics/302.jpg", fakeflickr::Fault::delay(20000));
    auto b = photo(QStringLiteral("302"), QStringLiteral("b"), picturetest::pictureBytes(QSize(20, 20)));
    manager->addPhotosToDownloadQueue({b});
    ASSERT_EQ(manager->items().size(), 4);
    ASSERT_TRUE(testsupport::waitFor([&] { return server.requestsFor("/pics/302.jpg").size() == 1; }, 20000));
    manager->listView()->setCurrentRow(0);
    manager->addPhotosToDownloadQueue({b});
    EXPECT_EQ(manager->items().size(), 4);
    EXPECT_EQ(manager->listView()->currentRow(), 3);
    EXPECT_TRUE(manager->window()->isVisible());
    EXPECT_EQ(manager->statusText(), platform::localized("alreadyDownloading", {QStringLiteral("b")}));
    testsupport::spin(50);
    EXPECT_EQ(server.requestsFor("/pics/302.jpg").size(), 1u);
    server.releaseDelayedReplies();
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    EXPECT_EQ(manager->statusText(), text("nodownloadsrunning"));
}

// A batch of hundreds is listed whole, in its order, while the window goes on
// answering: a photo twice in it gets two rows, however far apart; one
// already listed and running gets none, and once the whole batch is listed its
// row is selected and the status line says so.
TEST_F(DownloadsTest, ABatchOfHundredsIsListedWholeInOrderAndItsRepeatsToldApart)
{
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("maximumTransfers"));
    server.injectFault("/pics/*", fakeflickr::Fault::delay(20000));
    const QByteArray bytes = picturetest::pictureBytes(QSize(8, 8));
    auto running = photo(QStringLiteral("9000"), QStringLiteral("running"), bytes);
    manager->addPhotosToDownloadQueue({running});
    auto twice = photo(QStringLiteral("9300"), QStringLiteral("twice"), bytes);
    QList<std::shared_ptr<GRVflickrPhoto>> batch;
    for (int i = 0; i < 250; ++i)
        batch.append(i == 120  ? running
                     : i == 30 || i == 230 ? twice
                                           : photo(QString::number(9001 + i), QStringLiteral("b%1").arg(i), bytes));
    QStringList expected{QStringLiteral("running")};
    for (const auto &p : batch)
        if (p != running)
            expected.append(p->title());
    // Something else asked of the program meanwhile is answered before the
    // whole batch is listed.
    qsizetype listedWhenAnswered = -1;
    QTimer::singleShot(0, manager.get(), [&] { listedWhenAnswered = manager->items().size(); });
    manager->addPhotosToDownloadQueue(batch);
    ASSERT_TRUE(testsupport::waitFor([&] { return manager->items().size() == expected.size(); }, 20000));
    ASSERT_TRUE(testsupport::waitFor([&] { return listedWhenAnswered >= 0; }, 20000));
    EXPECT_LT(listedWhenAnswered, expected.size()) << "the batch held the program until it was listed whole";
    QStringList titles;
    for (DownloadItem *it : manager->items())
        titles.append(it->title());
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(manager->listView()->currentRow(), 0);
    EXPECT_EQ(manager->statusText(), platform::localized("alreadyDownloading", {QStringLiteral("running")}));
    testsupport::spin(50);
    EXPECT_EQ(manager->items().size(), expected.size());
    EXPECT_EQ(server.requestsFor("/pics/9000.jpg").size(), 1u);
    manager->cancelAllAndWait();
}

// Whatever goes wrong, the row ends failed and nothing is left in the folder,
// neither under a name of its own nor partial: an HTTP error, a reply cut
// short with or without a length, a declared length past the ceiling, a body
// that runs past it, and a trickle below the average rate (the bounds scaled
// down here).
TEST_F(DownloadsTest, FailedTransfersEndFailedAndLeaveNoFile)
{
    share::DownloadLimits limits = share::downloadLimits();
    limits.photoBytes = 1024 * 1024;
    limits.graceMs = 1000;
    limits.minAverageBytesPerSecond = 200 * 1024;
    share::setDownloadLimitsForTesting(limits);
    const QByteArray picture = QByteArray::fromStdString(fakeflickr::jpegPicture(400, 300, 7));
    struct Case {
        const char *name;
        std::vector<fakeflickr::Fault> faults;
        QString reason; // what the row says after "Failed"
    };
    const Case cases[] = {
        {"not found", {fakeflickr::Fault::httpStatus(404)}, platform::localized("downloadReasonStatus", {QStringLiteral("404")})},
        {"cut short", {fakeflickr::Fault::truncated()}, text("downloadReasonCutShort")},
        {"cut short without a length", {fakeflickr::Fault::truncated(), fakeflickr::Fault::noContentLength()},
         text("downloadReasonCutShort")},
        {"declared past the ceiling", {fakeflickr::Fault::hugeBody(64LL * 1024 * 1024, true)},
         text("downloadReasonTooLarge")},
        {"endless", {fakeflickr::Fault::hugeBody(64LL * 1024 * 1024, false)}, text("downloadReasonTooLarge")},
        {"trickle", {fakeflickr::Fault::drip(40, 250)}, text("downloadReasonTooSlow")},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QString::number(400 + n++);
        auto p = photo(id, QStringLiteral("f") + id, picture);
        for (const fakeflickr::Fault &fault : c.faults)
            server.injectFault("/pics/" + id.toStdString() + ".jpg", fault);
        manager->addPhotosToDownloadQueue({p});
        DownloadItem *it = manager->items().last();
        ASSERT_TRUE(testsupport::waitFor([&] { return it->privateIsFinished(); }, 60000)) << c.name;
        EXPECT_EQ(it->mode(), text(states::DownloadFailed)) << c.name;
        // The row says why; its tooltip says it in full.
        EXPECT_EQ(it->failureReason(), c.reason) << c.name;
        share::DownloadRowView *row = manager->listView()->rowView(manager->listView()->rowOf(it));
        ASSERT_TRUE(row) << c.name;
        EXPECT_EQ(row->modeLabel()->text(), platform::localized("DownloadFailedBecause", {c.reason})) << c.name;
        EXPECT_TRUE(row->modeLabel()->toolTip().startsWith(row->modeLabel()->text())) << c.name;
        EXPECT_TRUE(it->isFinished()) << c.name;
        EXPECT_EQ(it->cancelTooltip(), text("RemoveFromDownloadList")) << c.name;
        EXPECT_TRUE(namesIn(folder()).isEmpty()) << c.name << ": " << namesIn(folder()).join(u' ').toStdString();
    }
    EXPECT_EQ(manager->items().size(), int(std::size(cases)));
    EXPECT_EQ(manager->runningDownloads(), 0);
    EXPECT_TRUE(namesIn(folder()).isEmpty()) << namesIn(folder()).join(u' ').toStdString();
    // The button removes a failed row.
    item(0)->cancelDownload();
    EXPECT_EQ(manager->items().size(), int(std::size(cases)) - 1);
}

// A file that cannot be written (the disk full, or here the process's file
// size limit reached) fails the row with the system's words for it, and the
// tooltip names the file; nothing is left in the folder.
TEST_F(DownloadsTest, AFileThatCannotBeWrittenSaysWhyInItsRow)
{
    auto p = photo(QStringLiteral("481"), QStringLiteral("big"), QByteArray(200 * 1024, 'b'));
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
    struct rlimit small = before;
    small.rlim_cur = 32 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    manager->addPhotosToDownloadQueue({p});
    DownloadItem *it = manager->items().last();
    const bool ended = testsupport::waitFor([&] { return it->privateIsFinished(); }, 30000);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    EXPECT_EQ(it->mode(), text(states::DownloadFailed));
    const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_EQ(it->failureReason(), reason);
    share::DownloadRowView *row = manager->listView()->rowView(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->modeLabel()->text(), platform::localized("DownloadFailedBecause", {reason}));
    EXPECT_TRUE(row->modeLabel()->toolTip().contains(folder())) << row->modeLabel()->toolTip().toStdString();
    EXPECT_TRUE(namesIn(folder()).isEmpty()) << namesIn(folder()).join(u' ').toStdString();
    if (const QString shots = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !shots.isEmpty()) {
        testsupport::spin(50);
        manager->window()->grab().save(QDir(shots).filePath(QStringLiteral("downloads-failed-row.png")));
    }
}

// Over a link where the server's keep-alive runs out as the client reuses a
// connection (here: every reuse), each transfer that meets the close goes out
// again on a new connection: a dozen photos all end saved.
TEST_F(DownloadsTest, TransfersThatMeetTheServersKeepAliveCloseAreSentAgainAndEndSaved)
{
    server.setBytesPerSecondPerConnection(400 * 1024);
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    for (int i = 0; i < 12; ++i)
        photos.append(photo(QString::number(1500 + i), QStringLiteral("k%1").arg(i),
                            QByteArray::fromStdString(fakeflickr::jpegPicture(200, 150, unsigned(i)))));
    // Connections kept from earlier requests, to begin with.
    manager->addPhotosToDownloadQueue(photos.mid(0, 2));
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 30000));
    server.setKeptConnectionIdleCloseMs(0);
    const long long closedBefore = server.keptConnectionsClosed();
    manager->addPhotosToDownloadQueue(photos.mid(2));
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 60000));
    server.setKeptConnectionIdleCloseMs(-1);
    EXPECT_GT(server.keptConnectionsClosed(), closedBefore) << "no transfer met the close";
    for (DownloadItem *it : manager->items())
        EXPECT_EQ(it->mode(), text(states::DownloadFinished)) << it->title().toStdString() << ": "
                                                             << it->failureDetail().toStdString();
    EXPECT_EQ(namesIn(folder()).size(), 12);
}

// The window comes up when downloads are queued (not for the desktop
// picture), and its contents follow its size: the list fills it, enlarged
// and shrunk, with the status line and the clear button in the band below.
// Names are shown as they are stored: control characters made visible, the
// overrides of text direction removed, a long name elided in the middle
// without a sideways scroll.
TEST_F(DownloadsTest, TheWindowComesUpAndItsListFollowsItsSizeWithNamesShownSafely)
{
    platform::ui::Window *window = manager->window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    server.injectFault("/pics/*", fakeflickr::Fault::delay(20000));
    const QString longTitle = QStringLiteral("Begin ") + QString(288, QChar(u'x')) + QStringLiteral(" finish");
    ASSERT_GE(longTitle.size(), 300);
    manager->addPhotosToDownloadQueue(
        {photo(QStringLiteral("1601"), longTitle, QByteArray(2000, 'l')),
         photo(QStringLiteral("1602"), QStringLiteral("tab\there\u202Egpj.exe"), QByteArray(2000, 't'))});
    EXPECT_TRUE(window->isVisible()) << "queued downloads do not show the window";
    share::DownloadsListView *list = manager->listView();
    ASSERT_EQ(list->count(), 2);

    // Names.
    EXPECT_EQ(list->rowView(1)->titleLabel()->text(), QStringLiteral("tab\u2409heregpj.exe"));
    EXPECT_EQ(list->rowView(0)->titleLabel()->toolTip(), longTitle);

    const QString shots = qEnvironmentVariable("GLIMMORA_SCREENSHOTS");
    struct Size {
        const char *name;
        QSize content;
    };
    for (const Size &size : {Size{"enlarged", QSize(900, 640)}, Size{"shrunk", QSize(280, 150)}}) {
        window->resize(size.content);
        testsupport::spin(100);
        const QRect content = window->rect();
        const QRect listFrame = list->geometry();
        const QRect clear = manager->clearButton()->geometry();
        // The list fills the window above the band; the band's controls stay inside it.
        EXPECT_EQ(listFrame.left(), 0) << size.name;
        EXPECT_EQ(listFrame.top(), 0) << size.name;
        EXPECT_EQ(listFrame.width(), content.width()) << size.name;
        EXPECT_EQ(listFrame.height(), content.height() - 20) << size.name;
        EXPECT_TRUE(content.contains(clear)) << size.name;
        EXPECT_GE(clear.top(), listFrame.bottom()) << size.name;
        // Each row takes the list's width, no more: nothing scrolls sideways.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << size.name;
        for (int row = 0; row < list->count(); ++row) {
            share::DownloadRowView *view = list->rowView(row);
            EXPECT_LE(view->geometry().right(), list->viewport()->width()) << size.name;
            EXPECT_TRUE(list->viewport()->rect().contains(view->button()->geometry().translated(view->pos())))
                << size.name << ": the button is cut off";
        }
        // The long name shows its beginning and its end, elided between.
        const QString shown = list->rowView(0)->titleLabel()->shownText();
        EXPECT_TRUE(shown.startsWith(QLatin1String("Begin"))) << size.name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QLatin1String("finish"))) << size.name << ": " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << size.name;
        if (!shots.isEmpty())
            window->grab().save(QDir(shots).filePath(QStringLiteral("downloads-%1.png").arg(QLatin1String(size.name))));
    }
    server.releaseDelayedReplies();
    server.clearFaults();
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 30000));
}

// A reply without a length is kept when the file runs to its own end, and
// named by its kind whatever the address or the server's suggested name say:
// a picture, and a movie by both roads, the transfer and the cached copy.
TEST_F(DownloadsTest, SavedFilesAreNamedByTheirKind)
{
    struct Case {
        const char *name;
        QString title;
        QByteArray bytes;
        QString urlExtension;
        QByteArray disposition;
        bool withLength;
        QString expected;
    };
    const QByteArray jpeg = QByteArray::fromStdString(fakeflickr::jpegPicture(120, 90, 3));
    const QByteArray png = picturetest::pictureBytes(QSize(40, 30), QColor(1, 2, 3), "PNG");
    const QByteArray gif = QByteArray::fromStdString(fakeflickr::greyGifPicture(40, 30));
    const Case cases[] = {
        {"a launcher's name", QStringLiteral("Title"), jpeg, QStringLiteral("jpg"), "attachment; filename=\"evil.desktop\"",
         true, QStringLiteral("Title.jpg")},
        {"a launcher's name, no title", QString(), jpeg, QStringLiteral("jpg"), "attachment; filename=\"evil.desktop\"",
         true, QStringLiteral("evil.jpg")},
        {"control characters", QStringLiteral("tab\there\nnewline"), jpeg, QStringLiteral("jpg"), "", true,
         QStringLiteral("tab-here-newline.jpg")},
        {"a PNG at a JPEG's address, no length", QStringLiteral("png"), png, QStringLiteral("jpg"), "", false,
         QStringLiteral("png.png")},
        {"a GIF, no length", QStringLiteral("gif"), gif, QStringLiteral("gif"), "", false, QStringLiteral("gif.gif")},
        {"a JPEG, no length", QStringLiteral("jpeg"), jpeg, QStringLiteral("jpg"), "", false, QStringLiteral("jpeg.jpg")},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string id = std::to_string(1600 + n++);
        auto p = photo(QString::fromStdString(id), c.title, QByteArray(), QStringLiteral("Original"), c.urlExtension);
        const std::string path = "/pics/" + id + "." + c.urlExtension.toStdString();
        server.setPathHandler(path, [c](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
            fakeflickr::Reply reply;
            reply.contentType = "application/octet-stream";
            reply.body = c.bytes.toStdString();
            if (!c.disposition.isEmpty())
                reply.headers.emplace_back("Content-Disposition", c.disposition.toStdString());
            return reply;
        });
        if (!c.withLength)
            server.injectFault(path, fakeflickr::Fault::noContentLength());
        manager->addPhotosToDownloadQueue({p});
        DownloadItem *it = manager->items().last();
        ASSERT_TRUE(testsupport::waitFor([&] { return it->privateIsFinished(); }, 20000)) << c.name;
        EXPECT_EQ(it->mode(), text(states::DownloadFinished)) << c.name;
        EXPECT_EQ(QFileInfo(it->downloadLocation()).fileName(), c.expected) << c.name;
        EXPECT_EQ(readAll(it->downloadLocation()), c.bytes) << c.name;
    }

    // A movie: its first download by the play address, the next from the
    // cache the first filled; then one whose cached copy cannot be read.
    const QByteArray movie = QByteArray::fromStdString(fakeflickr::movieFile(5, 30000));
    server.setPathPrefixHandler("/photos/", [movie](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
        fakeflickr::Reply reply;
        reply.contentType = "video/mp4";
        reply.body = movie.toStdString();
        return reply;
    });
    auto train = photo(QStringLiteral("1650"), QStringLiteral("train at dusk"), QByteArray());
    train->setMedia(QStringLiteral("video"));
    for (int road = 0; road < 2; ++road) {
        manager->addPhotosToDownloadQueue({train});
        DownloadItem *it = manager->items().last();
        ASSERT_TRUE(testsupport::waitFor([&] { return it->privateIsFinished(); }, 20000)) << road;
        EXPECT_EQ(it->mode(), text(states::DownloadFinished)) << road;
        EXPECT_EQ(QFileInfo(it->downloadLocation()).fileName(),
                  road == 0 ? QStringLiteral("train at dusk.mp4") : QStringLiteral("train at dusk-1.mp4"));
        EXPECT_EQ(readAll(it->downloadLocation()), movie) << road;
        ASSERT_TRUE(QFileInfo(train->moviePath()).isFile()) << road;
    }
    EXPECT_EQ(server.requestsFor("/photos/*").size(), 1u);

    auto unreadable = photo(QStringLiteral("1651"), QStringLiteral("lost movie"), QByteArray());
    unreadable->setMedia(QStringLiteral("video"));
    QDir().mkpath(QFileInfo(unreadable->moviePath()).absolutePath());
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), unreadable->moviePath()));
    const QStringList before = namesIn(folder());
    manager->addPhotosToDownloadQueue({unreadable});
    DownloadItem *lost = manager->items().last();
    ASSERT_TRUE(testsupport::waitFor([&] { return lost->privateIsFinished(); }, 20000));
    EXPECT_EQ(lost->mode(), text(states::DownloadFailed));
    EXPECT_EQ(namesIn(folder()), before);
    QFile::remove(unreadable->moviePath());
}

// A transfer killed with its process leaves nothing under a name of its own,
// only its hidden partial file, which the next start's sweep removes; the
// folder's other files stay.
TEST_F(DownloadsTest, AKilledTransferLeavesNoFileUnderAFinalNameAndTheNextStartSweepsIt)
{
    const QString chosen = testsupport::scratchFolder() + QStringLiteral("/chosen folder");
    QDir(chosen).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QStringList kept{QStringLiteral("Holiday.jpg.bak"), QStringLiteral(".glimmora-notes.part"),
                           QStringLiteral(".glimmora-0123456789ABCDEF0123456789ABCDEF.part")};
    for (const QString &name : kept) {
        QFile file(chosen + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }
    server.placeFile("/pics/killed.jpg", fakeflickr::jpegPicture(800, 600, 9));
    server.injectFault("/pics/killed.jpg", fakeflickr::Fault::drip(100, 300));

    // posix_spawn, not QProcess: no fork of this threaded process (ThreadSanitizer).
    QByteArray program(DOWNLOAD_CHILD), address = (base() + QStringLiteral("/pics/killed.jpg")).toUtf8(),
        into = QFile::encodeName(chosen);
    char *argv[] = {program.data(), address.data(), into.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.constData(), nullptr, nullptr, argv, ::environ), 0);
    int status = 0;
    bool ended = false;
    const bool writing = testsupport::waitFor([&] {
        ended = ended || ::waitpid(child, &status, WNOHANG) == child;
        return ended || namesIn(chosen).size() > kept.size();
    }, 60000);
    if (!ended) {
        ::kill(child, SIGKILL); // mid-transfer: the reply takes half a minute
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(writing && !ended) << "the child ended or wrote nothing";

    QStringList left = namesIn(chosen);
    for (const QString &name : kept)
        left.removeOne(name);
    ASSERT_EQ(left.size(), 1) << namesIn(chosen).join(u' ').toStdString();
    EXPECT_TRUE(left[0].startsWith(QLatin1String(".glimmora-")) && left[0].endsWith(QLatin1String(".part")))
        << left[0].toStdString();

    platform::folders::removeLeftTemporaries();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(namesIn(chosen), expected);
}

// Downloads a kill cut off, running or waiting, are listed at the next start
// as not finished, each with a button that starts it again; one removed is
// forgotten, and the others, started again, are saved whole.
TEST_F(DownloadsTest, DownloadsAKillCutOffAreListedAtTheNextStartAndStartAgain)
{
    const QString chosen = testsupport::scratchFolder() + QStringLiteral("/cut off");
    QDir(chosen).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(chosen));
    QFile::remove(DownloadRecords::path());
    const QStringList ids{QStringLiteral("901"), QStringLiteral("902"), QStringLiteral("903"), QStringLiteral("904"),
                          QStringLiteral("905")};
    std::map<QString, QByteArray> bytes;
    for (const QString &id : ids) {
        bytes[id] = fakeflickr::jpegPicture(200, 150, id.toInt() % 7).c_str();
        const std::string path = "/pics/" + id.toStdString() + ".jpg";
        server.placeFile(path, bytes[id].toStdString());
        server.injectFault(path, fakeflickr::Fault::drip(100, 300));
        std::lock_guard lock(sizesMutex);
        sizes[id.toStdString()] = "<sizes>\n\t<size label=\"Original\" width=\"200\" height=\"150\" source=\""
                                  + server.baseUrl() + path + "\" url=\"x\" media=\"photo\" />\n</sizes>\n";
    }
    auto &defaults = platform::UserDefaults::standard();
    defaults.setInteger(3, QStringLiteral("maximumTransfers")); // three run, two wait
    ASSERT_TRUE(defaults.synchronize());

    // posix_spawn, not QProcess: no fork of this threaded process (ThreadSanitizer).
    std::vector<QByteArray> args{DOWNLOAD_CHILD, "--queue", base().toUtf8(), QByteArray(server.options().consumerKey.c_str()),
                                 QByteArray(server.options().consumerSecret.c_str()), QFile::encodeName(chosen)};
    for (const QString &id : ids)
        args.push_back(id.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), ::environ), 0);
    const auto partialFiles = [&] {
        return namesIn(chosen).filter(QRegularExpression(QStringLiteral("^\\.glimmora-.*\\.part$"))).size();
    };
    int status = 0;
    bool ended = false;
    const bool running = testsupport::waitFor([&] {
        ended = ended || ::waitpid(child, &status, WNOHANG) == child;
        return ended || partialFiles() == 3;
    }, 60000);
    if (!ended) {
        ::kill(child, SIGKILL); // mid-transfer: each reply takes half a minute
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(running && !ended) << "the child ended or wrote nothing: " << status;
    server.clearFaults();
    defaults.setInteger(5, QStringLiteral("maximumTransfers"));

    // The next start: what the kill left is swept, and the five are listed.
    platform::folders::removeLeftTemporaries();
    EXPECT_EQ(partialFiles(), 0);
    DownloadsWindowController *restored = DownloadsWindowController::listDownloadsCutOff();
    ASSERT_TRUE(restored);
    const auto goes = qScopeGuard([] { delete DownloadsWindowController::existingController(); });
    ASSERT_TRUE(testsupport::waitFor([&] { return !restored->isListingCutOff(); }, 20000));
    ASSERT_EQ(restored->items().size(), ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        DownloadItem *it = restored->items()[i];
        SCOPED_TRACE(ids[i].toStdString());
        EXPECT_EQ(it->representedPhoto()->photoID(), ids[i]);
        EXPECT_EQ(it->title(), QStringLiteral("Cut ") + ids[i]);
        EXPECT_TRUE(it->isCutOff());
        EXPECT_EQ(it->mode(), text(states::DownloadCutOff));
        DownloadRowView *row = restored->listView()->rowView(i);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->startAgainButton()->isHidden());
    }
    EXPECT_TRUE(restored->window() && restored->window()->isVisible());
    EXPECT_EQ(restored->statusText(), platform::localized("cutoffdownloads", {QStringLiteral("5")}));
    // They hold no quit.
    EXPECT_FALSE(restored->isDownloading());

    // One removed is forgotten; the others start again and are saved whole.
    restored->listView()->rowView(4)->button()->click();
    ASSERT_TRUE(testsupport::waitFor([&] { return restored->items().size() == 4; }, 10000));
    EXPECT_EQ(DownloadRecords::read().records.size(), 4);
    for (int i = 0; i < 4; ++i)
        restored->listView()->rowView(i)->startAgainButton()->click();
    EXPECT_TRUE(restored->isDownloading());
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QList<DownloadItem *> items = restored->items();
        return std::all_of(items.begin(), items.end(), [](DownloadItem *it) { return it->privateIsFinished(); });
    }, 60000));
    for (int i = 0; i < 4; ++i) {
        DownloadItem *it = restored->items()[i];
        SCOPED_TRACE(ids[i].toStdString());
        EXPECT_EQ(it->mode(), text(states::DownloadFinished));
        EXPECT_EQ(QFileInfo(it->downloadLocation()).fileName(), QStringLiteral("Cut %1.jpg").arg(ids[i]));
        EXPECT_EQ(readAll(it->downloadLocation()), bytes[ids[i]]);
        EXPECT_TRUE(restored->listView()->rowView(i)->startAgainButton()->isHidden());
    }
    EXPECT_FALSE(QFileInfo::exists(DownloadRecords::path()));
}

// Hundreds of downloads cut off come back at a start whole, in the order they
// were queued and each photo once, listed in parts between which the program
// answers: a clear between the parts keeps the records of those not listed
// yet, and a batch queued meanwhile is listed after them.
TEST_F(DownloadsTest, HundredsOfDownloadsCutOffComeBackWholeAndInOrderInParts)
{
    const auto noRecords = [] { share::DownloadJournal().clear(); }; // nor their last good copy
    noRecords();
    const auto leavesNone = qScopeGuard(noRecords);
    const auto record = [](int i, const QString &id) {
        return QVariantMap{{QStringLiteral("photoID"), QString::number(6000 + i)},
                           {QStringLiteral("title"), QStringLiteral("cut %1").arg(i)},
                           {QStringLiteral("ownerID"), peopletest::kMe},
                           {QStringLiteral("id"), id}};
    };
    // 500 in the file, 60 more in its journal, two of them finished there,
    // and one photo recorded twice.
    QList<QVariantMap> inFile, journalled;
    for (int i = 0; i < 500; ++i)
        inFile.append(record(i, QStringLiteral("old-%1").arg(i)));
    for (int i = 500; i < 560; ++i)
        journalled.append(record(i, QStringLiteral("old-%1").arg(i)));
    journalled.append(record(5, QStringLiteral("old-again")));
    ASSERT_TRUE(DownloadRecords::write(inFile));
    {
        share::DownloadJournal journal;
        ASSERT_TRUE(journal.added(journalled));
        ASSERT_TRUE(journal.finished({QStringLiteral("old-10"), QStringLiteral("old-510")}));
    }
    QStringList expected;
    for (int i = 0; i < 560; ++i)
        if (i != 10 && i != 510)
            expected.append(QStringLiteral("cut %1").arg(i));
    const auto titles = [](const QList<DownloadItem *> &items) {
        QStringList out;
        for (DownloadItem *it : items)
            out.append(it->title());
        return out;
    };
    const auto recordedTitles = [] {
        QStringList out;
        for (const QVariantMap &r : DownloadRecords::read().records)
            out.append(r.value(QStringLiteral("title")).toString());
        return out;
    };
    auto meanwhile = photo(QStringLiteral("7001"), QStringLiteral("queued meanwhile"), picturetest::pictureBytes(QSize(8, 8)));

    // As a user would between two parts: the first rows are cleared and a
    // photo queued.
    QStringList cleared, recordedAtTheClear;
    QObject userGoesFirst; // no call left behind the test
    std::function<void()> user = [&] {
        DownloadsWindowController *listed = DownloadsWindowController::existingController();
        if (!listed || listed->items().isEmpty()) {
            QTimer::singleShot(0, &userGoesFirst, user);
            return;
        }
        cleared = titles(listed->items());
        listed->clearFinishedDownloads();
        recordedAtTheClear = recordedTitles();
        listed->addPhotosToDownloadQueue({meanwhile});
    };
    QTimer::singleShot(0, &userGoesFirst, user);
    DownloadsWindowController *restored = DownloadsWindowController::listDownloadsCutOff();
    ASSERT_TRUE(restored);
    const auto goes = qScopeGuard([] { delete DownloadsWindowController::existingController(); });
    ASSERT_TRUE(testsupport::waitFor([&] { return !cleared.isEmpty(); }, 20000));
    ASSERT_LT(cleared.size(), expected.size()) << "the start held the program until it listed every download";
    EXPECT_EQ(cleared, expected.mid(0, cleared.size()));
    // (The photo recorded twice is until the records are written again.)
    EXPECT_EQ(recordedAtTheClear, expected.mid(cleared.size()) + QStringList{QStringLiteral("cut 5")})
        << "a clear between the parts lost records";

    ASSERT_TRUE(testsupport::waitFor([&] { return titles(restored->items()).contains(meanwhile->title()); }, 20000));
    EXPECT_EQ(titles(restored->items()), expected.mid(cleared.size()) + QStringList{meanwhile->title()});
    EXPECT_TRUE(restored->window() && restored->window()->isVisible());
    ASSERT_TRUE(testsupport::waitFor([&] { return restored->items().constLast()->privateIsFinished(); }, 20000));
    EXPECT_EQ(restored->items().constLast()->mode(), text(states::DownloadFinished));
    EXPECT_TRUE(testsupport::waitFor([&] { return recordedTitles() == expected.mid(cleared.size()); }, 20000))
        << recordedTitles().size();
}

// The records of unfinished downloads are a file of the program's own:
// anything else under its name is never read (none of these holds the
// start), is set aside, and the window says so.
TEST_F(DownloadsTest, DownloadRecordsThatAreNoRegularFileAreSetAsideAndSaid)
{
    for (const auto &c : testsupport::kNotAStateFileCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::applicationSupport()));
        // The copies set aside by the cases before go.
        const QDir support(platform::folders::applicationSupport());
        for (const QFileInfo &aside : support.entryInfoList({QStringLiteral("downloads.plist.corrupt*")},
                                                             QDir::AllEntries | QDir::System | QDir::Hidden))
            aside.isDir() && !aside.isSymLink() ? QDir(aside.filePath()).removeRecursively()
                                                : QFile::remove(aside.filePath());
        ASSERT_TRUE(testsupport::putInPlaceOf(DownloadRecords::path(), c.kind, DownloadRecords::kMaxFileBytes + 1));
        DownloadsWindowController *listed = DownloadsWindowController::listDownloadsCutOff();
        ASSERT_TRUE(listed);
        const auto goes = qScopeGuard([] { delete DownloadsWindowController::existingController(); });
        ASSERT_TRUE(testsupport::waitFor([&] { return !listed->isListingCutOff(); }, 20000));
        EXPECT_TRUE(listed->items().isEmpty());
        EXPECT_TRUE(listed->statusText().contains(QDir::cleanPath(DownloadRecords::path() + QStringLiteral(".corrupt"))))
            << listed->statusText().toStdString();
        const QFileInfo aside(DownloadRecords::path() + QStringLiteral(".corrupt"));
        EXPECT_TRUE(aside.exists() || aside.isSymLink());
        const QFileInfo place(DownloadRecords::path());
        EXPECT_FALSE(place.exists() || place.isSymLink());
    }
}

// The records are kept as changes and folded into the file: whatever step a
// kill cuts (a line half written, a fold between its file and the removal of
// its journal), a start reads every queued download and no finished one; a
// file written before there were ids is still read and finished.
TEST(DownloadRecordsJournal, AKillAtAnyStepLosesNoQueuedAndBringsBackNoFinished)
{
    ASSERT_TRUE(platform::folders::ensureFolder(platform::folders::applicationSupport()));
    const auto record = [](const QString &id) {
        return QVariantMap{{QStringLiteral("photoID"), id}, {QStringLiteral("id"), QStringLiteral("n") + id}};
    };
    const auto photoIDs = [] {
        QStringList ids;
        for (const QVariantMap &r : DownloadRecords::read().records)
            ids.append(r.value(QStringLiteral("photoID")).toString());
        return ids;
    };
    const auto fresh = [] {
        for (const QString &f : {DownloadRecords::path(), DownloadRecords::journalPath(), DownloadRecords::foldingJournalPath()})
            QFile::remove(f);
    };
    const auto append = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
    };
    {
        SCOPED_TRACE("a line cut by a kill");
        fresh();
        share::DownloadJournal journal;
        ASSERT_TRUE(journal.added({record("1"), record("2"), record("3")}));
        ASSERT_TRUE(journal.finished({QStringLiteral("n2")}));
        ASSERT_TRUE(append(DownloadRecords::journalPath(), "{\"id\":\"n1\",\"fini"));
        EXPECT_EQ(photoIDs(), (QStringList{"1", "3"}));
        EXPECT_FALSE(DownloadRecords::read().damaged);
    }
    {
        SCOPED_TRACE("a fold cut after its file, before its journal went");
        fresh();
        share::DownloadJournal journal;
        ASSERT_TRUE(journal.added({record("1"), record("2"), record("3")}));
        ASSERT_TRUE(journal.finished({QStringLiteral("n2")}));
        journal.begin(); // the list holds 1 and 3 now
        ASSERT_TRUE(journal.finished({QStringLiteral("n1")}));
        ASSERT_TRUE(journal.added({record("4")}));
        EXPECT_EQ(photoIDs(), (QStringList{"3", "4"})) << "before the fold wrote anything";
        QFile::copy(DownloadRecords::foldingJournalPath(), DownloadRecords::foldingJournalPath() + QStringLiteral("~"));
        ASSERT_TRUE(share::DownloadJournal::complete({record("1"), record("3")}));
        EXPECT_EQ(photoIDs(), (QStringList{"3", "4"})) << "the fold done";
        ASSERT_TRUE(QFile::rename(DownloadRecords::foldingJournalPath() + QStringLiteral("~"),
                                  DownloadRecords::foldingJournalPath()));
        EXPECT_EQ(photoIDs(), (QStringList{"3", "4"})) << "its journal left";
        // A start after that cut fold folds again with the journal in place.
        journal.begin();
        ASSERT_TRUE(share::DownloadJournal::complete({record("3"), record("4")}));
        ASSERT_TRUE(journal.finished({QStringLiteral("n3")}));
        EXPECT_EQ(photoIDs(), (QStringList{"4"}));
        journal.clear();
        EXPECT_TRUE(photoIDs().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(DownloadRecords::path()) || QFileInfo::exists(DownloadRecords::journalPath()));
    }
    {
        SCOPED_TRACE("a file without ids, and a damaged journal beside it");
        fresh();
        ASSERT_TRUE(platform::plist::writeFile(
            DownloadRecords::path(),
            QVariantMap{{QStringLiteral("downloads"), QVariantList{QVariantMap{{QStringLiteral("photoID"), "7"}},
                                                                   QVariantMap{{QStringLiteral("photoID"), "8"}}}}},
            0600));
        share::DownloadJournal journal;
        ASSERT_TRUE(journal.finished({DownloadRecords::read().records.value(0).value(QStringLiteral("id")).toString()}));
        EXPECT_EQ(photoIDs(), (QStringList{"8"}));
        ASSERT_TRUE(append(DownloadRecords::journalPath(), "not a change\n"));
        const DownloadRecords::Read read = DownloadRecords::read();
        EXPECT_TRUE(read.damaged);
        EXPECT_FALSE(read.setAsideAs.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(DownloadRecords::journalPath())) << "set aside";
        ASSERT_EQ(read.records.size(), 1) << "the file and the changes before the damage are still read";
        EXPECT_EQ(read.records[0].value(QStringLiteral("photoID")), QStringLiteral("8"));
    }
    fresh();
}

TEST_F(DownloadsTest, ASavedPhotoIsAnOrdinaryFileAndKeepsItsNeighbours)
{
    ASSERT_TRUE(platform::folders::ensureFolder(folder()));
    QFile existing(folder() + QStringLiteral("/a-b-c.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier file");
    existing.close();
    const QByteArray bytes = picturetest::pictureBytes(QSize(30, 20));
    manager->addPhotosToDownloadQueue({photo(QStringLiteral("501"), QStringLiteral("a/b:c"), bytes)});
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    EXPECT_EQ(readAll(existing.fileName()), QByteArray("an earlier file"));
    const QString saved = item(0)->downloadLocation();
    EXPECT_EQ(QFileInfo(saved).fileName(), QStringLiteral("a-b-c-1.jpg"));
    EXPECT_EQ(readAll(saved), bytes);
    // Progress ran to the reply's length.
    EXPECT_EQ(item(0)->maxVal(), bytes.size());
    EXPECT_EQ(item(0)->progress(), bytes.size());
    EXPECT_FALSE(item(0)->isIndeterminate());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(DownloadsTest, PermissionDecidesAndTheSizeListIsAskedOnlyWhenNeeded)
{
    const QString other = QStringLiteral("999@N01");
    // Another user's photo that may not be downloaded: refused, nothing asked.
    auto forbidden = photo(QStringLiteral("601"), QStringLiteral("no"), picturetest::pictureBytes(QSize(20, 20)),
                           QStringLiteral("Original"), QStringLiteral("jpg"), other);
    // Another user's photo that may: the size list is asked first.
    server.placeFile("/pics/602.jpg", picturetest::pictureBytes(QSize(20, 20)).toStdString());
    auto allowed = GRVflickrPhoto::photoWithID(QStringLiteral("602"), QStringLiteral("other"), QStringLiteral("s"),
                                               QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("yes"), QUrl(),
                                               true, false, false);
    allowed->setOwnerID(other);
    allowed->setCanBeDownloaded(true);
    {
        std::lock_guard lock(sizesMutex);
        sizes["602"] = "<sizes>\n\t<size label=\"Large\" width=\"20\" height=\"20\" source=\"" + server.baseUrl() +
                       "/pics/602.jpg\" url=\"x\" media=\"photo\" />\n</sizes>\n";
    }
    // Our own photo listing "Original": starts at once.
    auto own = photo(QStringLiteral("603"), QStringLiteral("own"), picturetest::pictureBytes(QSize(20, 20)));
    manager->addPhotosToDownloadQueue({forbidden});
    EXPECT_EQ(item(0)->mode(), text(states::DownloadNoPermission));
    EXPECT_TRUE(item(0)->isFinished());
    testsupport::spin(50);
    EXPECT_TRUE(server.requestsFor("flickr.photos.getSizes").empty());
    EXPECT_TRUE(server.requestsFor("/pics/*").empty());
    manager->addPhotosToDownloadQueue({allowed, own});
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    EXPECT_EQ(item(1)->mode(), text(states::DownloadFinished));
    EXPECT_EQ(item(2)->mode(), text(states::DownloadFinished));
    const auto asked = server.requestsFor("flickr.photos.getSizes");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("photo_id"), "602");
    EXPECT_EQ(manager->runningDownloads(), 0);
}

TEST_F(DownloadsTest, AnItemThatCannotStartLeavesAndTheNextOneStarts)
{
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("maximumTransfers"));
    // Says "Large" but its list lacks the entry.
    auto broken = photo(QStringLiteral("701"), QStringLiteral("broken"), QByteArray(), QStringLiteral("Original"));
    broken->setImageURLs({{QStringLiteral("Large"), QStringLiteral("1"), QStringLiteral("1"), QString()}});
    auto next = photo(QStringLiteral("702"), QStringLiteral("next"), picturetest::pictureBytes(QSize(20, 20)));
    manager->addPhotosToDownloadQueue({broken, next});
    ASSERT_TRUE(testsupport::waitFor([&] { return manager->items().size() == 1 && allEnded(); }, 20000));
    EXPECT_EQ(item(0)->title(), QStringLiteral("next"));
    EXPECT_EQ(item(0)->mode(), text(states::DownloadFinished));
    EXPECT_EQ(manager->runningDownloads(), 0);
}

TEST_F(DownloadsTest, VideosAreFetchedBySiteOrOriginalPlayAddress)
{
    server.setPathPrefixHandler("/photos/", [](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
        fakeflickr::Reply reply;
        reply.contentType = "video/mp4";
        reply.body = picturetest::movieBytes().toStdString();
        return reply;
    });
    auto same = photo(QStringLiteral("801"), QStringLiteral("v1"), QByteArray());
    same->setMedia(QStringLiteral("video"));
    same->setImageURLs({{QStringLiteral("Original"), QStringLiteral("1"), QStringLiteral("1"),
                         base() + QStringLiteral("/x/801_sec801_o.mp4")}});
    auto other = photo(QStringLiteral("802"), QStringLiteral("v2"), QByteArray());
    other->setMedia(QStringLiteral("video"));
    other->setImageURLs({{QStringLiteral("Original"), QStringLiteral("1"), QStringLiteral("1"),
                          base() + QStringLiteral("/x/802_origsecret_o.mp4")}});
    manager->addPhotosToDownloadQueue({same, other});
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    EXPECT_EQ(server.requestsFor("/photos/*").size(), 2u);
    EXPECT_EQ(server.requestsFor("/photos/" + peopletest::kMe.toStdString() + "/801/play/site/sec801/").size(), 1u);
    EXPECT_EQ(server.requestsFor("/photos/" + peopletest::kMe.toStdString() + "/802/play/orig/origsecret/").size(), 1u);
    EXPECT_EQ(readAll(item(0)->downloadLocation()), picturetest::movieBytes());
}

TEST_F(DownloadsTest, ConversionKeepsTheDownloadAndNeverOverwritesAnotherFile)
{
    const QByteArray png = picturetest::pictureBytes(QSize(40, 30), QColor(200, 10, 10), "PNG");
    struct Case {
        const char *name;
        int format;
        bool failWrite;
        QStringList expected;
    };
    const Case cases[] = {
        {"to JPEG", 2, false, {QStringLiteral("Sunset-1.jpeg"), QStringLiteral("Sunset.jpeg")}},
        {"PNG stays PNG", 3, false, {QStringLiteral("Sunset.png")}},
        {"failing write", 2, true, {QStringLiteral("Sunset.png")}},
    };
    int n = 0;
    for (const Case &c : cases) {
        QDir(folder()).removeRecursively();
        manager = std::make_unique<DownloadsWindowController>();
        platform::UserDefaults::standard().setInteger(c.format, QStringLiteral("fileFormat"));
        share::setConvertedFileWriterForTesting(
            c.failWrite ? share::ConvertedFileWriter([](const QString &, const QByteArray &) { return false; })
                        : share::ConvertedFileWriter());
        QList<std::shared_ptr<GRVflickrPhoto>> photos;
        const int count = c.format == 2 && !c.failWrite ? 2 : 1;
        for (int i = 0; i < count; ++i)
            photos.append(photo(QString::number(900 + n++), QStringLiteral("Sunset"), png, QStringLiteral("Original"),
                                QStringLiteral("png")));
        manager->addPhotosToDownloadQueue(photos);
        ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000)) << c.name;
        EXPECT_EQ(namesIn(folder()), c.expected) << c.name << ": " << namesIn(folder()).join(u' ').toStdString();
        for (DownloadItem *it : manager->items()) {
            EXPECT_TRUE(QFileInfo::exists(it->downloadLocation())) << c.name;
            QImage image(it->downloadLocation());
            EXPECT_EQ(image.size(), QSize(40, 30)) << c.name;
        }
        if (count == 2) {
            EXPECT_NE(item(0)->downloadLocation(), item(1)->downloadLocation());
        }
    }
}

// A download's record goes once its file has its final name, before what
// follows (here a conversion, held) has ended: a kill then leaves nothing
// that a start would list as cut off and download a second time.
TEST_F(DownloadsTest, ADownloadWhoseFileHasItsNameIsNoLongerRecorded)
{
    QFile::remove(DownloadRecords::path());
    std::mutex lock;
    std::condition_variable changed;
    bool writing = false, released = false;
    share::setConvertedFileWriterForTesting([&](const QString &, const QByteArray &) {
        std::unique_lock held(lock);
        writing = true;
        changed.notify_all();
        changed.wait(held, [&] { return released; });
        return false;
    });
    const auto releaseWriter = [&] {
        {
            std::lock_guard held(lock);
            released = true;
        }
        changed.notify_all();
    };
    const auto release = qScopeGuard(releaseWriter);
    manager = std::make_unique<DownloadsWindowController>();
    platform::UserDefaults::standard().setInteger(2, QStringLiteral("fileFormat")); // to JPEG
    const QByteArray png = picturetest::pictureBytes(QSize(40, 30), QColor(200, 10, 10), "PNG");
    auto sunset = photo(QStringLiteral("911"), QStringLiteral("Sunset"), png, QStringLiteral("Original"), QStringLiteral("png"));
    server.injectFault("/pics/911.png", fakeflickr::Fault::delay(500)); // read while it is queued
    manager->addPhotosToDownloadQueue({sunset});
    ASSERT_EQ(DownloadRecords::read().records.size(), 1) << "a queued download is recorded";
    ASSERT_TRUE(testsupport::waitFor([&] {
        std::lock_guard held(lock);
        return writing;
    }, 20000));
    testsupport::spin(50); // what the main thread has to do meanwhile
    ASSERT_FALSE(item(0)->privateIsFinished());
    EXPECT_EQ(QFileInfo(item(0)->downloadLocation()).fileName(), QStringLiteral("Sunset.png"));
    EXPECT_TRUE(DownloadRecords::read().records.isEmpty()) << "the saved photo is still recorded as unfinished";
    releaseWriter();
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    share::setConvertedFileWriterForTesting({});
}

// The record goes before the file has its final name, not once the window
// hears of it: a kill while the window is busy (here: held) finds no saved
// photo recorded as cut off, so a start never downloads a second copy.
TEST_F(DownloadsTest, NoDownloadIsRecordedOnceItsFileHasItsName)
{
    share::DownloadJournal().clear();
    const QByteArray jpeg = picturetest::pictureBytes(QSize(40, 30), QColor(10, 200, 10), "JPEG");
    auto meadow = photo(QStringLiteral("912"), QStringLiteral("Meadow"), jpeg);
    server.injectFault("/pics/912.jpg", fakeflickr::Fault::delay(500)); // read while it is queued
    manager->addPhotosToDownloadQueue({meadow});
    ASSERT_EQ(DownloadRecords::read().records.size(), 1) << "a queued download is recorded";
    const QString saved = folder() + QStringLiteral("/Meadow.jpg");
    // The window held: its events wait while the transfer runs on.
    QElapsedTimer held;
    held.start();
    while (!QFileInfo::exists(saved) && held.elapsed() < 20000)
        QThread::msleep(5);
    ASSERT_TRUE(QFileInfo::exists(saved)) << "the transfer waits for the window";
    EXPECT_TRUE(DownloadRecords::read().records.isEmpty()) << "a saved photo is recorded as not finished";
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    EXPECT_EQ(item(0)->mode(), text(states::DownloadFinished));
    EXPECT_EQ(readAll(saved), jpeg);
    EXPECT_TRUE(DownloadRecords::read().records.isEmpty());
}

TEST_F(DownloadsTest, TheCacheCopyIsFittedToTheScreenAndTheSavedFileKeptWhole)
{
    // The screen is 1440 × 900. Originals read at a reduced scale must still
    // come out at exactly the fitted size, whatever their sides divide by.
    struct Case {
        const char *id;
        QSize original;
        const char *label;
        QSize cached;
    };
    const Case cases[] = {
        {"1001", QSize(4000, 3000), "Original", QSize(1200, 900)},
        {"1003", QSize(2999, 4001), "Original", QSize(675, 900)},   // upright, sides of no common factor
        {"1004", QSize(6001, 1000), "Original", QSize(1440, 240)},  // a panorama: the width decides
        {"1002", QSize(1024, 768), "Large", QSize(1024, 768)},      // smaller than the screen: kept
    };
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    for (const Case &c : cases)
        photos.append(photo(QString::fromLatin1(c.id), QStringLiteral("p") + QString::fromLatin1(c.id),
                            picturetest::pictureBytes(c.original), QString::fromLatin1(c.label)));
    manager->addPhotosToDownloadQueue(photos);
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 60000));
    for (int i = 0; i < photos.size(); ++i) {
        const Case &c = cases[i];
        const auto size = c.label == QByteArray("Large") ? GRVflickrPhoto::Size::Large : GRVflickrPhoto::Size::Original;
        const QString cached = photos[i]->cachePath(size);
        EXPECT_EQ(QImageReader(cached).size(), c.cached) << c.id;
        EXPECT_EQ(QImageReader(cached).format(), QByteArray("jpeg")) << c.id;
        const QVariant companion = platform::plist::readFile(photos[i]->companionPath(size)).value_or(QVariant());
        EXPECT_TRUE(companion.toMap().value(QStringLiteral("creationDate")).toDateTime().isValid()) << c.id;
        EXPECT_EQ(QImageReader(item(i)->downloadLocation()).size(), c.original) << c.id;
    }
    EXPECT_EQ(QFileInfo(photos[0]->cachePath(GRVflickrPhoto::Size::Original)).fileName(),
              QStringLiteral("1001_sec1001_orig.jpg"));
}

// Neither the saved photo nor its cache copy and companion are pushed to the
// disk one by one as they are written: the system writes them out when it
// likes, as it does any other file.
TEST_F(DownloadsTest, SavedFilesAndCacheCopiesAreLeftForTheSystemToWriteOut)
{
    // The download folder and the picture cache lie in the scratch folder.
    const QString scratch = testsupport::scratchFolder();
    if (!testsupport::DelayedWritingWitness(scratch).usable())
        GTEST_SKIP() << "the file system does not show delayed writing";
    // Saved again (another photo) while the system wrote files out meanwhile.
    bool concluded = false;
    for (int attempt = 0; attempt < 3 && !concluded; ++attempt) {
        const testsupport::DelayedWritingWitness witness(scratch);
        const QString id = QString::number(1101 + attempt);
        const auto p = photo(id, QStringLiteral("kept"), picturetest::pictureBytes(QSize(1600, 1200)));
        manager->addPhotosToDownloadQueue({p});
        ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 60000));
        DownloadItem *saved = manager->items().last();
        ASSERT_EQ(saved->mode(), text(states::DownloadFinished));
        const QString files[] = {saved->downloadLocation(), p->cachePath(GRVflickrPhoto::Size::Original),
                                 p->companionPath(GRVflickrPhoto::Size::Original)};
        std::optional<bool> awaits[3];
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(QFileInfo(files[i]).size() > 0) << files[i].toStdString();
            awaits[i] = testsupport::dataAwaitsWriteback(files[i]);
        }
        if (!witness.stillWaiting())
            continue;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(awaits[i], std::optional<bool>(true)) << files[i].toStdString();
        concluded = true;
    }
    if (!concluded)
        GTEST_SKIP() << "the system kept writing files out";
}

// ---- IPTC

namespace {

struct IptcRead {
    QString caption, objectName, copyright, charset;
    QStringList keywords;
};

IptcRead readIptc(const QString &path)
{
    IptcRead out;
    const metadata::ExclusiveAccess exclusive;
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    image->readMetadata();
    for (const Exiv2::Iptcdatum &d : image->iptcData()) {
        const QString value = QString::fromUtf8(d.toString().c_str());
        const std::string key = d.key();
        if (key == "Iptc.Application2.Caption") {
            out.caption = value;
        } else if (key == "Iptc.Application2.ObjectName") {
            out.objectName = value;
        } else if (key == "Iptc.Application2.Copyright") {
            out.copyright = value;
        } else if (key == "Iptc.Application2.Keywords") {
            out.keywords.append(value);
        } else if (key == "Iptc.Envelope.CharacterSet") {
            out.charset = value;
        }
    }
    return out;
}

void writeIptc(const QString &path, const std::map<std::string, std::string> &fields)
{
    const metadata::ExclusiveAccess exclusive;
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    image->readMetadata();
    Exiv2::IptcData iptc;
    for (const auto &[key, value] : fields)
        iptc[key] = value;
    image->setIptcData(iptc);
    image->writeMetadata();
}

// The JPEG's compressed data: from the start of scan to the end.
QByteArray scanData(const QString &path)
{
    const QByteArray data = readAll(path);
    const qsizetype sos = data.indexOf("\xff\xda");
    return sos < 0 ? QByteArray() : data.mid(sos);
}

// What the exiv2 program prints of the file's IPTC data ("exiv2 -pi"), an
// independent reader of what we wrote.
QString exiv2Print(const QString &path)
{
    QTemporaryFile out;
    if (!out.open())
        return QString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), 1);
    QByteArray program("exiv2"), option("-pi"), file = QFile::encodeName(path);
    char *argv[] = {program.data(), option.data(), file.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawnp(&pid, program.constData(), &actions, nullptr, argv, ::environ) == 0)
        ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    out.seek(0);
    return QString::fromUtf8(out.readAll());
}

// A Photoshop resource record: its mark, type, an empty name, the size of
// its data and the data, padded to an even size.
QByteArray photoshopResource(quint16 type, const QByteArray &data)
{
    QByteArray out("8BIM");
    out += char(type >> 8);
    out += char(type & 0xff);
    out += QByteArray(2, '\0');
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((data.size() >> shift) & 0xff);
    out += data;
    if (data.size() % 2)
        out += '\0';
    return out;
}

// An uncompressed TIFF of 2 × 1 grey pixels whose Photoshop resources (the
// tag ImageResources) are `resources`. The place of its pixels is given as a
// number of the TIFF type `placeType`, `placeOffset` when that is not 0.
QByteArray tiffWithResources(const QByteArray &resources, quint16 placeType = 4, quint32 placeOffset = 0)
{
    QByteArray out("II*\0\x08\0\0\0", 8);
    const auto put = [&out](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xff);
    };
    struct Entry {
        quint16 tag, type;
        quint32 count, value;
    };
    const quint32 pixels = 8 + 2 + 10 * 12 + 4;
    const Entry entries[] = {
        {256, 3, 1, 2},          {257, 3, 1, 1},      {258, 3, 1, 8},  {259, 3, 1, 1},
        {262, 3, 1, 1},          {273, placeType, 1, placeOffset ? placeOffset : pixels}, {277, 3, 1, 1},  {278, 3, 1, 1},
        {279, 4, 1, 2},          {34377, 7, quint32(resources.size()), pixels + 2},
    };
    put(std::size(entries), 2);
    for (const Entry &e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4);
    }
    put(0, 4);
    out += QByteArray("\x40\xc0", 2);
    out += resources;
    return out;
}

// The file's Photoshop resources as exiv2 reads them.
QByteArray resourcesOf(const QString &path)
{
    const metadata::ExclusiveAccess exclusive;
    auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    image->readMetadata();
    const auto datum = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.ImageResources"));
    if (datum == image->exifData().end())
        return QByteArray();
    QByteArray out(qsizetype(datum->size()), '\0');
    datum->copy(reinterpret_cast<Exiv2::byte *>(out.data()), Exiv2::invalidByteOrder);
    return out;
}

} // namespace

TEST(IptcFields, FieldsAreMergedIntoTheFileAndThePictureDataKept)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        std::map<std::string, std::string> existing;
        QString expectedCaption, expectedName, expectedCopyright;
        QStringList expectedKeywords;
    };
    const share::IptcAdditions additions{QStringLiteral("Zürich by night"), QStringLiteral("Title"),
                                         {QStringLiteral("t1"), QStringLiteral("t2")}, QStringLiteral("Me, page")};
    const Case cases[] = {
        {"existing fields",
         {{"Iptc.Application2.Caption", "Old"},
          {"Iptc.Application2.ObjectName", "Name"},
          {"Iptc.Application2.Keywords", "a"},
          {"Iptc.Application2.Copyright", "C"}},
         QStringLiteral("Old\n\nZürich by night"),
         QStringLiteral("Name - Title"),
         QStringLiteral("C, Me, page"),
         {QStringLiteral("a"), QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("flickr")}},
        {"blank caption", {{"Iptc.Application2.Caption", " \t "}}, QStringLiteral(" \t Zürich by night"),
         QStringLiteral("Title"), QStringLiteral("Me, page"),
         {QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("flickr")}},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(picturetest::pictureBytes(QSize(64, 48)));
        file.close();
        writeIptc(path, c.existing);
        const QByteArray scan = scanData(path);
        QString error;
        ASSERT_TRUE(share::writeIptcFields(path, additions, &error)) << c.name << error.toStdString();
        const IptcRead read = readIptc(path);
        EXPECT_EQ(read.caption, c.expectedCaption) << c.name;
        EXPECT_EQ(read.objectName, c.expectedName) << c.name;
        EXPECT_EQ(read.copyright, c.expectedCopyright) << c.name;
        EXPECT_EQ(read.keywords, c.expectedKeywords) << c.name;
        EXPECT_EQ(read.charset, QStringLiteral("\x1b%G")) << c.name;
        EXPECT_EQ(scanData(path), scan) << c.name;
        const QString printed = exiv2Print(path);
        for (const QString &expected : {c.expectedCaption, c.expectedName, c.expectedCopyright})
            EXPECT_TRUE(printed.contains(expected)) << c.name << ": " << printed.toStdString();
        EXPECT_EQ(printed.count(QStringLiteral("Iptc.Application2.Keywords")), c.expectedKeywords.size()) << c.name;
        EXPECT_TRUE(namesIn(dir.path()).size() == qsizetype(&c - cases + 1)) << namesIn(dir.path()).join(u' ').toStdString();
    }

    // A truncated JPEG or something else: the step ends, the file untouched.
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray half = picturetest::pictureBytes(QSize(64, 48)).left(40);
    file.write(half);
    file.close();
    EXPECT_FALSE(share::writeIptcFields(broken, additions));
    EXPECT_EQ(readAll(broken), half);

    // A TIFF, which exiv2 edits where it lies: its fields merged the same way,
    // its picture and its permission bits kept, nothing left beside it.
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    const QString tiff = dir.filePath(QStringLiteral("scan.tif"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    ASSERT_TRUE(picture.save(tiff, "TIFF"));
    writeIptc(tiff, cases[0].existing);
    ASSERT_TRUE(QFile::setPermissions(tiff, QFile::ReadOwner | QFile::WriteOwner));
    QString error;
    ASSERT_TRUE(share::writeIptcFields(tiff, additions, &error)) << error.toStdString();
    const IptcRead read = readIptc(tiff);
    EXPECT_EQ(read.caption, cases[0].expectedCaption);
    EXPECT_EQ(read.keywords, cases[0].expectedKeywords);
    EXPECT_EQ(QImage(tiff).convertToFormat(QImage::Format_RGB32), picture);
    EXPECT_EQ(QFile::permissions(tiff) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ReadOther),
              QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("scan.tif")});
    // Asked to write a TIFF elsewhere, the module refuses rather than edit the source.
    const QByteArray before = readAll(tiff);
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.tif"));
    EXPECT_FALSE(metadata::rewriteIptc(
        tiff, elsewhere, [](const metadata::IptcValues &) { return metadata::IptcValues{{"Iptc.Application2.Keywords", {"x"}}}; },
        &error));
    EXPECT_EQ(readAll(tiff), before);
    EXPECT_FALSE(share::takesIptcFields(QStringLiteral("x.png")));
    EXPECT_TRUE(share::takesIptcFields(QStringLiteral("x.TIF")));
}

TEST(IptcFields, ATiffsPhotoshopResourcesTakeTheFieldsAndKeepTheirOtherRecords)
{
    // A TIFF may keep its IPTC data among its Photoshop resources. Those are
    // rewritten with the new IPTC record; every other whole record stays.
    const QByteArray resolution =
        photoshopResource(0x03ed, QByteArray("\0\x48\0\0\0\1\0\1\0\x48\0\0\0\1\0\1", 16));
    const QByteArray caption = photoshopResource(0x0404, QByteArray("\x1c\x02\x78\x00\x03Old", 8));
    const struct {
        const char *name;
        QByteArray resources;
        QString expectedCaption;
    } cases[] = {
        {"resolution, then bytes that are no record", resolution + "not a record", QStringLiteral("caption")},
        {"caption, then resolution", caption + resolution, QStringLiteral("Old\n\ncaption")},
        {"resolution, then caption", resolution + caption, QStringLiteral("Old\n\ncaption")},
    };
    const share::IptcAdditions additions{QStringLiteral("caption"), QStringLiteral("Title"), {QStringLiteral("t")},
                                         QStringLiteral("Me")};
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("scan.tif"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(tiffWithResources(c.resources));
        file.close();
        const QImage picture(path);
        ASSERT_EQ(picture.size(), QSize(2, 1)) << c.name;
        QString error;
        ASSERT_TRUE(share::writeIptcFields(path, additions, &error)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(readIptc(path).caption, c.expectedCaption) << c.name;
        EXPECT_TRUE(resourcesOf(path).contains(resolution)) << c.name;
        EXPECT_EQ(QImage(path), picture) << c.name;
        // Written again, the fields are merged once more.
        ASSERT_TRUE(share::writeIptcFields(path, additions, &error)) << c.name << ": " << error.toStdString();
        const IptcRead read = readIptc(path);
        EXPECT_EQ(read.caption, c.expectedCaption + QStringLiteral("\n\ncaption")) << c.name;
        EXPECT_EQ(read.objectName, QStringLiteral("Title - Title")) << c.name;
        EXPECT_TRUE(resourcesOf(path).contains(resolution)) << c.name;
        EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("scan.tif")}) << c.name;
    }
}

TEST(IptcFields, AFileThatCannotTakeThemIsRefusedWhateverItsName)
{
    // exiv2 knows a file by what it holds: a movie or a WebP picture saved
    // under a picture's name opens, and its writer would leave the fields out
    // while the step said they were written.
    QTemporaryDir dir;
    QByteArray avi("RIFF\x58\x00\x00\x00" "AVI " "JUNK\x4c\x00\x00\x00", 20);
    avi += QByteArray(0x4c, '\0');
    const QByteArray webp = picturetest::pictureBytes(QSize(32, 24), QColor(200, 60, 30), "WEBP");
    ASSERT_FALSE(webp.isEmpty());
    // A TIFF whose pixels' place is a BYTE number, past the end of the file:
    // exiv2 would write it as it was, into a file that it could not write
    // again once the pixels' place lies inside it.
    const QByteArray oddPlace = tiffWithResources(QByteArray(), 1, 250);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"movie.tif", picturetest::movieBytes()},
        {"clip.tiff", avi},
        {"picture.tif", webp},
        {"clip.jpg", avi},
        {"scan.tif", oddPlace},
    };
    const share::IptcAdditions additions{QStringLiteral("caption"), QStringLiteral("Title"), {QStringLiteral("t")},
                                         QStringLiteral("Me")};
    for (const auto &c : cases) {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        QString error;
        EXPECT_FALSE(share::writeIptcFields(path, additions, &error)) << c.name;
        EXPECT_TRUE(error.contains(path)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(readAll(path), c.bytes) << c.name;
        EXPECT_EQ(namesIn(dir.path()), QStringList{QString::fromLatin1(c.name)}) << c.name;
    }
}

TEST_F(DownloadsTest, SavedJpegsGetIptcFieldsWhenAskedAndPngsNever)
{
    platform::UserDefaults::standard().setBool(true, QStringLiteral("updateIPTCFields"));
    auto jpeg = photo(QStringLiteral("1101"), QStringLiteral("J"), picturetest::pictureBytes(QSize(32, 32)));
    jpeg->setPicDescription(QStringLiteral("described"));
    jpeg->setTags({QStringLiteral("tag")});
    const QByteArray png = picturetest::pictureBytes(QSize(32, 32), QColor(1, 2, 3), "PNG");
    auto pngPhoto = photo(QStringLiteral("1102"), QStringLiteral("P"), png, QStringLiteral("Original"),
                          QStringLiteral("png"));
    manager->addPhotosToDownloadQueue({jpeg, pngPhoto});
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    const IptcRead read = readIptc(item(0)->downloadLocation());
    EXPECT_EQ(read.caption, QStringLiteral("described"));
    EXPECT_EQ(read.objectName, QStringLiteral("J"));
    EXPECT_EQ(read.keywords, (QStringList{QStringLiteral("tag"), QStringLiteral("flickr")}));
    EXPECT_EQ(read.copyright,
              platform::localized("photocopyright",
                                  {QStringLiteral("someone"),
                                   service::webURL(QStringLiteral("/photos/%1/1101").arg(peopletest::kMe))}));
    EXPECT_EQ(readAll(item(1)->downloadLocation()), png);
}

// A file that cannot take the fields (a WebP picture under a JPEG's name)
// is kept as it came, and its row says that its details are not in it; the
// row of a file that took them says only that it finished.
TEST_F(DownloadsTest, AFileThatCannotTakeTheFieldsIsKeptAndItsRowSaysSo)
{
    platform::UserDefaults::standard().setBool(true, QStringLiteral("updateIPTCFields"));
    const QByteArray webp = picturetest::pictureBytes(QSize(32, 24), QColor(200, 60, 30), "WEBP");
    ASSERT_FALSE(webp.isEmpty());
    auto odd = photo(QStringLiteral("1103"), QStringLiteral("W"), webp);
    auto fine = photo(QStringLiteral("1104"), QStringLiteral("J"), picturetest::pictureBytes(QSize(32, 32)));
    manager->addPhotosToDownloadQueue({odd, fine});
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    share::DownloadsListView *list = manager->listView();
    for (int i = 0; i < 2; ++i) {
        share::DownloadItem *it = item(i);
        const bool lacking = it->downloadLocation().endsWith(QStringLiteral("W.jpg"));
        SCOPED_TRACE(it->downloadLocation().toStdString());
        share::DownloadRowView *row = list->rowView(list->rowOf(it));
        ASSERT_TRUE(row);
        if (lacking) {
            EXPECT_EQ(readAll(it->downloadLocation()), webp);
            EXPECT_EQ(row->modeLabel()->text(), text("DownloadFinishedWithoutDetails"));
            EXPECT_TRUE(row->modeLabel()->toolTip().startsWith(row->modeLabel()->text()));
            EXPECT_TRUE(row->modeLabel()->toolTip().contains(QStringLiteral("W.jpg")))
                << row->modeLabel()->toolTip().toStdString();
        } else {
            EXPECT_EQ(readIptc(it->downloadLocation()).objectName, QStringLiteral("J"));
            EXPECT_EQ(row->modeLabel()->text(), it->mode());
            EXPECT_TRUE(row->modeLabel()->toolTip().isEmpty());
        }
    }
}

// ---- The window

TEST_F(DownloadsTest, RowsShowTheItemsAndTheButtonsCancelThenRemove)
{
    server.injectFault("/pics/*", fakeflickr::Fault::drip(50, 200));
    manager->addPhotosToDownloadQueue({photo(QStringLiteral("1201"), QStringLiteral("row"), QByteArray(50000, 'r'))});
    share::DownloadsListView *list = manager->listView();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1);
    share::DownloadRowView *row = list->rowView(0);
    EXPECT_EQ(row->titleLabel()->text(), QStringLiteral("row"));
    EXPECT_EQ(row->button()->toolTip(), text("CancelDownload"));
    // Clearing with only running items changes nothing.
    manager->clearFinishedDownloads(manager->clearButton());
    EXPECT_EQ(list->count(), 1);
    EXPECT_TRUE(manager->clearButton()->isEnabled());
    ASSERT_TRUE(testsupport::waitFor([&] { return !item(0)->downloadLocation().isEmpty(); }, 20000));
    const QString partial = item(0)->downloadLocation();
    row->button()->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(manager->statusText(), text("nodownloadsrunning"));
    server.releaseDelayedReplies();
    manager->cancelAllAndWait();
    EXPECT_FALSE(QFileInfo::exists(partial));
}

// The rows' bars and the status line tell the queue as it is: a running item
// shows how far it got, a waiting one an empty bar; the status line counts
// running and waiting items apart.
TEST_F(DownloadsTest, BarsAndTheStatusLineTellRunningFromWaiting)
{
    platform::UserDefaults::standard().setInteger(1, QStringLiteral("maximumTransfers"));
    server.injectFault("/pics/*", fakeflickr::Fault::drip(40, 150));
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    for (int i = 0; i < 3; ++i)
        photos.append(photo(QString::number(1260 + i), QStringLiteral("bar%1").arg(i), QByteArray(40000, 'b')));
    manager->addPhotosToDownloadQueue(photos);
    share::DownloadsListView *list = manager->listView();
    ASSERT_EQ(list->count(), 3);
    ASSERT_TRUE(testsupport::waitFor([&] { return item(0)->progress() > 0; }, 20000));
    ASSERT_EQ(item(1)->mode(), text(states::WaitingForDownload));
    share::ProgressIndicator *running = list->rowView(0)->progressBar();
    EXPECT_FALSE(running->isIndeterminate());
    EXPECT_EQ(running->maximum(), 40000);
    EXPECT_GT(running->value(), 0);
    EXPECT_LT(running->value(), 40000);
    for (int row = 1; row < 3; ++row) {
        share::ProgressIndicator *waiting = list->rowView(row)->progressBar();
        EXPECT_FALSE(waiting->isIndeterminate()) << row;
        EXPECT_GT(waiting->maximum(), waiting->minimum()) << row;
        EXPECT_EQ(waiting->value(), waiting->minimum()) << row;
    }
    EXPECT_EQ(manager->statusText(), platform::localized("runningandwaitingdownloads", {QStringLiteral("1"), QStringLiteral("2")}));
    if (const QString shots = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !shots.isEmpty()) {
        manager->window()->show();
        testsupport::spin(100);
        manager->window()->grab().save(QDir(shots).filePath(QStringLiteral("downloads-running-and-waiting.png")));
    }
    server.clearFaults();
    server.releaseDelayedReplies();
    ASSERT_TRUE(testsupport::waitFor([&] { return item(1)->mode() != text(states::WaitingForDownload); }, 20000));
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 30000));
    EXPECT_EQ(manager->statusText(), text("nodownloadsrunning"));
}

// A list of hundreds makes row widgets only for the rows in view, and each row
// shows its own item as it is now: the row selected stays selected as a page
// is added; rows whose items ended while scrolled away show them ended when
// they come back, in widgets other rows had before, whose buttons act on the
// item they show now.
TEST_F(DownloadsTest, ALongListMakesRowsForWhatIsInViewEachShowingItsOwnItemAsItIsNow)
{
    platform::UserDefaults::standard().setInteger(2, QStringLiteral("maximumTransfers"));
    server.injectFault("/pics/*", fakeflickr::Fault::delay(20000));
    const QByteArray bytes = picturetest::pictureBytes(QSize(8, 8));
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    for (int i = 0; i < 300; ++i)
        photos.append(photo(QString::number(5000 + i), QStringLiteral("long%1").arg(i), bytes));
    manager->addPhotosToDownloadQueue(photos.mid(0, 150));
    manager->window()->resize(420, 320);
    share::DownloadsListView *list = manager->listView();
    ASSERT_TRUE(testsupport::waitFor([&] { return list->count() == 150; }, 20000));
    list->setCurrentRow(7);
    manager->addPhotosToDownloadQueue(photos.mid(150));
    ASSERT_TRUE(testsupport::waitFor([&] { return list->count() == 300; }, 20000));
    EXPECT_EQ(list->currentRow(), 7);
    ASSERT_EQ(list->selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedIndexes().front().row(), 7);
    EXPECT_EQ(list->rowView(7)->titleLabel()->text(), QStringLiteral("long7"));

    // The bottom rows, in view, show their waiting items.
    list->scrollToBottom();
    testsupport::spin(50);
    const QRect view = list->viewport()->rect();
    for (int row = 295; row < 300; ++row) {
        share::DownloadRowView *shown = list->rowView(row);
        SCOPED_TRACE(row);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(view.intersects(shown->geometry()));
        EXPECT_EQ(shown->titleLabel()->text(), QStringLiteral("long%1").arg(row));
        EXPECT_EQ(shown->modeLabel()->text(), text(states::WaitingForDownload));
        EXPECT_FALSE(shown->progressBar()->isHidden());
    }
    const int rowsMade = int(list->viewport()->findChildren<DownloadRowView *>().size());
    EXPECT_LE(rowsMade, 2 * (view.height() / list->rowView(299)->height() + 2))
        << "rows made for the whole list, not for what is in view";

    // All end while the top is out of view; scrolled back, its rows say so.
    platform::UserDefaults::standard().setInteger(5, QStringLiteral("maximumTransfers"));
    server.clearFaults();
    server.releaseDelayedReplies();
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 120000));
    list->scrollToTop();
    testsupport::spin(50);
    for (int row = 0; row < 4; ++row) {
        share::DownloadRowView *shown = list->rowView(row);
        SCOPED_TRACE(row);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(view.intersects(shown->geometry()));
        EXPECT_EQ(shown->item(), item(row));
        EXPECT_EQ(shown->titleLabel()->text(), QStringLiteral("long%1").arg(row));
        EXPECT_EQ(shown->modeLabel()->text(), text(states::DownloadFinished));
        EXPECT_TRUE(shown->progressBar()->isHidden());
        EXPECT_EQ(shown->button()->toolTip(), text("RemoveFromDownloadList"));
        EXPECT_TRUE(shown->startAgainButton()->isHidden());
    }
    // The first row's button removes the first row's item, and only it.
    list->rowView(0)->button()->click();
    ASSERT_EQ(list->count(), 299);
    EXPECT_EQ(item(0)->title(), QStringLiteral("long1"));
    EXPECT_EQ(item(298)->title(), QStringLiteral("long299"));
    testsupport::spin(50);
    EXPECT_EQ(list->rowView(0)->titleLabel()->text(), QStringLiteral("long1"));
    EXPECT_EQ(list->rowView(0)->item(), item(0));
    // The clear button takes the finished rows away, the current one among
    // them, and the row that becomes current, far below, comes into view
    // showing its own item.
    server.injectFault("/pics/*", fakeflickr::Fault::delay(20000));
    manager->addPhotosToDownloadQueue({photo(QStringLiteral("5400"), QStringLiteral("still running"), bytes),
                                       photo(QStringLiteral("5401"), QStringLiteral("still waiting"), bytes)});
    ASSERT_EQ(list->count(), 301);
    list->scrollToTop();
    list->setCurrentRow(2);
    testsupport::spin(50);
    manager->clearButton()->click();
    ASSERT_EQ(list->count(), 2);
    testsupport::spin(50);
    EXPECT_EQ(list->rowView(0)->titleLabel()->text(), QStringLiteral("still running"));
    EXPECT_EQ(list->rowView(1)->titleLabel()->text(), QStringLiteral("still waiting"));
    int showing = 0;
    for (DownloadRowView *row : list->viewport()->findChildren<DownloadRowView *>())
        showing += row->isHidden() ? 0 : 1;
    EXPECT_EQ(showing, 2) << "a row still shows a cleared item";
    server.clearFaults();
    server.releaseDelayedReplies();
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 30000));
}

// The window, shown: the list above, and below it the band holding the status
// line and the clear button, painted across its whole width.
TEST_F(DownloadsTest, TheWindowPaintsItsBottomBand)
{
    manager->addPhotosToDownloadQueue({photo(QStringLiteral("1251"), QStringLiteral("shown"), QByteArray(2000, 's'))});
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    platform::ui::Window *window = manager->window();
    ASSERT_TRUE(window);
    window->show();
    testsupport::spin(100);
    const QImage grab = window->grab().toImage();
    if (const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !folder.isEmpty())
        grab.save(QDir(folder).filePath(QStringLiteral("downloads-window.png")));
    const QRect list = manager->listView()->geometry();
    ASSERT_GT(grab.height() - list.bottom(), 10);
    // Every row of the band below the list, away from the status line and the
    // button, is one grey from edge to edge and not the empty (transparent or
    // black) picture of an unpainted area; the band darkens downwards.
    const int left = 2, right = grab.width() - 3;
    QColor previous;
    for (int y = list.bottom() + 2; y < grab.height() - 1; ++y) {
        const QColor atLeft = grab.pixelColor(left, y);
        const QColor atRight = grab.pixelColor(right, y);
        EXPECT_EQ(atLeft.alpha(), 255) << y;
        EXPECT_EQ(atLeft, atRight) << y;
        EXPECT_GT(atLeft.lightness(), 100) << y;
        if (previous.isValid()) {
            EXPECT_LE(atLeft.lightness(), previous.lightness()) << y;
        }
        previous = atLeft;
    }
    EXPECT_LT(grab.pixelColor(left, grab.height() - 2).lightness(), grab.pixelColor(left, list.bottom() + 2).lightness());
}

// ---- Quitting

namespace {

QMessageBox *shownAlert()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

void answer(QMessageBox *box, const QString &buttonText)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == buttonText) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << buttonText.toStdString();
}

} // namespace

TEST_F(DownloadsTest, QuittingWhileDownloadingAsksAndTheQuitAnswerRemovesThePartialFile)
{
    platform::ui::Termination &termination = platform::ui::Termination::shared();
    int asked = 0;
    termination.setShouldTerminate([&] {
        ++asked;
        if (manager->isDownloading()) {
            manager->showIsDownloadingWarning();
            return platform::ui::TerminateReply::Cancel;
        }
        return platform::ui::TerminateReply::Cancel; // the test keeps running
    });
    server.injectFault("/pics/*", fakeflickr::Fault::drip(50, 200));
    manager->addPhotosToDownloadQueue({photo(QStringLiteral("1301"), QStringLiteral("q"), QByteArray(50000, 'q'))});
    ASSERT_TRUE(testsupport::waitFor([&] { return !item(0)->downloadLocation().isEmpty(); }, 20000));
    const QString partial = item(0)->downloadLocation();

    termination.terminate();
    ASSERT_TRUE(testsupport::waitFor([&] { return shownAlert() != nullptr; }, 5000));
    EXPECT_EQ(shownAlert()->text(), text("isDownloading"));
    answer(shownAlert(), text("continueDownloading"));
    testsupport::spin(50);
    EXPECT_TRUE(manager->isDownloading());
    EXPECT_EQ(asked, 1);

    termination.terminate();
    ASSERT_TRUE(testsupport::waitFor([&] { return shownAlert() != nullptr; }, 5000));
    answer(shownAlert(), text("quitThoughDownloading"));
    // The quit answer cancels, waits for the partial file to go, and asks again.
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(manager->isDownloading());
    EXPECT_FALSE(QFileInfo::exists(partial));
    termination.setShouldTerminate({});
    termination.reset();
}

// ---- Reveal and the desktop picture

namespace {

// A stand-in for the desktop's file manager on the session bus.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

} // namespace

TEST_F(DownloadsTest, RevealShowsTheSavedFileInTheFileManager)
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fm-standin"));
    ASSERT_TRUE(bus.isConnected());
    FileManagerStandIn standIn;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &standIn,
                                   QDBusConnection::ExportAllSlots));
    // Test processes running at once share the session bus: another one
    // may hold the name for a moment.
    ASSERT_TRUE(testsupport::waitFor([&] { return bus.registerService(QStringLiteral("org.freedesktop.FileManager1")); },
                                     60000));
    ASSERT_TRUE(platform::folders::ensureFolder(folder()));
    QFile existing(folder() + QStringLiteral("/a-b-c.jpg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    manager->addPhotosToDownloadQueue({photo(QStringLiteral("1401"), QStringLiteral("a/b:c"),
                                             picturetest::pictureBytes(QSize(20, 20)))});
    ASSERT_TRUE(testsupport::waitFor([&] { return allEnded(); }, 20000));
    manager->listView()->doubleClicked(manager->listView()->model()->index(0, 0));
    EXPECT_TRUE(testsupport::waitFor([&] { return !standIn.shown.isEmpty(); }, 5000));
    EXPECT_EQ(standIn.shown, QStringList{QUrl::fromLocalFile(folder() + QStringLiteral("/a-b-c-1.jpg")).toString()});
    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fm-standin"));
}

namespace {

// GSettings for this process: the keyfile backend under the scratch config
// folder and the test's own compiled schemas. Set before GIO's first use.
QString installTestSchemas()
{
    static const QString dir = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("glimmora-schemas-%1").arg(QCoreApplication::applicationPid()));
        QDir().mkpath(path);
        QFile xml(path + QStringLiteral("/test.gschema.xml"));
        if (xml.open(QIODevice::WriteOnly))
            xml.write("<schemalist>\n"
                      "<schema id=\"org.gnome.desktop.background\" path=\"/org/gnome/desktop/background/\">\n"
                      "<key name=\"picture-uri\" type=\"s\"><default>''</default></key>\n"
                      "<key name=\"picture-uri-dark\" type=\"s\"><default>''</default></key>\n"
                      "<key name=\"picture-options\" type=\"s\"><default>'zoom'</default></key>\n"
                      "</schema>\n</schemalist>\n");
        xml.close();
        // posix_spawn, not QProcess: no fork of this threaded process (ThreadSanitizer).
        QByteArray program("glib-compile-schemas"), folderBytes = QFile::encodeName(path);
        char *argv[] = {program.data(), folderBytes.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (::posix_spawnp(&pid, program.constData(), nullptr, nullptr, argv, ::environ) == 0)
            ::waitpid(pid, &status, 0);
        qputenv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(path));
        qputenv("GSETTINGS_BACKEND", "keyfile");
        return path;
    }();
    return dir;
}

// A stand-in for the desktop portal's wallpaper interface on the session bus:
// it keeps the file the descriptor it is handed refers to, and the options.
class WallpaperPortalStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Wallpaper")
public:
    int calls = 0;
    struct stat file {};
    bool readable = false;
    QVariantMap options;
public Q_SLOTS:
    QDBusObjectPath SetWallpaperFile(const QString &, const QDBusUnixFileDescriptor &fd, const QVariantMap &given)
    {
        ++calls;
        readable = fd.isValid() && ::fstat(fd.fileDescriptor(), &file) == 0;
        options = given;
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1"));
    }
};

QString gsettingsValue(const char *key)
{
    GSettings *settings = g_settings_new("org.gnome.desktop.background");
    gchar *value = g_settings_get_string(settings, key);
    const QString out = QString::fromUtf8(value);
    g_free(value);
    g_object_unref(settings);
    return out;
}

} // namespace

TEST_F(DownloadsTest, TheDesktopPictureIsSavedAndSetByTheRunningDesktop)
{
    installTestSchemas();
    // A pictures folder of another name ("Bilder"), as a German desktop has it.
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    const QByteArray oldUserDirs = readAll(userDirs);
    const QString bilder = QFileInfo(platform::folders::pictures()).absolutePath() + QStringLiteral("/Bilder");
    {
        QFile file(userDirs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(bilder) + "\"\n");
    }
    ASSERT_EQ(platform::folders::pictures(), bilder);
    manager = std::make_unique<DownloadsWindowController>();
    const QByteArray oldDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray oldPath = qgetenv("PATH");
    QTemporaryDir bin;
    const QString heard = bin.filePath(QStringLiteral("heard"));
    // KDE's program stands in as a script that notes its arguments and exits
    // with the given status.
    const auto writeKdeProgram = [&](int exitStatus) {
        QFile::remove(heard);
        QFile script(bin.filePath(QStringLiteral("plasma-apply-wallpaperimage")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + QFile::encodeName(heard) + "\"\nexit "
                     + QByteArray::number(exitStatus) + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    // Any other desktop: the portal, on a connection of its own to the bus.
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-standin"));
    ASSERT_TRUE(portalBus.isConnected());
    WallpaperPortalStandIn portal;
    ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                         QDBusConnection::ExportAllSlots));
    struct Case {
        const char *desktop;
        const char *id;
        bool portal; // a portal answers on the bus
        int kdeExit; // the status KDE's program exits with
    };
    const Case cases[] = {{"GNOME", "1501", false, 0},
                          {"KDE", "1502", false, 0},
                          {"", "1503", true, 0},
                          {"", "1504", false, 0},
                          {"KDE", "1505", false, 1}};
    for (const Case &c : cases) {
        writeKdeProgram(c.kdeExit);
        if (c.portal)
            ASSERT_TRUE(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        else
            portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        const int portalCalls = portal.calls;
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + oldPath);
        manager->addPhotoToDesktopPictureQueue(
            photo(QString::fromLatin1(c.id), QStringLiteral("it's \"x\""), picturetest::pictureBytes(QSize(20, 20))));
        DownloadItem *it = manager->items().last();
        ASSERT_TRUE(testsupport::waitFor([&] { return it->privateIsFinished(); }, 20000)) << c.desktop;
        const bool taken = (c.portal || *c.desktop) && c.kdeExit == 0;
        const QString finalMode = taken ? text(states::DownloadFinished) : text(states::DesktopPictureNotSet);
        EXPECT_TRUE(testsupport::waitFor([&] { return it->mode() == finalMode; }, 10000))
            << c.desktop << " " << it->mode().toStdString();
        const QString saved = it->downloadLocation();
        EXPECT_EQ(QFileInfo(saved).absolutePath(), bilder + QStringLiteral("/glimmora/Desktop Pictures")) << c.desktop;
        EXPECT_TRUE(QFileInfo(saved).fileName().startsWith(QStringLiteral("it's \"x\""))) << c.desktop;
        if (QByteArray(c.desktop) == "GNOME") {
            EXPECT_EQ(gsettingsValue("picture-uri"), QUrl::fromLocalFile(saved).toString(QUrl::FullyEncoded));
            EXPECT_EQ(gsettingsValue("picture-uri-dark"), QUrl::fromLocalFile(saved).toString(QUrl::FullyEncoded));
            EXPECT_EQ(gsettingsValue("picture-options"), QStringLiteral("scaled"));
        } else if (QByteArray(c.desktop) == "KDE") {
            ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo(heard).size() > 0 && readAll(heard).count('\n') >= 2; }, 10000));
            EXPECT_EQ(QString::fromUtf8(readAll(heard)), QStringLiteral("1\n") + saved + u'\n');
        } else if (c.portal) {
            ASSERT_TRUE(testsupport::waitFor([&] { return portal.calls > portalCalls; }, 10000));
            struct stat expected {};
            ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &expected), 0);
            ASSERT_TRUE(portal.readable);
            EXPECT_EQ(portal.file.st_dev, expected.st_dev);
            EXPECT_EQ(portal.file.st_ino, expected.st_ino);
            EXPECT_EQ(portal.options.value(QStringLiteral("set-on")).toString(), QStringLiteral("background"));
        } else {
            // No portal: the picture is saved, nothing else is asked, and the
            // row says the desktop did not take it.
            EXPECT_EQ(portal.calls, portalCalls);
        }
        testsupport::spin(200);
        EXPECT_EQ(it->mode(), finalMode) << c.desktop;
    }
    portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-standin"));
    qputenv("XDG_CURRENT_DESKTOP", oldDesktop);
    qputenv("PATH", oldPath);
    QFile file(userDirs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(oldUserDirs);
}

#include "tst_downloads.moc"
