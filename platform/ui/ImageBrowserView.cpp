#include "platform/ui/ImageBrowserView.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Heap.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/View.h"

#include <QApplication>
#include <limits>
#include <QCache>
#include <QColor>
#include <QContextMenuEvent>
#include <QCursor>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <pthread.h>
#include <sys/stat.h>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::ui {

// ---- protocol defaults ---------------------------------------------------------

qsizetype ImageBrowserDataSource::numberOfItemsInImageBrowser(ImageBrowserView *)
{
    return 0;
}

std::shared_ptr<const ImageBrowserItem> ImageBrowserDataSource::imageBrowserItemAtIndex(ImageBrowserView *, qsizetype)
{
    return nullptr;
}

bool ImageBrowserDataSource::imageBrowserMoveItemsAtIndexesToIndex(ImageBrowserView *, const QList<qsizetype> &,
                                                                   qsizetype)
{
    return false;
}

void ImageBrowserDataSource::imageBrowserRemoveItemsAtIndexes(ImageBrowserView *, const QList<qsizetype> &) {}

qsizetype ImageBrowserDataSource::imageBrowserWriteItemsAtIndexesToPasteboard(ImageBrowserView *,
                                                                              const QList<qsizetype> &, QMimeData *)
{
    return 0;
}

void ImageBrowserDelegate::imageBrowserSelectionDidChange(ImageBrowserView *) {}
void ImageBrowserDelegate::imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserView *, qsizetype) {}
void ImageBrowserDelegate::imageBrowserCellWasRightClickedAtIndex(ImageBrowserView *, qsizetype, QContextMenuEvent *) {}

Qt::DropAction ImageBrowserDraggingDestination::draggingEntered(ImageBrowserView *, const QMimeData *)
{
    return Qt::IgnoreAction;
}

Qt::DropAction ImageBrowserDraggingDestination::draggingUpdated(ImageBrowserView *, const QMimeData *)
{
    return Qt::IgnoreAction;
}

void ImageBrowserDraggingDestination::draggingExited(ImageBrowserView *) {}

bool ImageBrowserDraggingDestination::performDragOperation(ImageBrowserView *, const QMimeData *)
{
    return true;
}

// ---- private state -------------------------------------------------------------

namespace {

using RepresentationType = ImageBrowserItem::RepresentationType;

constexpr int kCellMargin = 4;         // between the cell's frame and its picture box
constexpr int kSelectionOutset = 3;    // the selection box around the picture box
constexpr int kMinCellSide = 20;       // the cell side at zoom 0 ...
constexpr int kMaxCellSide = 250;      // ... and at zoom 1 (124 sits at the default zoom 0.45)
constexpr int kAutoScrollMargin = 16;  // pointer distance from an edge that scrolls during a drag
constexpr int kRefreshDelayMs = 150;   // pictures of the old size are redrawn this long after a resize
// Decoded pictures are kept for this many screens of cells (the most recently
// drawn ones, so those around what is shown); the files stay on disk and are
// read again when a cell further away comes back into view.
constexpr qint64 kScreensOfPicturesKept = 4;
constexpr qint64 kThumbnailCacheKiB = 96 * 1024; // the most, whatever the screen
constexpr qint64 kCaptionCacheKiB = 16 * 1024;

const QString kInternalDragFormat = QStringLiteral("application/x-glimmora-image-browser-items");

struct ThumbKey {
    QString uid;
    quint64 version = 0;
    int type = 0;
    QString path;      // the file, for paths and movies
    qint64 image = 0;  // QImage::cacheKey, for images
    // The picture file's size and time when the item was fetched: a file
    // rewritten under the same name is read again.
    qint64 fileSize = -1;
    qint64 fileTime = 0;
    files::FileIdentity expected; // the file it must be read from, when known
    bool operator==(const ThumbKey &) const = default;
};

size_t qHash(const ThumbKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.uid, key.version, key.type, key.path, key.image, key.fileSize, key.fileTime,
                      key.expected.inode, key.expected.modifiedNs);
}

// Notes the size and time of the key's picture file (-1 and 0 when there is
// none). One stat() and no time zone: it runs for every cell drawn first.
void fileStamp(ThumbKey &key)
{
    struct stat info {};
    if (::stat(QFile::encodeName(key.path).constData(), &info) != 0) {
        key.fileSize = -1;
        key.fileTime = 0;
        return;
    }
    key.fileSize = qint64(info.st_size);
    key.fileTime = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

struct Thumb {
    QImage image; // null: the picture could not be read
    QSize box;    // the device-pixel box it was made to fit
};

// What a fetched item answered, kept until reloadData.
struct Cell {
    bool fetched = false;
    RepresentationType type = RepresentationType::Path;
    QVariant representation;
    ThumbKey key;
    QString title;
    QString subtitle;
};

// A cell's titles drawn once, on the grid's background, and copied from then on.
struct Caption {
    QImage image;
    bool selected = false;
    int width = 0;
    qreal ratio = 1;
};

int nextViewSerial()
{
    static std::atomic<int> serial{0};
    return ++serial;
}

QSize fitInto(const QSize &size, const QSize &box)
{
    if (size.isEmpty() || box.isEmpty())
        return {};
    QSize fitted = size.scaled(box, Qt::KeepAspectRatio);
    return fitted.expandedTo(QSize(1, 1));
}

// Qt's raster engine hands a fill or an image of more than about a hundred scan
// lines to a thread pool of its own and waits until the pool has drawn it. When
// the pool's threads have to wait for a processor - the grid's reading threads
// decode pictures meanwhile, or the machine is busy - the main thread waits with
// them, for milliseconds and with nothing to do. The grid therefore draws its
// cells in bands short enough for the painting thread to draw them itself.
constexpr int kBandRows = 64; // device pixels

// A rectangle of logical pixels in device pixels, and one band of it back.
QRect toDevice(const QRect &rect, qreal ratio)
{
    const int left = qRound(rect.left() * ratio);
    const int top = qRound(rect.top() * ratio);
    return QRect(left, top, qRound((rect.left() + rect.width()) * ratio) - left,
                 qRound((rect.top() + rect.height()) * ratio) - top);
}

QRectF fromDevice(int left, int top, int width, int height, qreal ratio)
{
    return QRectF(left / ratio, top / ratio, width / ratio, height / ratio);
}

// Fills a rectangle given in device pixels, band by band.
void fillDeviceRect(QPainter &p, const QRect &device, const QColor &color, qreal ratio)
{
    for (int y = device.top(); y <= device.bottom(); y += kBandRows)
        p.fillRect(fromDevice(device.left(), y, device.width(), std::min(kBandRows, device.bottom() + 1 - y), ratio),
                   color);
}

void fillInBands(QPainter &p, const QRect &rect, const QColor &color, qreal ratio)
{
    if (ratio == 1) {
        for (int y = rect.top(); y <= rect.bottom(); y += kBandRows)
            p.fillRect(QRect(rect.left(), y, rect.width(), std::min(kBandRows, rect.bottom() + 1 - y)), color);
        return;
    }
    fillDeviceRect(p, toDevice(rect, ratio), color, ratio);
}

// Draws an image at its own size (its device pixel ratio taken into account),
// its top left corner at the point, band by band.
void drawImageInBands(QPainter &p, const QPoint &at, const QImage &image)
{
    const qreal ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); y += kBandRows)
        p.drawImage(QPointF(at.x(), at.y() + y / ratio), image,
                    QRectF(0, y, image.width(), std::min(kBandRows, image.height() - y)));
}

// A frame one device pixel wide along the inside of the rectangle.
void drawHairlineFrame(QPainter &p, const QRect &rect, const QColor &color, qreal ratio)
{
    const QRect d = toDevice(rect, ratio);
    if (d.isEmpty())
        return;
    fillDeviceRect(p, QRect(d.left(), d.top(), d.width(), 1), color, ratio);
    if (d.height() > 1)
        fillDeviceRect(p, QRect(d.left(), d.bottom(), d.width(), 1), color, ratio);
    if (d.height() > 2) {
        fillDeviceRect(p, QRect(d.left(), d.top() + 1, 1, d.height() - 2), color, ratio);
        if (d.width() > 1)
            fillDeviceRect(p, QRect(d.right(), d.top() + 1, 1, d.height() - 2), color, ratio);
    }
}

QImage blitReady(QImage image)
{
    // Formats that the raster engine copies without conversion.
    const QImage::Format wanted = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != wanted)
        image.convertTo(wanted);
    return image;
}

