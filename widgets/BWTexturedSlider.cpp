/*
 * Draws a textured slider from images and turns mouse and wheel input into values. sliderCellRect
 * is the base of the geometry: trackRect, knobRect and knobImageRect derive from it for painting,
 * and trackTo works back from the same cell to a value, so a change to the cell moves drawing and
 * dragging together. The indicator index decides both where that cell lies and where placeButtons
 * puts the end buttons. m_isPressed links the mouse handlers to the knob's picture.
 */
#include "widgets/BWTexturedSlider.h"

#include "platform/ui/KeyedClass.h"
#include "platform/ui/NamedImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

using namespace platform::ui;

namespace {

// Added to the frame at each side by setIndicatorIndex and taken off again by sliderCellRect, so
// the track keeps its length and place: a slider 100 wide becomes 150, and its cell runs from 25
// to 125.
constexpr double kIndicatorWidth = 25;

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The slider's artwork: the bundled image of the name when there is one,
// otherwise drawn here in the same size.
QImage drawnArtwork(const QString &fileName)
{
    // A bundled image wins and may have another size, which is why the geometry methods measure
    // the track and thumb images.
    QImage image = namedImage(fileName);
    if (!image.isNull())
        return image;
    const QString name = imageNameWithoutExtension(fileName);
    const QColor dark(40, 40, 40);
    const QColor light(230, 230, 230);
    if (name.startsWith(QLatin1String("TexturedSliderTrack"))) {
        const bool fill = name.endsWith(QLatin1String("Fill"));
        image = blank(fill ? 1 : 5, 5);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        // Each cap shows half of a rounded bar 10 wide: the left one is cut off at 5, the right
        // one starts at -5 so that its far end lands in the image. The cut sides meet the fill.
        if (fill)
            p.fillRect(QRectF(0, 0, 1, 4), dark);
        else
            p.drawRoundedRect(QRectF(name.endsWith(QLatin1String("Left")) ? 0 : -5, 0, 10, 4), 2, 2);
        p.fillRect(QRectF(0, 4, image.width(), 1), QColor(255, 255, 255, 90)); // the light edge below
        return image;
    }
    if (name.startsWith(QLatin1String("TexturedSliderThumb"))) {
        const bool pressed = name.endsWith(QLatin1String("P"));
        image = blank(13, 13);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 13);
        g.setColorAt(0, pressed ? QColor(200, 200, 200) : QColor(250, 250, 250));
        g.setColorAt(1, pressed ? QColor(150, 150, 150) : QColor(190, 190, 190));
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(g);
        p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
        return image;
    }
    // Indicator images: photos (a framed landscape) and speakers.
    const bool large = name.endsWith(QLatin1String("Large")) || name.endsWith(QLatin1String("Loud"));
    if (name.contains(QLatin1String("Photo"))) {
        image = large ? blank(15, 12) : blank(11, 9);
        QPainter p(&image);
        p.setPen(QPen(dark, 1));
        p.setBrush(light);
        p.drawRect(QRectF(0.5, 0.5, image.width() - 1, image.height() - 1));
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawPolygon(QPolygonF({QPointF(2, image.height() - 2), QPointF(image.width() / 2.0, 3),
                                 QPointF(image.width() - 2, image.height() - 2)}));
        return image;
    }
    image = large ? blank(16, 12) : blank(7, 12);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(dark);
    p.drawPolygon(QPolygonF({QPointF(0, 4), QPointF(2.5, 4), QPointF(6.5, 0.5), QPointF(6.5, 11.5), QPointF(2.5, 8),
                             QPointF(0, 8)}));
    if (large) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(dark, 1.2));
        // Qt counts arc angles in sixteenths of a degree from three o'clock, counterclockwise.
        // Starting at -60 and spanning 120 leaves the part that faces right.
        p.drawArc(QRectF(4, 2.5, 6, 7), -60 * 16, 120 * 16);
        p.drawArc(QRectF(4, 0.5, 10, 11), -60 * 16, 120 * 16);
    }
    return image;
}

