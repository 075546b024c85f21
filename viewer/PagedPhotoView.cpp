/*
 * Shows one page per photo, with the active page in the centre and the others parked out of sight
 * to its left and right. Building, turning and resizing all end in placePages, which moves and
 * fades the pages and then has refreshPictures load what is near the active page and free the
 * rest. Stills are decoded on worker threads, and an answer counts only while its page's alive
 * token lives and its decodeSerial is still the latest. Download news arrives through
 * photoUpdatedLoading and updatedImage, and drawRect paints from the state the pages hold.
 */
#include "viewer/PagedPhotoView.h"

#include "client/GenerallyAccessible.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/NamedImage.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

constexpr qreal kBorderLarger = 3.0;
constexpr qreal kBorderFitting = 1.5;
constexpr qreal kCaptionGrey = 0.584;
constexpr qreal kCaptionBoxAlpha = 0.85;
constexpr qreal kCaptionRadius = 8.0;
constexpr qreal kStripAlpha = 0.5;
constexpr qreal kStripIconInset = 4.0;

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QFont captionFont()
{
    QFont font = QApplication::font();
    font.setBold(true);
    return font;
}

// Draws text upright in a rectangle of a painter whose y points up.
void drawTextUpright(QPainter &painter, const QRectF &rect, const QString &text)
{
    // Moves the origin to the upper edge and flips y, so that Qt's downward text comes out
    // upright. For a rectangle at y 20, 16 high, the origin goes to y 36 and the text runs from
    // there down to 20.
    painter.save();
    painter.translate(rect.left(), rect.top() + rect.height());
    painter.scale(1, -1);
    painter.drawText(QRectF(0, 0, rect.width(), rect.height()), Qt::AlignCenter, text);
    painter.restore();
}

// An empty result means the movie is not on disk yet, whatever path the photo names; makePage and
// startPlayer rely on this.
QString movieFile(const Photo &photo)
{
    const QString path = photo->moviePath();
    return fileExists(path) ? path : QString();
}

bool running(const QVariantAnimation *animation)
{
    return animation && animation->state() == QAbstractAnimation::Running;
}

} // namespace

// The colour is stored as an archived value. An absent key, unreadable data or a value of another
// type gives an invalid QColor, and so the fallback.
QColor storedColor(const QString &key, const QColor &fallback)
{
    const QVariant value = platform::unarchive(platform::UserDefaults::standard().objectForKey(key).toByteArray());
    const QColor color = value.value<QColor>();
    return color.isValid() ? color : fallback;
}


// Shrinks to fit but does not enlarge: a picture that already fits comes back as it is. The longer
// side is fitted first and the other side corrects it if needed: 1600 by 1200 in 800 by 500 first
// gives 800 by 600, which is too high, and then about 667 by 500.
QSizeF aspectFit(const QSizeF &picture, const QSizeF &frame)
{
    const qreal w = picture.width(), h = picture.height();
    const qreal fw = frame.width(), fh = frame.height();
    if (w <= fw && h <= fh)
        return picture;
    // Reached when one side is too long and the other may be zero, such as 900 by 0 in a frame 500
    // wide; without this test the ratio below would divide by zero.
    if (w <= 0 || h <= 0)
        return QSizeF(0, 0);
    const qreal r = w / h;
    if (h > w) {
        QSizeF fitted(r * fh, fh);
        if (fitted.width() > fw)
            fitted = QSizeF(fw, fw / r);
        return fitted;
    }
    QSizeF fitted(fw, fw / r);
    if (fitted.height() > fh)
        fitted = QSizeF(r * fh, fh);
    return fitted;
}

// Unlike aspectFit this also enlarges: a 320 by 240 movie fills an 800 by 600 frame. An empty or
// invalid size on either side gives an empty result.
QSizeF movieFit(const QSizeF &movie, const QSizeF &frame)
{
    if (movie.width() <= 0 || movie.height() <= 0 || frame.width() <= 0 || frame.height() <= 0)
        return QSizeF(0, 0);
    return movie.scaled(frame, Qt::KeepAspectRatio);
}

// A medium size short of 640 in width or 480 in height is kept, so 500 by 375 stays; a larger one
// becomes exactly 640 by 480, whatever its shape. This is a provisional size until the movie's own
// frames tell theirs.
QSizeF playerSize(const QSizeF &mediumSize)
{
    if (mediumSize.width() < 640 || mediumSize.height() < 480)
        return mediumSize;
    return QSizeF(640, 480);
}

PhotoPage::~PhotoPage()
{
    // The token goes before the player, so an event sent while the player is being destroyed finds
    // it expired and leaves the page alone.
    alive.reset();
    player.reset();
}

PagedPhotoView::PagedPhotoView(bool fullScreen, QWidget *parent)
    : platform::ui::View(parent)
    , m_fullScreen(fullScreen)
{
    setFocusPolicy(Qt::StrongFocus);
    // Single shot and started again by each layout in windowDidResizeToSize, so it fires once the
    // resizing has paused for kResizingMs.
    m_resizingTimer.setSingleShot(true);
    m_resizingTimer.setInterval(kResizingMs);
    connect(&m_resizingTimer, &QTimer::timeout, this, [this] { doneResizing(); });
}