// Reads a picture file fitted into the box (device pixels), scaled while it is
// read. A null image when the file cannot be read, is not whole yet or is not
// the file `expected` names (when known). Touches nothing but its arguments:
// it runs on the grid's reading threads.
QImage readPictureFile(const QString &path, const QSize &box, const files::FileIdentity &expected)
{
    // Opened without waiting: a FIFO or a device under a picture's name
    // never holds a reading thread.
    const files::OpenedFile opened = files::openRegularFile(path, std::numeric_limits<qint64>::max(), files::Links::Follow);
    QFile file;
    if (!opened || !file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    if (expected.isKnown() && files::identityOfOpenedFile(opened.fd.get()) != expected)
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid()) {
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize shown = turned ? stored.transposed() : stored;
        const QSize fitted = fitInto(shown, box);
        reader.setScaledSize(turned ? fitted.transposed() : fitted);
    }
    QImage image = reader.read();
    if (image.isNull() || !files::pictureFileEndsWhole(opened.fd.get()))
        return {}; // cut short: read again at the next reload
    const QSize fitted = fitInto(image.size(), box);
    if (image.size() != fitted) // a reader that ignored the scaled size
        image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return blitReady(std::move(image));
}

// One picture file to read; the picture goes to `done`, called on the reading
// thread.
struct PictureRead {
    QString path;
    QSize box;
    files::FileIdentity expected;
    std::function<void(QImage)> done;
};

// The grid's reading threads. They are started once, when the first picture is
// asked for, and live as long as the grid, so that asking for a picture costs
// the main thread a short lock and a wake-up, not a new thread. The read asked
// for with the highest priority is taken first; a read that has not started can
// be moved up or taken back.
class PictureReaders {
public:
    explicit PictureReaders(int threads)
        : m_threadCount(std::max(1, threads))
    {
    }

    ~PictureReaders() // drops what waits and waits for the reads under way
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_waiting.clear();
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

    PictureReaders(const PictureReaders &) = delete;
    PictureReaders &operator=(const PictureReaders &) = delete;

    void add(std::shared_ptr<const PictureRead> read, quint64 priority)
    {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back({priority, std::move(read)});
            if (int(m_waiting.size()) > m_idle && int(m_threads.size()) < m_threadCount) {
                try {
                    m_threads.emplace_back([this] { run(); });
                } catch (const std::system_error &e) { // the threads started before take the read
                    platform::log(QStringLiteral("cannot start a picture reading thread: %1")
                                      .arg(QString::fromUtf8(e.what())));
                }
            }
        }
        m_wake.notify_one();
    }

    // False when the read is not waiting (it has started, or ended).
    bool raise(const PictureRead *read, quint64 priority)
    {
        std::lock_guard lock(m_mutex);
        const auto it = find(read);
        if (it == m_waiting.end())
            return false;
        it->priority = std::max(it->priority, priority);
        return true;
    }

    bool withdraw(const PictureRead *read)
    {
        std::shared_ptr<const PictureRead> taken; // released after the lock
        std::lock_guard lock(m_mutex);
        const auto it = find(read);
        if (it == m_waiting.end())
            return false;
        taken = std::move(it->read);
        m_waiting.erase(it);
        return true;
    }

private:
    struct Waiting {
        quint64 priority = 0;
        std::shared_ptr<const PictureRead> read;
    };

    std::vector<Waiting>::iterator find(const PictureRead *read)
    {
        return std::find_if(m_waiting.begin(), m_waiting.end(), [read](const Waiting &w) { return w.read.get() == read; });
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "grid reader");
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            --m_idle;
            if (m_stopping)
                return;
            const auto next = std::max_element(m_waiting.begin(), m_waiting.end(),
                                               [](const Waiting &a, const Waiting &b) { return a.priority < b.priority; });
            std::shared_ptr<const PictureRead> read = std::move(next->read);
            m_waiting.erase(next);
            lock.unlock();
            read->done(readPictureFile(read->path, read->box, read->expected));
            read.reset();
            lock.lock();
        }
    }

    const int m_threadCount;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Waiting> m_waiting;
    std::vector<std::thread> m_threads;
    int m_idle = 0; // threads waiting for a read
    bool m_stopping = false;
};

// The grid's scroll bar. Its style fills the whole groove at once, which the
// raster engine would hand to its thread pool at every scroll step (see
// kBandRows); the bar is drawn instead band by band into a strip no taller than
// a band, and the strip copied. (A clip would not do: styles set their own.)
// It looks as the plain scroll bar does.
class BandedScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        if (isSliderDown()) {
            option.activeSubControls = QStyle::SC_ScrollBarSlider;
            option.state |= QStyle::State_Sunken;
        } else if (m_pressed != QStyle::SC_None) {
            option.activeSubControls = m_pressed;
            option.state |= QStyle::State_Sunken;
        } else if (underMouse()) {
            option.activeSubControls =
                style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, mapFromGlobal(QCursor::pos()), this);
        }
        const qreal ratio = devicePixelRatioF();
        const int band = std::max(1, int(kBandRows / ratio));
        const QRect area = event->rect();
        QImage strip((QSizeF(area.width(), band) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(ratio);
        QPainter p(this);
        for (int y = area.top(); y <= area.bottom(); y += band) {
            const int rows = std::min(band, area.bottom() + 1 - y);
            strip.fill(Qt::transparent);
            {
                QPainter stripPainter(&strip);
                stripPainter.translate(-area.left(), -y);
                style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &stripPainter, this);
            }
            p.drawImage(QPointF(area.left(), y), strip, QRectF(0, 0, strip.width(), qRound(rows * ratio)));
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton) {
            QStyleOptionSlider option;
            initStyleOption(&option);
            m_pressed = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, event->position().toPoint(), this);
        }
        QScrollBar::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QScrollBar::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton) {
            m_pressed = QStyle::SC_None;
            update();
        }
    }

private:
    QStyle::SubControl m_pressed = QStyle::SC_None;
};

QList<qsizetype> listOf(const std::vector<char> &flags)
{
    QList<qsizetype> out;
    for (size_t i = 0; i < flags.size(); ++i)
        if (flags[i])
            out.append(qsizetype(i));
    return out;
}

} // namespace

struct ImageBrowserView::Private {
    explicit Private(ImageBrowserView *view)
        : q(view)
    {
    }

    ImageBrowserView *q;
    WeakRef<ImageBrowserDataSource> dataSource;
    WeakRef<ImageBrowserDelegate> delegate;
    WeakRef<ImageBrowserDraggingDestination> destination;

    qsizetype count = 0;
    std::vector<Cell> cells;
    quint64 reloads = 0; // reloadData() calls so far
    QCache<ThumbKey, Thumb> thumbs{kThumbnailCacheKiB};
    QTimer refreshTimer;

    // Picture files are read on threads of the grid's own queue; a cell shows
    // the placeholder until its picture arrives. Answers reach the main thread
    // only while `alive` is held, and only the answer of the latest read of a
    // picture is taken.
    struct Pending {
        quint64 serial = 0;
        QSize box;
        quint64 reloads = 0; // reloadData() calls when it was asked for
        std::shared_ptr<const PictureRead> read;
    };
    std::shared_ptr<const char> alive = std::make_shared<const char>('\0');
    std::unique_ptr<PictureReaders> readers;
    QHash<ThumbKey, Pending> pending;
    quint64 reads = 0; // also the priority: the latest asked is read first

    std::vector<char> selected;
    qsizetype anchor = -1; // where Shift ranges start
    qsizetype lead = -1;   // the item the keyboard moves from

    // Settings.
    QSize cellSize{124, 124};
    double zoom = 0.45;
    QSize spacing{10, 10};
    int styleMask = CellsStyleTitled | CellsStyleOutlined;
    bool multipleSelection = true;
    bool emptySelection = true;
    bool reordering = false;
    bool animates = false;
    QColor background;
    QColor selectionColor;
    QColor titleColor;
    QColor highlightedTitleColor;
    QColor subtitleColor;
    QFont titleFont;
    QFont subtitleFont;
    MoviePosterProvider moviePoster;

    // Layout, in content coordinates.
    int columns = 1;
    int rows = 0;
    int left = 0;
    int top = 0;
    int pitchX = 1;
    int pitchY = 1;
    int contentHeight = 0;

