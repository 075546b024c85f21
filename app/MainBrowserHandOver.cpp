/*
 * Opens the add-to-gallery, tweet and blog sheets for the photo browsers, and sends mail or falls
 * back to the clipboard. Each sheet is tracked by a QPointer that doubles as its "already open"
 * flag: a begin call returns early while it is set, and it goes null by itself when the sheet's
 * object is deleted. The gallery dialog calls back into this object, which closes the sheet first
 * and only then forwards the answer to the browser that opened it. That browser is held weakly
 * too, so an answer arriving after it has gone is dropped.
 */
#include "app/MainBrowserHandOver.h"

#include "app/MainController.h"
#include "browser/RecentImagesViewController.h"
#include "organise/AddToSetsWindowController.h"
#include "platform/ui/Sheets.h"
#include "share/BlogThisController.h"
#include "share/MailHelper.h"
#include "share/TwitterPosterWindowController.h"
#include "platform/foundation/Localized.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

MainBrowserHandOver::MainBrowserHandOver(MainController *controller)
    : m_controller(controller)
{
}

// A dialog still open goes with the controller, its QObject parent.
MainBrowserHandOver::~MainBrowserHandOver() = default;

void MainBrowserHandOver::beginAddToGallery(browser::ImagesViewController *opener, const browser::Photo &indexPhoto)
{
    // An opener of another class, or a null one, casts to null and is turned away below without
    // any cancel message.
    auto *list = qobject_cast<browser::RecentImagesViewController *>(opener);
    platform::ui::Window *window = m_controller->mainWindow();
    if (!list || !window || m_galleryDialog)
        return;
    // The dialog reads its rows through the opener while it is made.
    m_galleryOpener = list;
    m_galleryDialog = new organise::AddToGalleryWindowController(this, indexPhoto, m_controller);
    // No sheet is up yet, so the dialog is deleted at once. That nulls m_galleryDialog by itself,
    // while the opener must be cleared by hand; the browser is then told of a cancel through the
    // local pointer.
    if (!m_galleryDialog->isLoaded()) {
        delete m_galleryDialog.data();
        m_galleryOpener = nullptr;
        list->addToGalleryWindowControllerDidCancel();
        return;
    }
    platform::ui::beginSheet(m_galleryDialog->window(), window, nullptr);
}

organise::AddToGalleryWindowController *MainBrowserHandOver::galleryDialog() const
{
    return m_galleryDialog;
}

organise::OwnListsSource *MainBrowserHandOver::ownListsSource()
{
    // A cross-cast between two unrelated bases: it succeeds when the browser's delegate object
    // also implements OwnListsSource, as MainBrowserDelegate does, and gives null otherwise.
    return m_galleryOpener ? dynamic_cast<organise::OwnListsSource *>(m_galleryOpener->delegate()) : nullptr;
}

organise::Photos MainBrowserHandOver::selectedPhotos()
{
    return m_galleryOpener ? m_galleryOpener->selectedPhotos() : organise::Photos();
}

void MainBrowserHandOver::addToGalleryWindowControllerWantsToAddToGallery(
    organise::AddToGalleryWindowController *dialog, const organise::Galleries &galleries, qsizetype)
{
    // Copied first because closeGalleryDialog clears m_galleryOpener; the copy is a QPointer so
    // that it still notices the browser being deleted while the sheet ends.
    const QPointer<browser::RecentImagesViewController> opener = m_galleryOpener;
    closeGalleryDialog(dialog, 1);
    if (opener)
        opener->addToGalleryWindowControllerWantsToAddToGallery(galleries);
}

void MainBrowserHandOver::addToGalleryWindowControllerDidCreateGalleries(const organise::Galleries &)
{
    // The dialog stays open here, so both gallery pointers are kept for its later answer.
    if (m_galleryOpener)
        m_galleryOpener->addToGalleryWindowControllerDidCreateGalleries();
}

void MainBrowserHandOver::addToGalleryWindowControllerDidCancel(organise::AddToGalleryWindowController *dialog)
{
    const QPointer<browser::RecentImagesViewController> opener = m_galleryOpener;
    closeGalleryDialog(dialog, 0);
    if (opener)
        opener->addToGalleryWindowControllerDidCancel();
}

void MainBrowserHandOver::closeGalleryDialog(organise::AddToGalleryWindowController *dialog, int code)
{
    if (!dialog)
        return;
    if (dialog->window())
        platform::ui::endSheet(dialog->window(), code);
    // Cleared now rather than when deleteLater takes effect, or the next beginAddToGallery would
    // be refused until then. A dialog that is not the current one leaves the pointers alone.
    if (dialog == m_galleryDialog) {
        m_galleryDialog = nullptr;
        m_galleryOpener = nullptr;
    }
    dialog->deleteLater();
}

// ---- sharing

void MainBrowserHandOver::beginTwitterPoster(browser::ImagesViewController *)
{
    platform::ui::Window *window = m_controller->mainWindow();
    if (!window || m_twitterPoster)
        return;
    auto *poster = new share::TwitterPosterWindowController(nullptr, m_controller);
    // The member is set only once the sheet is up, so a failed attempt does not block the next
    // one.
    if (!poster->isLoaded() || !poster->beginSheetOn(window)) {
        delete poster;
        return;
    }
    m_twitterPoster = poster;
    poster->showIndicator();
}

void MainBrowserHandOver::setTwitterMessage(const QString &message)
{
    if (m_twitterPoster)
        m_twitterPoster->setMessage(message);
}

share::TwitterPosterWindowController *MainBrowserHandOver::twitterPoster() const
{
    return m_twitterPoster;
}

void MainBrowserHandOver::beginBlogSnippet(const browser::Photos &photos)
{
    platform::ui::Window *window = m_controller->mainWindow();
    if (!window || m_blogSnippet)
        return;
    auto *snippet = new share::BlogThisController(photos, m_controller);
    if (!snippet->isLoaded() || !snippet->beginSheetOn(window)) {
        delete snippet;
        return;
    }
    m_blogSnippet = snippet;
}

share::BlogThisController *MainBrowserHandOver::blogSnippet() const
{
    return m_blogSnippet;
}

void MainBrowserHandOver::mailHTML(const QString &html, const QString &baseURL, const QString &subject,
                                   const QUrl &alternateMailToURL)
{
    // Without a mail program the desktop would drop the address without a
    // word: the user gets the mail's text to paste instead.
    QPointer<MainController> controller = m_controller;
    share::ATMailHelper::findMailProgram(m_controller, [controller, html, baseURL, subject, alternateMailToURL](bool found) {
        if (found) {
            share::ATMailHelper::mailHTMLString(html, baseURL, subject, alternateMailToURL);
            return;
        }
        const QString text = share::ATMailHelper::pastableText(alternateMailToURL);
        // Copied before the window check, so the text can be pasted even when no alert can be
        // shown.
        QGuiApplication::clipboard()->setText(text);
        if (!controller || !controller->mainWindow())
            return;
        QMessageBox *box = platform::ui::beginAlertSheet(
            {platform::localized("NoMailProgram"), platform::localized("NoMailProgramMsg"), platform::localized("OK"), {}, {}},
            controller->mainWindow(), nullptr);
        if (!box)
            return;
        box->setObjectName(QStringLiteral("noMailProgramAlert"));
        box->setTextFormat(Qt::PlainText);
        box->setDetailedText(text);
    });
}
