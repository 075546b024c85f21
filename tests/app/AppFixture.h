#pragma once
// What the application's tests share: the fake service with its sign-in pages
// and people, the registered defaults of a first start, a captured workspace
// opener and a MainController that starts as the program does.
#include "app/ApplicationDefaults.h"
#include "app/AuthorizationPanelController.h"
#include "app/MainController.h"
#include "app/MainProgressIndicatorWindowController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Folders.h"
#include "platform/net/Http.h"
#include "platform/system/Workspace.h"
#include "browser/ImagesViewController.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "tests/client/PeopleFixture.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <unistd.h>

namespace apptest {

// Makes a change of one setting and tells whether its new value reached the
// settings file on disk (within ten seconds), not only the defaults in memory.
inline ::testing::AssertionResult changeReachesDisk(const QString &key, const std::function<void()> &change)
{
    auto &defaults = platform::UserDefaults::standard();
    const QVariant before = defaults.objectForKey(key);
    change();
    if (!testsupport::waitFor([&] { return defaults.objectForKey(key) != before; }))
        return ::testing::AssertionFailure() << "nothing changed";
    if (!testsupport::waitFor([&] {
            const auto file = platform::plist::readFile(platform::folders::defaultsFile());
            return file && file->toMap().value(key) == defaults.objectForKey(key);
        }, 10000))
        return ::testing::AssertionFailure() << "not on disk";
    return ::testing::AssertionSuccess();
}

using testsupport::waitFor;

// The desktop's own opener in place of the captured one: a stand-in
// "xdg-open" first on PATH that notes the address it was given (and its
// process id), then ends with the status set; or, with noOpener(), no opener
// on PATH at all. PATH and the captured opener come back at the end.
class StandInOpener {
public:
    StandInOpener()
        : m_path(qgetenv("PATH"))
        , m_opener(platform::workspace::setOpenerForTesting({}))
    {
    }
    ~StandInOpener()
    {
        qputenv("PATH", m_path);
        platform::workspace::setOpenerForTesting(m_opener);
    }
    bool isValid() const { return m_bin.isValid() && m_empty.isValid(); }

    // The next opening goes to a stand-in that ends with this status.
    void endWith(int status)
    {
        const QString received = m_bin.filePath(QStringLiteral("opened"));
        QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        const QByteArray file = QFile::encodeName(received);
        script.write("#!/bin/sh\necho $$ > \"" + file + ".pid\"\nprintf '%s' \"$1\" > \"" + file + ".part\"\nmv \""
                     + file + ".part\" \"" + file + "\"\nexit " + QByteArray::number(status) + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(received);
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ":" + m_path);
    }
    void noOpener() { qputenv("PATH", QFile::encodeName(m_empty.path())); }

