// What the user keeps when files fail: an upload list that cannot be read is
// kept (never removed nor replaced by an empty list), a settings file that
// cannot be read is told once, and a full disk keeps the list in memory, says
// so once and saves it once there is room again.
#include "tests/app/AppFixture.h"
#include "upload/UploadImagesViewController.h"
#include "client/GRVPicturePreparation.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceDefaults.h"
#include "organise/PastSearch.h"
#include "platform/ui/MenuItems.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Termination.h"
#include "tools/fakeflickr/Pictures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>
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
        // The launch comes back to another row: the user is told at start,
        // where the file went, before the list is ever shown.
        platform::UserDefaults::standard().setInteger(2, QStringLiteral("launchSelection"));
        relaunch();
        ASSERT_TRUE(waitFor([this] { return alertNamed("damagedUploadListAlert") != nullptr; }, 10000));
        EXPECT_EQ(controller->tableView()->selectedRow(), controller->rowOfKey(MainController::Photos));
        EXPECT_FALSE(uploadPage());
        EXPECT_TRUE(alertNamed("damagedUploadListAlert")
                        ->informativeText()
                        .contains(QDir::cleanPath(uploadListFile()) + QStringLiteral(".corrupt")));
        alertNamed("damagedUploadListAlert")->buttons().first()->click();
        // Set aside whole, named in the log; what still reads is written
        // back in its place.
        EXPECT_EQ(contentsOf(uploadListFile() + QStringLiteral(".corrupt")), c.bytes);
        EXPECT_EQ(QFileInfo::exists(uploadListFile()), !c.kept.isEmpty());
        EXPECT_TRUE(log.contains(uploadListFile()));
        // Shown, the list holds what was kept, and nothing is told again.
        selectKey(MainController::Upload);
        EXPECT_EQ(queued(), c.kept);
        EXPECT_FALSE(alertNamed("damagedUploadListAlert"));
        selectKey(MainController::Favorites);
        EXPECT_EQ(contentsOf(uploadListFile() + QStringLiteral(".corrupt")), c.bytes);

        // A new list is saved in its place; the copy stays.
        queueAndLeave({picture("c.jpg")});
        EXPECT_EQ(platform::plist::readFile(uploadListFile()).value_or(QVariant()).toMap().value("photoCount").toLongLong(),
                  c.kept.size() + 1);
        EXPECT_EQ(contentsOf(uploadListFile() + QStringLiteral(".corrupt")), c.bytes);
    }
}

// A long list, which the start looks at on a worker, cut short: told at the
// start over the row it brings back, set aside whole, and what still reads
// written back in its place; shown, the list holds those records, told no more.
TEST_F(KeptFiles, ALongUploadListCutShortIsToldAtTheStartWhicheverRowIsShown)
{
    signedInLaunch();
    QImage small(8, 6, QImage::Format_RGB32);
    small.fill(Qt::darkBlue);
    QStringList paths;
    for (int n = 0; n < 200; ++n) {
        paths << folder.filePath(QStringLiteral("long%1.jpg").arg(n));
        ASSERT_TRUE(small.save(paths.last()));
    }
    queueAndLeave(paths);
    const QByteArray whole = contentsOf(uploadListFile());
    ASSERT_GT(whole.size(), 64 * 1024) << "the list should be long enough to be read on a worker";
    const QByteArray cut = whole.left(whole.indexOf("long199.jpg") + 3);
    {
        QFile file(uploadListFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cut);
    }
    platform::UserDefaults::standard().setInteger(2, QStringLiteral("launchSelection"));
    relaunch();
    ASSERT_TRUE(waitFor([this] { return alertNamed("damagedUploadListAlert") != nullptr; }, 10000));
    EXPECT_EQ(controller->tableView()->selectedRow(), controller->rowOfKey(MainController::Photos));
    EXPECT_TRUE(alertNamed("damagedUploadListAlert")
                    ->informativeText()
                    .contains(QDir::cleanPath(uploadListFile()) + QStringLiteral(".corrupt")));
    alertNamed("damagedUploadListAlert")->buttons().first()->click();
    EXPECT_EQ(contentsOf(uploadListFile() + QStringLiteral(".corrupt")), cut);
    EXPECT_EQ(platform::plist::readFile(uploadListFile()).value_or(QVariant()).toMap().value("photos").toList().size(),
              199);

    selectKey(MainController::Upload);
    ASSERT_TRUE(waitFor([this] { return uploadPage() && !uploadPage()->isRestoringList(); }, 30000));
    EXPECT_EQ(queued(), paths.mid(0, 199));
    EXPECT_FALSE(alertNamed("damagedUploadListAlert"));
}