QImage artwork(const char *name)
{
    return drawnArtwork(QString::fromLatin1(name));
}

} // namespace

BWTexturedSlider::BWTexturedSlider(QWidget *parent)
    : Slider(parent)
{
}

void BWTexturedSlider::setTrackHeight(int height)
{
    m_trackHeight = height;
    update();
}

// An object that is null or no QPushButton clears the pointer. QWidget::setParent hides the
// button, hence the show; a button that is already a child keeps its visibility.
void BWTexturedSlider::setMinButtonObject(QObject *button)
{
    m_minButton = qobject_cast<QPushButton *>(button);
    if (m_minButton && m_minButton->parentWidget() != this) {
        m_minButton->setParent(this);
        m_minButton->show();
    }
}

void BWTexturedSlider::setMaxButtonObject(QObject *button)
{
    m_maxButton = qobject_cast<QPushButton *>(button);
    if (m_maxButton && m_maxButton->parentWidget() != this) {
        m_maxButton->setParent(this);
        m_maxButton->show();
    }
}

QPushButton *BWTexturedSlider::makeIndicatorButton(const QString &imageName, const QPointF &origin, bool toMaximum)
{
    const QImage image = drawnArtwork(imageName);
    auto *button = new QPushButton(this);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(QPixmap::fromImage(image));
    button->setIconSize(image.size());
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"
                                         "QPushButton:pressed { margin-top: 1px; }"));
    setFrameOf(button, QRectF(origin, QSizeF(image.size())));
    button->setEnabled(isEnabled());
    connect(button, &QPushButton::clicked, this,
            [this, toMaximum] { toMaximum ? setSliderToMaximum() : setSliderToMinimum(); });
    button->show();
    return button;
}

// Replaces the buttons and adapts the frame by comparing the old index with the new. Only a start
// from 0 widens it, so a change between photo and speaker keeps the width. A frame at x 100, 200
// wide, becomes x 75, 250 wide, and going back to 0 restores it.
void BWTexturedSlider::setIndicatorIndex(int index)
{
    const int old = m_indicatorIndex;
    delete m_minButton;
    delete m_maxButton;
    const QRectF frame = frameOf(this);
    if ((index == PhotoIndicator || index == SpeakerIndicator) && old == NoIndicator)
        setFrameOf(this, frame.adjusted(-kIndicatorWidth, 0, kIndicatorWidth, 0));
    const double width = frameOf(this).width();
    if (index == SpeakerIndicator) {
        m_minButton = makeIndicatorButton(QStringLiteral("TexturedSliderSpeakerQuiet.png"), QPointF(0, 0), false);
        m_maxButton = makeIndicatorButton(QStringLiteral("TexturedSliderSpeakerLoud.png"),
                                          QPointF(width - kIndicatorWidth, 0), true);
    } else if (index == PhotoIndicator) {
        m_minButton = makeIndicatorButton(QStringLiteral("TexturedSliderPhotoSmall.tif"), QPointF(0, 0), false);
        m_maxButton = makeIndicatorButton(QStringLiteral("TexturedSliderPhotoLarge.tif"),
                                          QPointF(width - kIndicatorWidth, 0), true);
    } else if (index == NoIndicator && (old == PhotoIndicator || old == SpeakerIndicator)) {
        setFrameOf(this, frame.adjusted(kIndicatorWidth, 0, -kIndicatorWidth, 0));
    }
    m_indicatorIndex = index;
    // Comes after the new index is stored, because the index selects the positions.
    placeButtons();
    update();
}

void BWTexturedSlider::placeButtons()
{
    const double width = rect().width();
    auto place = [](QPushButton *button, const QPointF &origin) {
        if (button)
            setFrameOf(button, QRectF(origin, frameOf(button).size()));
    };
    if (m_indicatorIndex == PhotoIndicator) {
        place(m_minButton, QPointF(6, 3));
        place(m_maxButton, QPointF(width - 21, 3));
    } else if (m_indicatorIndex == SpeakerIndicator) {
        // The drawn quiet speaker is 7 wide, so it ends at 25, where the slider's cell begins; the
        // loud one starts where the cell ends.
        place(m_minButton, QPointF(18, 4));
        place(m_maxButton, QPointF(width - 25, 4));
    }
}

