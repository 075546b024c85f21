// Whether the program may end now, later or not at all, and what it saves
// when it ends.
#include "app/MainController.h"
#include "app/ApplicationDefaults.h"
#include "app/KeptDetailsEdits.h"
#include "app/SourceListRows.h"

#include "browser/ImagesViewController.h"
#include "client/GRVflickrPhoto.h"
#include "client/IconFetcher.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Termination.h"
#include "share/DownloadsWindowController.h"
#include "update/SUUpdater.h"
#include "upload/UploadImagesViewController.h"
#include "viewer/InfoViewController.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

using namespace sourcelist;

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// Closing the main window asks whether the program may end; the window stays
// until the answer is yes.
class CloseAsksToTerminate : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && !platform::ui::Termination::shared().hasTerminated()) {
            event->ignore();
            platform::ui::Termination::shared().terminate();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The session manager's last word at the session's end ("die") reaches the
// program as a Quit it did not send: its own comes only once it has ended (a
// quit asks first, and the main window's close asks to terminate). The
// session's end does not wait: the program ends as at a signal.
class SessionEndEndsTheRun : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()
            && !platform::ui::Termination::shared().hasTerminated()) {
            platform::ui::Termination::shared().endWithSession();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The desktop's session manager, as the session's end asks it.
class QtSessionManagerAnswers : public app::SessionManagerAnswers {
public:
    explicit QtSessionManagerAnswers(QSessionManager &manager)
        : m_manager(manager)
    {
    }
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void cancel() override { m_manager.cancel(); }

private:
    QSessionManager &m_manager;
};

// The panel edits kept in the file at `path` but those of `photos`; none
// when it does not read.
QList<app::KeptDetailsEdit> keptEditsBut(const QString &path, const QSet<QString> &photos)
{
    const auto kept = platform::plist::readFile(path, nullptr, 1024 * 1024);
    if (!kept)
        return {};
    QList<app::KeptDetailsEdit> still = app::keptDetailsEditsOf(*kept);
    still.removeIf([&photos](const app::KeptDetailsEdit &edit) { return photos.contains(edit.photoID()); });
    return still;
}

// Runs the event loop until `done` holds, or the program ends meanwhile.
void waitUntil(const std::function<bool()> &done)
{
    const auto over = [&done] { return done() || platform::ui::Termination::shared().hasTerminated(); };
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (over())
            loop.quit();
    });
    poll.start(50);
    if (!over())
        loop.exec();
}

} // namespace

void MainController::installTermination()
{
    platform::ui::Termination &termination = platform::ui::Termination::shared();
    termination.reset();
    termination.setShouldTerminate([this] { return applicationShouldTerminate(); });
    termination.setWillTerminate([this] { applicationWillTerminate(); });
    if (m_window)
        m_window->installEventFilter(new CloseAsksToTerminate(m_window));
    if (m_quitMenuItem)
        m_quitMenuItem->setAction([] { platform::ui::Termination::shared().terminate(); });
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The end of the desktop session: a refusal cancels it where the
        // session allows; otherwise the state is saved, and the program ends
        // when the session does.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
            QtSessionManagerAnswers answers(manager);
            commitSessionData(answers);
        });
        gui->installEventFilter(new SessionEndEndsTheRun(this));
    }
}

void MainController::endRun(bool stopIconFetcher)
{
    if (m_ending)
        return;
    m_ending = true;
    uninstallTermination();
    // Loads not started are dropped; the running ones end with their
    // downloads, which are cancelled here, so no wait below lasts for a slow
    // picture host.
    if (m_loadingQueue)
        m_loadingQueue->shutDown();
    if (m_placeLookups)
        m_placeLookups->cancel();
    // A check in flight ends here: its answer would otherwise open windows
    // while the program's objects go.
    update::SUUpdater::endAllChecks();
    // The window leaves the screen before anything below waits.
    if (m_window)
        m_window->hide();
    GRVflickrPhoto::stopPictureDownloads();
    if (stopIconFetcher)
        IconFetcher::shared().stop();
}

void MainController::uninstallTermination()
{
    platform::ui::Termination &termination = platform::ui::Termination::shared();
    termination.setShouldTerminate({});
    termination.setWillTerminate({});
}