// The start brings the list's own row back: the damage is told once, and the
// list shows what still reads.
TEST_F(KeptFiles, ADamagedUploadListWhoseRowTheStartBringsBackIsToldOnce)
{
    signedInLaunch();
    queueAndLeave({picture("a.jpg"), picture("b.jpg")});
    const QByteArray whole = contentsOf(uploadListFile());
    const qsizetype second = whole.indexOf("b.jpg");
    ASSERT_GT(second, 0);
    const qint64 uploadRow = controller->rowOfKey(MainController::Upload);
    controller.reset();
    QFile file(uploadListFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(whole.left(second + 3));
    file.close();
    auto &defaults = platform::UserDefaults::standard();
    QVariantMap status = defaults.dictionaryForKey(QStringLiteral("tableStatus"));
    status.insert(QStringLiteral("isMyFlickrExpanded"), true);
    status.insert(QStringLiteral("lastSelectionIndex"), uploadRow);
    defaults.setObject(status, QStringLiteral("tableStatus"));
    defaults.setInteger(0, QStringLiteral("launchSelection"));
    launch();
    ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    ASSERT_TRUE(waitFor([this] { return uploadPage() && alertNamed("damagedUploadListAlert"); }, 10000));
    EXPECT_EQ(queued(), QStringList{picture("a.jpg")});
    EXPECT_EQ(controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("damagedUploadListAlert")).size(), 1);
    alertNamed("damagedUploadListAlert")->buttons().first()->click();
    selectKey(MainController::Favorites);
    selectKey(MainController::Upload);
    EXPECT_EQ(queued(), QStringList{picture("a.jpg")});
    EXPECT_FALSE(alertNamed("damagedUploadListAlert"));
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
    const QByteArray mounted = QFile::encodeName(uploadFolder());
    const auto unmount = qScopeGuard([mounted] { ::umount2(mounted.constData(), MNT_DETACH); });
    uploadPage()->addImages({picture("queued.jpg")});
    ASSERT_TRUE(waitFor([this] { return alertNamed("unsavedStateFilesAlert") != nullptr; }, 10000));
    const QString told = alertNamed("unsavedStateFilesAlert")->informativeText();
    EXPECT_TRUE(told.contains(QDir::cleanPath(uploadListFile()))) << told.toStdString();
    EXPECT_TRUE(told.contains("queued.jpg")) << told.toStdString();
    alertNamed("unsavedStateFilesAlert")->buttons().first()->click();

    controller->mainWindow()->close();
    ASSERT_TRUE(waitFor([this] { return alertNamed("quitLosesUnsavedAlert") != nullptr; }, 10000));
    const QString asked = alertNamed("quitLosesUnsavedAlert")->informativeText();
    EXPECT_TRUE(asked.contains(QDir::cleanPath(uploadListFile()))) << asked.toStdString();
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

// The settings read instead are the last good copy's (the file the last save
// replaced), and the message says so.
TEST_F(KeptFiles, ASettingsFileThatCannotBeReadIsToldOnceAndKeptAside)
{
    auto &defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringLiteral("kept"), QStringLiteral("someSetting"));
    ASSERT_TRUE(defaults.synchronize());
    defaults.setObject(QStringLiteral("also kept"), QStringLiteral("anotherSetting"));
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
        EXPECT_TRUE(alertNamed("unreadableSettingsAlert")
                        ->informativeText()
                        .endsWith(platform::localized("SettingsUnreadableFellBackMsg", {path, QString(QChar(1))})
                                      .section(QChar(1), 1)));
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("someSetting")), QStringLiteral("kept"));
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

