#include "upload/UploadStatusView.h"

#include "client/GRVflickrPhotoUploader.h"
#include "client/UploadFileKinds.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Workers.h"

#include <QFile>
#include <QIODevice>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <cmath>

namespace upload {

namespace {

constexpr double kFullBlur = 25.0;
constexpr int kTransitionMs = 600;
// Paints come at least this far apart: files and reports that follow each
// other quickly would otherwise repaint (and blur) for every one, and the
// sending waits on the main thread those paints take.
constexpr int kFrameMs = 33;
// A still file is read at most this often: files that go faster are not
// read (the reading takes processor time from the sending).
constexpr int kReadIntervalMs = 100;
// A movie's frame is asked for at most this often while bytes go out.
constexpr double kMovieFrameIntervalSeconds = 0.25;
constexpr double kReflection = 0.25;

// The box of the three passes that blur by the radius.
int blurBox(double radius)
{
    return int(std::lround(radius / 3.0));
}

// The channel sums of a box of pixels.
struct BoxSum {
    int a = 0, r = 0, g = 0, b = 0;
    void add(QRgb p, int sign)
    {
        a += sign * qAlpha(p);
        r += sign * qRed(p);
        g += sign * qGreen(p);
        b += sign * qBlue(p);
    }
};

// The mean of a box's sums, looked up: a division for each channel of each
// pixel in six passes is most of what the blur would cost otherwise.
class BoxMeans {
public:
    explicit BoxMeans(int window)
        : m_means(size_t(255 * window + 1))
    {
        for (size_t sum = 0; sum < m_means.size(); ++sum)
            m_means[sum] = uchar(sum / size_t(window));
    }
    QRgb operator()(const BoxSum &sum) const
    {
        return qRgba(m_means[size_t(sum.r)], m_means[size_t(sum.g)], m_means[size_t(sum.b)], m_means[size_t(sum.a)]);
    }

private:
    std::vector<uchar> m_means;
};

// One pass of a box blur of the radius along rows: each pixel becomes the
// mean of the 2 × radius + 1 pixels around it in its row, the edge pixel
// standing for those beyond the edge.
void rowPass(QImage &image, int radius)
{
    const int w = image.width();
    const BoxMeans mean(2 * radius + 1);
    std::vector<QRgb> line(static_cast<size_t>(w));
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::copy(row, row + w, line.begin());
        const auto at = [&](int i) { return line[size_t(std::clamp(i, 0, w - 1))]; };
        BoxSum sum;
        for (int i = -radius; i <= radius; ++i)
            sum.add(at(i), 1);
        for (int x = 0; x < w; ++x) {
            row[x] = mean(sum);
            sum.add(at(x - radius), -1);
            sum.add(at(x + radius + 1), 1);
        }
    }
}

// The same along columns, a row at a time (one sum for each column), which
// reads the picture in the order it is stored.
void columnPass(QImage &image, int radius)
{
    const int w = image.width();
    const int h = image.height();
    const BoxMeans mean(2 * radius + 1);
    const QImage source = image.copy();
    const auto row = [&](int y) { return reinterpret_cast<const QRgb *>(source.constScanLine(std::clamp(y, 0, h - 1))); };
    std::vector<BoxSum> sums(static_cast<size_t>(w));
    for (int i = -radius; i <= radius; ++i) {
        const QRgb *line = row(i);
        for (int x = 0; x < w; ++x)
            sums[size_t(x)].add(line[x], 1);
    }
    for (int y = 0; y < h; ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        const QRgb *leaving = row(y - radius);
        const QRgb *coming = row(y + radius + 1);
        for (int x = 0; x < w; ++x) {
            BoxSum &sum = sums[size_t(x)];
            out[x] = mean(sum);
            sum.add(leaving[x], -1);
            sum.add(coming[x], 1);
        }
    }
}

} // namespace

UploadStatusView::UploadStatusView(QWidget *parent)
    : QWidget(parent)
    , m_readers(std::make_unique<platform::WorkerGroup>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_readTimer.setSingleShot(true);
    connect(&m_readTimer, &QTimer::timeout, this, &UploadStatusView::readNext);
    m_frameWaitTimer.setSingleShot(true);
    connect(&m_frameWaitTimer, &QTimer::timeout, this, [this] {
        if (m_frameWanted)
            askMovieFrame(*std::exchange(m_frameWanted, std::nullopt));
    });
}

void UploadStatusView::repaintSoon()
{
    if (m_frameTimer.isActive())
        return;
    const qint64 since = m_lastPaint.isValid() ? m_lastPaint.elapsed() : kFrameMs;
    if (since >= kFrameMs)
        update();
    else
        m_frameTimer.start(int(kFrameMs - since));
}