platform::ui::TerminateReply MainController::applicationShouldTerminate()
{
    // The desktop ends the program (a signal) and does not wait for an
    // answer: nothing is asked that the end would not honour. What a
    // question would have kept is kept another way (the upload list says how
    // far each file got, the panels' edits are kept for the next start), and
    // a question already up goes.
    const bool mustEnd = platform::ui::Termination::shared().isQuitBounded();
    if (mustEnd) {
        m_quitDuringUpload = true;
        m_quitLosingUnsaved = true;
        if (m_window)
            for (const char *name : {"quitDuringUploadAlert", "quitLosesUnsavedAlert"})
                for (QMessageBox *question : m_window->findChildren<QMessageBox *>(QString::fromLatin1(name)))
                    if (question->isVisible())
                        platform::ui::endSheet(question, 1);
        keepUnsavedPanelEdits();
    }
    // Running downloads refuse the quit once the downloads manager exists;
    // its sheet's quit answer cancels them and asks again.
    if (share::DownloadsWindowController *downloads = share::DownloadsWindowController::existingController();
        !mustEnd && downloads && downloads->isDownloading()) {
        downloads->showIsDownloadingWarning();
        return platform::ui::TerminateReply::Cancel;
    }
    // The upload list kept unshown while it settles sends nothing: the quit
    // does not ask. The settling stops waiting for the service (what it has
    // not heard of stays waiting, settled at the next start), and the quit
    // waits for the photos' edits already on their way (savePostedUploadList).
    if (auto *unshown = qobject_cast<upload::UploadImagesViewController *>(m_unshownUploadPage.get());
        unshown && unshown->isUploadRunActive()) {
        unshown->wrapUpSettling();
        m_quitWaitsForUploadList = true;
        return platform::ui::TerminateReply::Later;
    }
    // A running upload asks first; its quit answer stops the run and asks again.
    if (auto *page = qobject_cast<upload::UploadImagesViewController *>(m_currentBrowserViewController.get());
        page && page->isUploadRunActive() && m_window && !m_quitDuringUpload) {
        askToQuitDuringUpload();
        return platform::ui::TerminateReply::Cancel;
    }
    // What could not be saved is asked about before it is lost: the upload
    // list's last change first, written once more with the others.
    if (!m_quitLosingUnsaved) {
        savePostedUploadList();
        if (uploadListIsHeld())
            saveUploadList(shownUploadListName(), false);
        m_stateFiles.finishWrites();
        const bool listsSaved = m_stateFiles.writeUnsaved();
        // The settings' changes not written yet: a save that fails asks as
        // the lists' does.
        const bool settingsSaved = defaults().synchronize();
        if (!(listsSaved && settingsSaved) && m_window) {
            askToQuitLosingUnsaved();
            return platform::ui::TerminateReply::Cancel;
        }
    }
    // What was typed into an information panel and not saved is asked about.
    if (m_window && !mustEnd && !panelsMayQuit())
        return platform::ui::TerminateReply::Cancel;
    // A reordered gallery or set sends its new order first and the quit
    // waits for the answer.
    if (currentlySelectedGallery() || currentlySelectedPhotoset()) {
        if (sendPhotoOrderOfSelection()) {
            showProgInd();
            return platform::ui::TerminateReply::Later;
        }
    }
    // An order sent when the photos were moved, still on its way.
    if (m_ordersInFlight > 0) {
        showProgInd();
        return platform::ui::TerminateReply::Later;
    }
    return platform::ui::TerminateReply::Now;
}

QList<viewer::InfoViewController *> MainController::infoPanels() const
{
    QList<viewer::InfoViewController *> panels;
    if (m_fsWinCtr)
        if (auto *panel = dynamic_cast<viewer::InfoViewController *>(m_fsWinCtr->infoViewController()))
            panels.append(panel);
    if (browser::ImagesViewController *browser = m_currentBrowserViewController.get())
        if (viewer::InfoViewController *panel = browser->infoViewController())
            panels.append(panel);
    return panels;
}

bool MainController::panelsMayQuit()
{
    const auto quitAgain = [] { platform::ui::Termination::shared().terminate(); };
    for (viewer::InfoViewController *panel : infoPanels())
        if (!panel->mayLeave(quitAgain))
            return false;
    return true;
}

