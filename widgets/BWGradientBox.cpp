/*
 * Draws a box with a gradient or flat fill and optional edge lines, and a framed preview strip
 * that blends the colours of two colour wells. The box keeps its colours in fields, and its colour
 * setters share one helper that repaints only on a real change. The preview stores no colours: it
 * reads them from its wells on each paint, and a colour well linked to it asks it to repaint when
 * its own colour is set. Each class also registers a factory under its name, and the box adds a
 * table of keyed settings to that.
 */
#include "widgets/BWGradientBox.h"

#include "platform/ui/KeyedClass.h"
#include "platform/ui/NamedImage.h"
#include "widgets/BWAdditions.h"

#include <QPainter>

using namespace platform::ui;

namespace {

// Takes a level from 0 to 255 and uses it for all three channels: 121 becomes about 0.47 in each.
QColor grey(int level)
{
    return QColor::fromRgbF(level / 255.0f, level / 255.0f, level / 255.0f);
}

// The colour panel's "grayColor": half way between black and white.
const QColor kGrayColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f);

// A colour row whose missing or empty value sets the documented default.
KeyedSetting colorSetting(const QString &key, void (BWGradientBox::*setter)(const QColor &),
                          QColor (BWGradientBox::*getter)() const, const QColor &fallback)
{
    // The invalid default colour passed here is never applied, because the setter built with the
    // row is replaced below. The rest of the row is kept as made.
    KeyedSetting row = keyedSetting(key, KeyType::Color, setter, getter, QColor());
    // The captures are copies, since the row outlives this call and a reference to the fallback
    // would dangle. The cast is unchecked, so the object must be a BWGradientBox. A value that
    // holds no colour converts to an invalid QColor, which selects the fallback.
    row.set = [setter, fallback](QObject *object, const QVariant &value) {
        const QColor color = value.value<QColor>();
        (static_cast<BWGradientBox *>(object)->*setter)(color.isValid() ? color : fallback);
    };
    return row;
}

// The checks a translucent gradient shows over.
QImage gradientWellPattern()
{
    // Built on the first call and kept, so repaints neither load the image nor compute it again.
    static const QImage pattern = [] {
        QImage image = namedImage(QStringLiteral("GradientWellPattern.tif"));
        if (!image.isNull())
            return image;
        image = QImage(256, 64, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            // Integer division makes cells of 4 by 4 pixels. Pixel (5, 0) gives 1 + 0, which is
            // odd and so grey; pixel (5, 4) gives 1 + 1, which is even and so white.
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, ((x / 4 + y / 4) % 2) ? qRgb(204, 204, 204) : qRgb(255, 255, 255));
        }
        return image;
    }();
    return pattern;
}

} // namespace

// --- gradient box ------------------------------------------------------------------------------

BWGradientBox::BWGradientBox(QWidget *parent)
    : View(parent)
    , m_fillStartingColor(Qt::white)
    , m_fillEndingColor(kGrayColor)
    , m_fillColor(kGrayColor)
    , m_topBorderColor(Qt::black)
    , m_bottomBorderColor(Qt::black)
{
}

// The field is passed by reference, so one helper serves every colour setter. Setting an equal
// colour returns early and schedules no repaint.
void BWGradientBox::replaceColor(QColor &field, const QColor &color)
{
    if (field == color)
        return;
    field = color;
    update();
}

void BWGradientBox::setFillStartingColor(const QColor &color) { replaceColor(m_fillStartingColor, color); }
void BWGradientBox::setFillEndingColor(const QColor &color) { replaceColor(m_fillEndingColor, color); }
void BWGradientBox::setFillColor(const QColor &color) { replaceColor(m_fillColor, color); }
void BWGradientBox::setTopBorderColor(const QColor &color) { replaceColor(m_topBorderColor, color); }
void BWGradientBox::setBottomBorderColor(const QColor &color) { replaceColor(m_bottomBorderColor, color); }

// The fill comes first because the edge lines lie on top of it. A gradient wins when both fill
// flags are set; with neither, only the edge lines are drawn.
void BWGradientBox::drawRect(QPainter &painter, const QRectF &)
{
    const QRectF b = bounds();
    if (m_hasGradient) {
        // Flipped: the starting colour is at the top.
        QLinearGradient gradient(b.x(), b.top(), b.x(), b.bottom());
        gradient.setColorAt(0, m_fillStartingColor);
        gradient.setColorAt(1, m_fillEndingColor);
        painter.fillRect(b, gradient);
    } else if (m_hasFillColor) {
        painter.fillRect(b, m_fillColor);
    }
    // The highlight is white at the given alpha, so an alpha of 0 leaves it invisible. With a
    // border it sits at position 1, just inside the border line; without one it moves out to
    // position 0. The flip argument selects the bottom edge.
    auto edge = [&](bool has, const QColor &border, float insetAlpha, bool flip) {
        const QColor inset = QColor::fromRgbF(1, 1, 1, insetAlpha);
        if (has) {
            bwDrawPixelThickLineAtPosition(painter, border, 0, 0, b, this, true, flip);
            bwDrawPixelThickLineAtPosition(painter, inset, 1, 0, b, this, true, flip);
        } else {
            bwDrawPixelThickLineAtPosition(painter, inset, 0, 0, b, this, true, flip);
        }
    };
    edge(m_hasTopBorder, m_topBorderColor, m_topInsetAlpha, false);
    edge(m_hasBottomBorder, m_bottomBorderColor, m_bottomInsetAlpha, true);
}

