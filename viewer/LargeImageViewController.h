#pragma once
// Opens, feeds and closes the large view for the application controller
// (its delegate): loads the view from the interface file "largeImageView",
// relays the view's page turns and closing, and plays the two overlays over
// the main window (the picture flying to the Favourites row, and shrinking
// back into its cell while the background fades).
#include "viewer/LargeImageView.h"
#include "viewer/SmallViews.h"

#include <QObject>
#include <QPointer>

namespace viewer {

class LargeImageViewController : public QObject, public LargeImageViewDelegate {
    Q_OBJECT
    Q_PROPERTY(viewer::LargeImageView *view MEMBER m_viewOutlet)
    Q_PROPERTY(viewer::BlackView *backdrop MEMBER m_backdropOutlet)
public:
    static constexpr int kHideDelayMs = 50;

    // Loads the view; view() is null when the file did not load.
    explicit LargeImageViewController(LargeImageViewControllerDelegate *delegate, QString *error = nullptr);
    ~LargeImageViewController() override;

    LargeImageView *view() const { return m_view; }
    // The black backdrop holding the view: what the owner places in its window.
    QWidget *topView() const;

    void setDelegate(LargeImageViewControllerDelegate *delegate) { m_delegate = delegate; }
    LargeImageViewControllerDelegate *delegate() override { return m_delegate.get(); }

    void setMenuMode(qint64 mode);
    // Gives the photos to the view and the keyboard to the view.
    void setPhotos(const Photos &photos, qint64 index);
    qint64 activeIndex() const;
    bool isCancelling() const;

    // The overlays; the rectangles are in the main window's coordinates.
    void showAddToFavoritesAnimationWithFavoritesRect(const QRectF &favoritesRect);
    void showCloseAnimationAndReleaseForRect(const QRectF &cellRect);
    // Shows the browser again and takes the view out of the window.
    void setViewHidden();
    // From the closing overlay.
    void cancelAnimationEnded();

    // From the view.
    void keyWasPressed(qint64 index) override;
    void largeImageViewCanceled() override;
    void didSetUp() override {}

private:
    // Where the picture is drawn, fitted and centred in the view, in window coordinates.
    QRectF shownPictureRect(const QImage &picture) const;
    platform::WeakRef<LargeImageViewControllerDelegate> m_delegate;
    LargeImageView *m_viewOutlet = nullptr;
    BlackView *m_backdropOutlet = nullptr;
    QPointer<LargeImageView> m_view;
    QPointer<QWidget> m_top; // deleted with the controller unless a window took it first
};

} // namespace viewer