    // Mouse.
    QPoint pressPoint;          // viewport coordinates
    qsizetype pressIndex = -1;
    qsizetype deferredIndex = -1; // a click on a selected item selects it alone on release
    bool dragCandidate = false;
    bool rubberBand = false;
    QPoint bandOrigin;          // content coordinates
    QRect band;                 // content coordinates
    std::vector<char> bandBase;
    bool bandToggles = false;

    // Drags.
    const int serial = nextViewSerial();
    qsizetype dropIndex = -1;
    Qt::DropAction dropAction = Qt::IgnoreAction;

    int offset() const { return q->verticalScrollBar()->value(); }
    QPoint toContent(const QPoint &viewportPoint) const { return viewportPoint + QPoint(0, offset()); }

    // Text metrics, measured again after a change of fonts or style.
    int caption = -1;
    int titleLine = 0;

    int captionHeight()
    {
        if (caption < 0) {
            titleLine = QFontMetrics(titleFont).height();
            caption = 0;
            if (styleMask & CellsStyleTitled) {
                caption = titleLine + 4;
                if (styleMask & CellsStyleSubtitled)
                    caption += QFontMetrics(subtitleFont).height();
            }
        }
        return caption;
    }

    QCache<qsizetype, Caption> captions{kCaptionCacheKiB}; // by item index

    void forgetTexts()
    {
        caption = -1;
        captions.clear();
    }

    QRect frameOf(qsizetype index) const
    {
        const int row = int(index / columns);
        const int col = int(index % columns);
        return QRect(left + col * pitchX, top + row * pitchY, cellSize.width(), cellSize.height());
    }

    QRect pictureBox(const QRect &frame)
    {
        QRect box = frame.adjusted(kCellMargin, kCellMargin, -kCellMargin, -kCellMargin - captionHeight());
        if (box.height() < 1)
            box.setHeight(1);
        if (box.width() < 1)
            box.setWidth(1);
        return box;
    }

    void layoutFor(int width)
    {
        pitchX = std::max(1, cellSize.width() + spacing.width());
        pitchY = std::max(1, cellSize.height() + spacing.height());
        columns = std::max(1, (width - spacing.width()) / pitchX);
        const int gridWidth = columns * cellSize.width() + (columns - 1) * spacing.width();
        left = std::max(0, (width - gridWidth) / 2);
        top = spacing.height();
        rows = count > 0 ? int((count + columns - 1) / columns) : 0;
        contentHeight = rows > 0 ? top + rows * pitchY : 0;
    }

    void relayout()
    {
        QScrollBar *bar = q->verticalScrollBar();
        const int vh = q->viewport()->height();
        if (q->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
            // Whether the scroll bar is needed is decided on the width without it,
            // so that a bar left over from a smaller size cannot take a column.
            const int full = q->maximumViewportSize().width();
            layoutFor(full);
            if (contentHeight > vh)
                layoutFor(bar->isVisible() ? q->viewport()->width()
                                           : full - bar->sizeHint().width());
        } else {
            layoutFor(q->viewport()->width());
        }
        bar->setRange(0, std::max(0, contentHeight - vh));
        bar->setPageStep(std::max(1, vh));
        bar->setSingleStep(std::max(1, pitchY / 3));
    }

    qsizetype indexAt(const QPoint &p) const
    {
        if (count == 0 || p.x() < left || p.y() < top)
            return -1;
        const int col = (p.x() - left) / pitchX;
        const int row = (p.y() - top) / pitchY;
        if (col >= columns || (p.x() - left) % pitchX >= cellSize.width() || (p.y() - top) % pitchY >= cellSize.height())
            return -1;
        const qsizetype index = qsizetype(row) * columns + col;
        return index < count ? index : -1;
    }

    // The gap nearest to the point: the index of the item after it.
    qsizetype gapAt(const QPoint &p) const
    {
        if (count == 0)
            return 0;
        if (p.y() >= top + rows * pitchY - spacing.height()) // below the last row
            return count;
        const int row = std::clamp((p.y() - top) / pitchY, 0, std::max(0, rows - 1));
        const int slot = std::clamp(int(std::floor(double(p.x() - left + spacing.width() / 2.0 + pitchX / 2.0) / pitchX)), 0,
                                    columns);
        return std::min(count, qsizetype(row) * columns + slot);
    }

    // The drop indicator for a gap, in content coordinates.
    QRect gapRect(qsizetype gap) const
    {
        if (count == 0)
            return QRect(left, top, 2, cellSize.height());
        QRect frame;
        int x = 0;
        if (gap < count && (gap % columns != 0 || gap == 0)) {
            frame = frameOf(gap);
            x = frame.left() - spacing.width() / 2;
        } else {
            frame = frameOf(gap - 1);
            x = frame.right() + 1 + spacing.width() / 2;
        }
        return QRect(x - 1, frame.top(), 3, frame.height());
    }

    std::pair<int, int> rowRange(const QRect &content) const
    {
        const int first = std::max(0, (content.top() - top) / pitchY);
        const int last = std::min(rows - 1, std::max(0, content.bottom() - top) / pitchY);
        return {first, last};
    }

    void updateContentRect(const QRect &content)
    {
        q->viewport()->update(content.translated(0, -offset()));
    }

    void updateItem(qsizetype index)
    {
        if (index >= 0 && index < count)
            updateContentRect(frameOf(index));
    }

    // The cell at the index, asking the data source for its item the first time.
    // A copy: the data source may reload the grid while it answers; its answer
    // then serves this drawing only.
    Cell fetch(qsizetype index)
    {
        if (cells[size_t(index)].fetched)
            return cells[size_t(index)];
        cells[size_t(index)].fetched = true;
        const quint64 reloadsBefore = reloads;
        ImageBrowserDataSource *source = dataSource.get();
        const std::shared_ptr<const ImageBrowserItem> item = source ? source->imageBrowserItemAtIndex(q, index) : nullptr;
        Cell cell;
        cell.fetched = true;
        if (item) {
            cell.type = item->imageRepresentationType();
            cell.representation = item->imageRepresentation();
            // Others' words, one bounded line each, read as written.
            cell.title = lineOfWords(item->imageTitle());
            cell.subtitle = lineOfWords(item->imageSubtitle());
            cell.key.uid = item->imageUID();
            cell.key.version = item->imageVersion();
            cell.key.type = int(cell.type);
            if (cell.type == RepresentationType::Image)
                cell.key.image = cell.representation.value<QImage>().cacheKey();
            else
                cell.key.path = cell.representation.toString();
            if (cell.type == RepresentationType::Path && !cell.key.path.isEmpty()) {
                fileStamp(cell.key);
                cell.key.expected = item->imageFileIdentity();
            }
        }
        if (reloads == reloadsBefore)
            cells[size_t(index)] = cell;
        return cell;
    }

    bool hasPicture(const Cell &cell) const
    {
        if (cell.type == RepresentationType::Image)
            return !cell.representation.value<QImage>().isNull();
        return !cell.key.path.isEmpty();
    }

    // The picture of an in-memory image or a movie, made on the main thread: the
    // image is already decoded, and the poster provider is called on the main thread.
    QImage make(const Cell &cell, const QSize &box) const
    {
        QImage image;
        if (cell.type == RepresentationType::Image)
            image = cell.representation.value<QImage>();
        else if (cell.type == RepresentationType::MoviePath && moviePoster)
            image = moviePoster(cell.key.path, box);
        if (image.isNull())
            return image;
        const QSize fitted = fitInto(image.size(), box);
        if (image.size() != fitted) // a large image, or a poster larger than asked
            image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return blitReady(std::move(image));
    }

    // The device-pixel box that every cell's picture is made for now.
    QSize pixelBox()
    {
        const qreal ratio = q->viewport()->devicePixelRatioF();
        return (QSizeF(pictureBox(frameOf(0)).size()) * ratio).toSize();
    }

    // What the decoded pictures of a few screens of cells take, in KiB.
    qint64 picturesBudgetKiB()
    {
        const QSize box = pixelBox();
        const qint64 rowsShown = q->viewport()->height() / pitchY + 2; // partly shown rows at both edges
        const qint64 screen = qint64(columns) * rowsShown * box.width() * box.height() * 4 / 1024;
        return std::clamp<qint64>(kScreensOfPicturesKept * screen, 1, kThumbnailCacheKiB);
    }

    void keep(const ThumbKey &key, QImage image, const QSize &box, qreal ratio)
    {
        thumbs.setMaxCost(picturesBudgetKiB()); // drops the least recently drawn beyond it
        image.setDevicePixelRatio(ratio);
        const qint64 cost = std::max<qint64>(1, image.sizeInBytes() / 1024);
        thumbs.insert(key, new Thumb{std::move(image), box}, cost); // dropped when larger than the whole cache
    }

