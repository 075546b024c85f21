/*
 * Draws a family of translucent dark controls and handles the input of its slider and scroller.
 * Pictures come from transparentArtwork, which keeps them by name; much of the geometry is
 * measured from those pictures, and painting and mouse tracking share the same rectangles, so a
 * change of artwork can affect both. The table and its check boxes depend on each other: a box
 * finds its table through the viewport to choose its look, and the table repaints the boxes when
 * the selection changes. Except for the scroller, the controls register themselves by name in the
 * ClassRegistry.
 */
#include "widgets/BWTransparentControls.h"

#include "platform/ui/KeyedClass.h"
#include "platform/ui/NamedImage.h"
#include "widgets/BWAdditions.h"

#include <QGraphicsDropShadowEffect>
#include <QItemSelectionModel>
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

QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The family's artwork: the bundled image of the name when there is one,
// otherwise drawn here. Bezel parts are 19 points high; the check box is 15
// points square; the scroller's knob and slot parts are 6 and 7 points across
// with 4-point caps; the slider's thumbs are 11 points wide with four clear
// rows below them, which the knob's placement takes back.
QImage transparentArtwork(const QString &fileName)
{
    // Kept under the full file name for the life of the program. A name that no branch below knows
    // is kept as a null image, so it isn't searched again. There is no lock: the cache belongs to
    // the GUI thread.
    static QHash<QString, QImage> made;
    if (made.contains(fileName))
        return made.value(fileName);
    QImage image = namedImage(fileName);
    const QString name = imageNameWithoutExtension(fileName);
    if (image.isNull()) {
        const bool pressed = name.endsWith(QLatin1String("P"));
        const QColor edge = whiteLevel(1, 0.45);
        const QColor ground = pressed ? whiteLevel(0.35, 0.8) : whiteLevel(0.1, 0.6);
        if (name.startsWith(QLatin1String("TransparentButton")) || name.startsWith(QLatin1String("TransparentPopUp"))) {
            const bool fill = name.contains(QLatin1String("Fill"));
            const bool arrows = name.startsWith(QLatin1String("TransparentPopUp")) && name.contains(QLatin1String("Right"));
            image = blankImage(fill ? 1 : arrows ? 18 : 9, 19);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(edge, 1));
            p.setBrush(ground);
            // Both caps are cut from one shape. A plain right cap is 9 wide, so the shape is drawn
            // from -9 and its right half shows; the left cap uses 0 and shows the left half. The
            // right cap with arrows is 18 wide and holds the whole shape.
            const double shift = name.contains(QLatin1String("Right")) ? image.width() - 18 : 0;
            if (fill) {
                p.fillRect(QRectF(0, 1, 1, 17), p.brush());
                p.fillRect(QRectF(0, 0.5, 1, 1), p.pen().color());
                p.fillRect(QRectF(0, 17.5, 1, 1), p.pen().color());
            } else {
                p.drawRoundedRect(QRectF(0.5 + shift, 0.5, 17, 17.5), 8.5, 8.5);
            }
            if (arrows) {
                // A pull-down shows one arrow pointing down; a pop-up two, up and down.
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                if (name.contains(QLatin1String("PullDown"))) {
                    p.drawPolygon(QPolygonF({QPointF(4.5, 7.5), QPointF(11.5, 7.5), QPointF(8, 11.5)}));
                } else {
                    p.drawPolygon(QPolygonF({QPointF(5, 8), QPointF(11, 8), QPointF(8, 4.5)}));
                    p.drawPolygon(QPolygonF({QPointF(5, 10.5), QPointF(11, 10.5), QPointF(8, 14)}));
                }
            }
        } else if (name.startsWith(QLatin1String("TransparentScroller"))) {
            const bool knob = name.contains(QLatin1String("Knob"));
            const int across = knob ? 6 : 7;
            const bool vertical = name.contains(QLatin1String("Top")) || name.contains(QLatin1String("Bottom"))
                || name.contains(QLatin1String("VerticalFill"));
            const bool fill = name.contains(QLatin1String("Fill"));
            const int along = fill ? 1 : 4;
            image = vertical ? blankImage(across, along) : blankImage(along, across);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(knob ? whiteLevel(0.6, 0.9) : whiteLevel(0, 0.35));
            if (fill) {
                p.drawRect(image.rect());
            } else {
                // A rounded cap: the end part of a stadium shape.
                const bool atStart = name.contains(QLatin1String("Top")) || name.contains(QLatin1String("Left"));
                // The shape is 8 long and the image 4, so a start cap shows the first half from 0
                // and an end cap, drawn from -4, the second half. The round side faces outwards
                // and the cut side meets the fill.
                QRectF stadium = vertical ? QRectF(0, atStart ? 0 : -4, across, 8) : QRectF(atStart ? 0 : -4, 0, 8, across);
                p.drawRoundedRect(stadium, across / 2.0, across / 2.0);
            }
        } else if (name.startsWith(QLatin1String("TransparentCheckbox"))) {
            const bool on = name.contains(QLatin1String("On"));
            image = blankImage(15, 15);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(whiteLevel(1, 0.7), 1));
            p.setBrush(pressed ? whiteLevel(0.4, 0.8) : whiteLevel(0.1, 0.6));
            p.drawRoundedRect(QRectF(1, 1, 13, 13), 3, 3);
            if (on) {
                p.setPen(QPen(Qt::white, 2));
                p.drawPolyline(QPolygonF({QPointF(4, 7.5), QPointF(6.5, 10.5), QPointF(11, 4)}));
            }
        } else if (name.startsWith(QLatin1String("TransparentSliderTrack"))) {
            const bool fill = name.endsWith(QLatin1String("Fill"));
            image = blankImage(fill ? 1 : 3, 5);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(whiteLevel(0, 0.6));
            if (fill)
                p.fillRect(QRectF(0, 0.5, 1, 4), p.brush());
            else
                p.drawRoundedRect(QRectF(name.endsWith(QLatin1String("Left")) ? 0.5 : -3.5, 0.5, 6, 4), 2, 2);
            p.fillRect(QRectF(0, 4.5, image.width(), 0.5), whiteLevel(1, 0.35)); // the light edge below
        } else if (name.startsWith(QLatin1String("TransparentSlider"))) {
            // The track's names begin with the same word, so their test has to stand before this
            // one.
            const bool triangle = name.contains(QLatin1String("Triangle"));
            image = blankImage(11, 15);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(whiteLevel(0, 0.6), 1));
            p.setBrush(pressed ? whiteLevel(0.75) : whiteLevel(0.95));
            // The triangular thumb has its point at the bottom, at (5.5, 10.5), towards the tick
            // marks. The round one ends at the same height, which leaves the same clear rows
            // below.
            if (triangle)
                p.drawPolygon(QPolygonF({QPointF(0.5, 0.5), QPointF(10.5, 0.5), QPointF(10.5, 6), QPointF(5.5, 10.5),
                                         QPointF(0.5, 6)}));
            else
                p.drawEllipse(QRectF(0.5, 0.5, 10, 10));
        }
    }
    made.insert(fileName, image);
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
    // The caps keep their length along the bar and are stretched across it to the rectangle. A bar
    // 100 wide with caps of 9 gives the fill the 82 points from 9 to 91.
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