PagedPhotoView::~PagedPhotoView()
{
    // Answers of decodes still running are dropped with the pages' tokens.
    for (auto &page : m_pages)
        page->alive.reset();
}

// Null for an index outside the pages. buildPages and setActiveIndex store the index unchecked, so
// callers have to test the result.
PhotoPage *PagedPhotoView::activePage() const
{
    return m_activeIndex >= 0 && m_activeIndex < count() ? m_pages[size_t(m_activeIndex)].get() : nullptr;
}

Photo PagedPhotoView::activePhoto() const
{
    const PhotoPage *active = activePage();
    return active ? active->photo : nullptr;
}

Photos PagedPhotoView::photos() const
{
    Photos out;
    for (const auto &page : m_pages)
        out.append(page->photo);
    return out;
}

int PagedPhotoView::findPage(const Photo &photo) const
{
    if (!photo)
        return -1;
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]->photo == photo)
            return int(i);
    return -1;
}

// ---- building --------------------------------------------------------------

std::unique_ptr<PhotoPage> PagedPhotoView::makePage(const Photo &photo)
{
    auto page = std::make_unique<PhotoPage>();
    page->photo = photo;
    // Building opens no still file: a page that takes its size from its file gets its bounds
    // later, from readHeader, which keeps building a long list cheap.
    const QSizeF frame = bounds().size();
    const bool isVideo = photo->media() == QLatin1String("video");
    const QString fitting = GenerallyAccessible::fittingImagePathOfPhoto(photo);
    const QString best = GenerallyAccessible::bestPathOfPhotoWithoutLoading(photo);
    // Tells whether a larger version is at hand. In full screen a best file that is merely the
    // fitting one does not count, so the loading text stays up for it.
    bool flag = !best.isEmpty();
    if (m_fullScreen)
        flag = flag && best != fitting;

    // A movie already on disk wins over any still and counts as the larger version.
    if (!movieFile(photo).isEmpty()) {
        page->kind = PhotoPage::Kind::Movie;
        page->fitSource = playerSize(photo->mediumSize());
        page->bounds = movieFit(page->fitSource, frame);
        flag = true;
    } else {
        QString file;
        bool fitOwnSize = false;
        if (flag && isVideo) {
            // The movie is still to come: the largest square, empty.
        } else if (m_fullScreen) {
            // With a larger version cached, full screen shows it, not the
            // thumbnail-sized file a grid cell would take.
            file = flag ? best : fitting;
            fitOwnSize = true;
        } else if (flag) {
            file = best;
            fitOwnSize = true;
        } else {
            file = fitting;
        }
        // With neither a file nor an expected movie the page keeps its default kind and bounds,
        // and so has no picture to draw yet.
        if (!file.isEmpty() || (flag && isVideo)) {
            page->kind = file.isEmpty() ? PhotoPage::Kind::Empty : PhotoPage::Kind::Still;
            page->file = file;
            page->fitsOwnSize = fitOwnSize && !file.isEmpty();
            page->headerRead = file.isEmpty();
            // A page that does not follow its file's size gets its bounds now, fitted from the
            // largest square; the others wait for their header.
            if (!page->fitsOwnSize) {
                page->fitSource = QSizeF(kLargestSquare, kLargestSquare);
                page->bounds = aspectFit(page->fitSource, frame);
            }
        }
    }
    page->largerVersion = flag;
    // Comes after largerVersion is set, since the border width depends on it.
    applyBorders(*page, true);

    if (!photo->isPublic())
        page->stripIcon = photo->isFriend() || photo->isFamily() ? QStringLiteral("friendsandfamily.png")
                                                                  : QStringLiteral("private.png");

    const QString loading = QStringLiteral("   ")
                            + platform::localized(isVideo ? QStringLiteral("LoadingVideo")
                                                          : QStringLiteral("LoadingLargerVersionOfPic"))
                            + QStringLiteral("   ");
    if (m_fullScreen) {
        const bool sizesUnknown = !photo->imageURLsLoaded() && !photo->hasOriginal();
        // In full screen the text also stays over a cached larger file while the photo's image
        // URLs are not loaded and it has no original.
        const bool showText = !flag || sizesUnknown;
        if (page->kind != PhotoPage::Kind::Movie && showText)
            page->caption = loading;
        page->captionOpacity = showText ? 1 : 0;
    } else {
        if (!flag)
            page->caption = loading;
        page->captionOpacity = flag ? 0 : 1;
    }
    // Called even for an empty caption, because the width of the caption box is worked out there.
    setCaption(*page, page->caption);
    return page;
}

void PagedPhotoView::setCaption(PhotoPage &page, const QString &text)
{
    page.caption = text;
    // Pages share a few captions: each text is measured once.
    auto measured = m_captionWidths.constFind(text);
    if (measured == m_captionWidths.cend())
        measured = m_captionWidths.insert(text, QFontMetricsF(captionFont()).horizontalAdvance(text));
    // The minimum applies before the padding, so a short or empty caption still gets a box wide
    // enough by kCaptionMinTextWidth.
    page.captionWidth = std::max(*measured, kCaptionMinTextWidth) + kCaptionPadding;
}

