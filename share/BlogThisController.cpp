/*
 * Puts the HTML snippet for a fixed list of photos into a sheet loaded from the interface
 * "blogThis". The whole text is built anew from the controls each time, so edits made in it are
 * lost on the next rebuild.
 */
#include "share/BlogThisController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Sheets.h"

namespace share {

BlogThisController::BlogThisController(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, QObject *parent)
    : QObject(parent)
    , m_photos(photos)
{
    QString error;
    m_interface = platform::ui::loadNamedInterface(QStringLiteral("blogThis"), this, &error);
    // Only the window and the text view are required; a control that is absent leaves its option
    // at the default createMiniaturePreviews() picks.
    if (!isLoaded()) {
        platform::log(QStringLiteral("blogThis: %1").arg(error.isEmpty() ? QStringLiteral("parts missing") : error));
        return;
    }
    createMiniaturePreviews();
}

BlogThisController::~BlogThisController()
{
    delete m_window.data();
}

bool BlogThisController::beginSheetOn(QWidget *parentWindow)
{
    return m_window && parentWindow && platform::ui::beginSheet(m_window, parentWindow, nullptr);
}

QString BlogThisController::snippet() const
{
    return m_textView ? m_textView->toPlainText() : QString();
}

void BlogThisController::createMiniaturePreviews()
{
    if (!m_textView)
        return;
    BlogSnippetOptions options;
    options.pictures = !m_includePreviewsButton || m_includePreviewsButton->state() != 0;
    // The index is the size tag itself: 0 gives "_m", 1 no suffix, 2 "_b".
    options.sizeTag = m_sizePop ? m_sizePop->indexOfSelectedItem() : 0;
    options.captions = !m_titleButton || m_titleButton->state() != 0;
    m_textView->setPlainText(blogSnippet(m_photos, options));
}

void BlogThisController::doneCompletely()
{
    if (m_closed)
        return;
    // Set before the sheet ends, so that a call arriving meanwhile does nothing.
    m_closed = true;
    if (m_window) {
        platform::ui::endSheet(m_window, 1);
        m_window->hide();
    }
    deleteLater();
}

} // namespace share