    // Asks a reading thread for a picture file fitted into the box, unless that
    // read is already waiting or running; a waiting one moves to the front.
    void requestRead(const ThumbKey &key, const QSize &box)
    {
        const auto it = pending.find(key);
        if (it != pending.end() && it->box == box) {
            readers->raise(it->read.get(), ++reads);
            return;
        }
        if (it != pending.end())
            readers->withdraw(it->read.get()); // when it has not started: taken back unread
        if (!readers)
            readers = std::make_unique<PictureReaders>(std::clamp(QThread::idealThreadCount() - 1, 1, 2));
        const quint64 serial = ++reads;
        Private *self = this;
        std::weak_ptr<const void> token = alive;
        auto read = std::make_shared<const PictureRead>(
            PictureRead{key.path, box, key.expected, [self, token, key, serial, box](QImage image) {
                            // A picture dropped unused goes off the main thread.
                            platform::runOnMain(
                                token,
                                [self, key, serial, box, image = std::move(image)]() mutable {
                                    self->pictureRead(key, serial, box, image);
                                },
                                platform::ReleaseElsewhere);
                        }});
        pending.insert(key, Pending{serial, box, reloads, read});
        readers->add(std::move(read), serial);
    }

    // A reading thread's answer, on the main thread. It is dropped when a later
    // read of the same picture was asked for, when the cells have changed size
    // since, or when no cell shows the item any more after a reload.
    // A picture it drops stays in `image` (for the call's releasing thread).
    void pictureRead(const ThumbKey &key, quint64 serial, const QSize &box, QImage &image)
    {
        const auto it = pending.find(key);
        if (it == pending.end() || it->serial != serial)
            return;
        const quint64 askedAt = it->reloads;
        pending.erase(it);
        if (box != pixelBox())
            return; // the next paint asks for the new size
        const auto holds = [&key](const Cell &cell) { return cell.fetched && cell.key == key; };
        if (askedAt != reloads && std::none_of(cells.begin(), cells.end(), holds))
            return;
        keep(key, std::move(image), box, q->viewport()->devicePixelRatioF());
        if (count == 0)
            return;
        // The shown pictures count as just drawn, so that a burst of answers
        // for cells scrolled past never pushes them out before the next paint.
        const auto [first, last] = rowRange(q->visibleRect());
        for (qsizetype index = qsizetype(first) * columns; index < std::min(count, qsizetype(last + 1) * columns); ++index) {
            const Cell &cell = cells[size_t(index)];
            if (cell.fetched)
                thumbs.object(cell.key);
            if (holds(cell))
                updateItem(index);
        }
    }

    // The picture of a cell for a box of device pixels: exact when it was made
    // for that box, otherwise an older one (scaled when drawn, redone shortly);
    // null while a picture file is being read (the cell shows the placeholder).
    const Thumb *thumbnail(const Cell &cell, const QSize &box, qreal ratio)
    {
        if (!hasPicture(cell))
            return nullptr;
        if (const Thumb *cached = thumbs.object(cell.key)) {
            if (cached->box != box && !cached->image.isNull())
                refreshTimer.start();
            return cached;
        }
        if (cell.type == RepresentationType::Path) {
            requestRead(cell.key, box);
            return nullptr;
        }
        keep(cell.key, make(cell, box), box, ratio);
        return thumbs.object(cell.key);
    }

    // Makes again the shown pictures that were made for another size; picture
    // files are read again while the old pictures stay on screen.
    void refreshVisible()
    {
        refreshTimer.stop();
        if (count == 0)
            return;
        const qreal ratio = q->viewport()->devicePixelRatioF();
        const QSize box = pixelBox();
        const auto [first, last] = rowRange(q->visibleRect());
        for (int row = first; row <= last; ++row) {
            for (int col = 0; col < columns; ++col) {
                const qsizetype index = qsizetype(row) * columns + col;
                if (index >= count)
                    break;
                const Cell &cell = cells[size_t(index)];
                if (!cell.fetched)
                    continue;
                const Thumb *cached = thumbs.object(cell.key);
                if (!cached || cached->box == box || cached->image.isNull())
                    continue;
                if (cell.type == RepresentationType::Path) {
                    requestRead(cell.key, box);
                } else {
                    thumbs.remove(cell.key);
                    keep(cell.key, make(cell, box), box, ratio);
                }
            }
        }
        q->viewport()->update();
    }

    void drawFilm(QPainter &p, const QRect &film, QRect *picture) const
    {
        const int bar = std::clamp(film.height() / 8, 3, 12);
        p.fillRect(film, QColor(16, 16, 16));
        *picture = film.adjusted(0, bar, 0, -bar);
        const int hole = std::max(2, bar / 2);
        const int step = hole * 2;
        for (int x = film.left() + hole / 2; x + hole <= film.right(); x += step) {
            p.fillRect(QRect(x, film.top() + (bar - hole) / 2, hole, hole), QColor(200, 200, 200));
            p.fillRect(QRect(x, film.bottom() - bar + 1 + (bar - hole) / 2, hole, hole), QColor(200, 200, 200));
        }
    }

    void drawPlayBadge(QPainter &p, const QRect &picture) const
    {
        const int side = std::clamp(std::min(picture.width(), picture.height()) / 3, 8, 36);
        const QRect disc(picture.center().x() - side / 2, picture.center().y() - side / 2, side, side);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawEllipse(disc);
        QPainterPath triangle;
        const QPointF c = QRectF(disc).center();
        const qreal r = side * 0.28;
        triangle.moveTo(c.x() - r * 0.6, c.y() - r);
        triangle.lineTo(c.x() + r, c.y());
        triangle.lineTo(c.x() - r * 0.6, c.y() + r);
        triangle.closeSubpath();
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawPath(triangle);
        p.restore();
    }

    // Fills what surrounds a picture in its cell: everything but the picture and
    // the titles, which both cover their rectangles completely.
    void fillAround(QPainter &p, const QRect &frame, const QRect &picture, qreal ratio)
    {
        const int captionTop = frame.bottom() + 1 - captionHeight();
        const QRect parts[] = {
            QRect(frame.left(), frame.top(), frame.width(), picture.top() - frame.top()),
            QRect(frame.left(), picture.bottom() + 1, frame.width(), captionTop - picture.bottom() - 1),
            QRect(frame.left(), picture.top(), picture.left() - frame.left(), picture.height()),
            QRect(picture.right() + 1, picture.top(), frame.right() - picture.right(), picture.height()),
        };
        for (const QRect &part : parts)
            if (part.isValid())
                fillInBands(p, part, background, ratio);
    }

    // Draws a cell; with fillsBackground it also paints the background of its frame.
    void drawCell(QPainter &p, qsizetype index, const QRect &frame, qreal ratio, bool fillsBackground)
    {
        if (index >= count)
            return; // gone in a reload while an earlier cell's item was asked for
        const Cell cell = fetch(index);
        if (index >= count)
            return; // gone in a reload while its item was asked for
        const bool isSelected = selected[size_t(index)];
        const QRect box = pictureBox(frame);
        const bool movie = cell.type == RepresentationType::MoviePath;
        const QSize pixelBox = (QSizeF(box.size()) * ratio).toSize();
        const Thumb *thumb = thumbnail(cell, pixelBox, ratio);
        const bool havePicture = thumb && !thumb->image.isNull();

        // Where the picture goes: fitted into the box, centred.
        QRect picture;
        if (havePicture) {
            const QSize shown = fitInto(thumb->image.size(), pixelBox);
            const QSize logical = (QSizeF(shown) / ratio).toSize().expandedTo(QSize(1, 1));
            picture = QRect(QPoint(box.x() + (box.width() - logical.width()) / 2,
                                   box.y() + (box.height() - logical.height()) / 2),
                            logical);
        } else {
            const int side = std::min(box.width(), box.height());
            picture = QRect(box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2, side, side);
        }

        if (fillsBackground) {
            const bool covers = havePicture && !movie && !isSelected && !(styleMask & CellsStyleShadowed) &&
                                !thumb->image.hasAlphaChannel() && thumb->box == pixelBox &&
                                thumb->image.size() == (QSizeF(picture.size()) * ratio).toSize();
            if (covers)
                fillAround(p, frame, picture, ratio);
            else
                fillInBands(p, frame, background, ratio);
        }

        if (isSelected) {
            p.setPen(Qt::NoPen);
            p.setBrush(selectionColor);
            p.drawRoundedRect(picture.adjusted(-kSelectionOutset, -kSelectionOutset, kSelectionOutset, kSelectionOutset),
                              4, 4);
        }

        QRect inner = picture;
        if (movie)
            drawFilm(p, picture, &inner);
        if (havePicture) {
            QRect target = inner;
            if (movie) {
                const QSize fitted = fitInto(thumb->image.size(), inner.size());
                target = QRect(QPoint(inner.x() + (inner.width() - fitted.width()) / 2,
                                      inner.y() + (inner.height() - fitted.height()) / 2),
                               fitted);
            } else if (styleMask & CellsStyleShadowed) {
                fillInBands(p, target.translated(2, 2), QColor(0, 0, 0, 70), ratio);
            }
            const QImage &image = thumb->image;
            if (!movie && thumb->box == pixelBox && image.size() == (QSizeF(target.size()) * ratio).toSize()) {
                drawImageInBands(p, target.topLeft(), image); // made for this box: a plain copy
            } else {
                p.save();
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(target), image);
                p.restore();
            }
            if (!movie && (styleMask & CellsStyleOutlined))
                drawHairlineFrame(p, target, QColor(255, 255, 255, 70), ratio);
        } else if (!movie) {
            drawImageInBands(p, picture.topLeft(), placeholderImage(picture.size(), ratio));
        }
        if (movie)
            drawPlayBadge(p, inner);