UploadStatusView::~UploadStatusView()
{
    // A read's answer, queued or late, is dropped before the readers are
    // waited for (the wait runs the calls queued for the main thread).
    m_alive.reset();
    m_readers.reset();
}

QImage UploadStatusView::blurred(const QImage &image, double radius)
{
    // Three box passes of a third of the radius each come close to a Gaussian.
    const int box = blurBox(radius);
    if (box <= 0 || image.isNull())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 3; ++pass) {
        rowPass(out, box);
        columnPass(out, box);
    }
    return out;
}

QImage UploadStatusView::reflected(const QImage &image, double fraction)
{
    if (image.isNull())
        return image;
    const int w = image.width();
    const int h = image.height();
    const int mirror = int(h * fraction);
    QImage out(w, h + mirror, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    // The mirror image, cut to the fraction and fading out from half opacity.
    QImage mask(w, mirror, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.drawImage(QRect(0, 0, w, mirror), image.mirrored(false, true), QRect(0, 0, w, mirror));
        m.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, mirror);
        fade.setColorAt(0, QColor(255, 255, 255, 128));
        fade.setColorAt(1, QColor(255, 255, 255, 0));
        m.fillRect(mask.rect(), fade);
    }
    painter.drawImage(0, h, mask);
    return out;
}

QImage UploadStatusView::stillPicture(const QString &path, QSize room, const OpenFile &file)
{
    // What the name names now may be no file at all (a FIFO would hold the
    // reader, and the sheet's end waits for it): opened without blocking.
    platform::files::OpenedFile opened;
    int fd = file ? file->get() : -1;
    qint64 size = 0;
    if (fd >= 0) {
        size = platform::files::identityOfOpenedFile(fd).size;
    } else {
        opened = platform::files::openRegularFile(path, uploadfiles::stillByteLimit(), platform::files::Links::Follow);
        fd = opened.fd.get();
        size = opened.size;
    }
    if (fd < 0 || size < 0)
        return {};
    // Read by pread: the offset of a descriptor the upload reads is left alone.
    const std::unique_ptr<QIODevice> content = platform::files::deviceOfOpenedFile(fd, size);
    QImageReader reader(content.get());
    reader.setAutoTransform(true);
    QSize full = reader.size();
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        full.transpose();
    if (full.isValid() && full.width() > room.width()) {
        QSize scaled = full.scaled(room.width(), room.width() * full.height() / std::max(1, full.width()),
                                   Qt::KeepAspectRatio);
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            scaled.transpose();
        reader.setScaledSize(scaled);
    }
    return reader.read();
}

bool UploadStatusView::isMovie(const Record &record) const
{
    if (!record || !record->isFilePath())
        return false;
    if (!m_openFileOf)
        return GRVflickrPhotoUploader::pathIsMovie(record->filePath());
    const OpenFile file = m_openFileOf(record);
    const qint64 size = file ? platform::files::identityOfOpenedFile(file->get()).size : -1;
    if (size < 0)
        return false;
    const std::unique_ptr<QIODevice> content = platform::files::deviceOfOpenedFile(file->get(), size);
    return QMimeDatabase()
        .mimeTypeForFileNameAndData(record->filePath(), content.get())
        .name()
        .startsWith(QLatin1String("video/"));
}

QSize UploadStatusView::room() const
{
    return size().isEmpty() ? QSize(440, 340) : size();
}

QImage UploadStatusView::fittedToRoom(const QImage &image) const
{
    const QSize room = this->room();
    if (image.width() > room.width() || image.height() > room.height())
        return image.width() > image.height() ? image.scaledToWidth(room.width(), Qt::SmoothTransformation)
                                              : image.scaledToHeight(room.height(), Qt::SmoothTransformation);
    return image;
}

void UploadStatusView::showPictureOf(const Record &record)
{
    m_current = QImage();
    m_nextRead.clear();
    if (!record)
        return;
    if (!record->isFilePath()) {
        m_current = fittedToRoom(record->image());
        return;
    }
    const QString path = record->filePath();
    if (m_currentIsMovie) {
        const QIcon icon = QIcon::fromTheme(QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).iconName(),
                                            QIcon::fromTheme(QStringLiteral("video-x-generic")));
        m_current = icon.pixmap(128, 128).toImage();
        return;
    }
    OpenFile file;
    if (m_openFileOf && !(file = m_openFileOf(record)))
        return; // the run does not send it (or not yet): nothing else is shown for it
    m_nextRead = path;
    m_nextReadFile = std::move(file);
    readNext();
}