// A damaged settings file: the last good copy (the file the last save
// replaced) is read in its place, and the user is told; with no copy that
// reads, the user is told what was lost. The damaged file stays aside.
TEST_F(KeptFiles, ADamagedSettingsFileFallsBackToItsLastGoodCopyAndSaysSo)
{
    struct Case {
        const char *name;
        bool keepCopy;
        const char *message;
        qsizetype searches; // the saved searches the window has
    } cases[] = {
        {"last good copy", true, "SettingsDamagedFellBackMsg", 1},
        {"no copy", false, "SettingsDamagedLostMsg", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.reset();
        auto &defaults = platform::UserDefaults::standard();
        const QString path = defaults.path();
        for (const QString &leftover : {path + QStringLiteral(".corrupt"), defaults.previousCopyPath()})
            QFile::remove(leftover);
        defaults.setObject(QVariantList{QVariantMap{{"text", "harbour"}, {"date", QDateTime::currentDateTimeUtc()}}},
                           QStringLiteral("searches"));
        ASSERT_TRUE(defaults.synchronize());
        defaults.setObject(QStringLiteral("kept"), QStringLiteral("someSetting"));
        ASSERT_TRUE(defaults.synchronize());
        if (!c.keepCopy)
            QFile::remove(defaults.previousCopyPath());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>searches</key><arr");
        }
        const QByteArray damaged = contentsOf(path);
        defaults.reloadFromDisk();
        service::registerServiceDefaults(defaults);
        app::registerApplicationDefaults(defaults);
        launch();
        ASSERT_TRUE(waitFor([this] { return alertNamed("damagedSettingsAlert") != nullptr; }, 10000));
        QMessageBox *alert = alertNamed("damagedSettingsAlert");
        // The message, with what was wrong with the file in a few words.
        const QStringList around =
            platform::localized(c.message, {path, path + QStringLiteral(".corrupt"), QString(QChar(1))}).split(QChar(1));
        ASSERT_EQ(around.size(), 2);
        EXPECT_TRUE(alert->informativeText().startsWith(around[0]) && alert->informativeText().endsWith(around[1]))
            << alert->informativeText().toStdString();
        EXPECT_GT(alert->informativeText().size(), around[0].size() + around[1].size());
        EXPECT_EQ(controller->currentSearches().size(), c.searches);
        EXPECT_EQ(contentsOf(path + QStringLiteral(".corrupt")), damaged);
        alert->defaultButton()->click();
    }
}

// ---- files of its own that are no regular file ----