void PagedPhotoView::applyBorders(PhotoPage &page, bool fromBuild)
{
    // With the preference off, the page's border fields are left as they are.
    if (!platform::UserDefaults::standard().boolForKey(QStringLiteral("shouldShowBorders")))
        return;
    page.borderColor = storedColor(QStringLiteral("borderColor"), Qt::white);
    // A movie built into the normal view gets no border; in full screen it gets the wide one
    // below.
    if (fromBuild && page.kind == PhotoPage::Kind::Movie && !m_fullScreen) {
        page.borderWidth = 0;
        return;
    }
    page.borderWidth = m_fullScreen || page.largerVersion ? kBorderLarger : kBorderFitting;
}

void PagedPhotoView::buildPages(const Photos &photos, qint64 index)
{
    for (auto &page : m_pages)
        page->alive.reset();
    m_pages.clear();
    // The index counts the pages made, not the entries given: null photos are skipped, so in the
    // list A, null, B the photo B is page 1.
    m_activeIndex = index;
    for (const Photo &photo : photos)
        if (photo)
            m_pages.push_back(makePage(photo));
    placePages(false);
}

void PagedPhotoView::readHeader(PhotoPage &page)
{
    if (page.headerRead)
        return;
    // Set before reading, so a file whose header cannot be read is not tried again here.
    page.headerRead = true;
    // Reads the size from the file's header without decoding its pixels. A 4000 by 3000 file in a
    // 1000 by 800 view gets bounds of 1000 by 750; an unreadable size falls back to the largest
    // square.
    page.pixelSize = QImageReader(page.file).size();
    page.fitSource = page.fitsOwnSize && page.pixelSize.isValid() ? QSizeF(page.pixelSize)
                                                                  : QSizeF(kLargestSquare, kLargestSquare);
    page.bounds = aspectFit(page.fitSource, bounds().size());
}

// ---- layout and paging -----------------------------------------------------

QPointF PagedPhotoView::contentPosition(int index) const
{
    // Positions are page centres. In a view 800 wide, pages before the active one wait at x -800,
    // the active one sits at 400 and later ones wait at 1600. Pages on one side share a place, so
    // a turn moves just those that change sides or become active or stop being so.
    const QRectF b = bounds();
    const qreal y = b.y() + b.height() / 2;
    if (index < m_activeIndex)
        return QPointF(-b.width(), y);
    if (index > m_activeIndex)
        return QPointF(2 * b.width(), y);
    return b.center();
}

QVariantAnimation *PagedPhotoView::animate(qreal from, qreal to, int durationMs, std::function<void(qreal)> apply)
{
    // The animation deletes itself when it ends or is stopped, and it belongs to the view, so it
    // can outlive the page it moves. Callbacks that hold a page pointer must therefore test the
    // page's alive token first.
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, apply](const QVariant &value) {
        apply(value.toReal());
        update();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void PagedPhotoView::placePages(bool animated)
{
    // Holding Shift while turning gives the slow slide.
    const bool slow = platform::ui::keyboardModifiers().testFlag(Qt::ShiftModifier);
    const int duration = slow ? kSlowSlideMs : kSlideMs;
    // While the window is being resized pages jump to their places, since a slide would aim at a
    // width that is already out of date.
    animated = animated && !m_isResizing;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        PhotoPage &page = *m_pages[i];
        const bool active = qint64(i) == m_activeIndex;
        const QPointF target = contentPosition(int(i));
        // A page already fading out, or sliding where this turn sends it,
        // goes on as it is: each slide and fade lasts its own duration, and
        // a run of quick turns does not draw out those of the pages it left.
        const bool fadingOut = animated && !active && running(page.fade);
        const bool slidingThere = animated && running(page.slide) && page.slide->endValue().toReal() == target.x()
                                  && page.position.y() == target.y();
        // A stopped slide leaves the page where it was, and the new one starts from there, so a
        // turn reversed halfway does not jump.
        if (page.slide && !slidingThere)
            page.slide->stop();
        if (page.fade && !fadingOut)
            page.fade->stop();
        // The active page is opaque at once and does not fade in; it is the pages left behind that
        // fade, from whatever opacity they have reached.
        if (!animated || active) {
            page.opacity = active ? 1 : 0;
        } else if (page.opacity > 0 && !fadingOut) {
            std::weak_ptr<const char> alive = page.alive;
            PhotoPage *p = &page;
            page.fade = animate(page.opacity, 0, duration, [alive, p](qreal v) {
                if (!alive.expired())
                    p->opacity = v;
            });
        }
        if (slidingThere)
            continue;
        // A position of (0, 0) means the page has not been placed yet; it goes straight to its
        // place instead of sliding in from the corner.
        if (!animated || page.position == target || page.position.isNull()) {
            page.position = target;
            continue;
        }
        // Just x is animated; the height is corrected at once.
        page.position.setY(target.y());
        std::weak_ptr<const char> alive = page.alive;
        PhotoPage *p = &page;
        page.slide = animate(page.position.x(), target.x(), duration, [alive, p](qreal x) {
            if (!alive.expired())
                p->position.setX(x);
        });
        // A page sliding out in sight keeps its picture or player until the slide ends; this pass
        // then frees it.
        connect(page.slide, &QAbstractAnimation::finished, this, [this] { refreshPictures(); });
    }
    // Also run at the start of the turn, so that the new active page and its neighbours begin
    // loading while the slide is still going.
    refreshPictures();
    update();
}