void UploadStatusView::readNext()
{
    // One file is read at a time, and only the current one, at most every
    // kReadIntervalMs: files that are sent faster are not read at all.
    if (m_nextRead.isEmpty() || m_reading)
        return;
    if (m_lastReadStarted.isValid() && m_lastReadStarted.elapsed() < kReadIntervalMs) {
        if (!m_readTimer.isActive())
            m_readTimer.start(int(kReadIntervalMs - m_lastReadStarted.elapsed()));
        return;
    }
    m_lastReadStarted.start();
    const QString path = std::exchange(m_nextRead, QString());
    const OpenFile file = std::exchange(m_nextReadFile, nullptr);
    const qsizetype index = m_index;
    const QSize room = this->room();
    const std::weak_ptr<int> alive = m_alive;
    m_reading = true;
    m_readers->start([this, alive, index, path, room, file] {
        // Every still is shown upright, whatever its position in the run.
        const QImage picture = stillPicture(path, room, file);
        platform::runOnMain(alive, [this, index, picture] {
            m_reading = false;
            if (index == m_index) {
                m_current = picture;
                repaintSoon();
            }
            readNext();
        });
    });
}

void UploadStatusView::setImages(const QList<Record> &records)
{
    m_records = records;
    m_index = 0;
    m_sent = m_total = 0;
    m_previous = QImage();
    const Record first = m_records.value(0);
    m_currentIsMovie = first && isMovie(first);
    showPictureOf(first);
    m_movieSeconds = 0;
    m_frameWanted.reset();
    m_frameWaitTimer.stop();
    askFirstMovieFrameSoon();
    repaintSoon();
}

void UploadStatusView::askFirstMovieFrameSoon()
{
    const quint64 shown = ++m_shown;
    if (!m_currentIsMovie)
        return;
    QTimer::singleShot(0, this, [this, shown] {
        if (shown == m_shown && m_currentIsMovie)
            askMovieFrame(1.0);
    });
}

void UploadStatusView::askMovieFrame(double seconds)
{
    if (!m_movieFrames || !m_currentIsMovie)
        return;
    // One frame of the current movie is asked at a time: while it is being
    // decoded, the latest time wanted waits for it (a machine that decodes
    // slowly would otherwise decode every frame asked for, late).
    if (m_frameAskedFor == m_index) {
        m_frameWanted = seconds;
        return;
    }
    m_frameAskedFor = m_index;
    m_frameWanted.reset();
    m_frameWaitTimer.stop();
    m_lastFrameAt = platform::clock::secondsSince1970();
    const Record record = m_records.value(m_index);
    const qsizetype index = m_index;
    const std::weak_ptr<int> alive = m_alive;
    // The frames of the file sent, through a name of its open file (kept
    // open until the answer).
    OpenFile file;
    if (m_openFileOf && !(file = m_openFileOf(record)))
        return;
    const QString path = file ? platform::files::nameOfOpenedFile(file->get()) : record->filePath();
    m_movieFrames(path, seconds, [this, alive, index, file](const QImage &frame, double duration) {
        if (alive.expired())
            return;
        if (m_frameAskedFor == index)
            m_frameAskedFor = -1;
        if (index != m_index)
            return;
        if (duration > 0)
            m_movieSeconds = duration;
        if (!frame.isNull())
            m_current = fittedToRoom(frame);
        repaintSoon();
        // The next frame a quarter second after this one is shown, not at
        // once: decoding one frame after the other would take the
        // processor the upload needs. The time wanted meanwhile follows
        // the reports.
        m_lastFrameAt = platform::clock::secondsSince1970();
        if (m_frameWanted)
            m_frameWaitTimer.start(int(kMovieFrameIntervalSeconds * 1000));
    });
}

bool UploadStatusView::movieFrameIsDue() const
{
    if (m_lastFrameAt < 0)
        return true;
    const double since = platform::clock::secondsSince1970() - m_lastFrameAt;
    // A clock set back counts as time passed.
    return since >= kMovieFrameIntervalSeconds || since < 0;
}

void UploadStatusView::setUploadedBytes(quint64 sent, quint64 total)
{
    const int percentBefore = percent();
    const int boxBefore = blurBox(blurRadius());
    const bool wasWaiting = m_unconfirmed >= 0;
    m_unconfirmed = -1; // bytes go out again: the line shows their share
    m_sent = sent;
    m_total = total;
    if (m_currentIsMovie && m_movieSeconds > 0) {
        const double at = total ? m_movieSeconds * double(sent) / double(total) : 0.0;
        if (movieFrameIsDue())
            askMovieFrame(at);
        else if (m_frameWanted)
            m_frameWanted = at; // the latest share, for the frame that waits
    }
    // Painted again only when what it shows changes (reports come far more
    // often than the share or the blur moves).
    if (wasWaiting || percent() != percentBefore || blurBox(blurRadius()) != boxBefore)
        repaintSoon();
}