// Each of the program's own files in turn (the settings, the upload list, a
// list's page state) replaced by what is no regular file of its size: the
// start is not held, the user is told once what was done, and the sign-in,
// the saved searches and the queued photos stay (the queue but when the list
// itself went).
TEST_F(KeptFiles, AnOwnFileThatIsNoRegularFileIsToldAndTheRestIsKept)
{
    auto &defaults = platform::UserDefaults::standard();
    defaults.setObject(QVariantList{QVariantMap{{"text", "harbour"}, {"date", QDateTime::currentDateTimeUtc()}}},
                       QStringLiteral("searches"));
    signedInLaunch();
    queueAndLeave({picture("queued.jpg")}); // leaves the list for "Favorites"
    selectKey(MainController::Photos);      // leaves "Favorites": its page is kept
    const QString pageState =
        MainController::stateFilePath(QStringLiteral("Standard"), platform::localized(MainController::Favorites));
    const QByteArray goodList = contentsOf(uploadListFile());
    const QByteArray goodPage = contentsOf(pageState);
    ASSERT_TRUE(goodList.contains("queued.jpg"));
    ASSERT_FALSE(goodPage.isEmpty());
    controller.reset();

    struct File {
        const char *name;
        QString path;
        qint64 bound;
        const char *alert;
    } files[] = {
        {"settings", defaults.path(), platform::UserDefaults::kMaxSettingsFileBytes + 1, "damagedSettingsAlert"},
        {"upload list", uploadListFile(), ListStateStore::kMaxUploadListBytes + 1, "damagedUploadListAlert"},
        {"page state", pageState, ListStateStore::kMaxPageStateBytes + 1, "damagedPageStateAlert"},
    };
    const auto removeAside = [](const QString &path) {
        const QFileInfo file(path);
        for (const QFileInfo &aside : file.dir().entryInfoList({file.fileName() + QStringLiteral(".corrupt*")},
                                                                QDir::AllEntries | QDir::System | QDir::Hidden))
            aside.isDir() && !aside.isSymLink() ? QDir(aside.filePath()).removeRecursively()
                                                : QFile::remove(aside.filePath());
    };
    const auto putBack = [](const QString &path, const QByteArray &bytes) {
        testsupport::putInPlaceOf(path, testsupport::NotAStateFile::LinkToNothing);
        QFile::remove(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    for (const File &f : files) {
        for (const auto &c : testsupport::kNotAStateFileCases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            controller.reset();
            // Whole files, the settings' last good copy holding what the file does.
            for (int save = 0; save < 2; ++save) {
                defaults.setInteger(save, QStringLiteral("thumbnailQuality"));
                ASSERT_TRUE(defaults.synchronize());
            }
            ASSERT_TRUE(putBack(uploadListFile(), goodList));
            ASSERT_TRUE(putBack(pageState, goodPage));
            for (const File &other : files)
                removeAside(other.path);

            ASSERT_TRUE(testsupport::putInPlaceOf(f.path, c.kind, f.bound));
            testsupport::LogCapture log;
            defaults.reloadFromDisk();
            service::registerServiceDefaults(defaults);
            app::registerApplicationDefaults(defaults);
            launch();
            ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
            ASSERT_TRUE(waitFor([this] { return controller->hasAuthenticationFromFlickr(); }, 60000));
            EXPECT_EQ(controller->currentSearches().size(), 1);
            if (QString(f.alert) == QLatin1String("damagedPageStateAlert"))
                selectKey(MainController::Favorites);
            ASSERT_TRUE(waitFor([&] { return alertNamed(f.alert) != nullptr; }, 10000));
            EXPECT_TRUE(alertNamed(f.alert)->informativeText().contains(QDir::cleanPath(f.path) + ".corrupt"))
                << alertNamed(f.alert)->informativeText().toStdString();
            EXPECT_EQ(controller->mainWindow()->findChildren<QMessageBox *>(QString::fromLatin1(f.alert)).size(), 1);
            const QFileInfo aside(f.path + QStringLiteral(".corrupt"));
            EXPECT_TRUE(aside.exists() || aside.isSymLink());
            EXPECT_TRUE(log.contains(f.path));
            selectKey(MainController::Upload);
            EXPECT_EQ(queued(), f.path == uploadListFile() ? QStringList() : QStringList{picture("queued.jpg")});
            for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>())
                if (box->isVisible() && !box->buttons().isEmpty())
                    box->buttons().first()->click();
        }
    }
}

// A settings file that cannot be written: a saved search that cannot be
// saved is told at once, as the lists' saves are, and the quit asks before
// it is lost; writable again, the quit saves it.
TEST_F(KeptFiles, SettingsThatCannotBeSavedAreToldAndTheQuitAsks)
{
    signedInLaunch();
    auto &defaults = platform::UserDefaults::standard();
    const QString folder = QFileInfo(defaults.path()).path();
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_RDONLY, "size=64k"), 0)
        << "cannot mount a read-only folder";
    const QByteArray mounted = QFile::encodeName(folder);
    const auto unmount = qScopeGuard([mounted] { ::umount2(mounted.constData(), MNT_DETACH); });
    controller->addSavedSearch(std::make_shared<PastSearch>(QString(), QStringLiteral("lighthouse"),
                                                            QStringLiteral("any"), QString(),
                                                            QDateTime::currentDateTime(), 3, 7, QStringLiteral("9"),
                                                            QDateTime(), QDateTime(), 0, QString()),
                               false);
    ASSERT_TRUE(waitFor([this] { return alertNamed("unsavedStateFilesAlert") != nullptr; }, 10000));
    const QString told = alertNamed("unsavedStateFilesAlert")->informativeText();
    EXPECT_TRUE(told.contains(QDir::cleanPath(defaults.path()))) << told.toStdString();
    alertNamed("unsavedStateFilesAlert")->buttons().first()->click();

    controller->mainWindow()->close();
    ASSERT_TRUE(waitFor([this] { return alertNamed("quitLosesUnsavedAlert") != nullptr; }, 10000));
    const QString asked = alertNamed("quitLosesUnsavedAlert")->informativeText();
    EXPECT_TRUE(asked.contains(QDir::cleanPath(defaults.path()))) << asked.toStdString();
    QTest::keyClick(alertNamed("quitLosesUnsavedAlert"), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([this] { return !alertNamed("quitLosesUnsavedAlert"); }, 10000));
    EXPECT_FALSE(platform::ui::Termination::shared().hasTerminated());

    // Writable again: the quit saves it and ends.
    ASSERT_EQ(::umount2(mounted.constData(), MNT_DETACH), 0);
    controller->mainWindow()->close();
    ASSERT_TRUE(waitFor([] { return platform::ui::Termination::shared().hasTerminated(); }, 10000));
    EXPECT_TRUE(controller->savedEverythingAtQuit());
    EXPECT_TRUE(contentsOf(defaults.path()).contains("lighthouse"));
    platform::ui::Termination::shared().reset();
}