        if (styleMask & CellsStyleTitled)
            drawTitles(p, index, cell, frame, isSelected, ratio);
    }

    // The empty cell's rounded square, drawn once for its size and copied from then on.
    QImage placeholder;

    const QImage &placeholderImage(const QSize &size, qreal ratio)
    {
        const QSize pixels = (QSizeF(size) * ratio).toSize();
        if (placeholder.size() != pixels || placeholder.devicePixelRatio() != ratio) {
            placeholder = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            placeholder.setDevicePixelRatio(ratio);
            placeholder.fill(Qt::transparent);
            QPainter painter(&placeholder);
            painter.setPen(QColor(128, 128, 128, 150));
            painter.setBrush(QColor(128, 128, 128, 40));
            painter.drawRoundedRect(QRect(QPoint(0, 0), size).adjusted(0, 0, -1, -1), 6, 6);
        }
        return placeholder;
    }

    QImage renderCaption(const Cell &cell, const QSize &size, bool isSelected, qreal ratio) const
    {
        const bool opaque = background.alpha() == 255;
        QImage image((QSizeF(size) * ratio).toSize(), opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(opaque ? background : QColor(Qt::transparent));
        QPainter p(&image);
        const int width = size.width() - 2 * kCellMargin;
        const QFontMetrics titleMetrics(titleFont);
        if (!cell.title.isEmpty() && width > 0) {
            const QString text = titleMetrics.elidedText(cell.title, Qt::ElideRight, width);
            const int textWidth = titleMetrics.horizontalAdvance(text);
            const QRect line((size.width() - textWidth) / 2, 2, textWidth, titleMetrics.height());
            if (isSelected) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(selectionColor);
                const QRectF pill = QRectF(line).adjusted(-4, -1, 4, 1);
                p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            }
            p.setFont(titleFont);
            p.setPen(isSelected ? highlightedTitleColor : titleColor);
            p.drawText(line, Qt::AlignCenter | Qt::TextSingleLine, text);
        }
        if ((styleMask & CellsStyleSubtitled) && !cell.subtitle.isEmpty() && width > 0) {
            const QFontMetrics metrics(subtitleFont);
            const QString text = metrics.elidedText(cell.subtitle, Qt::ElideRight, width);
            p.setFont(subtitleFont);
            p.setPen(subtitleColor);
            p.drawText(QRect(0, 2 + titleLine + 1, size.width(), metrics.height()),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
        }
        return image;
    }

    void drawTitles(QPainter &p, qsizetype index, const Cell &cell, const QRect &frame, bool isSelected, qreal ratio)
    {
        const int height = captionHeight();
        if (height <= 0)
            return;
        const QRect rect(frame.x(), frame.bottom() + 1 - height, frame.width(), height);
        const Caption *cached = captions.object(index);
        if (!cached || cached->selected != isSelected || cached->width != rect.width() || cached->ratio != ratio) {
            auto *made = new Caption{renderCaption(cell, rect.size(), isSelected, ratio), isSelected, rect.width(), ratio};
            const QImage image = made->image;
            if (!captions.insert(index, made, std::max<qint64>(1, image.sizeInBytes() / 1024))) {
                drawImageInBands(p, rect.topLeft(), image);
                return;
            }
            cached = captions.object(index);
        }
        drawImageInBands(p, rect.topLeft(), cached->image);
    }

    // Replaces the selection; sends the change when it differs.
    bool applySelection(std::vector<char> next)
    {
        next.resize(size_t(count), 0);
        if (next == selected)
            return false;
        q->selectionWillChange();
        const std::vector<char> before = std::move(selected);
        selected = std::move(next);
        for (qsizetype i = 0; i < count; ++i)
            if (before[size_t(i)] != selected[size_t(i)])
                updateItem(i);
        if (ImageBrowserDelegate *target = delegate.get())
            target->imageBrowserSelectionDidChange(q);
        return true;
    }

    std::vector<char> only(qsizetype index) const
    {
        std::vector<char> next(size_t(count), 0);
        if (index >= 0 && index < count)
            next[size_t(index)] = 1;
        return next;
    }

    std::vector<char> range(qsizetype from, qsizetype to) const
    {
        std::vector<char> next(size_t(count), 0);
        if (from < 0)
            from = to;
        for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
            if (i >= 0 && i < count)
                next[size_t(i)] = 1;
        return next;
    }

    bool anySelected() const { return std::find(selected.begin(), selected.end(), 1) != selected.end(); }

    void updateBand(const QPoint &viewportPoint)
    {
        const QRect old = band;
        band = QRect(bandOrigin, toContent(viewportPoint)).normalized();
        updateContentRect(old.adjusted(-1, -1, 1, 1));
        updateContentRect(band.adjusted(-1, -1, 1, 1));
        std::vector<char> next = bandBase;
        next.resize(size_t(count), 0);
        if (count > 0 && band.intersects(QRect(0, top, q->viewport()->width(), contentHeight))) {
            const auto [first, last] = rowRange(band);
            for (int row = first; row <= last; ++row) {
                for (int col = 0; col < columns; ++col) {
                    const qsizetype index = qsizetype(row) * columns + col;
                    if (index >= count)
                        break;
                    if (frameOf(index).intersects(band))
                        next[size_t(index)] = bandToggles ? !next[size_t(index)] : 1;
                }
            }
        }
        if (!multipleSelection) {
            // One item at most: keep the first one the band covers.
            const auto firstHit = std::find(next.begin(), next.end(), 1);
            std::vector<char> single(next.size(), 0);
            if (firstHit != next.end())
                single[size_t(firstHit - next.begin())] = 1;
            next = std::move(single);
        }
        if (!emptySelection && std::find(next.begin(), next.end(), 1) == next.end())
            return;
        applySelection(std::move(next));
    }

    QByteArray internalPayload(const QList<qsizetype> &indexes) const
    {
        QByteArray out = QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(serial) + ';';
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            if (i)
                out += ',';
            out += QByteArray::number(indexes[i]);
        }
        return out;
    }

    // The indexes of a drag that this grid started, or nothing for any other drag.
    std::optional<QList<qsizetype>> internalIndexes(const QMimeData *mime) const
    {
        if (!mime || !mime->hasFormat(kInternalDragFormat))
            return std::nullopt;
        const QByteArray payload = mime->data(kInternalDragFormat);
        const qsizetype semicolon = payload.indexOf(';');
        if (semicolon < 0)
            return std::nullopt;
        const QByteArray token = payload.left(semicolon);
        if (token != QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(serial))
            return std::nullopt;
        QList<qsizetype> indexes;
        for (const QByteArray &part : payload.mid(semicolon + 1).split(',')) {
            bool ok = false;
            const qsizetype value = part.toLongLong(&ok);
            if (ok && value >= 0 && value < count && !indexes.contains(value))
                indexes.append(value);
        }
        std::sort(indexes.begin(), indexes.end());
        return indexes;
    }

    Qt::DropAction answerDrag(const QMimeData *mime, bool entering)
    {
        if (ImageBrowserDraggingDestination *target = destination.get())
            return entering ? target->draggingEntered(q, mime) : target->draggingUpdated(q, mime);
        return internalIndexes(mime) && reordering ? Qt::MoveAction : Qt::IgnoreAction;
    }

    void setDropIndex(qsizetype index, Qt::DropAction action)
    {
        const bool shownBefore = dropIndex >= 0 && dropAction != Qt::IgnoreAction;
        const bool shownAfter = index >= 0 && action != Qt::IgnoreAction;
        if (shownBefore)
            updateContentRect(gapRect(dropIndex).adjusted(-2, -2, 2, 2));
        dropIndex = index;
        dropAction = action;
        if (shownAfter)
            updateContentRect(gapRect(dropIndex).adjusted(-2, -2, 2, 2));
    }

    void autoScroll(const QPoint &viewportPoint)
    {
        QScrollBar *bar = q->verticalScrollBar();
        if (viewportPoint.y() < kAutoScrollMargin)
            bar->setValue(bar->value() - std::max(1, pitchY / 4));
        else if (viewportPoint.y() > q->viewport()->height() - kAutoScrollMargin)
            bar->setValue(bar->value() + std::max(1, pitchY / 4));
    }

    QPixmap dragPixmap(const QList<qsizetype> &indexes)
    {
        const qreal ratio = q->viewport()->devicePixelRatioF();
        for (qsizetype index : indexes) {
            if (index >= count)
                continue; // gone in a reload while an item was asked for
            const Cell cell = fetch(index);
            const QSize box = (QSizeF(pictureBox(frameOf(index)).size()) * ratio).toSize();
            const Thumb *thumb = thumbnail(cell, box, ratio);
            if (!thumb || thumb->image.isNull())
                continue;
            QImage image = thumb->image.scaled(QSize(96, 96) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            image.setDevicePixelRatio(ratio);
            QPixmap pixmap(QPixmap::fromImage(image));
            if (indexes.size() > 1) {
                QPainter p(&pixmap);
                p.setRenderHint(QPainter::Antialiasing);
                const QString label = QString::number(indexes.size());
                const QRect badge(2, 2, QFontMetrics(p.font()).horizontalAdvance(label) + 10, 18);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(220, 40, 40));
                p.drawRoundedRect(badge, 9, 9);
                p.setPen(Qt::white);
                p.drawText(badge, Qt::AlignCenter, label);
            }
            return pixmap;
        }
        return {};
    }

    void startDrag()
    {
        dragCandidate = false;
        deferredIndex = -1;
        const QList<qsizetype> indexes = listOf(selected);
        if (indexes.isEmpty())
            return;
        auto *mime = new QMimeData;
        qsizetype written = 0;
        if (ImageBrowserDataSource *source = dataSource.get())
            written = source->imageBrowserWriteItemsAtIndexesToPasteboard(q, indexes, mime);
        if (written <= 0 && !reordering) {
            delete mime;
            return;
        }
        mime->setData(kInternalDragFormat, internalPayload(indexes));
        QPointer<QDrag> drag = new QDrag(q->viewport());
        drag->setMimeData(mime);
        const QPixmap pixmap = dragPixmap(indexes);
        if (!pixmap.isNull()) {
            drag->setPixmap(pixmap);
            drag->setHotSpot(QPoint(int(pixmap.width() / pixmap.devicePixelRatio() / 2),
                                    int(pixmap.height() / pixmap.devicePixelRatio() / 2)));
        }
        q->executeDrag(drag, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
        if (drag)
            drag->deleteLater();
    }
};