bool MainController::commitSessionData(app::SessionManagerAnswers &manager)
{
    app::SessionEndWork work;
    work.pending = [this] {
        const auto *page = qobject_cast<upload::UploadImagesViewController *>(m_currentBrowserViewController.get());
        if (page && page->isUploadRunActive() && !m_quitDuringUpload)
            return true;
        const QList<viewer::InfoViewController *> panels = infoPanels();
        return std::any_of(panels.begin(), panels.end(), [](const viewer::InfoViewController *panel) {
            return panel->hasUnsavedEdits() || panel->isSaving() || panel->unsavedEditsQuestion();
        });
    };
    work.askAndWait = [this] { return askAndWaitAtSessionEnd(); };
    // What an earlier save of the session kept was asked about again here,
    // or is kept anew.
    forgetPanelEditsKeptAtSessionSave();
    // As at a signal: the edits kept.
    work.keep = [this] {
        for (viewer::InfoViewController *panel : infoPanels())
            if (panel->hasUnsavedEdits())
                for (const auto &photo : panel->representedPhotos())
                    m_panelEditsKeptAtSessionSave.insert(photo->photoID());
        keepUnsavedPanelEdits();
    };
    const bool mayEnd = app::commitSessionData(manager, work);
    // Ended meanwhile (a signal while a question was up): saved already.
    if (platform::ui::Termination::shared().hasTerminated())
        return mayEnd;
    // The save may be a checkpoint, or an end another program cancels: the
    // program runs on as it was, and a later quit asks again about a running
    // upload. The session's end, when it comes, ends it as a signal does.
    m_quitDuringUpload = false;
    if (mayEnd)
        saveStateOfTheRun();
    return mayEnd;
}

void MainController::forgetPanelEditsKeptAtSessionSave()
{
    if (m_panelEditsKeptAtSessionSave.isEmpty())
        return;
    const QSet<QString> photos = std::exchange(m_panelEditsKeptAtSessionSave, {});
    const QString path = keptPanelEditsPath();
    if (QFile::exists(path))
        writeKeptPanelEdits(keptEditsBut(path, photos));
}

bool MainController::askAndWaitAtSessionEnd()
{
    if (auto *page = qobject_cast<upload::UploadImagesViewController *>(m_currentBrowserViewController.get());
        page && page->isUploadRunActive() && !m_quitDuringUpload && m_window) {
        QPointer<QMessageBox> box =
            askBeforeQuitting(QStringLiteral("quitDuringUploadAlert"), "isUploading", platform::localized("isUploadingMsg"),
                              "quitThoughUploading", [this] { m_quitDuringUpload = true; }, false);
        waitUntil([&box] { return !box || !box->isVisible(); });
        if (platform::ui::Termination::shared().hasTerminated())
            return true; // ended meanwhile (a signal): what it holds was kept
        if (!m_quitDuringUpload)
            return false;
    }
    for (const QPointer<viewer::InfoViewController> panel : infoPanels()) {
        auto left = std::make_shared<bool>(false);
        if (!panel || panel->mayLeave([left] { *left = true; }))
            continue;
        // Answered: Save (once the service took it), Don't Save, or Cancel
        // and a failed save, which leave the edits where they are.
        waitUntil([&] { return *left || !panel || (!panel->unsavedEditsQuestion() && !panel->isSaving()); });
        if (platform::ui::Termination::shared().hasTerminated())
            return true;
        if (!*left)
            return false;
    }
    return true;
}

void MainController::keepUnsavedPanelEdits()
{
    QVariantList kept;
    QSet<QString> photos;
    for (viewer::InfoViewController *panel : infoPanels())
        if (panel->hasUnsavedEdits()) {
            kept.append(panel->unsavedEditsRecord());
            for (const auto &photo : panel->representedPhotos())
                photos.insert(photo->photoID());
        }
    if (kept.isEmpty())
        return;
    const QString path = keptPanelEditsPath();
    // What an earlier end kept and is not saved yet stays, before these,
    // unless these are newer edits of its photos.
    kept = app::keptDetailsEditsFile(keptEditsBut(path, photos)).value(QStringLiteral("edits")).toList() + kept;
    QString why;
    if (platform::plist::writeFile(path, QVariantMap{{QStringLiteral("edits"), kept}}, platform::files::kPrivateFileMode, &why))
        platform::log(QStringLiteral("quit: ended by the desktop; the details edits not saved are kept in %1 for the next start").arg(path));
    else
        platform::log(QStringLiteral("quit: ended by the desktop; the details edits not saved could not be kept: %1").arg(why));
}