// A set's page-state file that does not read (cut short, or with no page of
// 1 or more): the list starts at its first page; a damaged file is set
// aside whole, and the log says so.
TEST_F(KeptFiles, ADamagedPageStateFileIsSetAsideAndTheListStartsAtItsFirstPage)
{
    signedInLaunch();
    const auto sets = controller->currentSets();
    struct Case {
        const char *name;
        QByteArray bytes;
        bool setAside;
    } cases[] = {
        {"cut short", "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>currentPage</key><integ", true},
        {"not a property list", QByteArray(64, '\0'), true},
        {"page 0", *platform::plist::toXml(QVariantMap{{QStringLiteral("currentPage"), 0}}), false},
    };
    ASSERT_GE(sets.size(), qsizetype(std::size(cases)));
    GRVOutlineView *list = controller->tableView();
    list->expandItem(QString(MainController::Sets));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const qsizetype row = controller->rowForSet(sets[qsizetype(i)]);
        const QString file = MainController::stateFilePath(QStringLiteral("Sets"), sets[qsizetype(i)]->setID());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.bytes);
        }
        testsupport::LogCapture log;
        const size_t asked = countOf("flickr.photosets.getPhotos");
        list->selectRowIndexes({row}, false);
        ASSERT_TRUE(waitFor([&] {
            return countOf("flickr.photosets.getPhotos") > asked && controller->currentBrowserViewController()
                && !controller->currentBrowserViewController()->allImages().isEmpty();
        }, 30000));
        EXPECT_EQ(server.requestsFor("flickr.photosets.getPhotos").back().param("page"), "1");
        EXPECT_EQ(controller->currentPage(), 1);
        if (c.setAside) {
            EXPECT_EQ(contentsOf(file + QStringLiteral(".corrupt")), c.bytes);
            EXPECT_TRUE(log.contains(QStringLiteral("set aside")));
        }
    }
}

// A picture of the cache that does not decode (overwritten, or cut short) is
// removed and fetched again when its list is shown again, instead of
// leaving its cell blank for ever.
TEST_F(KeptFiles, ADamagedPictureInTheCacheIsFetchedAgain)
{
    signedInLaunch();
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::MostRecent)}, false);
    const auto shown = [this] {
        return controller->currentBrowserViewController() ? controller->currentBrowserViewController()->allImages()
                                                           : browser::Photos();
    };
    struct Case {
        std::string name;
        std::function<QByteArray(const QByteArray &)> damage;
        // Or, in its place, what is no picture file (set aside, never read).
        std::optional<testsupport::NotAStateFile> notAFile;
    };
    std::vector<Case> cases{
        {"overwritten", [](const QByteArray &whole) { return QByteArray(whole.size(), 'x'); }, {}},
        {"cut short", [](const QByteArray &whole) { return whole.left(whole.size() / 2); }, {}},
    };
    for (const auto &c : testsupport::kNotAStateFileCases)
        cases.push_back({c.name, {}, c.kind});
    ASSERT_TRUE(waitFor([&] { return shown().size() >= qsizetype(cases.size()); }, 30000));
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString id = shown().at(i)->photoID();
        const auto pathOf = [&] {
            for (const auto &photo : shown())
                if (photo->photoID() == id)
                    return GenerallyAccessible::fittingPathOfPhoto(photo);
            return QString();
        };
        ASSERT_TRUE(waitFor([&] { return !pathOf().isEmpty(); }, 30000));
        const QString path = pathOf();
        const QByteArray whole = contentsOf(path);
        ASSERT_TRUE(grvpictures::isWholePictureFile(path));
        if (cases[i].notAFile) {
            ASSERT_TRUE(testsupport::putInPlaceOf(path, *cases[i].notAFile, platform::files::kMaxPictureFileBytes + 1));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(cases[i].damage(whole));
        }
        ASSERT_FALSE(grvpictures::isWholePictureFile(path));
        const auto fetches = [&] {
            size_t n = 0;
            for (const auto &request : server.requests())
                n += request.path.find(id.toStdString()) != std::string::npos;
            return n;
        };
        const size_t before = fetches();
        controller->property("reloadMenuItem").value<platform::ui::MenuItem *>()->trigger();
        EXPECT_TRUE(waitFor([&] { return fetches() > before && grvpictures::isWholePictureFile(path); }, 30000));
        EXPECT_EQ(contentsOf(path), whole);
    }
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
        // Each file by its path as the user would type it.
        EXPECT_TRUE(told.contains(
            platform::localized("UnsavedUploadList", {"2", "a.jpg, b.jpg", QDir::cleanPath(uploadListFile())})))
            << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("//"))) << told.toStdString();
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
