// The search panel inside the main window: it slides in above the browser
// (which gives up the panel's height) and out again, 0.3 seconds each way,
// while the window is laid out again every 0.01 seconds for 30 ticks.
#include "app/MainController.h"

#include "browser/ImagesViewController.h"
#include "organise/SearchViewController.h"
#include "viewer/LargeImageView.h"
#include "viewer/LargeImageViewController.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Deferred.h"

#include <QTimer>
#include <algorithm>

namespace {

constexpr int kSearchSlideMs = 300;
constexpr int kSearchRemovalDelayMs = 500;
constexpr int kSearchRelayoutTickMs = 10;
constexpr int kSearchRelayoutTicks = 30;

} // namespace

QWidget *MainController::largeViewBesideSearchPanel() const
{
    // A large view that is closing plays its own frames to the end.
    if (!m_largeImageViewController || m_largeViewClosing || m_largeImageViewController->isCancelling())
        return nullptr;
    return m_largeImageViewController->topView();
}

void MainController::focusLargeViewOrWindow()
{
    if (largeViewBesideSearchPanel() && m_largeImageViewController->view())
        m_largeImageViewController->view()->setFocus(Qt::OtherFocusReason);
    else if (m_window)
        m_window->setFocus(Qt::OtherFocusReason);
}

void MainController::fitLargeViewBelow(qreal top, bool animated)
{
    // Its top edge follows the browser's, wherever the view was opened.
    QWidget *large = largeViewBesideSearchPanel();
    if (!large)
        return;
    const QRectF L = platform::ui::frameOf(large);
    const QRectF fitted(L.x(), L.y(), L.width(), std::max<qreal>(0, top - L.y()));
    if (animated)
        platform::ui::animator(large).setFrame(fitted);
    else
        platform::ui::setFrameOf(large, fitted);
}

qreal MainController::shownSearchPanelHeight() const
{
    if (m_searchVisible && m_searchController && m_searchController->view())
        return m_searchController->view()->frame().height();
    return 0;
}

organise::SearchViewController *MainController::searchController() const
{
    return m_searchController;
}

void MainController::toolbarSearch()
{
    if (m_searchViewIsAnimating || !m_secondSplitView)
        return;
    if (!m_searchVisible)
        showSearchPanel();
    else
        hideSearchPanel();
}

QRectF MainController::browserFrameForSearchPanel() const
{
    if (m_currentBrowserViewController && m_currentBrowserViewController->view())
        return m_currentBrowserViewController->view()->frame();
    const QRectF pane = m_secondSplitView->frame();
    return QRectF(-1, 0, pane.width(), pane.height() - 1);
}

void MainController::startSearchSlide()
{
    m_searchViewIsAnimating = true;
    platform::ui::performAfterDelay(this, kSearchSlideMs, [this] {
        // On a busy machine the slide's last frame can come after this step.
        platform::ui::finishAnimation(m_searchSlide);
        m_searchViewIsAnimating = false;
    });
    // The window is laid out again while the frames move.
    if (!m_searchResizeTimer) {
        m_searchResizeTimer = new QTimer(this);
        m_searchResizeTimer->setInterval(kSearchRelayoutTickMs);
        connect(m_searchResizeTimer, &QTimer::timeout, this, [this] { zunoResizeSearch(); });
    }
    m_searchResizorInt = 0;
    m_searchResizeTimer->start();
}

void MainController::zunoResizeSearch()
{
    windowDidResize();
    if (++m_searchResizorInt >= kSearchRelayoutTicks) {
        m_searchResizeTimer->stop();
        m_searchResizorInt = 0;
    }
}

void MainController::showSearchPanel()
{
    auto *panel = new organise::SearchViewController(this);
    if (!panel->isLoaded()) {
        platform::log(QStringLiteral("search: the search panel could not be loaded"));
        delete panel;
        return;
    }
    startSearchSlide();
    m_searchVisible = true;
    if (m_searchToolbarItem)
        m_searchToolbarItem->setLabel(platform::localized("CancelSearch"));
    m_searchController = panel;
    panel->setDelegate(this);

    const QRectF B = browserFrameForSearchPanel();
    platform::ui::View *view = panel->view();
    const qreal H = view->frame().height();
    // It starts just above the pane and slides down into it.
    view->setFrame(QRectF(B.x() + 1, B.y() + B.height(), B.width() - 1, H));
    view->setAutoresizingMask(platform::ui::WidthSizable | platform::ui::MinYMargin);
    m_secondSplitView->addSubview(view);
    view->show();
    view->raise();
    panel->setFocus();
    if (m_tableView) {
        if (const auto contact = contactAtRow(m_tableView->selectedRow()))
            panel->setUsernameFieldText(contact->username());
    }
    {
        platform::ui::AnimationGroup group(kSearchSlideMs / 1000.0);
        if (m_currentBrowserViewController && m_currentBrowserViewController->view())
            platform::ui::animator(m_currentBrowserViewController->view())
                .setFrame(QRectF(B.x(), 0, B.width(), B.height() - H));
        platform::ui::animator(view).setFrameOrigin(QPointF(B.x() + 1, B.height() - H));
        // An open large view gives up the panel's height at its top.
        fitLargeViewBelow(B.height() - H, true);
        m_searchSlide = group.animation();
    }
}

void MainController::hideSearchPanel()
{
    startSearchSlide();
    if (m_searchToolbarItem)
        m_searchToolbarItem->setLabel(platform::localized("Search"));
    focusLargeViewOrWindow();
    const QRectF B = browserFrameForSearchPanel();
    const QRectF S = m_secondSplitView->frame();
    QPointer<organise::SearchViewController> panel = m_searchController;
    {
        platform::ui::AnimationGroup group(kSearchSlideMs / 1000.0);
        // An open large view takes the panel's height back.
        fitLargeViewBelow(S.height() - 1, true);
        if (panel && panel->view())
            platform::ui::animator(panel->view()).setFrameOrigin(QPointF(B.x() + 1, S.height()));
        if (m_currentBrowserViewController && m_currentBrowserViewController->view())
            platform::ui::animator(m_currentBrowserViewController->view())
                .setFrame(QRectF(B.x(), 0, B.width(), S.height() - 1));
        m_searchSlide = group.animation();
    }
    // Only the panel that slid out goes: one opened again meanwhile stays.
    platform::ui::performAfterDelay(this, kSearchRemovalDelayMs, [this, panel] {
        if (panel && panel == m_searchController)
            removeSearchController();
    });
}

void MainController::closeSearchPanelNow()
{
    if (m_secondSplitView)
        fitLargeViewBelow(m_secondSplitView->frame().height() - 1, false);
    if (m_searchToolbarItem)
        m_searchToolbarItem->setLabel(platform::localized("Search"));
    removeSearchController();
}

void MainController::removeSearchController()
{
    if (m_searchController) {
        // The keyboard stays with an open large view, not with the panel that goes.
        if (largeViewBesideSearchPanel() && m_largeImageViewController->view())
            m_largeImageViewController->view()->setFocus(Qt::OtherFocusReason);
        // The panel may be the caller (its search or cancel button): it goes
        // once that call has returned.
        if (platform::ui::View *view = m_searchController->view())
            view->hide();
        m_searchController->setDelegate(nullptr);
        m_searchController->deleteLater();
        m_searchController = nullptr;
    }
    m_searchVisible = false;
    reCalculateSizeOfImageControllerView();
}

void MainController::searchCanceled()
{
    toolbarSearch();
}