    // The address the last stand-in was given; empty until it has run.
    QString openedAddress() const
    {
        QFile file(m_bin.filePath(QStringLiteral("opened")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Once it has run: true when it has ended and been reaped (its outcome told).
    bool hasEnded() const
    {
        QFile file(m_bin.filePath(QStringLiteral("opened.pid")));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
        return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
    }

private:
    QByteArray m_path;
    platform::workspace::Opener m_opener;
    QTemporaryDir m_bin;
    QTemporaryDir m_empty;
};

// A launch selection outside the preferences' choices: a start selects no
// row and so asks for no list.
constexpr qint64 kQuietLaunchSelection = 9;

class AppFixture : public peopletest::ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        // No upload list of an earlier test: its files went with that test's
        // folders, and a list keeps the records whose files went away.
        QDir(QFileInfo(MainController::stateFilePath(QStringLiteral("Upload"), platform::localized(MainController::Upload)))
                 .path())
            .removeRecursively();
        // The account's sets, galleries and tags, as the demo library has them.
        fakeflickr::PhotoLibrary::Options options;
        options.photoCount = 120;
        library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installLibraryLists(server, library);
        server.setMethodReply("flickr.prefs.getSafetyLevel",
                              "<person nsid=\"12037949754@N01\" safety_level=\"2\" />\n");
        MainController::setServiceKeyForTesting(QString::fromStdString(server.options().consumerKey),
                                                QString::fromStdString(server.options().consumerSecret));
        m_previousOpener = platform::workspace::setOpenerForTesting([this](const QUrl &url) {
            std::lock_guard lock(m_openedMutex);
            m_opened.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        controller.reset();
        platform::workspace::setOpenerForTesting(m_previousOpener);
        ServiceFixture::TearDown();
    }

    // The program's start: the window, then the first pass of the loop.
    void launch()
    {
        controller = std::make_unique<MainController>();
        ASSERT_TRUE(controller->isLoaded());
        controller->mainWindow()->show();
        ASSERT_TRUE(controller->applicationDidFinishLaunching());
    }

    // Signed in, with the launch lists in; no row selected by the restore,
    // so that the start asks for no list.
    void signedInLaunch()
    {
        storeSignIn();
        auto &defaults = platform::UserDefaults::standard();
        defaults.setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        defaults.setInteger(kQuietLaunchSelection, QStringLiteral("launchSelection"));
        launch();
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    }

    QList<QUrl> opened() const
    {
        std::lock_guard lock(m_openedMutex);
        return m_opened;
    }

    // The texts of the shown rows, in order.
    QStringList rowTexts() const
    {
        QStringList texts;
        GRVOutlineView *list = controller->tableView();
        for (qsizetype row = 0; row < list->numberOfRows(); ++row)
            texts.append(controller->outlineViewObjectValueForItem(list, list->itemAtRow(row)).toString());
        return texts;
    }

    // The alert of that name shown on the main window, or null.
    QMessageBox *shownAlert(const QString &name) const
    {
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(name))
            if (box->isVisible())
                return box;
        return nullptr;
    }

    QString selectedText() const
    {
        GRVOutlineView *list = controller->tableView();
        return controller->outlineViewObjectValueForItem(list, list->itemAtRow(list->selectedRow())).toString();
    }

    AuthorizationPanelController *waitForPanel()
    {
        EXPECT_TRUE(waitFor([] {
            auto *panel = AuthorizationPanelController::existing();
            return panel && panel->window() && panel->window()->isVisible();
        }, 60000));
        return AuthorizationPanelController::existing();
    }

    // Signs in from the menu through the panel, the browser's answer handed
    // to the program as the desktop hands it; the panel is then closed (Done).
    void signInFromTheMenu()
    {
        controller->authorizeMenuItem()->trigger();
        signInThroughThePanel();
    }

    // Signs in through the sign-in panel shown (or about to be), as above.
    void signInThroughThePanel()
    {
        AuthorizationPanelController *panel = waitForPanel();
        ASSERT_TRUE(panel);
        const qsizetype pages = opened().size();
        panel->acceptButton()->click();
        ASSERT_TRUE(waitFor([&] { return opened().size() > pages; }, 60000));
        platform::net::HttpRequest request;
        request.url = opened().last().toString(QUrl::FullyEncoded);
        controller->handleURL(QString::fromUtf8(platform::net::send(request).header("Location")));
        ASSERT_TRUE(waitFor([this] { return controller->hasAuthenticationFromFlickr(); }, 60000));
        panel->acceptButton()->click(); // Done
    }

    // The program (at `program`) started as a child with its own folders
    // under `home`, its own session bus and this test's service, signed in
    // with the sign-in stored here and past its first launch; its arguments
    // follow. Its process, or 0 when it could not be started.
    pid_t spawnProgram(const QByteArray &program, const QString &home, const QString &busAddress,
                       const QStringList &arguments = {})
    {
        storeSignIn();
        const QString defaultsPath = home + QStringLiteral("/config/glimmora/glimmora.plist");
        if (!QDir().mkpath(QFileInfo(defaultsPath).path()))
            return 0;
        {
            platform::UserDefaults stored(defaultsPath);
            stored.setObject(platform::UserDefaults::standard().objectForKey(QStringLiteral("flickrSettings")),
                             QStringLiteral("flickrSettings"));
            stored.setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
            stored.setInteger(kQuietLaunchSelection, QStringLiteral("launchSelection"));
            if (!stored.synchronize())
                return 0;
        }
        QList<QByteArray> environment;
        const QList<QByteArray> replaced = {"XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                            "XDG_STATE_HOME=", "XDG_PICTURES_DIR=", "DBUS_SESSION_BUS_ADDRESS=",
                                            "GLIMMORA_SERVICE_URL=", "GLIMMORA_API_KEY=", "GLIMMORA_API_SECRET=",
                                            "QT_QPA_PLATFORM="};
        for (char **entry = environ; *entry; ++entry) {
            const QByteArray text(*entry);
            if (std::none_of(replaced.begin(), replaced.end(), [&](const QByteArray &p) { return text.startsWith(p); }))
                environment.append(text);
        }
        const QByteArray root = QFile::encodeName(home);
        environment << "XDG_CONFIG_HOME=" + root + "/config" << "XDG_DATA_HOME=" + root + "/data"
                    << "XDG_CACHE_HOME=" + root + "/cache" << "XDG_STATE_HOME=" + root + "/state"
                    << "XDG_PICTURES_DIR=" + root + "/pictures"
                    << "DBUS_SESSION_BUS_ADDRESS=" + busAddress.toUtf8()
                    << "GLIMMORA_SERVICE_URL=" + QByteArray::fromStdString(server.baseUrl())
                    << "GLIMMORA_API_KEY=" + QByteArray::fromStdString(server.options().consumerKey)
                    << "GLIMMORA_API_SECRET=" + QByteArray::fromStdString(server.options().consumerSecret)
                    << "QT_QPA_PLATFORM=offscreen";
        std::vector<char *> envp;
        for (QByteArray &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        QList<QByteArray> argumentTexts{program};
        for (const QString &argument : arguments)
            argumentTexts.append(QFile::encodeName(argument));
        std::vector<char *> argv;
        for (QByteArray &argument : argumentTexts)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Spawned (no fork of this threaded process).
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            return 0;
        return pid;
    }

    std::unique_ptr<MainController> controller;
    std::shared_ptr<const fakeflickr::PhotoLibrary> library;

private:
    platform::workspace::Opener m_previousOpener;
    mutable std::mutex m_openedMutex;
    QList<QUrl> m_opened;
};

// The signed-in window over the fake's whole library: its photo lists, the
// own-photos search, the organising methods and the pictures.
class LibraryFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installPhotoSearch(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        pictures = fakeflickr::installPictures(server, library);
    }

    // Signed in, with the user's own lists in.
    void signedInLaunch()
    {
        AppFixture::signedInLaunch();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_FALSE(controller->currentSets().isEmpty());
        ASSERT_FALSE(controller->currentGalleries().isEmpty());
        ASSERT_FALSE(controller->currentGroups().isEmpty());
    }

    browser::ImagesViewController *browser() const { return controller->currentBrowserViewController(); }

    // Selects the row and waits for its list; true once photos are shown.
    bool showRow(const QString &key)
    {
        return showRowAt(controller->rowOfKey(key));
    }
    bool showRowAt(qsizetype row)
    {
        controller->tableView()->selectRowIndexes({row}, false);
        return waitFor([this] { return browser() && !browser()->allImages().isEmpty(); }, 30000);
    }

    // Selects the first `count` shown photos that pass `wanted`; their identifiers.
    QStringList selectPhotos(int count, const std::function<bool(const browser::Photo &)> &wanted)
    {
        QList<qsizetype> indexes;
        QStringList ids;
        const browser::Photos shown = browser()->allImages();
        for (qsizetype i = 0; i < shown.size() && indexes.size() < count; ++i)
            if (wanted(shown[i])) {
                indexes.append(i);
                ids.append(shown[i]->photoID());
            }
        browser()->browserView()->setSelectionIndexes(indexes, false);
        return ids;
    }

    std::shared_ptr<fakeflickr::PictureHost> pictures;
};

} // namespace apptest