// Sets a pixel size, which replaces any point size the font had and doesn't depend on the screen's
// logical resolution. The font is a copy, so the caller's stays as it was.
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

    // Paints in layers: the row's ground if the table alternates its colours, the selection over
    // it, then the check box and the text beside it. The painter is saved and restored because the
    // view goes on to use it for other cells.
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
            // One point shorter than the cell, so a line of the ground stays visible below a
            // selected row.
            const QRectF row(cell.x(), cell.y(), cell.width(), cell.height() - 1);
            QLinearGradient gradient(row.topLeft(), row.bottomLeft());
            gradient.setColorAt(0, whiteLevel(1.0 / 3, 0.855));
            gradient.setColorAt(1, whiteLevel(70 / 255.0, 0.855));
            // Source mode replaces the ground instead of blending with it, which keeps the
            // selection at 0.855 opacity; two such layers blended would reach about 0.98. The mode
            // has to go back to SourceOver, or the clear parts of the check box's image would
            // erase the ground.
            painter->setCompositionMode(QPainter::CompositionMode_Source);
            painter->fillRect(row, gradient);
            painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        QRectF textRect = cell.adjusted(1, 0, 0, 0);
        if (index.flags() & Qt::ItemIsUserCheckable) {
            const bool on = index.data(Qt::CheckStateRole).toInt() != Qt::Unchecked;
            const QImage box = on ? art("TransparentCheckboxOnN.tiff") : art("TransparentCheckboxOffN.tiff");
            // A 15-point box in a cell 20 high lies round(2.5) = 3 points down. The text then
            // starts 4 points after the box: for a cell at 0 the box covers 1 to 16 and the text
            // begins at 20.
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

// The bezel lies along the top edge with the height of its artwork, 19 for the drawn one; in a
// taller button the space below stays unpainted. Icon and title are placed within that bezel, not
// within the widget.
void BWTransparentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool pressed = isDown();
    const QImage fill = pressed ? art("TransparentButtonFillP.tiff") : art("TransparentButtonFillN.tiff");
    drawThreePart(painter, QRectF(0, 0, width(), fill.height()),
                  pressed ? art("TransparentButtonLeftP.tiff") : art("TransparentButtonLeftN.tiff"), fill,
                  pressed ? art("TransparentButtonRightP.tiff") : art("TransparentButtonRightN.tiff"), false);
    const QRectF content(0, 0, width(), fill.height());
    QRectF titleRect = content;
    if (!icon().isNull()) {
        const QImage image = bwTintedImageWithColor(icon().pixmap(QSize(10, 10)).toImage(), interiorColor());
        // An icon alone is centred; with a title it moves 20 points left. In a button 100 wide it
        // covers 25 to 35 and the title starts at 38, aligned left instead of centred.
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

// --- check box ----------------------------------------------------------------------------------

namespace {

// The platform's text shadow: black at a third, one point below the text.
QColor textShadowColor()
{
    return QColor::fromRgbF(0, 0, 0, 1.0f / 3);
}

// Returns null for a widget with no parent or grandparent. Comparing meta-objects, unlike
// qobject_cast, also turns away subclasses that have their own Q_OBJECT.
const QTableView *transparentTableOf(const QWidget *widget)
{
    // A cell widget sits in the table's viewport; the class must be exactly the transparent table.
    const QWidget *viewport = widget->parentWidget();
    const QWidget *table = viewport ? viewport->parentWidget() : nullptr;
    if (!table || table->metaObject() != &BWTransparentTableView::staticMetaObject)
        return nullptr;
    return static_cast<const QTableView *>(table);
}

} // namespace

BWTransparentCheckbox::BWTransparentCheckbox(QWidget *parent)
    : Checkbox(parent)
{
}

bool BWTransparentCheckbox::isInTransparentTable() const
{
    return transparentTableOf(this) != nullptr;
}

// The box's geometry and indexAt both use the viewport's coordinates, so the centre of the box
// names the cell it lies on. The table is set to select whole rows, so that one cell answers for
// the row. Outside a table, or over no cell, the answer is no.
bool BWTransparentCheckbox::rowIsSelected() const
{
    const QTableView *table = transparentTableOf(this);
    if (!table || !table->selectionModel())
        return false;
    const QModelIndex index = table->indexAt(geometry().center());
    return index.isValid() && table->selectionModel()->isSelected(index);
}

// In a table the selection decides the colour and the enabled state has no say; the two colours
// match the text that the cells draw themselves.
QColor BWTransparentCheckbox::interiorColor() const
{
    if (isInTransparentTable())
        return rowIsSelected() ? QColor(Qt::white) : whiteLevel(198 / 255.0);
    return isEnabled() ? QColor(Qt::white) : whiteLevel(0.6);
}

QString BWTransparentCheckbox::boxImageName() const
{
    const bool on = state() != OffState; // the mixed state counts as on
    if (isDown())
        return on ? QStringLiteral("TransparentCheckboxOnP.tiff") : QStringLiteral("TransparentCheckboxOffP.tiff");
    return on ? QStringLiteral("TransparentCheckboxOnN.tiff") : QStringLiteral("TransparentCheckboxOffN.tiff");
}

// In a check box 20 high the box lies at round(20 - 2.5 - 15) = 3, as it does in a table cell of
// that height. It starts at x 1, or at 5 in a table.
QRectF BWTransparentCheckbox::boxRect() const
{
    const QImage box = transparentArtwork(boxImageName());
    const double h = height();
    const double x = (isInTransparentTable() ? 4 : 0) + 1;
    // The box's artwork is 15 points high: this centres it.
    return QRectF(x, std::round(h - (h - box.height()) / 2 - 15), box.width(), box.height());
}

// With a width of 100 outside a table the box ends at 16, so the title gets 81 points from 19. A
// narrow check box gives it no width instead of a negative one.
QRectF BWTransparentCheckbox::titleRect() const
{
    const QRectF box = boxRect();
    return QRectF(box.right() + 3, 0, std::max(0.0, width() - box.right() - 3), height());
}

// Bold and without antialiasing outside a table; inside, the same regular style as the cells, so
// that a box and its neighbours look alike.
QFont BWTransparentCheckbox::titleFont() const
{
    QFont f = elevenPoint(font(), !isInTransparentTable());
    if (!isInTransparentTable())
        f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

void BWTransparentCheckbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.6);
    painter.drawImage(boxRect(), transparentArtwork(boxImageName()));
    painter.setOpacity(1.0);
    if (text().isEmpty())
        return;
    painter.setFont(titleFont());
    const QRectF title = titleRect();
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // The shadow has to come first, so that the title covers it. Titles in a table go without,
    // like the text of the cells.
    if (!isInTransparentTable()) {
        painter.setPen(textShadowColor());
        painter.drawText(title.translated(0, 1), flags, text());
    }
    painter.setPen(interiorColor());
    painter.drawText(title, flags, text());
}

// Makes the whole widget clickable, including the empty space after the title.
bool BWTransparentCheckbox::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void BWTransparentCheckbox::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentCheckbox");
    c.baseName = QStringLiteral("Checkbox");
    c.metaObject = &BWTransparentCheckbox::staticMetaObject;
    c.create = [] { return new BWTransparentCheckbox; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- pop-up button -------------------------------------------------------------------------------

BWTransparentPopUpButton::BWTransparentPopUpButton(QWidget *parent)
    : PopUpButton(parent)
{
}

QColor BWTransparentPopUpButton::interiorColor() const
{
    return isEnabled() ? QColor(Qt::white) : whiteLevel(0.6);
}

namespace {

struct PopUpArt {
    QImage left, fill, right;
};

// Pull-downs and pop-ups share the left cap and the fill; the right cap with its arrows is what
// differs.
PopUpArt popUpArt(bool pressed, bool pullsDown)
{
    if (pullsDown)
        return {art(pressed ? "TransparentPopUpLeftP.tiff" : "TransparentPopUpLeftN.tiff"),
                art(pressed ? "TransparentPopUpFillP.tiff" : "TransparentPopUpFillN.tiff"),
                art(pressed ? "TransparentPopUpPullDownRightP.tif" : "TransparentPopUpPullDownRightN.tif")};
    return {art(pressed ? "TransparentPopUpLeftP.tiff" : "TransparentPopUpLeftN.tiff"),
            art(pressed ? "TransparentPopUpFillP.tiff" : "TransparentPopUpFillN.tiff"),
            art(pressed ? "TransparentPopUpRightP.tiff" : "TransparentPopUpRightN.tiff")};
}

} // namespace

// Measured on the unpressed parts, so the title doesn't move on a press. At a width of 100 with
// caps of 9 and 18, the space from 9 to 82 becomes 9 to 88, with y from -1 to 18: the title may
// run 6 points into the cap with the arrows.
QRectF BWTransparentPopUpButton::titleRect() const
{
    const PopUpArt a = popUpArt(false, pullsDown());
    // Between the caps, moved as the bezel's artwork needs: left 2, up 1,
    // 6 wider, and (without an image) right 2 again.
    QRectF r(a.left.width(), 0, width() - a.left.width() - a.right.width(), a.fill.height());
    r.adjust(-2, -1, 4, -1);
    r.translate(2, 0);
    return r;
}

void BWTransparentPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const PopUpArt a = popUpArt(isDown(), pullsDown());
    drawThreePart(painter, QRectF(0, 0, width(), a.fill.height()), a.left, a.fill, a.right, false);
    const QRectF title = titleRect();
    painter.setFont(elevenPoint(font(), false));
    painter.setPen(interiorColor());
    // The metrics are taken from the painter, so its font has to be set before this.
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(painter.font()).elidedText(text(), Qt::ElideRight, int(title.width())));
}