void PagedPhotoView::setActiveIndex(qint64 index)
{
    // Runs while m_activeIndex still names the page being left.
    pageTurnWillStart();
    m_activeIndex = index;
    pauseAllMovies();
    placePages(true);
}

void PagedPhotoView::setActiveIndexWithoutAnimation(qint64 index)
{
    m_activeIndex = index;
    // The active page's movie is left alone, so a new layout during resizing does not interrupt
    // it; the others are paused and rewound.
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (qint64(i) != index && m_pages[i]->player) {
            m_pages[i]->player->pause();
            m_pages[i]->player->setPosition(0);
        }
    placePages(false);
}

void PagedPhotoView::bounce(qreal distance)
{
    if (m_activeIndex < 0 || m_activeIndex >= count())
        return;
    PhotoPage &page = *m_pages[size_t(m_activeIndex)];
    // A bounce begun during another starts again from the page's resting place. The offset is kept
    // apart from position, so it does not disturb a slide.
    if (page.bounce)
        page.bounce->stop();
    std::weak_ptr<const char> alive = page.alive;
    PhotoPage *p = &page;
    // Out and back, easing out each way.
    page.bounce = animate(0, 1, kBounceMs, [alive, p, distance](qreal t) {
        if (alive.expired())
            return;
        // u climbs from 0 to 1 in the first half and falls back in the second. At t 0.25 u is 0.5
        // and the offset is 0.75 of the distance; at 0.5 it is the full distance, at 0.75 it is
        // 0.75 again, and at 1 it is zero.
        const qreal u = t < 0.5 ? 2 * t : 2 - 2 * t;
        p->bounceOffset = distance * (1 - (1 - u) * (1 - u));
    });
}

void PagedPhotoView::showLeftBounceEffect()
{
    // A positive distance pushes the page to the right; the right bounce passes the opposite sign.
    bounce(bounceDistance());
}

void PagedPhotoView::showRightBounceEffect()
{
    bounce(-bounceDistance());
}

void PagedPhotoView::pauseAllMovies()
{
    for (auto &page : m_pages)
        if (page->player) {
            page->player->pause();
            page->player->setPosition(0);
        }
}

// ---- pictures --------------------------------------------------------------

bool PagedPhotoView::showsPicture(int index) const
{
    const PhotoPage &p = page(index);
    // A page sliding out of sight fades as it goes; one that crosses the view
    // already faded (a turn over several pages) is never seen.
    const bool slidingInSight = p.opacity > 0 && running(p.slide);
    return std::abs(index - m_activeIndex) <= 1 || slidingInSight;
}

void PagedPhotoView::refreshPictures()
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        PhotoPage &page = *m_pages[i];
        const qint64 distance = std::abs(qint64(i) - m_activeIndex);
        const bool shows = showsPicture(int(i));
        // A page's size is known a page ahead of its decode.
        if (distance <= 2 || shows)
            readHeader(page);
        if (shows) {
            // A page that is merely sliding out does not get a new player, though one it already
            // has is kept until the slide ends.
            if (page.kind == PhotoPage::Kind::Movie && !page.player && distance <= 1)
                startPlayer(page);
            continue;
        }
        // Frees a page out of sight. Clearing decodingFile lets a later visit ask again, and the
        // new serial makes an answer still on its way be ignored.
        page.picture = QImage();
        page.pictureFile.clear();
        page.pictureSize = QSize();
        page.decodingFile.clear();
        ++page.decodeSerial;
        if (page.player)
            dropPlayer(page);
    }
    // The active page asks first. decodeBesideActive holds its neighbours back while that decode
    // runs, and the answer calls it again once the active page is served.
    if (PhotoPage *active = activePage(); active && active->kind == PhotoPage::Kind::Still)
        requestDecode(*active);
    decodeBesideActive();
}

void PagedPhotoView::decodeBesideActive()
{
    const PhotoPage *active = activePage();
    if (active && !active->decodingFile.isEmpty())
        return; // once the active page's picture is there
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i].get() != active && m_pages[i]->kind == PhotoPage::Kind::Still && showsPicture(int(i)))
            requestDecode(*m_pages[i]);
}