QRectF BWTexturedSlider::sliderCellRect() const
{
    QRectF cell = rect();
    if (m_indicatorIndex == PhotoIndicator || m_indicatorIndex == SpeakerIndicator)
        cell.adjust(kIndicatorWidth, 0, -kIndicatorWidth, 0);
    return cell;
}

// With the drawn 5-point artwork and a cell 100 wide and 21 high, a thin track lies at x 5, y 8,
// 91 wide. A thick track is 6 high, and paintEvent stretches the images to it.
QRectF BWTexturedSlider::trackRect() const
{
    const QRectF bar = sliderCellRect();
    const double t = artwork("TexturedSliderTrackFill.tiff").height() + (trackIsThick() ? 1 : 0);
    return QRectF(bar.x() + 5, bar.y() + std::round((bar.height() - t) / 2), bar.width() - 9, t);
}

// A drawn thumb 13 wide gives a knob 15 wide. In a cell 115 wide that leaves 100 points of travel,
// so the value 50 of 0 to 100 puts the knob at 50. An empty range puts it at the start instead of
// dividing by zero.
QRectF BWTexturedSlider::knobRect() const
{
    // The knob travels over the cell, its image's width plus a point of room.
    const QRectF bar = sliderCellRect();
    const double kw = artwork("TexturedSliderThumbN.tiff").width() + 2;
    const double span = maxValue() - minValue();
    const double fraction = span == 0 ? 0 : (doubleValue() - minValue()) / span;
    return QRectF(bar.x() + fraction * (bar.width() - kw), bar.y(), kw, bar.height());
}

// Centres the thumb in the knob's rectangle. In a cell 21 high a 13-point image leaves round(8 /
// 2) = 4 below it, so its bottom is at 17 with a thick track and at 18 with a thin one.
QRectF BWTexturedSlider::knobImageRect() const
{
    const QImage knob = artwork(m_isPressed ? "TexturedSliderThumbP.tiff" : "TexturedSliderThumbN.tiff");
    const QRectF k = knobRect();
    const double iw = knob.width();
    const double ih = knob.height();
    // The image's bottom edge sits at y; a thin track puts it a point lower.
    const double bottom = k.y() + k.height() - std::round((k.height() - ih) / 2) + (trackIsThick() ? 0 : 1);
    return QRectF(std::round((k.width() - iw) / 2) + k.x(), bottom - ih, iw, ih);
}

void BWTexturedSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF track = trackRect();
    const QImage left = artwork("TexturedSliderTrackLeft.tiff");
    const QImage fill = artwork("TexturedSliderTrackFill.tiff");
    const QImage right = artwork("TexturedSliderTrackRight.tiff");
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.drawImage(QRectF(track.x(), track.y(), left.width(), track.height()), left);
    painter.drawImage(QRectF(track.x() + left.width(), track.y(), track.width() - left.width() - right.width(),
                             track.height()),
                      fill);
    painter.drawImage(QRectF(track.right() - right.width(), track.y(), right.width(), track.height()), right);
    // Only the track is dimmed when the slider is disabled; the knob is drawn at full strength.
    painter.setOpacity(1.0);
    painter.drawImage(knobImageRect(), artwork(m_isPressed ? "TexturedSliderThumbP.tiff" : "TexturedSliderThumbN.tiff"));
}

void BWTexturedSlider::setSliderToMinimum()
{
    setDoubleValue(minValue());
    Q_EMIT action();
}

void BWTexturedSlider::setSliderToMaximum()
{
    setDoubleValue(maxValue());
    Q_EMIT action();
}

