// The keyboard in the application's windows: Escape presses a dialog's or
// sheet's cancel button (or closes a window that has none), Return its
// default button, Ctrl+W closes a non-modal window but never the main window;
// Escape empties the toolbar's filter field; a click on the source list keeps
// the keyboard there; no two commands share a key, every menu item has an
// access letter and F10 opens the menu bar.
#include "tests/app/AppFixture.h"

#include "app/CrashReporterWindowController.h"
#include "app/MainBrowserHandOver.h"
#include "browser/MyPhotosImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "organise/AddToGroupsWindowController.h"
#include "organise/AddToSetsWindowController.h"
#include "share/BlogThisController.h"
#include "share/Twitter.h"
#include "share/TwitterPosterWindowController.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/SearchMethods.h"
#include "app/PreferencesController.h"
#include "app/ServiceWindows.h"
#include "app/SplashScreenController.h"
#include "browser/ImagesViewController.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Termination.h"
#include "share/DownloadsWindowController.h"
#include "organise/SearchViewController.h"
#include "organise/SetEditorWindowController.h"
#include "organise/TagManagementController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/Window.h"
#include "platform/ui/TextViews.h"
#include "tools/fakeflickr/Uploads.h"
#include "client/GRVflickr.h"
#include "tests/support/TestSupport.h"
#include "upload/GRVUploadImage.h"
#include "upload/FileAddingErrorWindowController.h"
#include "upload/ImageEditorViewController.h"
#include "upload/RAWConverterWindowController.h"
#include "upload/UploadImagesViewController.h"
#include "upload/UploadStatusController.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGraphicsEffect>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMultiMap>
#include <QPointer>
#include <QTest>

using namespace apptest;

namespace {

// The key goes to the focus widget of the window that holds `shown` (or to
// that window) and travels up from there, as a key typed by the user does.
void typeKey(QWidget *shown, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *window = shown->window();
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

class DialogKeys : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(scratch.isValid());
        crashes = platform::folders::crashReports();
        QDir(crashes).removeRecursively();
        QDir().mkpath(crashes);
    }
    void TearDown() override
    {
        endRow();
        PreferencesController::releaseSharedController();
        AppFixture::TearDown();
        share::Twitter::releaseShared();
        QDir(crashes).removeRecursively();
    }

    // What a row left behind goes before the next one starts.
    void endRow()
    {
        server.releaseDelayedReplies();
        server.clearFaults();
        if (m_converter) {
            // The converter's worker reads its pipe: a writer that closes at
            // once ends the read (opened once the reader is there).
            const QByteArray pipe = QFile::encodeName(m_heldPipe);
            waitFor([&pipe] {
                const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0)
                    return false;
                ::close(fd);
                return true;
            }, 30000);
            m_converter.reset();
        }
        // The shared editors' callouts live in the main window that goes now.
        delete m_setEditor.data();
        delete m_galleryEditor.data();
        if (auto *downloads = share::DownloadsWindowController::existingController(); downloads && downloads->window())
            downloads->window()->hide();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Launches anew; a stored sign-in and a crash report make the launch
    // offer the report.
    void relaunch(bool signedIn)
    {
        endRow();
        if (signedIn) {
            storeSignIn();
            platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
            QFile report(crashes + QStringLiteral("/glimmora-1.crash"));
            EXPECT_TRUE(report.open(QIODevice::WriteOnly));
            report.write("Signal: 11\n");
        }
        launch();
    }

    QWidget *signInSheet()
    {
        relaunch(false);
        AuthorizationPanelController *panel = waitForPanel();
        return panel ? panel->window() : nullptr;
    }
    QWidget *crashSheet()
    {
        relaunch(true);
        CrashReporterWindowController *reporter = nullptr;
        EXPECT_TRUE(waitFor([&] {
            reporter = controller->serviceWindows()->findChild<CrashReporterWindowController *>();
            return reporter && reporter->window()->isVisible();
        }, 60000));
        return reporter ? reporter->window() : nullptr;
    }
    QWidget *welcome()
    {
        platform::UserDefaults::standard().setBool(true, QStringLiteral("showSplashScreenOnLaunch"));
        relaunch(true);
        SplashScreenController *splash = controller->serviceWindows()->splashScreen();
        return splash ? splash->window() : nullptr;
    }
    QWidget *preferences()
    {
        PreferencesController *prefs = PreferencesController::sharedController();
        prefs->showWindow();
        return prefs->window();
    }

    // Signed in anew over the fake's library, with the user's lists in.
    void libraryLaunch()
    {
        endRow();
        if (!m_libraryServed) {
            fakeflickr::installPhotoLibrary(server, library);
            fakeflickr::installPhotoSearch(server, library);
            fakeflickr::installOrganiseMethods(server, library);
            fakeflickr::installUploads(server);
            m_libraryServed = true;
        }
        signedInLaunch();
        server.clearLog();
    }