void BWTransparentPopUpButton::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentPopUpButton");
    c.baseName = QStringLiteral("PopUpButton");
    c.metaObject = &BWTransparentPopUpButton::staticMetaObject;
    c.create = [] { return new BWTransparentPopUpButton; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- slider --------------------------------------------------------------------------------------

namespace {
constexpr double kTickMarkRoom = 6; // below the bar, for the tick marks
}

BWTransparentSlider::BWTransparentSlider(QWidget *parent)
    : Slider(parent)
{
}

// Negative counts become 0. A count above 0 changes more than the marks: the bar gives up height
// for them, the thumb becomes the triangular one, and the track and knob shift a little.
void BWTransparentSlider::setNumberOfTickMarks(int count)
{
    m_tickMarks = std::max(0, count);
    update();
}

QString BWTransparentSlider::knobImageName() const
{
    if (m_tickMarks > 0)
        return m_isPressed ? QStringLiteral("TransparentSliderTriangleThumbP.tiff")
                           : QStringLiteral("TransparentSliderTriangleThumbN.tiff");
    return m_isPressed ? QStringLiteral("TransparentSliderThumbP.tiff") : QStringLiteral("TransparentSliderThumbN.tiff");
}

QRectF BWTransparentSlider::barRect() const
{
    QRectF bar = rect();
    if (m_tickMarks > 0)
        bar.setHeight(std::max(0.0, bar.height() - kTickMarkRoom));
    return bar;
}

// In a bar 100 wide and 21 high the drawn 5-point track lies at y 8, from x 2 to 97. With tick
// marks it moves up to 7 and ends at 98. A bar no higher than the artwork gets no centring.
QRectF BWTransparentSlider::trackRect() const
{
    const QRectF bar = barRect();
    const double fill = art("TransparentSliderTrackFill.tiff").height();
    QRectF track(bar.x(), bar.y(), bar.width(), fill);
    if (bar.height() > fill)
        track.translate(0, std::round((bar.height() - fill) / 2));
    track.adjust(2, 0, -3, 0);
    if (m_tickMarks > 0)
        track.adjust(0, -1, 1, -1);
    return track;
}

// A thumb 11 wide makes a knob 13 wide; in a bar 113 wide that leaves 100 points of travel, so 50
// of 0 to 100 puts it at 50. An empty range puts the knob at the start instead of dividing by
// zero.
QRectF BWTransparentSlider::knobRect() const
{
    const QRectF bar = barRect();
    const double kw = transparentArtwork(knobImageName()).width() + 2;
    const double span = maxValue() - minValue();
    const double fraction = span == 0 ? 0 : (doubleValue() - minValue()) / span;
    QRectF knob(bar.x() + std::round(fraction * (bar.width() - kw)), bar.y(), kw, bar.height());
    if (m_tickMarks > 0)
        knob.adjust(0, 2, 0, 4); // 2 taller, 2 lower
    return knob;
}

// Without tick marks, in a bar 21 high, the 15-point image ends at 21 - 3 + 2 = 20 and starts at
// 5; its circle then has its centre at 10.5, the middle of the bar. With marks the knob's
// rectangle is already lower, so the added 2 is taken back.
QRectF BWTransparentSlider::knobImageRect() const
{
    const QImage image = transparentArtwork(knobImageName());
    const QRectF k = knobRect();
    const double iw = image.width();
    const double ih = image.height();
    double x = std::round((k.width() - iw) / 2) + k.x() - 1;
    // The image's bottom edge; the four clear rows of the artwork take back the 2.
    double bottom = k.y() + k.height() - std::round((k.height() - ih) / 2) + 2;
    if (m_tickMarks > 0) {
        x += 1;
        bottom -= 2;
    }
    return QRectF(x, bottom - ih, iw, ih);
}

// The marks follow the knob's centre, not the bar's ends. With three marks, a bar of 113 and a
// knob of 13 they lie at 6, 56 and 106. A single mark goes to the middle, which also avoids
// dividing by zero, and an index out of range gives an empty rectangle.
QRectF BWTransparentSlider::rectOfTickMarkAtIndex(int index) const
{
    if (index < 0 || index >= m_tickMarks)
        return QRectF();
    const QRectF bar = barRect();
    const double kw = knobRect().width();
    const double fraction = m_tickMarks == 1 ? 0.5 : double(index) / (m_tickMarks - 1);
    const double x = std::floor(bar.x() + kw / 2 + fraction * (bar.width() - kw));
    return QRectF(x, bar.bottom() + 1, 1, kTickMarkRoom - 2);
}

void BWTransparentSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.6);
    drawThreePart(painter, trackRect(), art("TransparentSliderTrackLeft.tiff"), art("TransparentSliderTrackFill.tiff"),
                  art("TransparentSliderTrackRight.tiff"), false);
    painter.setOpacity(1.0);
    for (int i = 0; i < m_tickMarks; ++i)
        painter.fillRect(rectOfTickMarkAtIndex(i), Qt::white);
    painter.drawImage(knobImageRect(), transparentArtwork(knobImageName()));
}