QMessageBox *MainController::askBeforeQuitting(const QString &name, const char *title, const QString &message,
                                              const char *quitButton, std::function<void()> beforeQuitting,
                                              bool thenQuit)
{
    for (QMessageBox *shown : m_window->findChildren<QMessageBox *>(name))
        if (shown->isVisible())
            return shown; // asked already
    platform::ui::AlertTexts texts;
    texts.title = platform::localized(title);
    texts.message = message;
    texts.defaultButton = platform::localized("DoNotQuit");
    texts.alternateButton = platform::localized(quitButton);
    texts.escapeAnswer = 1; // Escape keeps the program as it is
    QPointer<MainController> self(this);
    QMessageBox *box = platform::ui::beginAlertSheet(
        texts, m_window, [self, beforeQuitting = std::move(beforeQuitting), thenQuit](int code) {
            if (!self || code != 0)
                return;
            beforeQuitting();
            if (thenQuit)
                platform::ui::Termination::shared().terminate();
        });
    if (!box)
        return nullptr;
    box->setObjectName(name);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void MainController::askToQuitDuringUpload()
{
    // The run is left as it is: the list says how far each file got, and
    // the next run asks the service about the one on its way.
    askBeforeQuitting(QStringLiteral("quitDuringUploadAlert"), "isUploading", platform::localized("isUploadingMsg"),
                      "quitThoughUploading", [this] { m_quitDuringUpload = true; });
}

void MainController::askToQuitLosingUnsaved()
{
    askBeforeQuitting(QStringLiteral("quitLosesUnsavedAlert"), "QuitLosesUnsaved",
                      platform::localized("QuitLosesUnsavedMsg", {unsavedStateFilesText()}), "QuitAnyway",
                      [this] { m_quitLosingUnsaved = true; });
}

void MainController::applicationWillTerminate()
{
    // The program's own quit asked about every panel's edits: what a save of
    // the session kept of them before is not the next start's to offer.
    if (!platform::ui::Termination::shared().isQuitBounded())
        forgetPanelEditsKeptAtSessionSave();
    saveStateOfTheRun();
}

void MainController::saveStateOfTheRun()
{
    browser::ImagesViewController *browser = m_currentBrowserViewController.get();
    if (browser)
        defaults().setBool(browser->infoIsVisible(), QStringLiteral("shouldShowInfoView"));
    // The map's type, once a map was made.
    writeMapType();
    // The cell size in the "{w, h}" form, numbers in the C locale.
    if (browser && browser->browserView()) {
        const QSize size = browser->browserView()->cellSize();
        defaults().setObject(QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height()),
                             QStringLiteral("browserCellSize"));
    }
    // The source list's selection and sections.
    writeTableStatus();
    if (m_flickr)
        m_flickr->writeFlickrSettingsToUserDefaults();
    saveCurrentSearches();
    app::endFirstLaunch(defaults());
    // The upload list, when a page holds it.
    savePostedUploadList();
    if (uploadListIsHeld())
        saveUploadList(shownUploadListName());
    m_stateFiles.finishWrites();
    // The state files a full disk kept in memory, then the defaults: a
    // quit that could not write them all does not end with success.
    QString why;
    const bool stateFilesSaved = m_stateFiles.writeUnsaved(&why);
    const bool defaultsSaved = defaults().synchronize();
    m_savedEverythingAtQuit = stateFilesSaved && defaultsSaved;
    if (!stateFilesSaved)
        platform::log(QStringLiteral("quit: %1 not saved: %2").arg(m_stateFiles.unsavedPaths().join(QStringLiteral(", ")), why));
    if (!defaultsSaved)
        platform::log(QStringLiteral("quit: the settings were not saved"));
}