void PagedPhotoView::requestDecode(PhotoPage &page)
{
    if (page.file.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    // The target is in device pixels: bounds of 800 by 600 on a screen of ratio 2 ask for 1600 by
    // 1200, but a file of 1200 by 900 is then decoded at its own size.
    QSize target = (page.bounds * ratio).toSize();
    if (page.pixelSize.isValid() && (target.width() >= page.pixelSize.width() || target.height() >= page.pixelSize.height()))
        target = page.pixelSize; // never decoded larger than the file
    if (target.isEmpty())
        return;
    // The wanted picture is already here at the right size. updatedImage may still be waiting for
    // it, so its arrival is reported now, as no decode will do it.
    if (page.pictureFile == page.file && page.pictureSize == target) {
        if (page.awaitingMark)
            pictureArrived(page);
        return;
    }
    // The same decode is already running; its answer will serve this request as well.
    if (page.decodingFile == page.file && page.decodingSize == target)
        return;
    // Meanwhile the fitting file stands in (small: read here at once).
    if (page.picture.isNull()) {
        const QString fitting = GenerallyAccessible::fittingImagePathOfPhoto(page.photo);
        if (!fitting.isEmpty() && fitting != page.file) {
            QImageReader reader(fitting);
            const QSize size = reader.size();
            // Scaled towards the target but held to the fitting file's own size, so a small file
            // is not blown up in memory.
            if (size.isValid())
                reader.setScaledSize(size.scaled(target, Qt::KeepAspectRatio).boundedTo(size));
            page.picture = reader.read();
            page.pictureFile = fitting;
            page.pictureSize = QSize();
        }
    }
    page.decodingFile = page.file;
    page.decodingSize = target;
    // A newer request, for another size or file, outdates this number, so answers that come in the
    // wrong order cannot replace a later picture.
    const quint64 serial = ++page.decodeSerial;
    // The worker gets copies and does not read the page, which belongs to the main thread and may
    // be gone by the time the file is read.
    const QString file = page.file;
    const QSize native = page.pixelSize;
    std::weak_ptr<const void> alive = page.alive;
    PhotoPage *p = &page;
    QPointer<PagedPhotoView> self(this);
    m_workers.start([alive, p, self, serial, file, target, native] {
        QImageReader reader(file);
        if (target != native)
            reader.setScaledSize(target);
        QImage picture = reader.read();
        platform::runOnMain(alive, [p, self, serial, file, target, picture = std::move(picture)]() mutable {
            if (!self || p->decodeSerial != serial)
                return;
            p->decodingFile.clear();
            p->decodingSize = QSize();
            if (!picture.isNull()) {
                p->picture = std::move(picture);
                p->pictureFile = file;
                p->pictureSize = target;
            }
            if (p->awaitingMark)
                self->pictureArrived(*p);
            self->update();
            if (self->activePage() == p)
                self->decodeBesideActive();
        });
    });
}

void PagedPhotoView::pictureArrived(PhotoPage &page)
{
    // Cleared first, so one update is settled once, however many decodes follow it.
    page.awaitingMark = false;
    if (page.progress && page.progress->opacity() > 0) {
        // Fills the bar before fading it, so that it does not vanish half done. The page owns the
        // bar, so the page's token covers the raw pointer too.
        page.progress->setCompleteLength(1, 1);
        ProgressIndicatorLayer *bar = page.progress.get();
        std::weak_ptr<const char> alive = page.alive;
        page.barFade = animate(bar->opacity(), 0, kBarFadeMs, [alive, bar](qreal v) {
            if (!alive.expired())
                bar->setOpacity(v);
        });
    }
    // Set whether or not the picture could be read, since a failed decode reports here as well.
    page.zPosition = kFinallyLoadedMark;
    update();
}

void PagedPhotoView::fitPage(PhotoPage &page)
{
    const QSizeF frame = bounds().size();
    // A movie follows the size of its frames once a player has delivered one, and the provisional
    // size before that. A still whose size is not known yet keeps the bounds it has.
    if (page.kind == PhotoPage::Kind::Movie)
        page.bounds = movieFit(page.player && page.movieSize.isValid() ? QSizeF(page.movieSize) : page.fitSource, frame);
    else if (page.fitSource.isValid())
        page.bounds = aspectFit(page.fitSource, frame);
}

void PagedPhotoView::startPlayer(PhotoPage &page)
{
    const QString path = movieFile(page.photo);
    if (path.isEmpty() || page.unplayable)
        return;
    // Three players are enough for the active page and its two neighbours. One still sliding away
    // counts too, so a newcomer can be refused here and get its player from a later
    // refreshPictures.
    int players = 0;
    for (const auto &p : m_pages)
        players += p->player ? 1 : 0;
    if (players >= 3)
        return;
    std::weak_ptr<const char> alive = page.alive;
    PhotoPage *p = &page;
    platform::media::MoviePlayer::Events events;
    events.frame = [this, alive, p](const QImage &frame, qint64 startMs) {
        // Events can still come after the page has gone, so each handler tests the token before it
        // touches the page.
        if (alive.expired())
            return;
        p->frame = frame;
        p->frameStartMs = startMs;
        if (p->movieSize != frame.size()) {
            // The movie's own size shows at the next layout.
            p->movieSize = frame.size();
        }
        update();
    };
    // A movie that will give no frame says so instead of staying black.
    events.status = [this, alive, p](platform::media::MoviePlayer::Status status) {
        if (!alive.expired() && status == platform::media::MoviePlayer::Status::Invalid)
            movieCannotBePlayed(*p, QStringLiteral("it is no movie, or holds no picture"));
    };
    events.error = [this, alive, p](const QString &message) {
        if (!alive.expired())
            movieCannotBePlayed(*p, message);
    };
    // The handlers are handed over before the source is set, so the first status or error is not
    // lost. Opening does not start the movie; playFromStart does.
    page.player = platform::media::createMoviePlayer(std::move(events), platform::media::Sound::Played);
    if (page.player)
        page.player->setSource(path);
    else
        movieCannotBePlayed(page, QStringLiteral("movies cannot be played without the media module"));
}

void PagedPhotoView::movieCannotBePlayed(PhotoPage &page, const QString &reason)
{
    // The first reason is the one logged. The flag also keeps startPlayer from trying this page
    // again.
    if (page.unplayable)
        return;
    page.unplayable = true;
    platform::log(QStringLiteral("the movie of photo %1 cannot be played: %2").arg(page.photo->photoID(), reason));
    setCaption(page, QStringLiteral("   ") + platform::localized(QStringLiteral("MovieCannotBePlayed"))
                         + QStringLiteral("   "));
    // Brings the caption back even if it was hidden before; the loading callbacks test unplayable
    // so as not to hide it again. The player is left in place, because this can run inside one of
    // its own events.
    page.captionOpacity = 1;
    if (page.progress)
        page.progress->setOpacity(0);
    update();
}

void PagedPhotoView::dropPlayer(PhotoPage &page)
{
    page.player.reset();
    page.frame = QImage();
    // -1 stands for no frame. movieSize is kept, but fitPage ignores it until there is a player
    // again.
    page.frameStartMs = -1;
}

void PagedPhotoView::playFromStart(PhotoPage &page)
{
    if (!page.player)
        return;
    page.player->pause();
    page.player->setPosition(0);
    page.player->play();
}

QImage PagedPhotoView::image() const
{
    const Photo photo = activePhoto();
    if (!photo)
        return {};
    // Reads the whole file from disk in the calling thread, since the page's own picture is scaled
    // to the view. Falls back to the fitting file, and to a null image when there is neither.
    QString path = GenerallyAccessible::largestPathOfPhoto(photo);
    if (path.isEmpty())
        path = GenerallyAccessible::fittingImagePathOfPhoto(photo);
    if (path.isEmpty())
        return {};
    return QImage(path);
}

// ---- callbacks -------------------------------------------------------------

void PagedPhotoView::photoUpdatedLoading(const Photo &photo, qint64 loaded, qint64 total)
{
    const int index = findPage(photo);
    if (index < 0)
        return;
    PhotoPage &page = *m_pages[size_t(index)];
    // Also true for 0 of 0. In full screen the caption goes just when a bar had been shown, that
    // is when partial progress was reported before; a movie that cannot be played keeps its
    // message.
    if (loaded >= total) {
        if ((!m_fullScreen || page.progress) && !page.unplayable)
            page.captionOpacity = 0;
        update();
        return;
    }
    // The bar is made at the first partial report, so a photo that was already complete does not
    // get one.
    if (!page.progress) {
        page.progress = std::make_unique<ProgressIndicatorLayer>();
        page.progress->setChanged([this] { update(); });
    }
    page.progress->setCompleteLength(total, loaded);
}

void PagedPhotoView::updatedImage(const Photo &photo)
{
    if (!photo || m_pages.empty())
        return;
    const int index = findPage(photo);
    if (index < 0)
        return;
    PhotoPage &page = *m_pages[size_t(index)];
    // Done for a page at any distance; the rest below concerns the active page and its direct
    // neighbours.
    page.captionOpacity = page.unplayable ? 1 : 0;
    update();
    if (std::abs(qint64(index) - m_activeIndex) > 1)
        return;
    const bool active = index == m_activeIndex;

    if (photo->media() == QLatin1String("video")) {
        if (page.progress) {
            page.progress->setCompleteLength(1, 1);
            page.progress->setOpacity(0);
        }
        // The page was built as a still or an empty place and the movie has now come. The new
        // serial makes a still decode under way be ignored, so it cannot put a picture into a
        // movie page.
        if (page.kind != PhotoPage::Kind::Movie) {
            page.kind = PhotoPage::Kind::Movie;
            page.picture = QImage();
            page.file.clear();
            page.fitSource = playerSize(photo->mediumSize());
            page.bounds = movieFit(page.fitSource, bounds().size());
            page.borderWidth = 0;
            ++page.decodeSerial;
        }
        if (!page.player)
            startPlayer(page);
        // Tested again because startPlayer can decline. A neighbour's movie is opened but waits,
        // and one already playing is not rewound.
        if (page.player && active && !page.player->isPlaying())
            playFromStart(page);
        windowDidResizeToSize();
        // The layout was borrowed to fit the new movie, not because the window changed. Left set,
        // the flag would make page turns jump until the timer ran out.
        m_isResizing = false;
        return;
    }

    if (page.isMarked())
        return;
    QString path = GenerallyAccessible::bestPathOfPhotoWithoutLoading(photo);
    if (path.isEmpty() && fileExists(photo->mediumPath()))
        path = photo->mediumPath();
    if (path.isEmpty()) {
        page.zPosition = kFinallyLoadedMark;
        return;
    }
    page.kind = PhotoPage::Kind::Still;
    page.file = path;
    // readHeader works once per page and may already have measured the earlier file, so the new
    // file's size is read here. If it cannot be read, the page keeps its old proportions.
    page.pixelSize = QImageReader(path).size();
    page.fitSource = page.pixelSize.isValid() ? QSizeF(page.pixelSize) : page.fitSource;
    page.bounds = aspectFit(page.fitSource, bounds().size());
    // Set before the request, which reports the arrival at once when this picture is already
    // decoded.
    page.awaitingMark = true;
    requestDecode(page);
}

void PagedPhotoView::deletedPhotos(const Photos &photos)
{
    for (const Photo &photo : photos) {
        // Looked up afresh for each photo, since every removal shifts the pages after it.
        const int index = findPage(photo);
        if (index < 0)
            continue;
        m_pages[size_t(index)]->alive.reset();
        m_pages.erase(m_pages.begin() + index);
    }
    if (m_pages.empty()) {
        closeView();
        return;
    }
    // The number is kept, not the photo: with B active in A, B, C, deleting B makes C active,
    // while deleting the last page steps back to the one before it.
    if (m_activeIndex >= count())
        m_activeIndex = count() - 1;
    setActiveIndex(m_activeIndex);
}

// Follows the argument instead of the stored preference, and gives all pages the wide border,
// including those that applyBorders would give the narrow one or none.
void PagedPhotoView::shouldDrawBorders(bool draw)
{
    const QColor color = storedColor(QStringLiteral("borderColor"), Qt::white);
    for (auto &page : m_pages) {
        page->borderWidth = draw ? kBorderLarger : 0;
        page->borderColor = draw ? color : QColor(Qt::transparent);
    }
    update();
}

void PagedPhotoView::setBorderColor()
{
    // Widths stay as they are, so pages without a border show no change.
    const QColor color = storedColor(QStringLiteral("borderColor"), Qt::white);
    for (auto &page : m_pages)
        page->borderColor = color;
    update();
}

// ---- resizing --------------------------------------------------------------

void PagedPhotoView::resizeEvent(QResizeEvent *event)
{
    platform::ui::View::resizeEvent(event);
    if (!m_pages.empty())
        windowDidResizeToSize();
}

void PagedPhotoView::windowDidResizeToSize()
{
    // Stays set until doneResizing, and makes placePages put pages in place without animation.
    m_isResizing = true;
    for (auto &page : m_pages) {
        // Stopping leaves the offset where the bounce had got to, so it is zeroed by hand.
        if (page->bounce)
            page->bounce->stop();
        page->bounceOffset = 0;
        fitPage(*page);
    }
    // Comes after the new bounds are worked out, because the decodes it requests take their size
    // from them.
    setActiveIndexWithoutAnimation(m_activeIndex);
    const Photo active = activePhoto();
    if (active && active->media() == QLatin1String("video")) {
        const PhotoPage &page = *m_pages[size_t(m_activeIndex)];
        // The layout above has just had its chance to start a player; if there is still none, the
        // movie itself is asked for.
        if (!page.player)
            active->loadMovie();
    }
    m_resizingTimer.start();
}

void PagedPhotoView::doneResizing()
{
    m_resizingTimer.stop();
    m_isResizing = false;
}

// ---- drawing ---------------------------------------------------------------

QPointF PagedPhotoView::pageOrigin(const PhotoPage &page) const
{
    // Turns the page's centre into its lower left corner: in an 800 by 600 view the active page at
    // (400, 300) starts at (0, 0), and a later one at x 1600 starts at 1200.
    const QSizeF size = bounds().size();
    const QPointF at = page.position + QPointF(page.bounceOffset, 0);
    return QPointF(at.x() - size.width() / 2, at.y() - size.height() / 2);
}

PagedPhotoView::PageGeometry PagedPhotoView::geometryOf(const PhotoPage &page) const
{
    // The rectangles are in the page's own coordinates; drawRect moves the painter by pageOrigin,
    // and the rectangle getters add it themselves. Bounds of 400 by 300 in an 800 by 600 view are
    // placed at (200, 150).
    const QSizeF size = bounds().size();
    PageGeometry g;
    g.picture = QRectF((size.width() - page.bounds.width()) / 2, (size.height() - page.bounds.height()) / 2,
                       page.bounds.width(), page.bounds.height());
    g.box = QRectF((size.width() - page.captionWidth) / 2, kCaptionBottom, page.captionWidth, kCaptionHeight);
    const QFontMetricsF metrics(captionFont());
    const qreal textWidth = metrics.horizontalAdvance(page.caption);
    // The text uses its true width, centred in a box that may be wider because of the minimum and
    // the padding.
    g.text = QRectF(g.box.center().x() - textWidth / 2, g.box.top() + kCaptionTextBottom, textWidth, metrics.height());
    g.bar = QRectF(g.text.center().x() - ProgressIndicatorLayer::kWidth / 2,
                   g.text.center().y() - kBarBelowText - ProgressIndicatorLayer::kHeight / 2,
                   ProgressIndicatorLayer::kWidth, ProgressIndicatorLayer::kHeight);
    return g;
}

QRectF PagedPhotoView::pictureRectOf(int index) const
{
    const PhotoPage &p = page(index);
    return geometryOf(p).picture.translated(pageOrigin(p));
}

QRectF PagedPhotoView::captionBoxRectOf(int index) const
{
    const PhotoPage &p = page(index);
    return geometryOf(p).box.translated(pageOrigin(p));
}

QRectF PagedPhotoView::progressRectOf(int index) const
{
    const PhotoPage &p = page(index);
    return geometryOf(p).bar.translated(pageOrigin(p));
}

void PagedPhotoView::drawRect(QPainter &painter, const QRectF &)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF b = bounds();
    for (const auto &page : m_pages) {
        if (page->opacity <= 0)
            continue;
        const QRectF area(pageOrigin(*page), b.size());
        // Skips parked pages, which are placed a full view away or more, and pages not yet in
        // sight.
        if (!area.intersects(b))
            continue;
        painter.save();
        painter.setOpacity(page->opacity);
        // Pages slide by whole device pixels.
        const qreal ratio = devicePixelRatioF();
        // At ratio 2 an x of 10.3 is 20.6 device pixels, which rounds to 21 and gives 10.5.
        painter.translate(QPointF(std::round(area.x() * ratio) / ratio, std::round(area.y() * ratio) / ratio));
        drawPage(painter, *page);
        painter.restore();
    }
}