    // Signed in, the row's photos shown and the first of them (the user's
    // own or another's) selected.
    browser::ImagesViewController *listShown(const QString &row, bool own)
    {
        libraryLaunch();
        controller->tableView()->selectRowIndexes({controller->rowOfKey(row)}, false);
        browser::ImagesViewController *list = nullptr;
        EXPECT_TRUE(waitFor([&] {
            list = controller->currentBrowserViewController();
            return list && !list->allImages().isEmpty();
        }, 30000));
        if (!list)
            return nullptr;
        const browser::Photos shown = list->allImages();
        for (qsizetype i = 0; i < shown.size(); ++i)
            if ((shown[i]->ownerID() == peopletest::kMe) == own) {
                list->browserView()->setSelectionIndexes({i}, false);
                break;
            }
        EXPECT_EQ(list->selectedPhotos().size(), 1);
        return list;
    }
    browser::RecentImagesViewController *recentShown()
    {
        return qobject_cast<browser::RecentImagesViewController *>(listShown(MainController::MostRecent, false));
    }
    MainBrowserHandOver *handOver() const
    {
        return dynamic_cast<MainBrowserHandOver *>(controller->currentBrowserViewController()->handOver());
    }
    QWidget *blogSnippet()
    {
        browser::RecentImagesViewController *recent = recentShown();
        if (!recent)
            return nullptr;
        recent->shareHTML();
        return handOver() && handOver()->blogSnippet() ? handOver()->blogSnippet()->window() : nullptr;
    }
    QWidget *tweetPoster()
    {
        browser::RecentImagesViewController *recent = recentShown();
        if (!recent)
            return nullptr;
        recent->twitter();
        return handOver() && handOver()->twitterPoster() ? handOver()->twitterPoster()->window() : nullptr;
    }
    // The add-to dialog of the selected photo, with its first row chosen when asked.
    QWidget *addToDialog(const char *which, bool choose = false)
    {
        const bool gallery = QLatin1String(which) == QLatin1String("gallery");
        browser::ImagesViewController *list =
            listShown(gallery ? MainController::MostRecent : MainController::Photos, !gallery);
        if (!list)
            return nullptr;
        organise::AddToDialogController *dialog = nullptr;
        if (gallery) {
            qobject_cast<browser::RecentImagesViewController *>(list)->addToGalleryButton()->click();
            dialog = handOver() ? handOver()->galleryDialog() : nullptr;
        } else {
            auto *mine = qobject_cast<browser::MyPhotosImagesViewController *>(list);
            if (!mine)
                return nullptr;
            if (QLatin1String(which) == QLatin1String("sets")) {
                mine->addToSetButton()->click();
                dialog = mine->setsDialog();
            } else {
                mine->addToGroupsButton()->click();
                dialog = mine->groupsDialog();
            }
        }
        if (!dialog)
            return nullptr;
        if (choose) {
            EXPECT_TRUE(waitFor([dialog] { return !dialog->availableRows().isEmpty(); }, 30000));
            if (!dialog->availableRows().isEmpty())
                dialog->availableRows().front()->setChosen(true);
        }
        return dialog->window();
    }
    size_t additions(const char *method) const { return server.requestsFor(method).size(); }

    // The set or gallery editor beside the first such row, grown out of it
    // with the keyboard in its description, or in its title with a new title
    // typed.
    QWidget *recordEditor(bool gallery, bool newTitle)
    {
        libraryLaunch();
        controller->tableView()->expandItem(gallery ? MainController::Galleries : MainController::Sets);
        organise::EditorWindowController *editor = nullptr;
        if (gallery) {
            m_galleryEditor = organise::GalleryEditorWindowController::sharedController();
            editor = m_galleryEditor;
            controller->editGallery(controller->currentGalleries().front());
        } else {
            m_setEditor = organise::SetEditorWindowController::sharedController();
            editor = m_setEditor;
            controller->editSet(controller->currentSets().front());
        }
        EXPECT_TRUE(waitFor([editor] {
            return editor->editorIsVisible() && !editor->bouncyWindow()
                   && editor->window()->window()->focusWidget() == editor->descView();
        }, 60000));
        if (newTitle) {
            editor->titleField()->setFocus();
            editor->titleField()->setStringValue(QStringLiteral("Renamed by the keyboard"));
        }
        return editor->window();
    }
    size_t editsOf(bool gallery) const
    {
        return server.requestsFor(gallery ? "flickr.galleries.editMeta" : "flickr.photosets.editMeta").size();
    }

    // The search panel slid in, the keyboard in its text field, which holds
    // a text to search for.
    organise::SearchViewController *searchPanel()
    {
        libraryLaunch();
        controller->toolbarSearch();
        EXPECT_TRUE(waitFor([this] { return controller->searchVisible() && !controller->searchViewIsAnimating(); }, 60000));
        organise::SearchViewController *panel = controller->searchController();
        if (!panel)
            return nullptr;
        panel->textField()->setStringValue(QStringLiteral("harbour"));
        m_searchesBefore = controller->currentSearches().size();
        EXPECT_EQ(controller->mainWindow()->focusWidget(), panel->textField());
        return panel;
    }
    // The panel's own button (by name) opens a sheet.
    QWidget *searchPanelSheet(const char *button)
    {
        organise::SearchViewController *panel = searchPanel();
        auto *opener = panel ? panel->view()->findChild<QAbstractButton *>(QLatin1String(button)) : nullptr;
        if (!opener)
            return nullptr;
        opener->click();
        if (QLatin1String(button) == QLatin1String("moreButton"))
            return panel->moreWindow();
        auto *manager = panel->findChild<organise::TagManagementController *>();
        return manager ? manager->window() : nullptr;
    }
    // Saved searches added since the panel opened.
    qsizetype newSearches() const { return controller->currentSearches().size() - m_searchesBefore; }

