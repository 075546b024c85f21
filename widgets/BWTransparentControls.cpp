#include "widgets/BWTransparentControls.h"

#include "platform/ui/KeyedClass.h"
#include "platform/ui/NamedImage.h"
#include "widgets/BWAdditions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cmath>

using namespace platform::ui;

namespace {

QColor whiteLevel(double level, double alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The family's artwork: the bundled image of the name when there is one,
// otherwise drawn here. Bezel parts are 19 points high; the scroller's knob
// and slot parts are 6 and 7 points across with 4-point caps.
QImage transparentArtwork(const QString &name)
{
    static QHash<QString, QImage> made;
    if (made.contains(name))
        return made.value(name);
    QImage image = namedImage(name);
    if (image.isNull()) {
        const bool pressed = name.endsWith(QLatin1String("P"));
        if (name.startsWith(QLatin1String("TransparentButton"))) {
            const bool fill = name.contains(QLatin1String("Fill"));
            image = blank(fill ? 1 : 9, 19);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(whiteLevel(1, 0.45), 1));
            p.setBrush(pressed ? whiteLevel(0.35, 0.8) : whiteLevel(0.1, 0.6));
            const double shift = name.contains(QLatin1String("Right")) ? -9 : 0;
            if (fill) {
                p.fillRect(QRectF(0, 1, 1, 17), p.brush());
                p.fillRect(QRectF(0, 0.5, 1, 1), p.pen().color());
                p.fillRect(QRectF(0, 17.5, 1, 1), p.pen().color());
            } else {
                p.drawRoundedRect(QRectF(0.5 + shift, 0.5, 17, 17.5), 8.5, 8.5);
            }
        } else if (name.startsWith(QLatin1String("TransparentScroller"))) {
            const bool knob = name.contains(QLatin1String("Knob"));
            const int across = knob ? 6 : 7;
            const bool vertical = name.contains(QLatin1String("Top")) || name.contains(QLatin1String("Bottom"))
                || name.contains(QLatin1String("VerticalFill"));
            const bool fill = name.contains(QLatin1String("Fill"));
            const int along = fill ? 1 : 4;
            image = vertical ? blank(across, along) : blank(along, across);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(knob ? whiteLevel(0.6, 0.9) : whiteLevel(0, 0.35));
            if (fill) {
                p.drawRect(image.rect());
            } else {
                // A rounded cap: the end part of a stadium shape.
                const bool atStart = name.contains(QLatin1String("Top")) || name.contains(QLatin1String("Left"));
                QRectF stadium = vertical ? QRectF(0, atStart ? 0 : -4, across, 8) : QRectF(atStart ? 0 : -4, 0, 8, across);
                p.drawRoundedRect(stadium, across / 2.0, across / 2.0);
            }
        } else if (name.startsWith(QLatin1String("TransparentCheckbox"))) {
            const bool on = name.contains(QLatin1String("On"));
            image = blank(14, 14);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(whiteLevel(1, 0.7), 1));
            p.setBrush(pressed ? whiteLevel(0.4, 0.8) : whiteLevel(0.1, 0.6));
            p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
            if (on) {
                p.setPen(QPen(Qt::white, 2));
                p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(6, 10), QPointF(10.5, 3.5)}));
            }
        }
    }
    made.insert(name, image);
    return image;
}

QImage art(const char *name)
{
    return transparentArtwork(QString::fromLatin1(name));
}

// Three images side by side across rect (or stacked down it): the caps at
// their sizes, the fill stretched between them.
void drawThreePart(QPainter &painter, const QRectF &rect, const QImage &start, const QImage &fill, const QImage &end,
                   bool vertical)
{
    if (vertical) {
        painter.drawImage(QRectF(rect.x(), rect.y(), rect.width(), start.height()), start);
        painter.drawImage(QRectF(rect.x(), rect.y() + start.height(), rect.width(),
                                 rect.height() - start.height() - end.height()),
                          fill);
        painter.drawImage(QRectF(rect.x(), rect.bottom() - end.height(), rect.width(), end.height()), end);
    } else {
        painter.drawImage(QRectF(rect.x(), rect.y(), start.width(), rect.height()), start);
        painter.drawImage(QRectF(rect.x() + start.width(), rect.y(), rect.width() - start.width() - end.width(),
                                 rect.height()),
                          fill);
        painter.drawImage(QRectF(rect.right() - end.width(), rect.y(), end.width(), rect.height()), end);
    }
}