void UploadStatusView::nextImage()
{
    if (m_index + 1 >= m_records.size())
        return;
    m_previous = m_current;
    ++m_index;
    m_sent = m_total = 0;
    m_unconfirmed = -1;
    const Record record = m_records.at(m_index);
    m_currentIsMovie = isMovie(record);
    showPictureOf(record);
    m_movieSeconds = 0;
    m_lastFrameAt = -1;
    m_frameWanted.reset();
    m_frameWaitTimer.stop();
    askFirstMovieFrameSoon();
    if (m_transition)
        m_transition->stop();
    auto *transition = new QVariantAnimation(this);
    transition->setStartValue(0.0);
    transition->setEndValue(1.0);
    transition->setDuration(kTransitionMs);
    connect(transition, &QVariantAnimation::valueChanged, this, &UploadStatusView::repaintSoon);
    connect(transition, &QVariantAnimation::finished, this, [this] {
        m_previous = QImage();
        repaintSoon();
    });
    m_transition = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
    repaintSoon();
}

bool UploadStatusView::isTransitioning() const
{
    return m_transition && m_transition->state() != QAbstractAnimation::Stopped;
}

int UploadStatusView::percent() const
{
    return m_total ? int(100 * m_sent / m_total) : 0;
}

double UploadStatusView::blurRadius() const
{
    if (m_currentIsMovie)
        return 0;
    if (!m_total)
        return kFullBlur;
    return kFullBlur * (1.0 - std::min(1.0, double(m_sent) / double(m_total)));
}

void UploadStatusView::setWaitingForConfirmation(qsizetype unconfirmed, qsizetype asked)
{
    if (unconfirmed == m_unconfirmed && asked == m_asked)
        return;
    m_unconfirmed = unconfirmed;
    m_asked = asked;
    repaintSoon();
}

QString UploadStatusView::statusText() const
{
    if (m_unconfirmed >= 0)
        return platform::localized("uploadStatusConfirming",
                                   {QString::number(m_unconfirmed), QString::number(m_asked)});
    if (m_records.isEmpty())
        return platform::localized("uploadStatusPreparing");
    return platform::localized("uploadStatusPercentage",
                               {QString::number(percent()), QString::number(m_index + 1),
                                QString::number(m_records.size())});
}

const QImage &UploadStatusView::shownCurrent()
{
    const int box = blurBox(blurRadius());
    if (m_current.cacheKey() != m_shownCurrentKey || box != m_shownCurrentBox) {
        m_shownCurrent = reflected(blurred(m_current, blurRadius()), kReflection);
        m_shownCurrentKey = m_current.cacheKey();
        m_shownCurrentBox = box;
    }
    return m_shownCurrent;
}

const QImage &UploadStatusView::shownPrevious()
{
    if (m_previous.cacheKey() != m_shownPreviousKey) {
        m_shownPrevious = reflected(m_previous, kReflection);
        m_shownPreviousKey = m_previous.cacheKey();
    }
    return m_shownPrevious;
}

void UploadStatusView::drawPicture(QPainter &painter, const QImage &shown, double scale, double opacity) const
{
    if (shown.isNull())
        return;
    const QSizeF room(width() - 10, height() - 30);
    QSizeF size = QSizeF(shown.size()).scaled(room, Qt::KeepAspectRatio) * scale;
    const QPointF centre(width() / 2.0, (height() - 30) / 2.0 + 5);
    painter.setOpacity(opacity);
    painter.drawImage(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), shown);
    painter.setOpacity(1.0);
}

void UploadStatusView::paintEvent(QPaintEvent *)
{
    m_lastPaint.start();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const double t = isTransitioning() ? m_transition->currentValue().toDouble() : 1.0;
    // Smooth at rest; a picture growing or fading in a transition is drawn
    // the fast way.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, t >= 1.0);
    if (!m_previous.isNull() && t < 1.0)
        drawPicture(painter, shownPrevious(), 1.0 + 0.5 * t, 1.0 - t);
    drawPicture(painter, shownCurrent(), t, 1.0);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    const QString line = fittedLine(font, statusText(), width() - 2 * kLineMargin);
    painter.setFont(font);
    painter.drawText(QRect(0, height() - 30, width(), 26), Qt::AlignCenter, line);
}

QString UploadStatusView::fittedLine(QFont &font, const QString &text, int width)
{
    // Bold at 14 points, smaller down to 9 for a longer line, and cut short
    // in the middle only when even that is too wide.
    font.setBold(true);
    for (int points = 14; points >= 9; --points) {
        font.setPointSize(points);
        if (QFontMetrics(font).horizontalAdvance(text) <= width)
            return text;
    }
    return QFontMetrics(font).elidedText(text, Qt::ElideMiddle, width);
}

} // namespace upload