    // The upload list shown, holding a picture of the scratch folder.
    upload::UploadImagesViewController *uploadPage()
    {
        libraryLaunch();
        controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Upload)}, false);
        auto *page = qobject_cast<upload::UploadImagesViewController *>(controller->currentBrowserViewController());
        if (!page)
            return nullptr;
        picture = scratch.filePath(QStringLiteral("harbour.jpg"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(picture, "JPEG"));
        page->removeAllImages();
        page->addImages({picture});
        EXPECT_TRUE(waitFor([page] { return page->allImages().size() == 1; }, 30000));
        page->browserView()->setSelectionIndexes({0}, false);
        return page;
    }
    // The image editor of that picture, slid in; turned a quarter when edited.
    upload::ImageEditorViewController *imageEditor(bool edited)
    {
        upload::UploadImagesViewController *page = uploadPage();
        if (!page)
            return nullptr;
        page->edit();
        upload::ImageEditorViewController *editor = page->imageEditor();
        if (!editor)
            return nullptr;
        testsupport::spin(2 * upload::ImageEditorViewController::kSlideMs);
        if (edited)
            editor->doRotate();
        return editor;
    }
    upload::UploadImagesViewController *page() const
    {
        return controller ? qobject_cast<upload::UploadImagesViewController *>(controller->currentBrowserViewController())
                          : nullptr;
    }
    upload::ImageEditorViewController *editor() const { return page() ? page()->imageEditor() : nullptr; }
    std::shared_ptr<GRVUploadImage> record() const
    {
        return page() && !page()->allImages().isEmpty() ? page()->allImages().front() : nullptr;
    }
    // The editor's crop panel or its adjustments sheet, by the button that opens it.
    QWidget *imageEditorPanel(const char *button)
    {
        upload::ImageEditorViewController *editor = imageEditor(false);
        auto *opener = editor ? editor->bar()->findChild<QAbstractButton *>(QLatin1String(button)) : nullptr;
        if (!opener)
            return nullptr;
        opener->click();
        if (QLatin1String(button) == QLatin1String("crop")) {
            EXPECT_TRUE(waitFor([editor] {
                auto *effect = editor->cropWindow()->graphicsEffect();
                return editor->cropWindow()->isVisible() && effect && effect->property("opacity").toDouble() == 1.0;
            }, 30000));
            return editor->cropWindow();
        }
        return controller->mainWindow()->findChild<QDialog *>(QStringLiteral("adjustSheet"));
    }

    // The conversion sheet, held on a file that is a pipe until the row ends.
    QWidget *rawConverter()
    {
        libraryLaunch();
        m_heldPipe = scratch.filePath(QStringLiteral("held.dng"));
        QFile::remove(m_heldPipe);
        EXPECT_EQ(::mkfifo(QFile::encodeName(m_heldPipe).constData(), 0600), 0);
        m_converter = std::make_unique<upload::RAWConverterWindowController>(
            QStringList{m_heldPipe}, nullptr, controller->mainWindow(), QStringList(), QStringList());
        m_converter->startConversion();
        // The last file is under way.
        EXPECT_TRUE(waitFor([this] { return m_converter->progressBar()->maximum() == 0; }, 30000));
        return m_converter->window();
    }
    QWidget *filesNotAdded()
    {
        upload::UploadImagesViewController *page = uploadPage();
        if (!page)
            return nullptr;
        const QString notes = scratch.filePath(QStringLiteral("notes.txt"));
        QFile file(notes);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture\n");
        file.close();
        page->addImages({notes});
        EXPECT_TRUE(waitFor([page] {
            return page->addingErrorController() && page->addingErrorController()->window()->isVisible();
        }, 30000));
        return page->addingErrorController() ? page->addingErrorController()->window() : nullptr;
    }
    // The sheet of an upload run whose file the service holds.
    QWidget *uploadStatus()
    {
        upload::UploadImagesViewController *page = uploadPage();
        if (!page)
            return nullptr;
        server.injectFault("/services/upload/", fakeflickr::Fault::delay(120000));
        page->startUpload();
        EXPECT_TRUE(waitFor([page] {
            return page->uploadStatusController() && page->uploadStatusController()->isVisible();
        }, 30000));
        return page->uploadStatusController();
    }

    QWidget *downloads()
    {
        libraryLaunch();
        platform::ui::Window *window = share::DownloadsWindowController::sharedController()->window();
        window->show();
        return window;
    }
    // The question a quit asks while downloads run, on the Downloads window.
    QWidget *quitWhileDownloading()
    {
        downloads();
        share::DownloadsWindowController::sharedController()->showIsDownloadingWarning();
        return share::DownloadsWindowController::sharedController()->window()->findChild<QMessageBox *>();
    }
    QWidget *deleteSetQuestion()
    {
        libraryLaunch();
        controller->deleteSet(controller->currentSets().front());
        return controller->sourceListSheet();
    }
    QWidget *hourlyNotice()
    {
        libraryLaunch();
        controller->showHourlyReloadNotice();
        return controller->hourlyReloadNotice();
    }
    QWidget *signOutQuestion()
    {
        libraryLaunch();
        controller->deAuthorizeGlimmora();
        return controller->deAuthorizeAlert();
    }

    QString crashes;
    QTemporaryDir scratch;
    QString picture;
    bool m_libraryServed = false;
    QPointer<organise::SetEditorWindowController> m_setEditor;
    QPointer<organise::GalleryEditorWindowController> m_galleryEditor;
    std::unique_ptr<upload::RAWConverterWindowController> m_converter;
    QString m_heldPipe;
    qsizetype m_searchesBefore = 0;
};