// ---- the view ------------------------------------------------------------------

ImageBrowserView::ImageBrowserView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , d(std::make_unique<Private>(this))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new BandedScrollBar(Qt::Vertical, this));
    // The grid paints every pixel of what it is asked to paint.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAcceptDrops(true);

    const QPalette pal = palette();
    d->background = pal.color(QPalette::Base);
    d->selectionColor = pal.color(QPalette::Highlight);
    d->selectionColor.setAlpha(150);
    d->titleColor = pal.color(QPalette::Text);
    d->highlightedTitleColor = pal.color(QPalette::HighlightedText);
    d->subtitleColor = QColor(128, 128, 128);
    d->titleFont = font();
    d->subtitleFont = font();
    d->subtitleFont.setPointSizeF(std::max(6.0, d->titleFont.pointSizeF() * 0.85));

    d->refreshTimer.setSingleShot(true);
    d->refreshTimer.setInterval(kRefreshDelayMs);
    connect(&d->refreshTimer, &QTimer::timeout, this, [this] { d->refreshVisible(); });
}

ImageBrowserView::~ImageBrowserView()
{
    // Answers still on their way are dropped; the reading threads are waited for.
    d->alive.reset();
    d->readers.reset();
}

void ImageBrowserView::setDataSource(ImageBrowserDataSource *dataSource)
{
    d->dataSource = dataSource;
}

ImageBrowserDataSource *ImageBrowserView::dataSource() const
{
    return d->dataSource.get();
}

void ImageBrowserView::setDelegate(ImageBrowserDelegate *delegate)
{
    d->delegate = delegate;
}

ImageBrowserDelegate *ImageBrowserView::delegate() const
{
    return d->delegate.get();
}

void ImageBrowserView::setDraggingDestinationDelegate(ImageBrowserDraggingDestination *destination)
{
    d->destination = destination;
}

ImageBrowserDraggingDestination *ImageBrowserView::draggingDestinationDelegate() const
{
    return d->destination.get();
}

void ImageBrowserView::reloadData()
{
    ImageBrowserDataSource *source = d->dataSource.get();
    const qsizetype count = source ? std::max<qsizetype>(0, source->numberOfItemsInImageBrowser(this)) : 0;

    // With nothing to show, no picture is worth keeping (the files are on
    // disk); otherwise those that could not be read get another chance.
    if (count == 0 && !d->thumbs.isEmpty()) {
        d->thumbs.clear();
        platform::giveBackFreedMemorySoon(); // the pages the pictures took, and what the rows let go
    }
    const QList<ThumbKey> keys = d->thumbs.keys();
    for (const ThumbKey &key : keys)
        if (const Thumb *thumb = d->thumbs.object(key); thumb && thumb->image.isNull())
            d->thumbs.remove(key);

    std::vector<char> kept = d->selected;
    kept.resize(size_t(count), 0);
    const bool lost = std::find(d->selected.begin() + std::min<qsizetype>(count, qsizetype(d->selected.size())),
                                d->selected.end(), 1) != d->selected.end();
    if (lost)
        selectionWillChange();
    d->count = count;
    ++d->reloads;
    d->cells.assign(size_t(count), Cell{});
    d->captions.clear();
    d->selected = std::move(kept);
    if (d->rubberBand)
        d->bandBase.resize(size_t(count), 0); // items may come or go during a drag
    if (d->anchor >= count)
        d->anchor = -1;
    if (d->lead >= count)
        d->lead = -1;
    if (d->deferredIndex >= count)
        d->deferredIndex = -1;
    d->relayout();
    viewport()->update();
    if (lost)
        if (ImageBrowserDelegate *target = d->delegate.get())
            target->imageBrowserSelectionDidChange(this);
}

QList<qsizetype> ImageBrowserView::selectionIndexes() const
{
    return listOf(d->selected);
}

void ImageBrowserView::setSelectionIndexes(const QList<qsizetype> &indexes, bool byExtendingSelection)
{
    std::vector<char> next = byExtendingSelection ? d->selected : std::vector<char>(size_t(d->count), 0);
    qsizetype last = -1;
    for (qsizetype index : indexes) {
        if (index >= 0 && index < d->count) {
            next[size_t(index)] = 1;
            last = index;
        }
    }
    if (last >= 0) {
        d->lead = last;
        if (!byExtendingSelection || d->anchor < 0)
            d->anchor = *std::find_if(indexes.begin(), indexes.end(),
                                      [this](qsizetype i) { return i >= 0 && i < d->count; });
    }
    d->applySelection(std::move(next));
}

QRect ImageBrowserView::itemFrameAtIndex(qsizetype index) const
{
    if (index < 0 || index >= d->count)
        return {};
    return d->frameOf(index);
}

qsizetype ImageBrowserView::indexOfItemAtPoint(const QPoint &point) const
{
    return d->indexAt(point);
}

