// What the user keeps when files fail: an upload list that cannot be read is
// kept (never removed nor replaced by an empty list), a settings file that
// cannot be read is told once, and a full disk keeps the list in memory, says
// so once and saves it once there is room again.
#include "tests/app/AppFixture.h"
#include "upload/UploadImagesViewController.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Termination.h"
#include "tools/fakeflickr/Pictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace apptest;

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder that can be filled to the last byte: a small tmpfs mounted on it
// where the tests may mount; otherwise (not root) a file-size limit of one
// byte for the whole process while "full", which fails every write alike.
class FullDisk {
public:
    explicit FullDisk(const QString &folder)
        : m_folder(folder)
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            "size=64k,mode=0700")
            == 0;
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
    }
    ~FullDisk()
    {
        free();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    void fill()
    {
        if (m_mounted) {
            QFile filler(fillerPath());
            if (filler.open(QIODevice::WriteOnly)) {
                const QByteArray block(4096, 'f');
                while (filler.write(block) == block.size() && filler.flush()) {
                }
            }
            return;
        }
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit one = m_limit;
        one.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &one);
    }
    void free()
    {
        if (m_mounted)
            QFile::remove(fillerPath());
        else
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
    }

private:
    QString fillerPath() const { return m_folder + QStringLiteral("/.filler"); }
    QString m_folder;
    bool m_mounted = false;
    rlimit m_limit{};
};

class KeptFiles : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fakeflickr::installPhotoLibrary(server, library);
        pictures = fakeflickr::installPictures(server, library);
        QDir(uploadFolder()).removeRecursively();
        ASSERT_TRUE(platform::folders::ensureFolder(uploadFolder()));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "queued.jpg"})
            ASSERT_TRUE(picture.save(folder.filePath(QString::fromLatin1(name))));
    }

    void TearDown() override
    {
        AppFixture::TearDown();
        // The pictures fetched here are not left for the cases that follow.
        QDir(platform::folders::pictureCache()).removeRecursively();
    }

    static QString uploadFolder()
    {
        return QFileInfo(uploadListFile()).path();
    }
    static QString uploadListFile()
    {
        return MainController::stateFilePath(QStringLiteral("Upload"), platform::localized(MainController::Upload));
    }
    QString picture(const char *name) const { return folder.filePath(QString::fromLatin1(name)); }

    void selectKey(const QString &key) { controller->tableView()->selectRowIndexes({controller->rowOfKey(key)}, false); }
    upload::UploadImagesViewController *uploadPage() const
    {
        return qobject_cast<upload::UploadImagesViewController *>(controller->currentBrowserViewController());
    }
    QStringList queued() const
    {
        QStringList paths;
        if (auto *page = uploadPage())
            for (const auto &record : page->allImages())
                paths.append(record->filePath());
        return paths;
    }
    // The alert of that name while it is shown.
    QMessageBox *alertNamed(const char *name) const
    {
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QString::fromLatin1(name)))
            if (box->isVisible())
                return box;
        return nullptr;
    }
    // The list's file written by the program itself: the files queued, then
    // the list left.
    void queueAndLeave(const QStringList &paths)
    {
        selectKey(MainController::Upload);
        ASSERT_TRUE(uploadPage());
        QVariantList entries;
        for (const QString &path : paths)
            entries.append(path);
        uploadPage()->addImages(entries);
        selectKey(MainController::Favorites);
    }
    void relaunch()
    {
        controller.reset();
        launch();
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    }

    QTemporaryDir folder;
    std::shared_ptr<fakeflickr::PictureHost> pictures;
};

// ---- an upload list that cannot be read ----

TEST_F(KeptFiles, AnUploadListThatCannotBeReadIsKeptAndComesBackOnceItCan)
{
    signedInLaunch();
    queueAndLeave({picture("a.jpg"), picture("b.jpg")});
    const QByteArray whole = contentsOf(uploadListFile());
    ASSERT_FALSE(whole.isEmpty());

    {
        testsupport::UnreadableFile unreadable(uploadListFile());
        testsupport::LogCapture log;
        relaunch();
        selectKey(MainController::Upload);
        EXPECT_TRUE(queued().isEmpty());
        // Left with its list empty, and quitting: the file stays as it was.
        selectKey(MainController::Favorites);
        selectKey(MainController::Upload);
        controller->mainWindow()->close();
        ASSERT_TRUE(platform::ui::Termination::shared().hasTerminated());
        EXPECT_TRUE(QFileInfo::exists(uploadListFile()));
        int lines = 0;
        for (const QString &line : log.lines())
            lines += line.contains(uploadListFile()) ? 1 : 0;
        EXPECT_EQ(lines, 1);
    }
    EXPECT_EQ(contentsOf(uploadListFile()), whole);
    // Readable again, the files come back.
    platform::ui::Termination::shared().reset();
    relaunch();
    selectKey(MainController::Upload);
    EXPECT_EQ(queued(), QStringList({picture("a.jpg"), picture("b.jpg")}));
}