void BWGradientBox::registerKeyedClass()
{
    using Box = BWGradientBox;
    KeyedClass c;
    c.name = QStringLiteral("BWGradientBox");
    c.baseName = QStringLiteral("View");
    c.metaObject = &Box::staticMetaObject;
    c.create = [] { return new Box; };
    // The fallback colours repeat those the constructor sets, so a box made in code and one loaded
    // without these keys look the same. Change both together.
    c.settings = {
        colorSetting(QStringLiteral("BWGBFillStartingColor"), &Box::setFillStartingColor, &Box::fillStartingColor,
                     Qt::white),
        colorSetting(QStringLiteral("BWGBFillEndingColor"), &Box::setFillEndingColor, &Box::fillEndingColor,
                     kGrayColor),
        colorSetting(QStringLiteral("BWGBFillColor"), &Box::setFillColor, &Box::fillColor, kGrayColor),
        colorSetting(QStringLiteral("BWGBTopBorderColor"), &Box::setTopBorderColor, &Box::topBorderColor, Qt::black),
        colorSetting(QStringLiteral("BWGBBottomBorderColor"), &Box::setBottomBorderColor, &Box::bottomBorderColor,
                     Qt::black),
        keyedSetting(QStringLiteral("BWGBHasTopBorder"), KeyType::Bool, &Box::setHasTopBorder, &Box::hasTopBorder,
                     false),
        keyedSetting(QStringLiteral("BWGBHasBottomBorder"), KeyType::Bool, &Box::setHasBottomBorder,
                     &Box::hasBottomBorder, false),
        keyedSetting(QStringLiteral("BWGBHasGradient"), KeyType::Bool, &Box::setHasGradient, &Box::hasGradient,
                     false),
        keyedSetting(QStringLiteral("BWGBHasFillColor"), KeyType::Bool, &Box::setHasFillColor, &Box::hasFillColor,
                     false),
        keyedSetting(QStringLiteral("BWGBTopInsetAlpha"), KeyType::Float, &Box::setTopInsetAlpha,
                     &Box::topInsetAlpha, 0.0f),
        keyedSetting(QStringLiteral("BWGBBottomInsetAlpha"), KeyType::Float, &Box::setBottomInsetAlpha,
                     &Box::bottomInsetAlpha, 0.0f),
    };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- gradient well -------------------------------------------------------------------------------

BWGradientWell::BWGradientWell(QWidget *parent)
    : View(parent)
{
}

// Paints in layers: checks, then the gradient, then the frame. The checks show only where a well's
// colour is translucent.
void BWGradientWell::drawRect(QPainter &painter, const QRectF &)
{
    static const QColor borderColor = grey(121);
    const QRectF b = bounds();
    const QRectF inner = b.adjusted(2, 2, -2, -2);
    painter.save();
    // The pattern is drawn at its own size from the corner of the inner area, so the clip cuts off
    // what exceeds it. In a well 100 wide, the inner area runs from 2 to 98. The clip is undone
    // before the frame, which lies outside that area.
    painter.setClipRect(inner);
    drawImageUpright(painter, QRectF(inner.topLeft(), gradientWellPattern().size()), gradientWellPattern());
    painter.restore();
    // A well that is not connected counts as opaque white.
    const QColor start = m_startingColorWell ? m_startingColorWell->color() : QColor(Qt::white);
    const QColor end = m_endingColorWell ? m_endingColorWell->color() : QColor(Qt::white);
    QLinearGradient gradient(inner.left(), 0, inner.right(), 0);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(inner, gradient);
    painter.setPen(QPen(borderColor, 1));
    painter.setBrush(Qt::NoBrush);
    // Moving in by half a unit centres the one-unit pen on the outermost row of pixels, so the
    // frame is not cut in half by the bounds.
    painter.drawRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
}

void BWGradientWell::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWGradientWell");
    c.baseName = QStringLiteral("View");
    c.metaObject = &BWGradientWell::staticMetaObject;
    c.create = [] { return new BWGradientWell; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- the wells' colour well ---------------------------------------------------------------------

BWGradientWellColorWell::BWGradientWellColorWell(QWidget *parent)
    : ColorWell(parent)
{
}

// The update only queues a repaint, so the gradient well paints after the base class has stored
// the new colour, although it is asked first. The link may be null.
void BWGradientWellColorWell::setColor(const QColor &color)
{
    if (m_gradientWell)
        m_gradientWell->update();
    ColorWell::setColor(color);
}

// The base class paints first and this covers its result. The painter is created after that call
// because a widget can have only one active painter at a time.
void BWGradientWellColorWell::paintEvent(QPaintEvent *event)
{
    static const QColor borderColor = grey(66);
    ColorWell::paintEvent(event);
    QPainter painter(this);
    const QRectF b = rect();
    painter.setPen(QPen(borderColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(b.adjusted(0.5, 0.5, -0.5, -0.5));
    // Filling the area 3 units in with the border colour and then the area 4 units in with the
    // chosen colour leaves a ring one unit wide around the swatch.
    drawSwatchInRect(painter, b.adjusted(3, 3, -3, -3), borderColor);
    drawSwatchInRect(painter, b.adjusted(4, 4, -4, -4), color());
}

void BWGradientWellColorWell::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWGradientWellColorWell");
    c.baseName = QStringLiteral("ColorWell");
    c.metaObject = &BWGradientWellColorWell::staticMetaObject;
    c.create = [] { return new BWGradientWellColorWell; };
    ClassRegistry::shared().registerClass(std::move(c));
}
