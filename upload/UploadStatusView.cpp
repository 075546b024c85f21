#include "upload/UploadStatusView.h"

#include "client/GRVflickrPhotoUploader.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"

#include <QIcon>
#include <QImageReader>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace upload {

namespace {

constexpr double kFullBlur = 25.0;
constexpr int kTransitionMs = 600;
// A movie's frame is asked for at most this often while bytes go out.
constexpr double kMovieFrameIntervalSeconds = 0.25;

// One pass of a box blur of the radius along rows (horizontal) or columns.
void boxPass(QImage &image, int radius, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<QRgb> line(static_cast<size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l))[i]
                              : reinterpret_cast<QRgb *>(image.scanLine(i))[l];
        };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        int a = 0, r = 0, g = 0, b = 0;
        const auto add = [&](int i, int sign) {
            const QRgb p = line[size_t(std::clamp(i, 0, length - 1))];
            a += sign * qAlpha(p);
            r += sign * qRed(p);
            g += sign * qGreen(p);
            b += sign * qBlue(p);
        };
        for (int i = -radius; i <= radius; ++i)
            add(i, 1);
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(r / window, g / window, b / window, a / window);
            add(i - radius, -1);
            add(i + radius + 1, 1);
        }
    }
}

} // namespace

UploadStatusView::UploadStatusView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

UploadStatusView::~UploadStatusView() = default;

QImage UploadStatusView::blurred(const QImage &image, double radius)
{
    // Three box passes of a third of the radius each come close to a Gaussian.
    const int box = int(std::lround(radius / 3.0));
    if (box <= 0 || image.isNull())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(out, box, true);
        boxPass(out, box, false);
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

QImage UploadStatusView::pictureOf(const Record &record) const
{
    if (!record)
        return {};
    const QSize room = size().isEmpty() ? QSize(440, 340) : size();
    if (!record->isFilePath()) {
        const QImage image = record->image();
        if (image.width() > room.width() || image.height() > room.height())
            return image.width() > image.height() ? image.scaledToWidth(room.width(), Qt::SmoothTransformation)
                                                  : image.scaledToHeight(room.height(), Qt::SmoothTransformation);
        return image;
    }
    const QString path = record->filePath();
    if (GRVflickrPhotoUploader::pathIsMovie(path)) {
        const QIcon icon = QIcon::fromTheme(QMimeDatabase().mimeTypeForFile(path).iconName(),
                                            QIcon::fromTheme(QStringLiteral("video-x-generic")));
        return icon.pixmap(128, 128).toImage();
    }
    // Every still is shown upright, whatever its position in the run.
    QImageReader reader(path);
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

void UploadStatusView::setImages(const QList<Record> &records)
{
    m_records = records;
    m_index = 0;
    m_sent = m_total = 0;
    m_previous = QImage();
    const Record first = m_records.value(0);
    m_currentIsMovie = first && first->isFilePath() && GRVflickrPhotoUploader::pathIsMovie(first->filePath());
    m_current = pictureOf(first);
    m_movieSeconds = 0;
    if (m_currentIsMovie)
        askMovieFrame(1.0);
    update();
}

void UploadStatusView::askMovieFrame(double seconds)
{
    if (!m_movieFrames || !m_currentIsMovie)
        return;
    m_lastFrameAskedAt = platform::clock::secondsSince1970();
    const Record record = m_records.value(m_index);
    const qsizetype index = m_index;
    const std::weak_ptr<int> alive = m_alive;
    m_movieFrames(record->filePath(), seconds, [this, alive, index](const QImage &frame, double duration) {
        if (alive.expired() || index != m_index)
            return;
        if (duration > 0)
            m_movieSeconds = duration;
        if (!frame.isNull())
            m_current = frame;
        update();
    });
}

bool UploadStatusView::movieFrameIsDue() const
{
    if (m_lastFrameAskedAt < 0)
        return true;
    const double since = platform::clock::secondsSince1970() - m_lastFrameAskedAt;
    // A clock set back counts as time passed.
    return since >= kMovieFrameIntervalSeconds || since < 0;
}

void UploadStatusView::setUploadedBytes(quint64 sent, quint64 total)
{
    m_sent = sent;
    m_total = total;
    if (m_currentIsMovie && m_movieSeconds > 0
        && movieFrameIsDue())
        askMovieFrame(total ? m_movieSeconds * double(sent) / double(total) : 0.0);
    update();
}

void UploadStatusView::nextImage()
{
    if (m_index + 1 >= m_records.size())
        return;
    m_previous = m_current;
    ++m_index;
    m_sent = m_total = 0;
    const Record record = m_records.at(m_index);
    m_currentIsMovie = record->isFilePath() && GRVflickrPhotoUploader::pathIsMovie(record->filePath());
    m_current = pictureOf(record);
    m_movieSeconds = 0;
    m_lastFrameAskedAt = -1;
    if (m_currentIsMovie)
        askMovieFrame(1.0);
    if (m_transition)
        m_transition->stop();
    auto *transition = new QVariantAnimation(this);
    transition->setStartValue(0.0);
    transition->setEndValue(1.0);
    transition->setDuration(kTransitionMs);
    connect(transition, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(transition, &QVariantAnimation::finished, this, [this] {
        m_previous = QImage();
        update();
    });
    m_transition = transition;
    transition->start(QAbstractAnimation::DeleteWhenStopped);
    update();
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

QString UploadStatusView::statusText() const
{
    return platform::localized("uploadStatusPercentage",
                               {QString::number(percent()), QString::number(m_index + 1),
                                QString::number(m_records.size())});
}

void UploadStatusView::drawPicture(QPainter &painter, const QImage &picture, double scale, double opacity) const
{
    if (picture.isNull())
        return;
    const QImage shown = reflected(picture, 0.25);
    const QSizeF room(width() - 10, height() - 30);
    QSizeF size = QSizeF(shown.size()).scaled(room, Qt::KeepAspectRatio) * scale;
    const QPointF centre(width() / 2.0, (height() - 30) / 2.0 + 5);
    painter.setOpacity(opacity);
    painter.drawImage(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), shown);
    painter.setOpacity(1.0);
}

void UploadStatusView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    const double t = isTransitioning() ? m_transition->currentValue().toDouble() : 1.0;
    if (!m_previous.isNull() && t < 1.0)
        drawPicture(painter, m_previous, 1.0 + 0.5 * t, 1.0 - t);
    drawPicture(painter, blurred(m_current, blurRadius()), t, 1.0);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(14);
    painter.setFont(font);
    painter.drawText(QRect(0, height() - 30, width(), 26), Qt::AlignCenter, statusText());
}

} // namespace upload