TEST_F(KeptFiles, AnUploadListCutShortOrGarbledIsSetAsideAndNeverRemoved)
{
    signedInLaunch();
    queueAndLeave({picture("a.jpg"), picture("b.jpg")});
    const QByteArray whole = contentsOf(uploadListFile());
    ASSERT_FALSE(whole.isEmpty());
    // Cut inside the second record: the first still reads.
    const qsizetype second = whole.indexOf("b.jpg");
    ASSERT_GT(second, 0);
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList kept;
    } cases[] = {
        {"cut short", whole.left(second + 3), {picture("a.jpg")}},
        {"garbage", QByteArray("\x89PNG\r\n\x1a\n not a list at all"), {}},
        {"not a dictionary", *platform::plist::toXml(QVariantList{1, 2}), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : QDir(uploadFolder()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(uploadFolder() + QLatin1Char('/') + name);
        QFile file(uploadListFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();

        testsupport::LogCapture log;
        relaunch();
        selectKey(MainController::Upload);
        // What still reads is kept; the user is told where the file went.
        EXPECT_EQ(queued(), c.kept);
        ASSERT_TRUE(waitFor([this] { return alertNamed("damagedUploadListAlert") != nullptr; }, 10000));
        EXPECT_TRUE(alertNamed("damagedUploadListAlert")
                        ->informativeText()
                        .contains(uploadListFile() + QStringLiteral(".corrupt")));
        alertNamed("damagedUploadListAlert")->buttons().first()->click();
        selectKey(MainController::Favorites);
        // Set aside whole, named in the log.
        EXPECT_EQ(contentsOf(uploadListFile() + QStringLiteral(".corrupt")), c.bytes);
        EXPECT_EQ(QFileInfo::exists(uploadListFile()), !c.kept.isEmpty());
        EXPECT_TRUE(log.contains(uploadListFile()));

        // A new list is saved in its place; the copy stays.
        queueAndLeave({picture("c.jpg")});
        EXPECT_EQ(platform::plist::readFile(uploadListFile()).value_or(QVariant()).toMap().value("photoCount").toLongLong(),
                  c.kept.size() + 1);
        EXPECT_EQ(contentsOf(uploadListFile() + QStringLiteral(".corrupt")), c.bytes);
    }
}

// A data folder that cannot be written: the failed save is told at once,
// naming the list's file and the photo it would lose; the quit asks, and a
// "Don't Quit" keeps the program and the list until the folder can be
// written again.
TEST_F(KeptFiles, AListThatCannotBeSavedIsToldAtOnceAndTheQuitAsks)
{
    signedInLaunch();
    selectKey(MainController::Upload);
    ASSERT_TRUE(uploadPage());
    ASSERT_TRUE(QDir().mkpath(uploadFolder()));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(uploadFolder()).constData(), "tmpfs", MS_RDONLY, "size=64k"), 0)
        << "cannot mount a read-only folder";
    const auto unmount = qScopeGuard([this] { ::umount2(QFile::encodeName(uploadFolder()).constData(), MNT_DETACH); });
    uploadPage()->addImages({picture("queued.jpg")});
    ASSERT_TRUE(waitFor([this] { return alertNamed("unsavedStateFilesAlert") != nullptr; }, 10000));
    const QString told = alertNamed("unsavedStateFilesAlert")->informativeText();
    EXPECT_TRUE(told.contains(uploadListFile())) << told.toStdString();
    EXPECT_TRUE(told.contains("queued.jpg")) << told.toStdString();
    alertNamed("unsavedStateFilesAlert")->buttons().first()->click();

    controller->mainWindow()->close();
    ASSERT_TRUE(waitFor([this] { return alertNamed("quitLosesUnsavedAlert") != nullptr; }, 10000));
    const QString asked = alertNamed("quitLosesUnsavedAlert")->informativeText();
    EXPECT_TRUE(asked.contains(uploadListFile())) << asked.toStdString();
    EXPECT_TRUE(asked.contains("queued.jpg")) << asked.toStdString();
    QTest::keyClick(alertNamed("quitLosesUnsavedAlert"), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([this] { return !alertNamed("quitLosesUnsavedAlert"); }, 10000));
    EXPECT_FALSE(platform::ui::Termination::shared().hasTerminated());
    EXPECT_EQ(queued(), QStringList{picture("queued.jpg")});

    // Writable again: the quit saves it and ends.
    ASSERT_EQ(::umount2(QFile::encodeName(uploadFolder()).constData(), MNT_DETACH), 0);
    controller->mainWindow()->close();
    ASSERT_TRUE(waitFor([] { return platform::ui::Termination::shared().hasTerminated(); }, 10000));
    EXPECT_FALSE(alertNamed("quitLosesUnsavedAlert"));
    EXPECT_TRUE(controller->savedEverythingAtQuit());
    EXPECT_TRUE(contentsOf(uploadListFile()).contains("queued.jpg"));
    platform::ui::Termination::shared().reset();
}