void ImageBrowserView::scrollIndexToVisible(qsizetype index)
{
    if (index < 0 || index >= d->count)
        return;
    const QRect frame = d->frameOf(index);
    const QRect visible = visibleRect();
    QScrollBar *bar = verticalScrollBar();
    if (frame.top() < visible.top())
        bar->setValue(frame.top() - d->spacing.height());
    else if (frame.bottom() > visible.bottom())
        bar->setValue(frame.bottom() + 1 + d->spacing.height() - viewport()->height());
}

QRect ImageBrowserView::itemFrameInWindow(qsizetype index) const
{
    const QRect frame = itemFrameAtIndex(index);
    if (frame.isEmpty())
        return frame;
    return contentRectToWindow(this, visibleRect(), frame).toRect();
}

QRect ImageBrowserView::visibleRect() const
{
    return QRect(QPoint(0, d->offset()), viewport()->size());
}

int ImageBrowserView::numberOfColumns() const
{
    return d->columns;
}

int ImageBrowserView::numberOfRows() const
{
    return d->rows;
}

qsizetype ImageBrowserView::dropIndex() const
{
    return d->dropIndex;
}

// ---- settings --------------------------------------------------------------------

QSize ImageBrowserView::cellSize() const
{
    return d->cellSize;
}

void ImageBrowserView::setCellSize(const QSize &size)
{
    const QSize next = size.expandedTo(QSize(1, 1));
    d->zoom = std::clamp(double(std::max(next.width(), next.height()) - kMinCellSide) / (kMaxCellSide - kMinCellSide),
                         0.0, 1.0);
    if (next == d->cellSize)
        return;
    d->cellSize = next;
    d->forgetTexts();
    d->relayout();
    viewport()->update();
}

double ImageBrowserView::zoomValue() const
{
    return d->zoom;
}

void ImageBrowserView::setZoomValue(double zoom)
{
    const double z = std::clamp(zoom, 0.0, 1.0);
    const int side = qRound(kMinCellSide + z * (kMaxCellSide - kMinCellSide));
    setCellSize(QSize(side, side));
    d->zoom = z;
}

QSize ImageBrowserView::intercellSpacing() const
{
    return d->spacing;
}

void ImageBrowserView::setIntercellSpacing(const QSize &spacing)
{
    d->spacing = spacing.expandedTo(QSize(0, 0));
    d->relayout();
    viewport()->update();
}

int ImageBrowserView::cellsStyleMask() const
{
    return d->styleMask;
}

void ImageBrowserView::setCellsStyleMask(int mask)
{
    d->styleMask = mask;
    d->forgetTexts();
    viewport()->update();
}

bool ImageBrowserView::allowsMultipleSelection() const
{
    return d->multipleSelection;
}

void ImageBrowserView::setAllowsMultipleSelection(bool allows)
{
    d->multipleSelection = allows;
}

bool ImageBrowserView::allowsEmptySelection() const
{
    return d->emptySelection;
}

void ImageBrowserView::setAllowsEmptySelection(bool allows)
{
    d->emptySelection = allows;
}

bool ImageBrowserView::allowsReordering() const
{
    return d->reordering;
}

void ImageBrowserView::setAllowsReordering(bool allows)
{
    d->reordering = allows;
}

bool ImageBrowserView::animates() const
{
    return d->animates;
}

void ImageBrowserView::setAnimates(bool animates)
{
    d->animates = animates;
}

QColor ImageBrowserView::backgroundColor() const
{
    return d->background;
}

void ImageBrowserView::setBackgroundColor(const QColor &color)
{
    d->background = color;
    d->captions.clear();
    viewport()->update();
}

QColor ImageBrowserView::selectionColor() const
{
    return d->selectionColor;
}

void ImageBrowserView::setSelectionColor(const QColor &color)
{
    d->selectionColor = color;
    d->captions.clear();
    viewport()->update();
}

QColor ImageBrowserView::titleColor() const
{
    return d->titleColor;
}

void ImageBrowserView::setTitleColor(const QColor &color)
{
    d->titleColor = color;
    d->captions.clear();
    viewport()->update();
}

QColor ImageBrowserView::highlightedTitleColor() const
{
    return d->highlightedTitleColor;
}

void ImageBrowserView::setHighlightedTitleColor(const QColor &color)
{
    d->highlightedTitleColor = color;
    d->captions.clear();
    viewport()->update();
}

QColor ImageBrowserView::subtitleColor() const
{
    return d->subtitleColor;
}

void ImageBrowserView::setSubtitleColor(const QColor &color)
{
    d->subtitleColor = color;
    d->captions.clear();
    viewport()->update();
}

QFont ImageBrowserView::titleFont() const
{
    return d->titleFont;
}

void ImageBrowserView::setTitleFont(const QFont &font)
{
    d->titleFont = font;
    d->forgetTexts();
    viewport()->update();
}

QFont ImageBrowserView::subtitleFont() const
{
    return d->subtitleFont;
}

void ImageBrowserView::setSubtitleFont(const QFont &font)
{
    d->subtitleFont = font;
    d->forgetTexts();
    viewport()->update();
}

void ImageBrowserView::setMoviePosterProvider(MoviePosterProvider provider)
{
    d->moviePoster = std::move(provider);
    d->thumbs.clear();
    viewport()->update();
}

bool ImageBrowserView::isReadingPictures() const
{
    return !d->pending.isEmpty();
}

qint64 ImageBrowserView::keptPictureBytes() const
{
    return d->thumbs.totalCost() * 1024;
}

void ImageBrowserView::discardDrawnCaptions()
{
    d->captions.clear();
}

// ---- hooks -----------------------------------------------------------------------

void ImageBrowserView::selectionWillChange() {}

Qt::DropAction ImageBrowserView::executeDrag(QDrag *drag, Qt::DropActions supportedActions)
{
    return drag->exec(supportedActions, Qt::CopyAction);
}

// ---- painting --------------------------------------------------------------------

void ImageBrowserView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect exposed = event->rect();
    const int offset = d->offset();
    const QRect content = exposed.translated(0, offset);
    // Cells are drawn only where the region asks, which may be a few cells
    // far apart (pictures that arrived) rather than its bounding rectangle.
    const QRegion region = event->region().translated(0, offset);
    const qreal ratio = p.device()->devicePixelRatioF();
    p.translate(0, -offset);

    // With an opaque background each part of the content is painted once: the
    // rows' cells paint their own frames, and the rest is filled around them.
    const bool opaque = d->background.alpha() == 255;
    if (!opaque)
        fillInBands(p, content, d->background, ratio);
    const auto [first, last] = d->rowRange(content);
    const int cellHeight = d->cellSize.height();
    if (opaque) {
        int y = content.top();
        for (int row = first; row <= last && d->count > 0; ++row) {
            const int bandTop = d->top + row * d->pitchY;
            if (bandTop > y)
                fillInBands(p, QRect(content.left(), y, content.width(), bandTop - y), d->background, ratio);
            y = std::max(y, bandTop + cellHeight);
        }
        if (y <= content.bottom())
            fillInBands(p, QRect(content.left(), y, content.width(), content.bottom() + 1 - y), d->background, ratio);
    }
    for (int row = first; row <= last && d->count > 0; ++row) {
        const int bandTop = d->top + row * d->pitchY;
        int x = content.left();
        for (int col = 0; col < d->columns; ++col) {
            const qsizetype index = qsizetype(row) * d->columns + col;
            if (index >= d->count)
                break;
            const QRect frame = d->frameOf(index);
            if (opaque && frame.left() > x)
                fillInBands(p, QRect(x, bandTop, frame.left() - x, cellHeight), d->background, ratio);
            x = frame.right() + 1;
            if (region.intersects(frame))
                d->drawCell(p, index, frame, ratio, opaque);
        }
        if (opaque && x <= content.right())
            fillInBands(p, QRect(x, bandTop, content.right() + 1 - x, cellHeight), d->background, ratio);
    }

    if (d->dropIndex >= 0 && d->dropAction != Qt::IgnoreAction)
        p.fillRect(d->gapRect(d->dropIndex), palette().color(QPalette::Highlight));
    if (d->rubberBand && !d->band.isEmpty()) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlpha(60);
        p.setPen(palette().color(QPalette::Highlight));
        p.setBrush(fill);
        p.drawRect(d->band.adjusted(0, 0, -1, -1));
    }
}

void ImageBrowserView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    d->relayout();
    viewport()->update();
}

void ImageBrowserView::scrollContentsBy(int dx, int dy)
{
    // Moves what is already drawn; only the uncovered strip is painted.
    viewport()->scroll(dx, dy);
}

