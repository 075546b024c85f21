#include "app/FullScreenHost.h"

#include "platform/foundation/Archive.h"
#include "platform/foundation/UserDefaults.h"

#include <QColor>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

namespace {

class PlainFullScreenHost : public FullScreenHost, public viewer::FullScreenViewDelegate {
public:
    explicit PlainFullScreenHost(const Opening &opening)
        : m_owner(opening.owner)
        , m_showInfo(opening.showInfo)
    {
        auto *window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window->setObjectName(QStringLiteral("fullScreenWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setMouseTracking(true);
        m_window = window;
        const QVariant archived =
            platform::UserDefaults::standard().objectForKey(QStringLiteral("fullscreenBackgroundColor"));
        const QColor background = platform::unarchive(archived.toByteArray()).value<QColor>();
        setBackgroundColor(background.isValid() ? background : QColor(Qt::black));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new viewer::FullScreenView(window);
        layout->addWidget(m_view);
        m_view->setMainWindow(opening.mainWindow);
        m_view->setDelegate(this);
        if (opening.screen) {
            window->setScreen(opening.screen);
            window->setGeometry(opening.screen->geometry());
        }
        window->showFullScreen();
        m_view->setPhotos(opening.photos, opening.activeIndex);
        m_view->windowDidResizeToSize();
    }

    ~PlainFullScreenHost() override
    {
        if (m_view)
            m_view->setDelegate(nullptr);
        // The view reports its close from a delayed call of its own, not from
        // inside one of its methods: the window can go at once.
        delete m_window.data();
    }

    QWidget *contentView() const override { return m_view; }
    QWidget *window() const override { return m_window; }
    bool isReady() const override { return m_view && m_view->awokeFromNib(); }
    bool isClosingDown() const override { return m_closing || (m_view && m_view->isClosingDown()); }
    viewer::Photo activePhoto() const override { return m_view ? m_view->activePhoto() : viewer::Photo(); }
    viewer::InfoPanel *infoViewController() const override { return nullptr; }
    // No panel of its own: the browser's stays as it was.
    bool showsInfo() const override { return m_showInfo; }

    void updatedImage(const viewer::Photo &photo) override
    {
        if (m_view)
            m_view->updatedImage(photo);
    }
    void photoUpdatedLoadingOriginal(const viewer::Photo &photo, qint64 loaded, qint64 total) override
    {
        if (m_view)
            m_view->photoUpdatedLoadingOriginal(photo, loaded, total);
    }
    void photoUpdatedLoadingVideo(const viewer::Photo &photo, qint64 loaded, qint64 total) override
    {
        if (m_view)
            m_view->photoUpdatedLoadingOriginal(photo, loaded, total);
    }
    void shouldDrawBorders(bool draw) override
    {
        if (m_view)
            m_view->shouldDrawBorders(draw);
    }
    void setBorderColor() override
    {
        if (m_view)
            m_view->setBorderColor();
    }
    void setBackgroundColor(const QColor &color) override
    {
        if (!m_window || !color.isValid())
            return;
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, color);
        m_window->setPalette(palette);
        m_window->setAutoFillBackground(true);
    }
    void recheckCanDownload() override {}
    // The plain window has no information panel of its own.
    void miniControllerWantsDetails() override {}
    void miniControllerFav() override
    {
        if (m_owner)
            m_owner->fullscreenAddToFav();
    }

    // The view's reports.
    void indexChangedToPhoto(const viewer::Photo &) override {}
    void canDownloadPhoto(bool) override {}
    void closeDownFullScreen() override
    {
        if (m_closing)
            return;
        m_closing = true;
        if (m_window)
            m_window->hide();
        if (m_owner)
            m_owner->closeDownFullScreen();
    }
    void fullScreenViewMouseMoved(QMouseEvent *) override {}
    viewer::LargeImageViewControllerDelegate *delegate() override
    {
        return m_owner ? m_owner->viewerDelegate() : nullptr;
    }

private:
    Owner *m_owner;
    bool m_showInfo;
    QPointer<QWidget> m_window;
    QPointer<viewer::FullScreenView> m_view;
    bool m_closing = false;
};

} // namespace

std::unique_ptr<FullScreenHost> FullScreenHost::makePlain(const Opening &opening)
{
    return std::make_unique<PlainFullScreenHost>(opening);
}