// The name a pressed button is known by: its own, or its title.
QString nameOf(const QAbstractButton *button)
{
    return button->objectName().isEmpty() ? button->text().remove(QLatin1Char('&')) : button->objectName();
}

} // namespace

// One table over the windows, sheets and panels the program opens: the
// button each key presses (none: no button may be pressed), whether the
// window is still shown afterwards, and what the press did (nothing kept
// on Escape). Sheets and dialogs: Escape cancels, Return presses the default
// button. The main window and the Downloads window are document windows:
// Escape closes neither, Ctrl+W closes the Downloads window. Not here: the
// map windows (their own table, with the web engine, in the maps tests), the
// updater's windows (their own table in the updater's tests) and the file
// choosers (Qt's own dialogs). The tag manager opened from the information
// panel or the upload list, and the add-to dialogs of the upload list, are
// the windows below opened elsewhere.
TEST_F(DialogKeys, EscapeCancelsReturnAcceptsAndCtrlWClosesWhatIsNotModal)
{
    struct Case {
        const char *name;
        std::function<QWidget *()> open;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString pressed;
        bool stillShown;
        std::function<void()> then = {}; // what the press did
    };
    const QString quit = platform::localized("quitThoughDownloading");
    const QString keepDownloading = platform::localized("continueDownloading");
    const Case cases[] = {
        {"sign-in sheet, Escape", [&] { return signInSheet(); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"sign-in sheet, Return", [&] { return signInSheet(); }, Qt::Key_Return, {}, "acceptButton", true},
        {"sign-in sheet, keypad Enter", [&] { return signInSheet(); }, Qt::Key_Enter, Qt::KeypadModifier,
         "acceptButton", true},
        {"sign-in sheet, Ctrl+W", [&] { return signInSheet(); }, Qt::Key_W, Qt::ControlModifier, "", true},
        {"crash reports, Escape", [&] { return crashSheet(); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"crash reports, Return", [&] { return crashSheet(); }, Qt::Key_Return, {}, "sendButton", false},
        {"Welcome, Escape", [&] { return welcome(); }, Qt::Key_Escape, {}, "closeButton", false},
        {"Welcome, Ctrl+W", [&] { return welcome(); }, Qt::Key_W, Qt::ControlModifier, "", false},
        {"Preferences, Escape", [&] { return preferences(); }, Qt::Key_Escape, {}, "", false},
        {"Preferences, Ctrl+W", [&] { return preferences(); }, Qt::Key_W, Qt::ControlModifier, "", false},
        {"Embed in a Web Page, Escape", [&] { return blogSnippet(); }, Qt::Key_Escape, {}, "closeButton", false},
        {"Embed in a Web Page, Return", [&] { return blogSnippet(); }, Qt::Key_Return, {}, "doneButton", false},
        // Not yet signed in to the short-message service: its sign-in view.
        {"tweet poster, Escape", [&] { return tweetPoster(); }, Qt::Key_Escape, {}, "cancelLoginButton", false},
        {"tweet poster, Return", [&] { return tweetPoster(); }, Qt::Key_Return, {}, "authorizeButton", true},
        {"add to sets, Escape", [&] { return addToDialog("sets"); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"add to groups, Escape", [&] { return addToDialog("groups"); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"add to gallery, Escape", [&] { return addToDialog("gallery"); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"add to sets, Return", [&] { return addToDialog("sets", true); }, Qt::Key_Return, {}, "okButton", false,
         [&] { EXPECT_TRUE(waitFor([&] { return additions("flickr.photosets.addPhoto") == 1u; }, 30000)); }},
        {"add to groups, Return", [&] { return addToDialog("groups", true); }, Qt::Key_Return, {}, "okButton", false,
         [&] { EXPECT_TRUE(waitFor([&] { return additions("flickr.groups.pools.add") == 1u; }, 30000)); }},
        {"add to gallery, Return", [&] { return addToDialog("gallery", true); }, Qt::Key_Return, {}, "okButton",
         false, [&] { EXPECT_TRUE(waitFor([&] { return additions("flickr.galleries.addPhoto") == 1u; }, 30000)); }},
        {"main window, Escape", [&] { return controller->mainWindow(); }, Qt::Key_Escape, {}, "", true},
        {"main window, Ctrl+W", [&] { return controller->mainWindow(); }, Qt::Key_W, Qt::ControlModifier, "", true},

        // The set and gallery editors: Escape from the description, Return
        // from the title field (in the description it starts a new line).
        {"set editor, Escape", [&] { return recordEditor(false, true); }, Qt::Key_Escape, {}, "cancelButton", false,
         [&] { EXPECT_EQ(editsOf(false), 0u); }},
        {"set editor, Escape in the description", [&] { return recordEditor(false, false); }, Qt::Key_Escape, {},
         "cancelButton", false, [&] { EXPECT_EQ(editsOf(false), 0u); }},
        {"set editor, Return", [&] { return recordEditor(false, true); }, Qt::Key_Return, {}, "acceptButton", false,
         [&] { EXPECT_TRUE(waitFor([&] { return editsOf(false) == 1u; }, 30000)); }},
        {"gallery editor, Escape", [&] { return recordEditor(true, true); }, Qt::Key_Escape, {}, "cancelButton",
         false, [&] { EXPECT_EQ(editsOf(true), 0u); }},
        {"gallery editor, Return", [&] { return recordEditor(true, true); }, Qt::Key_Return, {}, "acceptButton",
         false, [&] { EXPECT_TRUE(waitFor([&] { return editsOf(true) == 1u; }, 30000)); }},

        // The search panel (also the editor of a saved search) and its sheets.
        {"search panel, Escape", [&] { return searchPanel()->view(); }, Qt::Key_Escape, {}, "cancelButton", false,
         [&] { EXPECT_EQ(newSearches(), 0); }},
        {"search panel, Return", [&] { return searchPanel()->view(); }, Qt::Key_Return, {}, "searchButton", false,
         [&] { EXPECT_TRUE(waitFor([&] { return newSearches() == 1; }, 30000)); }},
        // Its options apply as they are set; its OK only closes it.
        {"more search options, Escape", [&] { return searchPanelSheet("moreButton"); }, Qt::Key_Escape, {}, "", false,
         [&] { EXPECT_TRUE(controller->searchVisible()); }},
        {"more search options, Return", [&] { return searchPanelSheet("moreButton"); }, Qt::Key_Return, {}, "moreOK",
         false, [&] { EXPECT_TRUE(controller->searchVisible()); }},
        {"tag manager, Escape", [&] { return searchPanelSheet("tagsButton"); }, Qt::Key_Escape, {}, "cancelButton",
         false, [&] { EXPECT_TRUE(controller->searchVisible()); }},
        {"tag manager, Return", [&] { return searchPanelSheet("tagsButton"); }, Qt::Key_Return, {}, "doneButton",
         false, [&] { EXPECT_TRUE(controller->searchVisible()); }},

        // The upload list's image editor over the page, its crop panel and
        // its adjustments sheet.
        {"image editor, Escape", [&] { return imageEditor(true)->view(); }, Qt::Key_Escape, {}, "cancel", false,
         [&] {
             EXPECT_EQ(record()->filePath(), picture);
             EXPECT_EQ(record()->imageVersion(), 0);
         }},
        {"image editor, Return", [&] { return imageEditor(true)->view(); }, Qt::Key_Return, {}, "accept", false,
         [&] {
             EXPECT_NE(record()->filePath(), picture);
             EXPECT_EQ(record()->imageVersion(), 1);
         }},
        {"crop panel, Escape", [&] { return imageEditorPanel("crop"); }, Qt::Key_Escape, {}, "cancelCrop", false,
         [&] { EXPECT_TRUE(editor() && editor()->view()->isVisible()); }},
        {"crop panel, Return", [&] { return imageEditorPanel("crop"); }, Qt::Key_Return, {}, "acceptCrop", false,
         [&] { EXPECT_TRUE(editor() && editor()->view()->isVisible()); }},
        // A dialog of Qt's own: Escape rejects it without pressing Cancel.
        {"adjustments, Escape", [&] { return imageEditorPanel("adjust"); }, Qt::Key_Escape, {}, "", false,
         [&] {
             EXPECT_TRUE(editor() && editor()->view()->isVisible());
             EXPECT_FALSE(editor() && editor()->didEdit());
         }},
        {"adjustments, Return", [&] { return imageEditorPanel("adjust"); }, Qt::Key_Return, {}, "OK", false,
         [&] { EXPECT_TRUE(editor() && editor()->didEdit()); }},

        // The upload list's other sheets. The conversion stops before its
        // next file: the sheet stays until the one under way is done.
        {"conversion, Escape", [&] { return rawConverter(); }, Qt::Key_Escape, {}, "cancelButton", true,
         [&] { EXPECT_FALSE(m_converter->window()->findChild<QAbstractButton *>("cancelButton")->isEnabled()); }},
        {"conversion, Return", [&] { return rawConverter(); }, Qt::Key_Return, {}, "", true},
        {"files not added, Escape", [&] { return filesNotAdded(); }, Qt::Key_Escape, {}, "closeButton", false},
        {"files not added, Return", [&] { return filesNotAdded(); }, Qt::Key_Return, {}, "doneButton", false},
        {"upload progress, Escape", [&] { return uploadStatus(); }, Qt::Key_Escape, {}, "Cancel", false,
         [&] { EXPECT_TRUE(waitFor([&] { return !page()->isUploadRunActive(); }, 30000)); }},
        {"upload progress, Return", [&] { return uploadStatus(); }, Qt::Key_Return, {}, "", true,
         [&] { EXPECT_TRUE(page()->isUploadRunActive()); }},

        // Alerts: a question with Cancel, one with its own way out, a notice.
        {"delete a set?, Escape", [&] { return deleteSetQuestion(); }, Qt::Key_Escape, {},
         platform::localized("cancel"), false, [&] { EXPECT_TRUE(server.requestsFor("flickr.photosets.delete").empty()); }},
        {"delete a set?, Return", [&] { return deleteSetQuestion(); }, Qt::Key_Return, {},
         platform::localized("DeleteSetOK"), false,
         [&] { EXPECT_TRUE(waitFor([&] { return !server.requestsFor("flickr.photosets.delete").empty(); }, 30000)); }},
        {"sign out?, Escape", [&] { return signOutQuestion(); }, Qt::Key_Escape, {}, platform::localized("cancel"),
         false, [&] { EXPECT_TRUE(controller->flickr()->isAuthorized()); }},
        {"sign out?, Return", [&] { return signOutQuestion(); }, Qt::Key_Return, {}, "OK", false,
         [&] { EXPECT_FALSE(controller->flickr()->isAuthorized()); }},
        {"hourly notice, Escape", [&] { return hourlyNotice(); }, Qt::Key_Escape, {}, platform::localized("OK"), false},
        {"hourly notice, Return", [&] { return hourlyNotice(); }, Qt::Key_Return, {}, platform::localized("OK"), false},

        // The Downloads window and the question a quit asks over it.
        {"Downloads, Escape", [&] { return downloads(); }, Qt::Key_Escape, {}, "", true},
        {"Downloads, Return", [&] { return downloads(); }, Qt::Key_Return, {}, "", true},
        {"Downloads, Ctrl+W", [&] { return downloads(); }, Qt::Key_W, Qt::ControlModifier, "", false},
        {"quit while downloading?, Escape", [&] { return quitWhileDownloading(); }, Qt::Key_Escape, {},
         keepDownloading, false, [&] { EXPECT_FALSE(platform::ui::Termination::shared().hasTerminated()); }},
        {"quit while downloading?, Return", [&] { return quitWhileDownloading(); }, Qt::Key_Return, {}, quit, false,
         [&] { EXPECT_TRUE(waitFor([&] { return platform::ui::Termination::shared().hasTerminated(); }, 30000)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> shown = c.open();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(shown->isVisible());
        QStringList pressed;
        QObject recorder;
        for (QAbstractButton *button : shown->window()->findChildren<QAbstractButton *>())
            if (button->window() == shown->window())
                QObject::connect(button, &QAbstractButton::clicked, &recorder,
                                 [&pressed, button] { pressed.append(nameOf(button)); });
        typeKey(shown, c.key, c.modifiers);
        EXPECT_EQ(pressed, c.pressed.isEmpty() ? QStringList() : QStringList{c.pressed});
        if (c.stillShown) {
            QCoreApplication::processEvents();
            EXPECT_TRUE(shown && shown->isVisible());
        } else {
            EXPECT_TRUE(waitFor([&] { return !shown || !shown->isVisible(); }, 30000));
        }
        if (c.then)
            c.then();
    }
}

// The application menu's Ctrl+Q quits from the program's other windows too:
// the Downloads window in front.
TEST_F(DialogKeys, CtrlQQuitsFromTheDownloadsWindow)
{
    signedInLaunch();
    platform::ui::Window *downloads = share::DownloadsWindowController::sharedController()->window();
    ASSERT_TRUE(downloads);
    downloads->show();
    QApplication::setActiveWindow(downloads);
    ASSERT_EQ(QApplication::activeWindow(), downloads);
    platform::ui::Termination &termination = platform::ui::Termination::shared();
    ASSERT_FALSE(termination.hasTerminated());
    typeKey(downloads, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000));
}

// Ctrl+Q typed in a sheet (the key goes to the sheet's focus widget) is the
// quit command too: over the upload's progress sheet it asks whether to quit
// during the run; over a sheet or window-modal dialog that asks nothing the
// program quits; over the Downloads window's question it quits as from that
// window.
TEST_F(DialogKeys, CtrlQIsHeardInASheet)
{
    platform::ui::Termination &termination = platform::ui::Termination::shared();
    struct Case {
        const char *name;
        std::function<QWidget *()> open;
        std::function<bool()> answered; // what the quit command did
    };
    const Case cases[] = {
        {"upload progress", [&] { return uploadStatus(); },
         [&] { return shownAlert(QStringLiteral("quitDuringUploadAlert")) && !termination.hasTerminated(); }},
        {"files not added", [&] { return filesNotAdded(); }, [&] { return termination.hasTerminated(); }},
        {"hourly notice", [&] { return hourlyNotice(); }, [&] { return termination.hasTerminated(); }},
        {"image editor's adjustments", [&] { return imageEditorPanel("adjust"); },
         [&] { return termination.hasTerminated(); }},
        {"quit while downloading?", [&] { return quitWhileDownloading(); },
         [&] { return termination.hasTerminated(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *sheet = c.open();
        ASSERT_TRUE(sheet);
        QWidget *window = sheet->window();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }, 30000));
        ASSERT_FALSE(termination.hasTerminated());
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(waitFor(c.answered, 30000));
        termination.reset();
    }
}

// Welcome closed by the keyboard goes as its Close button makes it go.
TEST_F(DialogKeys, WelcomeClosedByCtrlWIsReleased)
{
    QWidget *window = welcome();
    ASSERT_TRUE(window);
    typeKey(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !controller->serviceWindows()->splashScreen(); }));
}

// Escape in the filter field empties it and shows every photo again; in an
// empty field it does nothing.
TEST_F(DialogKeys, EscapeEmptiesTheFilterField)
{
    signedInLaunch();
    platform::ui::SearchField *field = controller->searchField();
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("harbour"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(field->text(), QString());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &again);
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(controller->mainWindow()->isVisible());
}

// A click on a source-list row keeps the keyboard there, so the arrow keys go
// on changing rows; a click in the grid gives the keyboard to the grid.
TEST_F(DialogKeys, AClickOnTheSourceListKeepsTheKeyboardThere)
{
    fakeflickr::installPhotoLibrary(server, library);
    signedInLaunch();
    QApplication::setActiveWindow(controller->mainWindow());
    GRVOutlineView *list = controller->tableView();
    const qsizetype row = controller->rowOfKey(MainController::MostRecent);
    ASSERT_GE(row, 0);
    // As the user clicks (QTest's events count as coming from the system, and
    // only those move the keyboard).
    const auto click = [](QWidget *widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); };
    click(list->viewport(), list->rectOfRow(row).center());
    ASSERT_EQ(list->selectedRow(), row);
    ASSERT_TRUE(waitFor([this] {
        return controller->currentBrowserViewController()
            && !controller->currentBrowserViewController()->allImages().isEmpty();
    }, 30000));
    EXPECT_EQ(controller->mainWindow()->focusWidget(), list);

    typeKey(controller->mainWindow(), Qt::Key_Down);
    EXPECT_GT(list->selectedRow(), row);

    QWidget *grid = controller->currentBrowserViewController()->browserView();
    ASSERT_TRUE(grid);
    click(grid, QPoint(grid->width() / 2, grid->height() - 4));
    EXPECT_EQ(controller->mainWindow()->focusWidget(), grid);
}

namespace {

// Every key the main window answers with a command: its menus' and
// toolbar's items, what its widgets carry, the menu bar's Alt+letter, and
// the keys that reach every window of the program.
QMultiMap<QString, QString> commandKeys(platform::ui::Window *window)
{
    QMultiMap<QString, QString> keys;
    QSet<const QAction *> seen;
    const auto add = [&](const QAction *action) {
        if (seen.contains(action))
            return;
        seen.insert(action);
        const QString name = action->objectName().isEmpty() ? action->text() : action->objectName();
        for (const QKeySequence &key : action->shortcuts())
            keys.insert(key.toString(QKeySequence::PortableText), name);
    };
    for (const QAction *action : window->findChildren<QAction *>())
        add(action);
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.append(window);
    for (QWidget *widget : std::as_const(widgets))
        for (const QAction *action : widget->actions())
            add(action);
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other == window)
            continue;
        for (const QAction *action : other->findChildren<QAction *>())
            if (action->shortcutContext() == Qt::ApplicationShortcut)
                add(action);
    }
    if (QMenuBar *bar = window->menuBar())
        for (const QAction *menu : bar->actions())
            if (const QChar letter = platform::ui::accessLetterOf(menu->text()); !letter.isNull())
                keys.insert(QStringLiteral("Alt+") + letter.toUpper(), menu->text());
    return keys;
}

// The menus of the bar and their submenus, each opened once (as the user
// opens them) before it is read.
QList<QMenu *> openedMenus(QMenuBar *bar)
{
    QList<QMenu *> menus;
    QList<QAction *> pending = bar->actions();
    while (!pending.isEmpty()) {
        QMenu *menu = pending.takeFirst()->menu();
        if (!menu)
            continue;
        Q_EMIT menu->aboutToShow();
        menus.append(menu);
        pending.append(menu->actions());
    }
    return menus;
}

} // namespace

// No two commands share a key (Ctrl+Shift+F was both full screen and
// favourites: neither ran); full screen also answers F11.
TEST_F(DialogKeys, NoTwoCommandsOfTheMainWindowShareAKey)
{
    signedInLaunch();
    share::DownloadsWindowController::sharedController()->window()->show();
    const QMultiMap<QString, QString> keys = commandKeys(controller->mainWindow());
    ASSERT_FALSE(keys.isEmpty());
    for (const QString &key : keys.uniqueKeys())
        EXPECT_EQ(keys.count(key), 1) << key.toStdString() << " is the key of "
                                      << QStringList(keys.values(key)).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(keys.values(QStringLiteral("F11")), QStringList{QStringLiteral("goFullscreenMenuItem")});
    EXPECT_EQ(keys.values(QStringLiteral("Ctrl+Shift+F")), QStringList{QStringLiteral("goFullscreenMenuItem")});
    EXPECT_EQ(keys.values(QStringLiteral("F10")), QStringList{QStringLiteral("openMenuBarAction")});
}

// Every menu of the bar and every item in it has an access letter, none
// twice in one menu; F10 opens the first menu.
TEST_F(DialogKeys, MenusHaveAccessLettersAndF10OpensTheMenuBar)
{
    signedInLaunch();
    QMenuBar *bar = controller->mainWindow()->menuBar();
    ASSERT_TRUE(bar);
    const auto expectLetters = [](const QList<QAction *> &items, const QString &where) {
        QMap<QChar, QString> letters;
        for (const QAction *item : items) {
            if (item->isSeparator() || !item->isVisible())
                continue;
            const QChar letter = platform::ui::accessLetterOf(item->text());
            EXPECT_FALSE(letter.isNull()) << where.toStdString() << ": " << item->text().toStdString();
            if (letter.isNull())
                continue;
            EXPECT_FALSE(letters.contains(letter)) << where.toStdString() << ": " << item->text().toStdString()
                                                   << " and " << letters.value(letter).toStdString();
            letters.insert(letter, item->text());
        }
    };
    expectLetters(bar->actions(), QStringLiteral("menu bar"));
    const QList<QMenu *> menus = openedMenus(bar);
    EXPECT_GE(menus.size(), 6);
    for (QMenu *menu : menus)
        expectLetters(menu->actions(), menu->title());

    QApplication::setActiveWindow(controller->mainWindow());
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == controller->mainWindow(); }, 30000));
    QWidget *focus = controller->mainWindow()->focusWidget();
    QTest::keyClick(focus ? focus : controller->mainWindow(), Qt::Key_F10);
    EXPECT_TRUE(waitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 30000));
    EXPECT_EQ(QApplication::activePopupWidget(), bar->actions().first()->menu());
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