void PagedPhotoView::drawPage(QPainter &painter, const PhotoPage &page)
{
    const PageGeometry g = geometryOf(page);
    // A movie page shows its latest frame, not a still. When there is no image yet, the border and
    // the strip are still drawn if the bounds are known.
    const QImage &shown = page.kind == PhotoPage::Kind::Movie ? page.frame : page.picture;
    QRectF picture = g.picture;
    if (page.kind == PhotoPage::Kind::Movie && !shown.isNull() && !picture.isEmpty()) {
        // A player shows its movie whole and undistorted in its bounds, which
        // follow the movie's own size only from the next layout on.
        const QSizeF fitted = QSizeF(shown.size()).scaled(picture.size(), Qt::KeepAspectRatio);
        picture = QRectF(picture.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    }
    if (!shown.isNull() && !picture.isEmpty()) {
        const qreal ratio = devicePixelRatioF();
        if (shown.size() == (picture.size() * ratio).toSize()) {
            // Decoded at the size shown: copied pixel for pixel at a whole
            // pixel, far cheaper than filtering it at a fractional place.
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            const QRectF exact(std::round(picture.x() * ratio) / ratio, std::round(picture.y() * ratio) / ratio,
                               shown.width() / ratio, shown.height() / ratio);
            platform::ui::drawImageUpright(painter, exact, shown);
            painter.restore();
        } else {
            platform::ui::drawImageUpright(painter, picture, shown);
        }
    }
    if (page.borderWidth > 0 && !picture.isEmpty()) {
        QPen pen(page.borderColor);
        pen.setWidthF(page.borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal half = page.borderWidth / 2;
        painter.drawRect(picture.adjusted(half, half, -half, -half));
    }
    if (!page.stripIcon.isEmpty() && !picture.isEmpty()) {
        // y points up here, so top() is the lower edge and the strip lies along the bottom of the
        // picture.
        const QRectF strip(picture.left(), picture.top(), picture.width(), kStripHeight);
        painter.fillRect(strip, QColor::fromRgbF(0, 0, 0, kStripAlpha));
        const QImage icon = platform::ui::namedImage(page.stripIcon);
        if (!icon.isNull()) {
            const QSizeF iconSize = icon.deviceIndependentSize();
            const QRectF iconRect(strip.right() - kStripIconInset - iconSize.width(),
                                  strip.center().y() - iconSize.height() / 2, iconSize.width(), iconSize.height());
            platform::ui::drawImageUpright(painter, iconRect, icon);
        }
    }
    // The progress bar belongs to the caption: once the caption is hidden, the bar is not drawn
    // either.
    if (page.captionOpacity <= 0)
        return;
    painter.save();
    // Multiplied with the page's own opacity, so the caption fades along with a page that is
    // leaving.
    painter.setOpacity(painter.opacity() * page.captionOpacity);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, kCaptionBoxAlpha));
    painter.drawRoundedRect(g.box, kCaptionRadius, kCaptionRadius);
    if (!page.caption.isEmpty()) {
        painter.setFont(captionFont());
        painter.setPen(QColor::fromRgbF(kCaptionGrey, kCaptionGrey, kCaptionGrey));
        drawTextUpright(painter, g.text, page.caption);
    }
    if (page.progress)
        page.progress->draw(painter, g.bar.topLeft());
    painter.restore();
}

} // namespace viewer