// The inverse of knobRect: half a knob is taken off so that its centre goes to the pointer, and x
// 56.5 in a bar of 113 gives the middle value. Clamping lets a drag go on outside the slider. The
// action is sent only if the value read back has changed and the slider is continuous.
void BWTransparentSlider::trackTo(double x)
{
    const QRectF bar = barRect();
    const double kw = knobRect().width();
    const double travel = bar.width() - kw;
    const double fraction = travel <= 0 ? 0 : std::clamp((x - bar.x() - kw / 2) / travel, 0.0, 1.0);
    const double before = doubleValue();
    setDoubleValue(minValue() + fraction * (maxValue() - minValue()));
    if (doubleValue() != before && isContinuous())
        Q_EMIT action();
}

// Left presses count anywhere in the slider, the room for the tick marks included. Setting the
// flag makes mouseMoveEvent act and changes the thumb's picture.
void BWTransparentSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_isPressed = true;
    trackTo(event->position().x());
    update();
}

void BWTransparentSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_isPressed)
        return;
    trackTo(event->position().x());
    update();
}

void BWTransparentSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_isPressed)
        return;
    m_isPressed = false;
    trackTo(event->position().x());
    // A slider that isn't continuous sends its single action here, after trackTo has set the last
    // position.
    if (!isContinuous())
        Q_EMIT action();
    update();
}