void BWTexturedSlider::wheelEvent(QWheelEvent *event)
{
    // Accepted before the checks, so a scroll that changes nothing isn't passed on to a scrolling
    // parent.
    event->accept();
    const double range = maxValue() - minValue();
    // An empty range has no knob positions to move between.
    if (range == 0 || !std::isfinite(range))
        return;
    // One notch (120) or one point of a touchpad counts as one unit.
    const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 120.0
                                                       : QPointF(event->pixelDelta());
    if (delta.isNull())
        return;
    const double length = orientation() == Qt::Vertical ? frameOf(this).height() : frameOf(this).width();
    // The value as a distance along the frame, to which the scroll is added before it is turned
    // back. For 0 to 100 on a slider 200 wide, the value 50 is at 100; one notch up makes 101,
    // which is 50.5.
    double p = (doubleValue() - minValue()) / range * length;
    p = p + delta.y() - delta.x();
    setDoubleValue(float(p / length * range + minValue()));
    Q_EMIT action();
}

// The inverse of knobRect: half a knob is taken off so that its centre goes under the pointer.
// With a cell 115 wide at 0 and a knob 15 wide, x 57.5 gives 0.5. A cell with no room for travel
// gives the minimum.
void BWTexturedSlider::trackTo(double x)
{
    const QRectF bar = sliderCellRect();
    const double kw = knobRect().width();
    const double travel = bar.width() - kw;
    const double fraction = travel <= 0 ? 0 : std::clamp((x - bar.x() - kw / 2) / travel, 0.0, 1.0);
    const double before = doubleValue();
    setDoubleValue(minValue() + fraction * (maxValue() - minValue()));
    if (doubleValue() != before && isContinuous())
        Q_EMIT action();
}

void BWTexturedSlider::mousePressEvent(QMouseEvent *event)
{
    // A press beside the cell, in the room of the indicator buttons, is left to the parent.
    if (event->button() != Qt::LeftButton || !sliderCellRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_isPressed = true;
    trackTo(event->position().x());
    update();
    event->accept();
}

void BWTexturedSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_isPressed)
        return;
    trackTo(event->position().x());
    update();
}

// Ends the drag at the last position. A slider that isn't continuous sends its one action here,
// even if the value ended where it began; a continuous one has already sent its actions from
// trackTo.
void BWTexturedSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_isPressed)
        return;
    m_isPressed = false;
    trackTo(event->position().x());
    if (!isContinuous())
        Q_EMIT action();
    update();
}

void BWTexturedSlider::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTexturedSlider");
    c.baseName = QStringLiteral("Slider");
    c.metaObject = &BWTexturedSlider::staticMetaObject;
    c.create = [] { return new BWTexturedSlider; };
    // The index goes through storeIndicatorIndex because setIndicatorIndex would widen the frame
    // and build buttons of its own beside those the file holds. The track's height is kept as a
    // yes or no: a height of 3 comes back as 1.
    c.settings = {
        // The track's key comes first: it belongs to the slider's drawing, which
        // the base coding holds.
        keyedSetting(QStringLiteral("BWTSTrackHeight"), KeyType::Bool, &BWTexturedSlider::setTrackIsThick,
                     &BWTexturedSlider::trackIsThick, false),
        keyedSetting(QStringLiteral("BWTSIndicatorIndex"), KeyType::Int, &BWTexturedSlider::storeIndicatorIndex,
                     &BWTexturedSlider::indicatorIndex, 0),
        {QStringLiteral("BWTSMinButton"), KeyType::Object,
         [](QObject *o, const QVariant &v) { static_cast<BWTexturedSlider *>(o)->setMinButtonObject(v.value<QObject *>()); },
         [](const QObject *o) { return QVariant::fromValue(static_cast<const BWTexturedSlider *>(o)->minButtonObject()); },
         QVariant::fromValue<QObject *>(nullptr)},
        {QStringLiteral("BWTSMaxButton"), KeyType::Object,
         [](QObject *o, const QVariant &v) { static_cast<BWTexturedSlider *>(o)->setMaxButtonObject(v.value<QObject *>()); },
         [](const QObject *o) { return QVariant::fromValue(static_cast<const BWTexturedSlider *>(o)->maxButtonObject()); },
         QVariant::fromValue<QObject *>(nullptr)},
    };
    ClassRegistry::shared().registerClass(std::move(c));
}