namespace {

class GridKeys : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Enough favourites for several pages.
        fakeflickr::PhotoLibrary::Options options;
        options.photoCount = 1000;
        library = fakeflickr::PhotoLibrary::generate(options);
        fakeflickr::installPhotoLibrary(server, library);
    }

    browser::ImagesViewController *browser() const { return controller->currentBrowserViewController(); }
    platform::ui::ImageBrowserView *grid() const { return browser() ? browser()->browserView() : nullptr; }
    QStringList shownIDs() const
    {
        QStringList ids;
        if (browser())
            for (const browser::Photo &photo : browser()->allImages())
                ids.append(photo->photoID());
        return ids;
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(grid(), Qt::Key(key), modifiers); }
};

} // namespace

// In the main window the grid's arrows move its selection to the neighbouring
// photo (Shift extends it) rather than running the page commands that have
// Left and Right as their keys; Left from the first photo and Right from the
// last turn the page as the page buttons do, and so do Page Up and Page Down
// (which move in the grid where there is no page that way).
TEST_F(GridKeys, ArrowsMoveTheSelectionAndTurnThePageOnlyAtTheGridsEnds)
{
    signedInLaunch();
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Favorites)}, false);
    ASSERT_TRUE(waitFor([this] { return browser() && !browser()->allImages().isEmpty(); }, 30000));
    ASSERT_GT(controller->numberOfPages(), 1);
    ASSERT_EQ(controller->currentPage(), 1);
    QApplication::setActiveWindow(controller->mainWindow());
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == controller->mainWindow(); }, 30000));
    grid()->setFocus();
    ASSERT_TRUE(grid()->hasFocus());
    const int columns = grid()->numberOfColumns();
    ASSERT_GT(columns, 2);
    const qsizetype count = shownIDs().size();
    ASSERT_GT(count, 2 * columns);

    const auto range = [](qsizetype from, qsizetype to) {
        QList<qsizetype> indexes;
        for (qsizetype i = from; i <= to; ++i)
            indexes.append(i);
        return indexes;
    };
    struct Step {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QList<qsizetype> selected;
    };
    grid()->setSelectionIndexes({0}, false);
    const Step steps[] = {
        {"Right", Qt::Key_Right, Qt::NoModifier, {1}},
        {"Right again", Qt::Key_Right, Qt::NoModifier, {2}},
        {"Down", Qt::Key_Down, Qt::NoModifier, {2 + columns}},
        {"Left", Qt::Key_Left, Qt::NoModifier, {1 + columns}},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, range(columns, 1 + columns)},
        {"Shift+Up", Qt::Key_Up, Qt::ShiftModifier, range(0, 1 + columns)},
        {"Home", Qt::Key_Home, Qt::NoModifier, {0}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        press(step.key, step.modifiers);
        EXPECT_EQ(grid()->selectionIndexes(), step.selected);
        EXPECT_EQ(controller->currentPage(), 1);
    }
    EXPECT_EQ(shownIDs().size(), count);

    // Left from the first photo: there is no page before the first.
    press(Qt::Key_Left);
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{0});
    EXPECT_EQ(controller->currentPage(), 1);

    // Right from the last photo, then Left from the first, turn the page.
    const QStringList firstPage = shownIDs();
    grid()->setSelectionIndexes({count - 1}, false);
    press(Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return controller->currentPage() == 2 && !shownIDs().isEmpty() && shownIDs() != firstPage; },
                        30000));
    const QStringList secondPage = shownIDs();
    grid()->setSelectionIndexes({0}, false);
    press(Qt::Key_Left);
    ASSERT_TRUE(waitFor([&] { return controller->currentPage() == 1 && shownIDs() == firstPage; }, 30000));

    // Page Down and Page Up turn the page from anywhere.
    grid()->setSelectionIndexes({1}, false);
    press(Qt::Key_PageDown);
    ASSERT_TRUE(waitFor([&] { return controller->currentPage() == 2 && shownIDs() == secondPage; }, 30000));
    press(Qt::Key_PageUp);
    ASSERT_TRUE(waitFor([&] { return controller->currentPage() == 1 && shownIDs() == firstPage; }, 30000));

    // On the first page, with its button off, Page Up moves up in the grid.
    ASSERT_FALSE(browser()->canTurnPage(false));
    grid()->setSelectionIndexes({1 + columns}, false);
    press(Qt::Key_PageUp);
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{1});
    EXPECT_EQ(controller->currentPage(), 1);
}