QFont elevenPoint(QFont font, bool bold)
{
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

// The table's cells: the row grounds, the selection gradient, the check box
// and the text.
class TransparentCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        auto *table = qobject_cast<const QTableView *>(parent());
        const QRectF cell = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        if (table && table->alternatingRowColors()) {
            painter->fillRect(cell, index.row() % 2 ? BWTransparentTableView::alternateRowColor()
                                                    : BWTransparentTableView::rowColor());
        }
        if (selected) {
            const QRectF row(cell.x(), cell.y(), cell.width(), cell.height() - 1);
            QLinearGradient gradient(row.topLeft(), row.bottomLeft());
            gradient.setColorAt(0, whiteLevel(1.0 / 3, 0.855));
            gradient.setColorAt(1, whiteLevel(70 / 255.0, 0.855));
            painter->setCompositionMode(QPainter::CompositionMode_Source);
            painter->fillRect(row, gradient);
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        QRectF textRect = cell.adjusted(1, 0, 0, 0);
        if (index.flags() & Qt::ItemIsUserCheckable) {
            const bool on = index.data(Qt::CheckStateRole).toInt() != Qt::Unchecked;
            const QImage box = on ? art("TransparentCheckboxOnN") : art("TransparentCheckboxOffN");
            const QRectF boxRect(cell.x() + 1, cell.y() + std::round((cell.height() - box.height()) / 2),
                                 box.width(), box.height());
            painter->setOpacity(option.state & QStyle::State_Enabled ? 1.0 : 0.6);
            painter->drawImage(boxRect, box);
            painter->setOpacity(1.0);
            textRect.setLeft(boxRect.right() + 4);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            painter->setFont(BWTransparentTableView::cellFont(option.font));
            painter->setPen(selected ? QColor(Qt::white) : whiteLevel(198 / 255.0));
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(text, Qt::ElideRight, int(textRect.width())));
        }
        painter->restore();
    }
};

} // namespace

// --- button -------------------------------------------------------------------------------------

BWTransparentButton::BWTransparentButton(QWidget *parent)
    : QPushButton(parent)
{
}

QColor BWTransparentButton::interiorColor() const
{
    return isEnabled() ? QColor(Qt::white) : whiteLevel(0.6);
}

void BWTransparentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool pressed = isDown();
    const QImage fill = pressed ? art("TransparentButtonFillP") : art("TransparentButtonFillN");
    drawThreePart(painter, QRectF(0, 0, width(), fill.height()),
                  pressed ? art("TransparentButtonLeftP") : art("TransparentButtonLeftN"), fill,
                  pressed ? art("TransparentButtonRightP") : art("TransparentButtonRightN"), false);
    const QRectF content(0, 0, width(), fill.height());
    QRectF titleRect = content;
    if (!icon().isNull()) {
        const QImage image = bwTintedImageWithColor(icon().pixmap(QSize(10, 10)).toImage(), interiorColor());
        const QRectF imageRect(content.center().x() - 5 - (text().isEmpty() ? 0 : 20), content.center().y() - 5, 10,
                               10);
        painter.drawImage(imageRect, image);
        titleRect.setLeft(imageRect.right() + 3);
    }
    painter.setFont(elevenPoint(font(), false));
    painter.setPen(interiorColor());
    painter.drawText(titleRect, (icon().isNull() ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, text());
}