// ---- a settings file that cannot be read ----

TEST_F(KeptFiles, ASettingsFileThatCannotBeReadIsToldOnceAndKeptAside)
{
    auto &defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("kept"), QStringLiteral("someSetting"));
    ASSERT_TRUE(defaults.synchronize());
    const QString path = defaults.path();
    const QByteArray whole = contentsOf(path);
    {
        testsupport::UnreadableFile unreadable(path);
        defaults.reloadFromDisk();
        service::registerServiceDefaults(defaults);
        app::registerApplicationDefaults(defaults);
        launch();
        ASSERT_TRUE(waitFor([this] { return alertNamed("unreadableSettingsAlert") != nullptr; }, 10000));
        EXPECT_TRUE(alertNamed("unreadableSettingsAlert")->informativeText().contains(path));
        // The file is where it was until something is saved.
        EXPECT_TRUE(QFileInfo::exists(path));
        defaults.setBool(true, QStringLiteral("changedAfterwards"));
        ASSERT_TRUE(defaults.synchronize());
        // A second window of the same run is not told again.
        controller.reset();
        launch();
        testsupport::spin(300);
        EXPECT_FALSE(alertNamed("unreadableSettingsAlert"));
    }
    ::chmod(QFile::encodeName(path + QStringLiteral(".corrupt")).constData(), 0600);
    EXPECT_EQ(contentsOf(path + QStringLiteral(".corrupt")), whole);
    QFile::remove(path + QStringLiteral(".corrupt"));
}

// ---- a full disk ----

TEST_F(KeptFiles, AFullDiskKeepsTheListInMemoryTellsOnceAndSavesItWhenThereIsRoom)
{
    signedInLaunch();
    const QStringList two{picture("a.jpg"), picture("b.jpg")};
    {
        FullDisk full(uploadFolder());
        queueAndLeave({picture("a.jpg")});
        full.fill();
        queueAndLeave({picture("b.jpg")});
        // The older file is on disk; the list shown again is the one in memory.
        EXPECT_EQ(platform::plist::readFile(uploadListFile()).value_or(QVariant()).toMap().value("photoCount").toLongLong(),
                  1);
        ASSERT_TRUE(alertNamed("unsavedStateFilesAlert"));
        const QString told = alertNamed("unsavedStateFilesAlert")->informativeText();
        EXPECT_TRUE(told.contains(platform::localized("UnsavedUploadList", {"2", "a.jpg, b.jpg", uploadListFile()})))
            << told.toStdString();
        alertNamed("unsavedStateFilesAlert")->buttons().first()->click();
        ASSERT_TRUE(waitFor([this] { return !alertNamed("unsavedStateFilesAlert"); }, 10000));
        selectKey(MainController::Upload);
        EXPECT_EQ(queued(), two);
        // Failing again at the next change tells nothing more.
        selectKey(MainController::Favorites);
        EXPECT_FALSE(alertNamed("unsavedStateFilesAlert"));

        // Room again: the next change saves it.
        full.free();
        selectKey(MainController::Upload);
        selectKey(MainController::Favorites);
        EXPECT_EQ(platform::plist::readFile(uploadListFile()).value_or(QVariant()).toMap().value("photoCount").toLongLong(),
                  2);
        EXPECT_TRUE(controller->stateFiles().unsavedPaths().isEmpty());

        // A quit on a full disk does not end as a success; the file keeps
        // the last list that could be written.
        full.fill();
        queueAndLeave({picture("c.jpg")});
        selectKey(MainController::Upload);
        controller->mainWindow()->close();
        // Asked first, naming what would be lost; then quitting all the same.
        ASSERT_TRUE(waitFor([this] { return alertNamed("quitLosesUnsavedAlert") != nullptr; }, 10000));
        EXPECT_FALSE(platform::ui::Termination::shared().hasTerminated());
        EXPECT_TRUE(alertNamed("quitLosesUnsavedAlert")->informativeText().contains("c.jpg"));
        alertNamed("quitLosesUnsavedAlert")->buttons().at(1)->click();
        ASSERT_TRUE(waitFor([] { return platform::ui::Termination::shared().hasTerminated(); }, 10000));
        EXPECT_FALSE(controller->savedEverythingAtQuit());
        EXPECT_EQ(platform::plist::readFile(uploadListFile()).value_or(QVariant()).toMap().value("photoCount").toLongLong(),
                  2);
    }
    platform::ui::Termination::shared().reset();
}

} // namespace