void BWTransparentSlider::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentSlider");
    c.baseName = QStringLiteral("Slider");
    c.metaObject = &BWTransparentSlider::staticMetaObject;
    c.create = [] { return new BWTransparentSlider; };
    c.settings = {
        keyedSetting(QStringLiteral("numberOfTickMarks"), KeyType::Int, &BWTransparentSlider::setNumberOfTickMarks,
                     &BWTransparentSlider::numberOfTickMarks, 0),
    };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- text field ----------------------------------------------------------------------------------

BWTransparentTextField::BWTransparentTextField(QWidget *parent)
    : TextField(parent)
{
    // The field takes ownership of the effect. With no blur the shadow is a sharp copy, one point
    // down, like the one the check box paints by hand.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(0);
    shadow->setColor(textShadowColor());
    setGraphicsEffect(shadow);
    applyLook();
}

void BWTransparentTextField::applyLook()
{
    // Starts from the application's default font, so the family from a file is dropped along with
    // its size.
    setFont(elevenPoint(QFont(), bwIsOnLeopard()));
    setTextColor(Qt::white);
}

void BWTransparentTextField::awakeFromNib()
{
    // The file's font size and colour give way to the panel's text.
    applyLook();
}

void BWTransparentTextField::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentTextField");
    c.baseName = QStringLiteral("TextField");
    c.metaObject = &BWTransparentTextField::staticMetaObject;
    c.create = [] { return new BWTransparentTextField; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- table view ----------------------------------------------------------------------------------

BWTransparentTableView::BWTransparentTableView(QWidget *parent)
    : TableView(parent)
{
    // The delegate needs the table as its parent, both to be deleted with it and to ask it about
    // alternating colours when it paints.
    setItemDelegate(new TransparentCellDelegate(this));
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The base, alternate and highlight colours are made clear so that Qt's own painting adds
    // nothing under the translucent colours of the cells.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::AlternateBase, Qt::transparent);
    palette.setColor(QPalette::Highlight, Qt::transparent); // the cells draw the selection
    setPalette(palette);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

// Also the ground of the scroller, so bar and rows match. Its opacity equals that of the
// selection.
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

// Updates the boxes that sit directly in the viewport, which is where transparentTableOf looks for
// them, whichever rows changed. The selection model already holds the new selection when this is
// called, so rowIsSelected answers for it.
void BWTransparentTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    TableView::selectionChanged(selected, deselected);
    // Check boxes placed in cells draw their title by the row's selection.
    const auto boxes = viewport()->findChildren<BWTransparentCheckbox *>(Qt::FindDirectChildrenOnly);
    for (BWTransparentCheckbox *box : boxes)
        box->update();
}

void BWTransparentTableView::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentTableView");
    c.baseName = QStringLiteral("TableView");
    c.metaObject = &BWTransparentTableView::staticMetaObject;
    c.create = [] { return new BWTransparentTableView; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- scroller ------------------------------------------------------------------------------------

BWTransparentScroller::BWTransparentScroller(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    // The ground painted here is translucent, so Qt has to paint what lies behind the scroller
    // first; a widget marked opaque would skip that.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

int BWTransparentScroller::scrollerWidth()
{
    return art("TransparentScrollerSlotVerticalFill.tif").width() + 1;
}

// 19 with the drawn artwork: two caps of 4, a fill of 1 and 10 more, so that a long document still
// leaves a knob to grab.
float BWTransparentScroller::minKnobHeight()
{
    return float(art("TransparentScrollerKnobTop.tif").height() + art("TransparentScrollerKnobVerticalFill.tif").height()
                 + art("TransparentScrollerKnobBottom.tif").height() + 10);
}

float BWTransparentScroller::minKnobWidth()
{
    return float(art("TransparentScrollerKnobLeft.tif").width() + art("TransparentScrollerKnobHorizontalFill.tif").width()
                 + art("TransparentScrollerKnobRight.tif").width() + 10);
}

double BWTransparentScroller::floatValue() const
{
    const double range = double(maximum()) - minimum();
    return range > 0 ? (value() - minimum()) / range : 0;
}

// The share of the content that is in view: a page of 100 with values 0 to 300 gives 100 / 400 =
// 0.25. A page with nothing to scroll gives 1; a page step of 0 gives 0, and paintEvent leaves out
// the knob.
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
    // In a vertical scroller 8 by 102 the slot is 100 high. With a proportion of 0.25 the knob is
    // 25 high, and at floatValue 0.25 it starts at round(0.25 * 75) + 2 = 21. The travel is what
    // the final knob size leaves, so a knob held at its minimum still reaches both ends.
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
            // The page areas and the knob fill the slot without a gap: in the example above 19
            // points before the knob, 25 for it and 56 after it.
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

// With the 19-point minimum knob a vertical scroller needs a height of 21 and a horizontal one a
// width of 23; below that paintEvent shows the plain ground.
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
        drawThreePart(painter, rectForPart(KnobSlot), art("TransparentScrollerSlotTop.tif"),
                      art("TransparentScrollerSlotVerticalFill.tif"), art("TransparentScrollerSlotBottom.tif"), true);
    } else {
        drawThreePart(painter, rectForPart(KnobSlot), art("TransparentScrollerSlotLeft.tif"),
                      art("TransparentScrollerSlotHorizontalFill.tif"), art("TransparentScrollerSlotRight.tif"), false);
    }
    if (knobProportion() <= 0)
        return;
    if (vertical) {
        drawThreePart(painter, rectForPart(Knob), art("TransparentScrollerKnobTop.tif"),
                      art("TransparentScrollerKnobVerticalFill.tif"), art("TransparentScrollerKnobBottom.tif"), true);
    } else {
        drawThreePart(painter, rectForPart(Knob), art("TransparentScrollerKnobLeft.tif"),
                      art("TransparentScrollerKnobHorizontalFill.tif"), art("TransparentScrollerKnobRight.tif"), false);
    }
}

void BWTransparentScroller::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (rectForPart(Knob).contains(at)) {
        // The distance from the knob's start to the pointer, kept so the knob doesn't jump on the
        // first move: a press at 30 on a knob at 21 stores 9. A value of 0 or more also marks the
        // drag.
        m_grab = isVerticalScroller() ? at.y() - rectForPart(Knob).y() : at.x() - rectForPart(Knob).x();
        setSliderDown(true);
    } else if (rectForPart(DecrementPage).contains(at)) {
        triggerAction(SliderPageStepSub);
    } else if (rectForPart(IncrementPage).contains(at)) {
        triggerAction(SliderPageStepAdd);
    }
    event->accept();
}