void BWTransparentButton::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentButton");
    c.baseName = QStringLiteral("Button");
    c.metaObject = &BWTransparentButton::staticMetaObject;
    c.create = [] { return new BWTransparentButton; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- table view ----------------------------------------------------------------------------------

BWTransparentTableView::BWTransparentTableView(QWidget *parent)
    : QTableView(parent)
{
    setItemDelegate(new TransparentCellDelegate(this));
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::AlternateBase, Qt::transparent);
    palette.setColor(QPalette::Highlight, Qt::transparent); // the cells draw the selection
    setPalette(palette);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

QColor BWTransparentTableView::rowColor()
{
    return whiteLevel(0.13, 0.855);
}

QColor BWTransparentTableView::alternateRowColor()
{
    return whiteLevel(0.16, 0.855);
}

QFont BWTransparentTableView::cellFont(const QFont &base)
{
    return elevenPoint(base, false);
}

void BWTransparentTableView::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentTableView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &BWTransparentTableView::staticMetaObject;
    c.create = [] { return new BWTransparentTableView; };
    c.settings = {
        keyedSetting(QStringLiteral("usesAlternatingRowBackgroundColors"), KeyType::Bool,
                     &QTableView::setAlternatingRowColors, &QTableView::alternatingRowColors, false),
    };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- scroller ------------------------------------------------------------------------------------

BWTransparentScroller::BWTransparentScroller(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

int BWTransparentScroller::scrollerWidth()
{
    return art("TransparentScrollerSlotVerticalFill").width() + 1;
}

float BWTransparentScroller::minKnobHeight()
{
    return float(art("TransparentScrollerKnobTop").height() + art("TransparentScrollerKnobVerticalFill").height()
                 + art("TransparentScrollerKnobBottom").height() + 10);
}

float BWTransparentScroller::minKnobWidth()
{
    return float(art("TransparentScrollerKnobLeft").width() + art("TransparentScrollerKnobHorizontalFill").width()
                 + art("TransparentScrollerKnobRight").width() + 10);
}

double BWTransparentScroller::floatValue() const
{
    const double range = double(maximum()) - minimum();
    return range > 0 ? (value() - minimum()) / range : 0;
}

double BWTransparentScroller::knobProportion() const
{
    const double whole = double(maximum()) - minimum() + pageStep();
    return whole > 0 ? pageStep() / whole : 0;
}

QRectF BWTransparentScroller::rectForPart(Part part) const
{
    const double w = width();
    const double h = height();
    const bool vertical = isVerticalScroller();
    const QRectF slot = vertical ? QRectF(0, 2, w - 1, h - 2) : QRectF(2, 0, w - 4, h - 1);
    auto knob = [&] {
        if (vertical) {
            const double k = std::max(double(minKnobHeight()), std::round(knobProportion() * slot.height()));
            const double y = std::round(floatValue() * (slot.height() - k)) + slot.y();
            return QRectF(0, y, slot.width(), k);
        }
        const double k = std::max(double(minKnobWidth()), std::round(knobProportion() * slot.width()));
        const double x = std::round(floatValue() * (slot.width() - k)) + slot.x();
        return QRectF(x, 0, k, slot.height());
    };
    switch (part) {
    case KnobSlot:
        return slot;
    case Knob:
        return knob();
    case DecrementPage: {
        const QRectF k = knob();
        return vertical ? QRectF(0, 2, k.width(), k.y() - 2) : QRectF(2, 0, k.x() - 2, k.height());
    }
    case IncrementPage: {
        const QRectF k = knob();
        if (vertical) {
            const double decrement = k.y() - 2;
            return QRectF(0, k.y() + k.height(), k.width(), slot.height() - k.height() - decrement);
        }
        return QRectF(k.x() + k.width(), 0, slot.width() + 2 - (k.x() + k.width()), k.height());
    }
    case NoPart:
        return QRectF(0, 0, w, h);
    default:
        return QRectF();
    }
}

bool BWTransparentScroller::drawsSlot() const
{
    return isVerticalScroller() ? height() - 1 > minKnobHeight() : width() - 3 > minKnobWidth();
}

void BWTransparentScroller::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), BWTransparentTableView::rowColor());
    if (!drawsSlot())
        return;
    const bool vertical = isVerticalScroller();
    if (vertical) {
        drawThreePart(painter, rectForPart(KnobSlot), art("TransparentScrollerSlotTop"),
                      art("TransparentScrollerSlotVerticalFill"), art("TransparentScrollerSlotBottom"), true);
    } else {
        drawThreePart(painter, rectForPart(KnobSlot), art("TransparentScrollerSlotLeft"),
                      art("TransparentScrollerSlotHorizontalFill"), art("TransparentScrollerSlotRight"), false);
    }
    if (knobProportion() <= 0)
        return;
    if (vertical) {
        drawThreePart(painter, rectForPart(Knob), art("TransparentScrollerKnobTop"),
                      art("TransparentScrollerKnobVerticalFill"), art("TransparentScrollerKnobBottom"), true);
    } else {
        drawThreePart(painter, rectForPart(Knob), art("TransparentScrollerKnobLeft"),
                      art("TransparentScrollerKnobHorizontalFill"), art("TransparentScrollerKnobRight"), false);
    }
}

void BWTransparentScroller::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (rectForPart(Knob).contains(at)) {
        m_grab = isVerticalScroller() ? at.y() - rectForPart(Knob).y() : at.x() - rectForPart(Knob).x();
        setSliderDown(true);
    } else if (rectForPart(DecrementPage).contains(at)) {
        triggerAction(SliderPageStepSub);
    } else if (rectForPart(IncrementPage).contains(at)) {
        triggerAction(SliderPageStepAdd);
    }
    event->accept();
}

void BWTransparentScroller::mouseMoveEvent(QMouseEvent *event)
{
    if (m_grab < 0)
        return;
    const QRectF slot = rectForPart(KnobSlot);
    const QRectF knob = rectForPart(Knob);
    const double travel = isVerticalScroller() ? slot.height() - knob.height() : slot.width() - knob.width();
    const double along = isVerticalScroller() ? event->position().y() - slot.y() : event->position().x() - slot.x();
    const double fraction = travel > 0 ? std::clamp((along - m_grab) / travel, 0.0, 1.0) : 0;
    setSliderPosition(minimum() + int(std::lround(fraction * (maximum() - minimum()))));
}

void BWTransparentScroller::mouseReleaseEvent(QMouseEvent *)
{
    if (m_grab >= 0)
        setSliderDown(false);
    m_grab = -1;
}

// --- scroll view ---------------------------------------------------------------------------------

BWTransparentScrollView::BWTransparentScrollView(QWidget *parent)
    : QScrollArea(parent)
{
    setVerticalScrollBar(new BWTransparentScroller(Qt::Vertical));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void BWTransparentScrollView::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentScrollView");
    c.baseName = QStringLiteral("Widget");
    c.metaObject = &BWTransparentScrollView::staticMetaObject;
    c.create = [] { return new BWTransparentScrollView; };
    ClassRegistry::shared().registerClass(std::move(c));
}
