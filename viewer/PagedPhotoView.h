#pragma once
// The body shared by the large view and the full-screen view: one page per
// photo, side by side, the active one in the middle, the ones before it off
// the left edge and the ones after it off the right edge, so that paging
// slides the pictures across.
//
// Each page is a small record the view paints with QPainter (PhotoPage): its
// position and opacity, its picture (a decoded still, a movie player, or
// nothing), the picture's bounds and border, the privacy strip, the caption
// box with its progress bar, and the "finally loaded" mark. Tests read it.
//
// Pictures are decoded late: a page keeps its file and the pixel size from
// the file's header (read once the page is within two of the active one), so
// its bounds are right before any decode; only the active page, its two
// neighbours and pages sliding out of sight hold a picture, decoded on a
// worker at the size shown (times the device pixel ratio), and a page further
// away drops it (so does one that a turn over several pages slides across
// unseen). The active page is decoded first, the others once its picture is
// there. Until a larger file is decoded the page shows its fitting file.
//
// Coordinates are the view's (origin bottom left, y up).
#include "viewer/ProgressIndicatorLayer.h"
#include "viewer/ViewerDelegates.h"
#include "platform/foundation/Workers.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/View.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QTimer>
#include <memory>
#include <vector>


namespace viewer {

// A picture of pixel size `picture` placed in a frame: unchanged when it fits,
// else scaled down to fit, keeping its proportions.
QSizeF aspectFit(const QSizeF &picture, const QSizeF &frame);
// A video's player: its medium size when narrower than 640 or lower than
// 480, else 640 by 480.
QSizeF playerSize(const QSizeF &mediumSize);
// A movie's box in a frame: the movie scaled up or down to fill the frame
// one way, undistorted (a photo is fitted the same way from its larger
// version or the largest square).
QSizeF movieFit(const QSizeF &movie, const QSizeF &frame);
// The side of the "largest square" a page without its picture is fitted as.
inline constexpr qreal kLargestSquare = 500000;
// The z mark of a page whose still has finally loaded.
inline constexpr qreal kFinallyLoadedMark = -50.0;

struct PhotoPage {
    enum class Kind { Empty, Still, Movie };

    Photo photo;
    QPointF position; // the centre of the page (a page is as large as the view)
    qreal opacity = 0;
    qreal bounceOffset = 0;
    Kind kind = Kind::Empty;
    // A larger version than the fitting file was cached when the page was made.
    bool largerVersion = false;

    // The still: its file, the pixel size its header gives, and the size the
    // page is fitted from (the pixel size, or the largest square). A file
    // fitted by its own size has its header read once the page comes within
    // two of the active one (its bounds are empty until then), so opening on
    // hundreds of photos reads a handful of headers.
    QString file;
    bool fitsOwnSize = false;
    bool headerRead = true;
    QSize pixelSize;
    QSizeF fitSource;
    QSizeF bounds;
    qreal borderWidth = 0;
    QColor borderColor;
    // What is decoded now: the picture, the file it came from and the size
    // it was decoded at (empty while none).
    QImage picture;
    QString pictureFile;
    QSize pictureSize;
    // Only the newest decode's answer is taken.
    quint64 decodeSerial = 0;
    QString decodingFile;
    QSize decodingSize;
    bool awaitingMark = false;
    qreal zPosition = 0; // kFinallyLoadedMark once finally loaded

    // The privacy strip's icon ("private.png", "friendsandfamily.png"), or
    // empty for a public photo.
    QString stripIcon;

    // The caption box.
    QString caption;
    qreal captionWidth = 0;
    qreal captionOpacity = 1;
    std::unique_ptr<ProgressIndicatorLayer> progress;

    // The movie: its player, whose last frame is painted.
    std::unique_ptr<platform::media::MoviePlayer> player;
    QImage frame;
    // The painted frame's time in the movie (ms; -1 when unknown).
    qint64 frameStartMs = -1;
    QSize movieSize;
    // The movie cannot be played here (no picture in it, none the back end
    // can decode, or no players at all): the caption says so and no player
    // is tried again for the page.
    bool unplayable = false;

    // The running animations (null when none).
    QPointer<QVariantAnimation> slide;
    QPointer<QVariantAnimation> fade;
    QPointer<QVariantAnimation> bounce;
    QPointer<QVariantAnimation> barFade;

    bool isMarked() const { return zPosition == kFinallyLoadedMark; }
    QRectF stripRect() const { return QRectF(0, 0, bounds.width(), 14.0); }

    std::shared_ptr<const char> alive = std::make_shared<const char>('\0');

    ~PhotoPage();
};

// A colour the user defaults hold in its archived form, or the fallback.
QColor storedColor(const QString &key, const QColor &fallback);

class PagedPhotoView : public platform::ui::View {
    Q_OBJECT
public:
    // The caption box.
    static constexpr qreal kCaptionHeight = 80;
    static constexpr qreal kCaptionBottom = 20;
    static constexpr qreal kCaptionTextBottom = 50;
    static constexpr qreal kCaptionMinTextWidth = 212;
    static constexpr qreal kCaptionPadding = 30;
    static constexpr qreal kBarBelowText = 30;
    static constexpr qreal kStripHeight = 14;
    static constexpr int kSlideMs = 400;
    static constexpr int kSlowSlideMs = 5000;
    static constexpr int kBounceMs = 250; // 0.125 s each way
    static constexpr int kBarFadeMs = 250;
    static constexpr int kResizingMs = 1000;