// Turns the pointer into a slider position. With a slot of 100 from 2, a knob of 25, a grab of 9
// and values 0 to 200, y 48 gives (46 - 9) / 75 = 0.493, which becomes 99. A knob that fills the
// slot has no travel and gives the minimum.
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

// The slider is let go only if a press took the knob; -1 then marks that no drag is on.
void BWTransparentScroller::mouseReleaseEvent(QMouseEvent *)
{
    if (m_grab >= 0)
        setSliderDown(false);
    m_grab = -1;
}

// --- scroll view ---------------------------------------------------------------------------------

BWTransparentScrollView::BWTransparentScrollView(QWidget *parent)
    : ScrollView(parent)
{
    // The scroll view takes ownership of the bar and deletes the one it replaces. The horizontal
    // bar isn't replaced here.
    setVerticalScrollBar(new BWTransparentScroller(Qt::Vertical));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setDrawsBackground(false);
}

void BWTransparentScrollView::awakeFromNib()
{
    // Repeats the constructor's setting, because one loaded from the file may have turned the
    // background on since.
    setDrawsBackground(false);
}

void BWTransparentScrollView::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWTransparentScrollView");
    c.baseName = QStringLiteral("ScrollView");
    c.metaObject = &BWTransparentScrollView::staticMetaObject;
    c.create = [] { return new BWTransparentScrollView; };
    ClassRegistry::shared().registerClass(std::move(c));
}