// ---- mouse -----------------------------------------------------------------------

void ImageBrowserView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool toggle = mods & Qt::ControlModifier;
    const bool extend = mods & Qt::ShiftModifier;
    const QPoint point = event->position().toPoint();
    const qsizetype index = d->indexAt(d->toContent(point));
    d->pressPoint = point;
    d->pressIndex = index;
    d->deferredIndex = -1;
    d->dragCandidate = false;

    if (index >= 0) {
        const bool wasSelected = d->selected[size_t(index)];
        if (toggle && d->multipleSelection) {
            std::vector<char> next = d->selected;
            next[size_t(index)] = !wasSelected;
            if (d->emptySelection || std::find(next.begin(), next.end(), 1) != next.end())
                d->applySelection(std::move(next));
            d->anchor = index;
        } else if (toggle && wasSelected && d->emptySelection) {
            d->applySelection(std::vector<char>(size_t(d->count), 0));
            d->anchor = index;
        } else if (extend && d->multipleSelection) {
            d->applySelection(d->range(d->anchor, index));
        } else if (wasSelected) {
            d->deferredIndex = index; // keep a multiple selection for a drag
            d->anchor = index;
        } else {
            d->applySelection(d->only(index));
            d->anchor = index;
        }
        d->lead = index;
        // The delegate may have reloaded meanwhile.
        d->dragCandidate = index < d->count && d->selected[size_t(index)];
        return;
    }

    if (!toggle && !extend && d->emptySelection)
        d->applySelection(std::vector<char>(size_t(d->count), 0));
    d->rubberBand = true;
    d->bandOrigin = d->toContent(point);
    d->band = QRect();
    d->bandBase = d->selected;
    d->bandToggles = toggle;
}

void ImageBrowserView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    if (d->dragCandidate) {
        if ((point - d->pressPoint).manhattanLength() >= QApplication::startDragDistance())
            d->startDrag();
        return;
    }
    if (d->rubberBand) {
        if (point.y() < 0 || point.y() > viewport()->height()) {
            QScrollBar *bar = verticalScrollBar();
            bar->setValue(bar->value() + (point.y() < 0 ? point.y() : point.y() - viewport()->height()));
        }
        d->updateBand(point);
    }
}

void ImageBrowserView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (d->deferredIndex >= 0 && d->deferredIndex < d->count)
        d->applySelection(d->only(d->deferredIndex));
    d->deferredIndex = -1;
    d->dragCandidate = false;
    if (d->rubberBand) {
        d->rubberBand = false;
        d->updateContentRect(d->band.adjusted(-1, -1, 1, 1));
        d->band = QRect();
        d->bandBase.clear();
    }
}

void ImageBrowserView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const qsizetype index = d->indexAt(d->toContent(event->position().toPoint()));
    if (index < 0) {
        mousePressEvent(event);
        return;
    }
    if (ImageBrowserDelegate *target = d->delegate.get())
        target->imageBrowserCellWasDoubleClickedAtIndex(this, index);
}

void ImageBrowserView::contextMenuEvent(QContextMenuEvent *event)
{
    qsizetype index = -1;
    if (event->reason() == QContextMenuEvent::Keyboard)
        index = d->lead >= 0 && d->lead < d->count && d->selected[size_t(d->lead)] ? d->lead : -1;
    else
        index = d->indexAt(d->toContent(event->pos()));
    if (index < 0) {
        event->ignore();
        return;
    }
    if (!d->selected[size_t(index)]) {
        d->applySelection(d->only(index));
        d->anchor = d->lead = index;
    }
    if (index < d->count)
        if (ImageBrowserDelegate *target = d->delegate.get())
            target->imageBrowserCellWasRightClickedAtIndex(this, index, event);
    event->accept();
}

// ---- keyboard --------------------------------------------------------------------

void ImageBrowserView::keyPressEvent(QKeyEvent *event)
{
    const qsizetype count = d->count;
    if (event == QKeySequence::SelectAll) {
        if (d->multipleSelection && count > 0)
            d->applySelection(std::vector<char>(size_t(count), 1));
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        const QList<qsizetype> indexes = selectionIndexes();
        if (!indexes.isEmpty())
            if (ImageBrowserDataSource *source = d->dataSource.get())
                source->imageBrowserRemoveItemsAtIndexes(this, indexes);
        return;
    }

    const int key = event->key();
    const bool navigation = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                            key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp ||
                            key == Qt::Key_PageDown;
    if (!navigation) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (count == 0)
        return;

    const qsizetype columns = d->columns;
    const qsizetype page = columns * std::max(1, viewport()->height() / d->pitchY);
    qsizetype lead = d->lead >= 0 && d->lead < count ? d->lead : -1;
    if (lead < 0) {
        const auto first = std::find(d->selected.begin(), d->selected.end(), 1);
        if (first != d->selected.end())
            lead = first - d->selected.begin();
    }
    qsizetype target = 0;
    if (lead < 0) {
        target = key == Qt::Key_End ? count - 1 : 0;
    } else {
        switch (key) {
        case Qt::Key_Left:
            target = std::max<qsizetype>(0, lead - 1);
            break;
        case Qt::Key_Right:
            target = std::min(count - 1, lead + 1);
            break;
        case Qt::Key_Up:
            target = lead - columns >= 0 ? lead - columns : lead;
            break;
        case Qt::Key_Down:
            if (lead + columns < count)
                target = lead + columns;
            else // the row below is short: its last item; the last row: stay
                target = lead / columns < (count - 1) / columns ? count - 1 : lead;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count - 1;
            break;
        case Qt::Key_PageUp:
            target = std::max<qsizetype>(lead % columns, lead - page);
            break;
        case Qt::Key_PageDown:
            target = std::min(count - 1, lead + page);
            break;
        }
    }
    if ((event->modifiers() & Qt::ShiftModifier) && d->multipleSelection) {
        if (d->anchor < 0)
            d->anchor = lead >= 0 ? lead : target;
        d->applySelection(d->range(d->anchor, target));
    } else {
        d->applySelection(d->only(target));
        d->anchor = target;
    }
    d->lead = target;
    scrollIndexToVisible(target);
}

// ---- drops -----------------------------------------------------------------------

void ImageBrowserView::dragEnterEvent(QDragEnterEvent *event)
{
    const Qt::DropAction action = d->answerDrag(event->mimeData(), true);
    d->setDropIndex(d->gapAt(d->toContent(event->position().toPoint())), action);
    // Taken even when refused for now, so that the answer can change while the
    // pointer moves.
    event->setDropAction(action);
    event->accept();
}

void ImageBrowserView::dragMoveEvent(QDragMoveEvent *event)
{
    const QPoint point = event->position().toPoint();
    d->autoScroll(point);
    const Qt::DropAction action = d->answerDrag(event->mimeData(), false);
    d->setDropIndex(d->gapAt(d->toContent(point)), action);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void ImageBrowserView::dragLeaveEvent(QDragLeaveEvent *)
{
    d->setDropIndex(-1, Qt::IgnoreAction);
    if (ImageBrowserDraggingDestination *target = d->destination.get())
        target->draggingExited(this);
}

void ImageBrowserView::dropEvent(QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    const Qt::DropAction action = d->dropAction;
    d->setDropIndex(d->gapAt(d->toContent(event->position().toPoint())), action);
    const qsizetype gap = d->dropIndex;
    const std::optional<QList<qsizetype>> own = d->internalIndexes(mime);

    bool taken = false;
    if (ImageBrowserDraggingDestination *target = d->destination.get())
        taken = target->performDragOperation(this, mime);
    else
        taken = own.has_value() && d->reordering;

    if (taken && own && !own->isEmpty() && d->reordering) {
        ImageBrowserDataSource *source = d->dataSource.get();
        if (source && source->imageBrowserMoveItemsAtIndexesToIndex(this, *own, gap)) {
            reloadData(); // no cell keeps the item of its old index
            // The moved items stay selected at their new places.
            const qsizetype before = std::count_if(own->begin(), own->end(), [gap](qsizetype i) { return i < gap; });
            QList<qsizetype> moved;
            for (qsizetype i = 0; i < own->size(); ++i)
                moved.append(gap - before + i);
            setSelectionIndexes(moved, false);
        }
    }
    d->setDropIndex(-1, Qt::IgnoreAction);
    if (!taken) {
        event->ignore();
        return;
    }
    event->setDropAction(action == Qt::IgnoreAction ? Qt::MoveAction : action);
    event->accept();
}

} // namespace platform::ui