    ~PagedPhotoView() override;

    int count() const { return int(m_pages.size()); }
    const PhotoPage &page(int index) const { return *m_pages.at(size_t(index)); }
    qint64 activeIndex() const { return m_activeIndex; }
    Photo activePhoto() const;
    bool isAtEnd() const { return m_activeIndex == count() - 1; }
    Photos photos() const;
    // True once the photos are set: the loading callbacks may come.
    bool awokeFromNib() const { return m_awoke; }

    // Loading progress of any size, and the arrival of a picture or movie.
    void photoUpdatedLoading(const Photo &photo, qint64 loaded, qint64 total);
    void photoUpdatedLoadingMedium(const Photo &p, qint64 loaded, qint64 total) { photoUpdatedLoading(p, loaded, total); }
    void photoUpdatedLoadingLarge(const Photo &p, qint64 loaded, qint64 total) { photoUpdatedLoading(p, loaded, total); }
    void photoUpdatedLoadingVideo(const Photo &p, qint64 loaded, qint64 total) { photoUpdatedLoading(p, loaded, total); }
    void photoUpdatedLoadingOriginal(const Photo &p, qint64 loaded, qint64 total) { photoUpdatedLoading(p, loaded, total); }
    void updatedImage(const Photo &photo);
    void deletedPhotos(const Photos &photos);

    // The preferences: borders of 3.0 in "borderColor" on every picture, or
    // none; the border colour read again from the user defaults.
    void shouldDrawBorders(bool draw);
    void setBorderColor();

    // Lays the pages out for the view's size, without animation; the
    // resizing state ends 1.0 s after the last call.
    void windowDidResizeToSize();
    bool isResizing() const { return m_isResizing; }
    const QTimer &resizingTimer() const { return m_resizingTimer; }
    void doneResizing();

    // Pauses every movie and rewinds it.
    void pauseAllMovies();

    // The active photo's picture: its largest cached file, else its fitting
    // file; null when neither exists.
    QImage image() const;
    QImage currentCGImageRef() const { return image(); }

    // The page turns with animation and without; the bounce at either end.
    void setActiveIndex(qint64 index);
    void setActiveIndexWithoutAnimation(qint64 index);
    void showLeftBounceEffect();
    void showRightBounceEffect();

    // The pictures being decoded now (the benchmark watches the count).
    int decodesRunning() const { return m_workers.running(); }

    // Where a page's parts are drawn, in the view's coordinates, as it
    // stands now: the picture, the caption box and the progress bar.
    QRectF pictureRectOf(int index) const;
    QRectF captionBoxRectOf(int index) const;
    QRectF progressRectOf(int index) const;

protected:
    PagedPhotoView(bool fullScreen, QWidget *parent);

    // Builds the pages.
    void buildPages(const Photos &photos, qint64 index);
    // Before a page turn (the full-screen view tells its delegate).
    virtual void pageTurnWillStart() {}
    // Closes the view (the last photo was deleted).
    virtual void closeView() = 0;
    qreal bounceDistance() const { return m_fullScreen ? 100.0 : 40.0; }
    int findPage(const Photo &photo) const;

    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void resizeEvent(QResizeEvent *event) override;

    bool m_fullScreen;
    qint64 m_activeIndex = 0;
    bool m_awoke = false;

private:
    PhotoPage *activePage() const; // null when there is none
    std::unique_ptr<PhotoPage> makePage(const Photo &photo);
    void applyBorders(PhotoPage &page, bool fromBuild);
    QPointF contentPosition(int index) const;
    void placePages(bool animated);
    void refreshPictures();
    // Whether the page at `index` is drawn now or at the next turn: the
    // active page, its neighbours and a page sliding out of sight.
    bool showsPicture(int index) const;
    // Decodes the pictures of the pages that show besides the active one,
    // once the active page's own decode has ended: the page turned to has
    // the processors to itself meanwhile.
    void decodeBesideActive();
    void readHeader(PhotoPage &page);
    void requestDecode(PhotoPage &page);
    void pictureArrived(PhotoPage &page);
    void startPlayer(PhotoPage &page);
    // Says on the page that its movie cannot be played, and logs why.
    void movieCannotBePlayed(PhotoPage &page, const QString &reason);
    void setCaption(PhotoPage &page, const QString &text);
    void dropPlayer(PhotoPage &page);
    void playFromStart(PhotoPage &page);
    void fitPage(PhotoPage &page);
    void bounce(qreal distance);
    QVariantAnimation *animate(qreal from, qreal to, int durationMs, std::function<void(qreal)> apply);
    void drawPage(QPainter &painter, const PhotoPage &page);
    // A page's parts in its own coordinates (origin at its lower-left corner).
    struct PageGeometry {
        QRectF picture, box, text, bar;
    };
    PageGeometry geometryOf(const PhotoPage &page) const;
    QPointF pageOrigin(const PhotoPage &page) const;

    std::vector<std::unique_ptr<PhotoPage>> m_pages;
    QHash<QString, qreal> m_captionWidths;
    bool m_isResizing = false;
    QTimer m_resizingTimer;
    // Last member: destroyed first, so decodes stop before the pages go.
    platform::WorkerGroup m_workers;
};

} // namespace viewer
