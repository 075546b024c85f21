/*
 * Lays out subviews along one axis within optional size limits, collapses the first or last of
 * them with an animation, and draws the dividers. The view installs itself as the base class's
 * delegate; callbacks that need an answer may ask a secondary delegate first and otherwise use the
 * view's own rules. Layout works from cached proportions for resizable subviews and cached lengths
 * for fixed ones, rebuilt from the current frames when they are missing or no longer fit. The
 * collapsed flag, the remembered open length and that cache are shared by toggling, dragging,
 * double-clicking and layout, so the flag has to be set before a layout runs.
 */
#include "widgets/BWSplitView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/KeyedClass.h"
#include "widgets/BWAdditions.h"

#include <QAbstractButton>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <cfloat>
#include <cmath>
#include <limits>

using namespace platform::ui;

namespace {

// Made once, when the class is first used.
struct SplitViewArt {
    QColor borderColor = QColor::fromRgbF(165 / 255.0f, 165 / 255.0f, 165 / 255.0f, 1);
    QColor gradientStartColor = QColor::fromRgbF(253 / 255.0f, 253 / 255.0f, 253 / 255.0f, 1);
    QColor gradientEndColor = QColor::fromRgbF(222 / 255.0f, 222 / 255.0f, 222 / 255.0f, 1);
    QImage dimpleImageBitmap = makeDimpleBitmap();

    // A 4 x 4 point dimple: a dark dot with a soft rim.
    static QImage makeDimpleBitmap()
    {
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        // The image format stores premultiplied colour and setPixel writes the value as it is
        // given, so each colour is multiplied by its alpha first: a channel of 90 at alpha 110 is
        // stored as 39.
        const QRgb rim = qPremultiply(qRgba(90, 90, 90, 110));
        const QRgb core = qPremultiply(qRgba(70, 70, 70, 230));
        const QRgb none = qRgba(0, 0, 0, 0);
        const QRgb rows[4][4] = {{none, rim, rim, none}, {rim, core, core, rim}, {rim, core, core, rim},
                                 {none, rim, rim, none}};
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x)
                image.setPixel(x, y, rows[y][x]);
        }
        return image;
    }

    // The same mark drawn as a shape, for scale factors other than 1.
    static void drawDimpleVector(QPainter &painter, const QRectF &square)
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(90, 90, 90, 110));
        painter.drawEllipse(square);
        painter.setBrush(QColor(70, 70, 70, 230));
        // A quarter off each side leaves a core half as wide as the rim. In a 4 x 4 square that is
        // the middle 2 x 2, the same place as the four core pixels of the bitmap.
        painter.drawEllipse(square.adjusted(square.width() / 4, square.height() / 4, -square.width() / 4,
                                            -square.height() / 4));
        painter.restore();
    }
};

const SplitViewArt &art()
{
    static const SplitViewArt shared;
    return shared;
}

float gScaleFactor = 0; // the main screen's scale factor, stored again on waking

float scaleFactor()
{
    // 0 stands for "not read yet", so drawing works even if no awakeFromNib has stored the factor
    // before.
    if (gScaleFactor <= 0)
        gScaleFactor = float(mainScreenScaleFactor());
    return gScaleFactor;
}

// A linear gradient over rect whose direction is the angle (degrees) in the
// painter's coordinates: the start colour at one end, the end colour at the other.
void fillGradient(QPainter &painter, const QRectF &rect, const QColor &start, const QColor &end, double angle)
{
    const double radians = angle * M_PI / 180.0;
    const QPointF direction(std::cos(radians), std::sin(radians));
    // Half the extent of the rectangle along the direction, so that the colours end exactly at its
    // edges. For a rectangle 10 wide and 100 high, angle 0 gives a reach of 5 (left edge to right
    // edge) and angle 90 a reach of 50 (top to bottom).
    const double reach = std::abs(rect.width() / 2 * direction.x()) + std::abs(rect.height() / 2 * direction.y());
    QLinearGradient gradient(rect.center() - direction * reach, rect.center() + direction * reach);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.fillRect(rect, gradient);
}

bool isAnchoredButtonBar(const SplitViewDelegate *delegate)
{
    // SplitViewDelegate need not be a QObject, so this casts across to the object's other base. A
    // null delegate or one that is no QObject gives false. The class is matched by name, which
    // also accepts its subclasses.
    auto *object = dynamic_cast<const QObject *>(delegate);
    return object && object->inherits("BWAnchoredButtonBar");
}

QVariantMap floatMapToVariant(const QMap<int, float> &map)
{
    // Variant maps have string keys, so the index is written in decimal and mapFromVariant parses
    // it back. The string order ("10" before "2") does no harm, because the map it is read into
    // sorts by number again.
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it)
        result.insert(QString::number(it.key()), it.value());
    return result;
}

QVariantMap intMapToVariant(const QMap<int, int> &map)
{
    QVariantMap result;
    for (auto it = map.begin(); it != map.end(); ++it)
        result.insert(QString::number(it.key()), it.value());
    return result;
}

// Entries whose key is not a subview index or whose value is not a number that
// T holds (a finite float, an int) are left out.
template <typename T>
QMap<int, T> mapFromVariant(const QVariantMap &map)
{
    QMap<int, T> result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        bool ok = false;
        const int index = it.key().toInt(&ok);
        const int type = it.value().typeId();
        const bool number = type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::Int
                            || type == QMetaType::LongLong;
        const double value = it.value().toDouble();
        // NaN fails both comparisons and an infinity fails one of them, so neither gets into a
        // float map. For int, a value like 1e10 is dropped instead of overflowing.
        const bool fits = value >= double(std::numeric_limits<T>::lowest())
                          && value <= double(std::numeric_limits<T>::max());
        if (ok && number && fits)
            result.insert(index, it.value().value<T>());
    }
    return result;
}

// Shares amount among the indices (ascending): by proportion of the remaining
// proportion, or evenly when none remains; the last index takes the remainder.
void shareAmong(const QList<int> &indices, const QMap<int, float> &proportions, float remainingProportion,
                float amount, QMap<int, float> &sizes)
{
    // With no proportion left, 100 among three gives 33, 33 and 100 - 66 = 34. With proportions
    // 0.25 and 0.25 of a remaining 0.5, an amount of 101 gives round(50.5) = 51 and then 101 - 51
    // = 50.
    float given = 0;
    for (int k = 0; k < indices.size(); ++k) {
        const int index = indices[k];
        float size;
        if (remainingProportion <= 0)
            size = std::round(amount / float(indices.size()));
        else
            size = std::round(proportions.value(index) / remainingProportion * amount);
        if (k == indices.size() - 1)
            size = amount - given;
        sizes[index] = size;
        given += size;
    }
}

// Gives each index its rounded share of amount in ascending order; the last
// one takes the rounding remainder.
void shareByProportion(const QMap<int, float> &proportions, float amount, QMap<int, float> &sizes)
{
    // Three thirds of 100 round to 33 each, running reaches 99, and the last one becomes 33 + 1 =
    // 34. The last entry also makes up for proportions that do not add up to 1: if they are all 0,
    // it gets the whole amount. A negative amount gives negative lengths, which the clamping in
    // resizeAndAdjustSubviews lifts to the minimum. An empty map writes nothing.
    float running = 0;
    int visited = 0;
    for (auto it = proportions.begin(); it != proportions.end(); ++it) {
        float size = std::round(it.value() * amount);
        running += size;
        if (++visited == proportions.size())
            size += amount - running;
        sizes[it.key()] = size;
    }
}

} // namespace

BWSplitView::BWSplitView(QWidget *parent)
    : SplitView(parent)
{
    // The base version has to be named: this class's own setDelegate only stores the secondary
    // delegate, and the base class would then never call the callbacks below.
    SplitView::setDelegate(this);
    art();
}

BWSplitView::~BWSplitView() = default;

// --- fields ---------------------------------------------------------------------------

QColor BWSplitView::color()
{
    // Reading an unset colour stores black. From then on a thin divider with the colour enabled is
    // filled with black instead of being drawn by the base class.
    if (!m_color.isValid())
        m_color = Qt::black;
    return m_color;
}

void BWSplitView::setColor(const QColor &color)
{
    if (color != m_color || color.isValid() != m_color.isValid())
        m_color = color;
    update();
}

void BWSplitView::setColorIsEnabled(bool enabled)
{
    m_colorIsEnabled = enabled;
    update();
}

bool BWSplitView::checkboxIsEnabled() const
{
    return isVertical() || dividerThickness() <= 1.01;
}

void BWSplitView::setCollapsibleSubviewCollapsed(bool collapsed)
{
    // Only marks the state and updates the button, which is checked while the subview is open. No
    // frame moves here; callers run the layout themselves where they need it.
    m_collapsibleSubviewCollapsed = collapsed;
    if (m_toggleCollapseButton)
        m_toggleCollapseButton->setChecked(!collapsed);
}

void BWSplitView::setDelegate(SplitViewDelegate *delegate)
{
    // Storing this view as its own secondary delegate would make each forwarded callback call
    // itself without end, so it counts as no delegate.
    m_secondaryDelegate = delegate == this ? nullptr : delegate;
}

// --- queries --------------------------------------------------------------------------

int BWSplitView::collapsibleSubviewIndex() const
{
    // 1 selects the first subview, 2 the last, and anything else none. Without subviews, 2 gives
    // -1 but 1 still gives 0, so the index must be checked against the list before it is used, as
    // collapsibleSubview does.
    switch (m_collapsiblePopupSelection) {
    case 1:
        return 0;
    case 2:
        return int(subviews().size()) - 1;
    default:
        return -1;
    }
}

QWidget *BWSplitView::collapsibleSubview() const
{
    const int index = collapsibleSubviewIndex();
    const QList<QWidget *> views = subviews();
    return index >= 0 && index < views.size() ? views[index] : nullptr;
}

bool BWSplitView::hasCollapsibleSubview() const
{
    // Tells only that something is selected. It is true even when there are no subviews, which is
    // why callers that need the widget test collapsibleSubview as well.
    return m_collapsiblePopupSelection != 0;
}

bool BWSplitView::subviewIsCollapsible(const QWidget *subview) const
{
    const QList<QWidget *> views = subviews();
    const qsizetype index = views.indexOf(const_cast<QWidget *>(subview));
    if (index < 0)
        return false;
    // A single subview is both first and last, so either selection makes it collapsible.
    return (index == 0 && m_collapsiblePopupSelection == 1)
           || (index == views.size() - 1 && m_collapsiblePopupSelection == 2);
}

bool BWSplitView::subviewIsCollapsed(const QWidget *subview) const
{
    // The base class may see a subview as collapsed, or this view may have marked it. The mark is
    // one flag for the whole view, so it counts only for the selected subview.
    return isSubviewCollapsed(subview) || (subviewIsCollapsible(subview) && m_collapsibleSubviewCollapsed);
}

bool BWSplitView::collapsibleSubviewIsCollapsed() const
{
    return subviewIsCollapsed(collapsibleSubview());
}

bool BWSplitView::hasCollapsibleDivider() const
{
    if (!hasCollapsibleSubview())
        return false;
    // A divider about one point thick can vanish with its subview whatever the setting says; a
    // thicker one only when m_dividerCanCollapse is set.
    return m_dividerCanCollapse || dividerThickness() < 1.01;
}

int BWSplitView::collapsibleDividerIndex() const
{
    if (!hasCollapsibleDivider())
        return -1;
    // Divider i lies between subviews i and i + 1, so the last of n subviews borders on divider n
    // - 2: with three subviews that is divider 1.
    if (m_collapsiblePopupSelection == 1)
        return 0;
    if (m_collapsiblePopupSelection == 2)
        return int(subviews().size()) - 2;
    return -1;
}

bool BWSplitView::subviewIsResizable(const QWidget *subview) const
{
    return autoresizingMaskOf(subview) & (isVertical() ? WidthSizable : HeightSizable);
}

int BWSplitView::resizableSubviews() const
{
    int count = 0;
    for (QWidget *view : subviews())
        count += subviewIsResizable(view) ? 1 : 0;
    return count;
}

float BWSplitView::sizeLimit(const QMap<int, float> &values, const QMap<int, int> &units, int index,
                             float missing) const
{
    if (!values.contains(index))
        return missing;
    const float value = values.value(index);
    // Unit 1 means percent. An index without a unit reads as 0, so its value is taken as a length.
    if (units.value(index) != 1)
        return value;
    // Percentages refer to the length left after the dividers. With 410 points, three subviews and
    // 5-point dividers, 410 - 2 * 5 = 400 is shared, and a value of 25 gives 100. The result
    // therefore changes with the size of the view and is worked out on each call.
    const double length = isVertical() ? bounds().width() : bounds().height();
    const double shared = length - (subviews().size() - 1) * dividerThickness();
    return float(std::round(value / 100.0 * shared));
}

float BWSplitView::subviewMinimumSize(int index) const
{
    return sizeLimit(m_minValues, m_minUnits, index, 0);
}

float BWSplitView::subviewMaximumSize(int index) const
{
    return sizeLimit(m_maxValues, m_maxUnits, index, FLT_MAX);
}

double BWSplitView::animationDuration() const
{
    return bwShiftKeyIsDown() ? 2.0 : 0.25;
}

float BWSplitView::lengthOfSubview(const QWidget *subview) const
{
    return float(lengthOf(subview));
}

// --- operations ---------------------------------------------------------------------------

void BWSplitView::setMinSizeForCollapsibleSubview(float size)
{
    // Puts back only the raw value. The unit stays in m_minUnits all along, so a minimum given in
    // percent comes back as percent. The index is checked because a selection without subviews can
    // give -1.
    if (hasCollapsibleSubview() && collapsibleSubviewIndex() >= 0)
        m_minValues.insert(collapsibleSubviewIndex(), size);
}

void BWSplitView::removeMinSizeForCollapsibleSubview()
{
    if (hasCollapsibleSubview())
        m_minValues.remove(collapsibleSubviewIndex());
}

void BWSplitView::restoreAutoresizesSubviews(bool autoresizes)
{
    if (auto *view = qobject_cast<View *>(collapsibleSubview()))
        view->setAutoresizesSubviews(autoresizes);
}

void BWSplitView::toggleCollapse(QObject *sender)
{
    // A toggle during a running animation is ignored: it would find the minimum already taken out
    // and could take a length halfway through as the one to reopen to.
    QWidget *collapsible = collapsibleSubview();
    if (!hasCollapsibleSubview() || !collapsible || m_isAnimating)
        return;
    const int index = collapsibleSubviewIndex();
    // The raw value is kept, not the computed length, so that it can go back into the map
    // unchanged. An empty optional means there was no minimum, and none is added afterwards.
    std::optional<float> minimum;
    if (m_minValues.contains(index))
        minimum = m_minValues.value(index);

    // The first button that sends this action becomes the one whose checked state follows the
    // subview. While it is set, other senders still toggle but do not replace it.
    if (!m_toggleCollapseButton) {
        if (auto *button = qobject_cast<QAbstractButton *>(sender)) {
            m_toggleCollapseButton = button;
            button->setCheckable(true); // pushes in, and shows the state by its look
        }
    }

    // The partner gives or takes the space during the animation. The loop has no break, so the
    // last resizable subview wins: of A (collapsible), B and C, it is C.
    QWidget *partner = nullptr;
    for (QWidget *view : subviews()) {
        if (view != collapsible && subviewIsResizable(view))
            partner = view;
    }
    // Nothing could take up the space, so this leaves before the minimum, the autoresizing or any
    // frame has been touched.
    if (!partner)
        return;

    auto *collapsibleView = qobject_cast<View *>(collapsible);
    // Autoresizing is off while the length changes, so that the contents are not squeezed along
    // with a subview going to 0. The old value is carried to the end of the animation and put back
    // there.
    const bool autoresizes = collapsibleView ? collapsibleView->autoresizesSubviews() : true;
    if (collapsibleView)
        collapsibleView->setAutoresizesSubviews(false);
    // When the divider goes with the subview, the partner gains its thickness too. With an open
    // length of 200, a partner of 300 and a 1-point divider, collapsing takes the partner to 300 +
    // 200 + 1 = 501, and reopening brings it back to 501 - 200 - 1 = 300.
    const float d = hasCollapsibleDivider() ? float(dividerThickness()) : 0.0f;
    collapsible->show();
    const qreal cross = isVertical() ? frameOf(collapsible).height() : frameOf(collapsible).width();
    auto sized = [this, cross](float length) {
        return isVertical() ? QSizeF(length, cross) : QSizeF(cross, length);
    };
    const double duration = animationDuration();
    const int milliseconds = int(duration * 1000.0 + 0.5);
    const bool collapsing = !m_collapsibleSubviewCollapsed;
    QPointer<QAbstractAnimation> animation;
    if (collapsing) {
        m_uncollapsedSize = lengthOfSubview(collapsible);
        // While it is in the map, the minimum would make a layout during the animation hold the
        // subview at that length. It is read into minimum above, before this removal.
        if (minimum)
            removeMinSizeForCollapsibleSubview();
        AnimationGroup group(duration);
        animator(collapsible).setFrameSize(sized(0));
        animator(partner).setFrameSize(sized(lengthOfSubview(partner) + m_uncollapsedSize + d));
        animation = group.animation();
    } else {
        if (minimum)
            removeMinSizeForCollapsibleSubview();
        {
            AnimationGroup group(duration);
            animator(collapsible).setFrameSize(sized(m_uncollapsedSize));
            animator(partner).setFrameSize(sized(lengthOfSubview(partner) - m_uncollapsedSize - d));
            animation = group.animation();
        }
        // Opening is marked as soon as the group's scope has ended, while collapsing is marked
        // only after the delay. The direction was read into collapsing beforehand, so the deferred
        // step still knows it after this change.
        setCollapsibleSubviewCollapsed(false);
    }
    m_isAnimating = true;
    // Everything due when the animation ends, in its order: the minimum comes
    // back (and a collapse is marked), the animation ends, the collapsible
    // subview autoresizes as before, and the layout runs. The animation's
    // timer may still owe its last frame at this moment: it is applied first.
    performAfterDelay(this, milliseconds, [this, animation, collapsing, minimum, autoresizes] {
        finishAnimation(animation);
        if (minimum)
            setMinSizeForCollapsibleSubview(*minimum);
        if (collapsing)
            setCollapsibleSubviewCollapsed(true);
        animationEnded();
        restoreAutoresizesSubviews(autoresizes);
        resizeAndAdjustSubviews();
    });
}

void BWSplitView::adjustSubviews()
{
    SplitView::adjustSubviews();
    // The pointer shapes over the dividers follow the new frames on the next move.
}

void BWSplitView::setDividerStyle(int style)
{
    SplitView::setDividerStyle(style);
    adjustSubviews();
}

void BWSplitView::awakeFromNib()
{
    gScaleFactor = float(mainScreenScaleFactor());
}

// --- preferred proportions and sizes ----------------------------------------------------------

void BWSplitView::recalculatePreferredProportionsAndSizes()
{
    // Each subview goes into exactly one map. Lengths of 100 (fixed), 150 and 250 (both resizable)
    // give a sum of 400, proportions of 0.375 and 0.625 for indices 1 and 2, and a size of 100 for
    // index 0. If all resizable subviews are 0 long, their proportions are 0 instead of a division
    // by zero.
    const QList<QWidget *> views = subviews();
    float sum = 0;
    for (QWidget *view : views) {
        if (subviewIsResizable(view))
            sum += lengthOfSubview(view);
    }
    QMap<int, float> proportions;
    QMap<int, float> sizes;
    QList<bool> state;
    for (int i = 0; i < views.size(); ++i) {
        const bool resizable = subviewIsResizable(views[i]);
        if (resizable)
            proportions.insert(i, sum > 0 ? lengthOfSubview(views[i]) / sum : 0.0f);
        else
            sizes.insert(i, lengthOfSubview(views[i]));
        // Remembers which subviews were resizable, so that validatePreferredProportionsAndSizes
        // can tell when the maps no longer fit.
        state.append(resizable);
    }
    m_preferredProportions = proportions;
    m_preferredSizes = sizes;
    m_stateForLastPreferredCalculations = state;
}

bool BWSplitView::validatePreferredProportionsAndSizes() const
{
    // The cache holds as long as the number of subviews and the resizability of each stay the
    // same. Changed lengths are not noticed here, so code that moves a divider must clear the
    // cache, as splitViewConstrainSplitPosition does. The state list keeps a collapsed subview
    // too, so maps that have lost its entry still count as valid.
    if (!m_preferredProportions || !m_preferredSizes)
        return false;
    const QList<QWidget *> views = subviews();
    if (m_stateForLastPreferredCalculations.size() != views.size())
        return false;
    for (int i = 0; i < views.size(); ++i) {
        if (subviewIsResizable(views[i]) != m_stateForLastPreferredCalculations[i])
            return false;
    }
    return true;
}

void BWSplitView::correctCollapsiblePreferredProportionOrSize()
{
    QWidget *collapsible = collapsibleSubview();
    if (!hasCollapsibleSubview() || !collapsible)
        return;
    if (!collapsibleSubviewIsCollapsed()) {
        // While the collapsible subview is open, its numbers come fresh from the frames each time.
        // This also brings back the entry that was taken out while it was collapsed.
        clearPreferredProportionsAndSizes();
        recalculatePreferredProportionsAndSizes();
        return;
    }
    const int index = collapsibleSubviewIndex();
    QMap<int, float> proportions = m_preferredProportions.value_or(QMap<int, float>());
    QMap<int, float> sizes = m_preferredSizes.value_or(QMap<int, float>());
    if (subviewIsResizable(collapsible)) {
        // The others are scaled up to fill the gap: 0.2, 0.3 and 0.5 without the first become 0.3
        // / 0.8 = 0.375 and 0.625. On a later layout the entry is already gone, take returns 0,
        // and dividing by 1 changes nothing. If the subview held the whole proportion, there is
        // nothing to scale and no division by zero.
        const float p = proportions.take(index);
        if (1 - p > 0) {
            for (auto it = proportions.begin(); it != proportions.end(); ++it)
                it.value() = it.value() / (1 - p);
        }
    } else {
        sizes.remove(index);
    }
    m_preferredProportions = proportions;
    m_preferredSizes = sizes;
}

void BWSplitView::validateAndCalculatePreferredProportionsAndSizes()
{
    // The correction edits the maps in place, so they have to be present and fit the current
    // subviews first.
    if (!validatePreferredProportionsAndSizes())
        recalculatePreferredProportionsAndSizes();
    correctCollapsiblePreferredProportionOrSize();
}

void BWSplitView::clearPreferredProportionsAndSizes()
{
    m_preferredProportions.reset();
    m_preferredSizes.reset();
}

// --- layout -------------------------------------------------------------------------------------

void BWSplitView::resizeAndAdjustSubviews()
{
    // Lengths are collected by subview index in sizes and reach the frames only in the last loop.
    // The steps build on each other: fixed lengths, then shares for the resizable subviews, then
    // the limits, then a correction if the limits leave the view over- or underfilled.
    validateAndCalculatePreferredProportionsAndSizes();
    const QList<QWidget *> views = subviews();
    const QMap<int, float> proportions = m_preferredProportions.value_or(QMap<int, float>());
    const QMap<int, float> preferredSizes = m_preferredSizes.value_or(QMap<int, float>());
    const QSizeF own = bounds().size();
    const bool collapsed = collapsibleSubviewIsCollapsed();

    QMap<int, float> sizes;
    const float total = float(isVertical() ? own.width() : own.height());
    float fixedTotal = 0;
    for (float size : preferredSizes)
        fixedTotal += size;
    // With one subview there is no divider, collapsed or not.
    const int dividers = std::max(0, int(views.size()) - ((collapsed && m_dividerCanCollapse) ? 2 : 1));
    const float dividerTotal = float(dividers) * float(dividerThickness());
    // With 500 points, fixed subviews of 100 and two 1-point dividers, 500 - 100 - 2 = 398 is
    // free. The value is negative when the fixed subviews do not fit; the resizable ones then end
    // at their minimum and the fixed ones give way below.
    float free = total - fixedTotal - dividerTotal;
    // The collapsed subview has been taken out of both maps, so this 0 is neither overwritten
    // below nor lifted to a minimum by the clamping.
    if (collapsed)
        sizes[collapsibleSubviewIndex()] = 0;
    for (auto it = preferredSizes.begin(); it != preferredSizes.end(); ++it)
        sizes[it.key()] = it.value();

    // Resizable subviews share what is free by their proportions, in index
    // order; the last one takes the rounding.
    shareByProportion(proportions, free, sizes);

    // Clamping: a subview out of its limits takes the limit, and the others
    // share what is left again, until nothing more is clamped.
    auto clampingPass = [this, &sizes](QList<int> indices, const QMap<int, float> &shares, float &amount) {
        // Example: two subviews with half each of 300, the first limited to 100. The first drops
        // from 150 to 100, which leaves a proportion of 0.5 and an amount of 200, all of it for
        // the second. The scan then starts again, because a new share may break another limit.
        // Each round removes one index, so the loop ends.
        float remaining = 1.0f;
        bool clamped = true;
        while (clamped && !indices.isEmpty()) {
            clamped = false;
            for (int k = 0; k < indices.size(); ++k) {
                const int index = indices[k];
                const float size = sizes.value(index);
                const float minimum = subviewMinimumSize(index);
                const float maximum = subviewMaximumSize(index);
                if (size >= minimum && size <= maximum)
                    continue;
                const float limited = size < minimum ? minimum : maximum;
                sizes[index] = limited;
                indices.removeAt(k);
                remaining -= shares.value(index);
                amount -= limited;
                if (!indices.isEmpty())
                    shareAmong(indices, shares, remaining, amount, sizes);
                clamped = true;
                break;
            }
        }
        // True when no subview is left within its limits to take up space, also when there was
        // none to begin with. Only then is amount a real surplus or shortage; otherwise it has
        // already been shared out.
        return indices.isEmpty();
    };
    const bool allResizableClamped = clampingPass(proportions.keys(), proportions, free);

    // With no resizable subview left to take it, the fixed subviews absorb the rest.
    if (free != 0 && allResizableClamped) {
        QMap<int, float> fractions;
        for (auto it = preferredSizes.begin(); it != preferredSizes.end(); ++it) {
            // Fixed subviews that are all 0 long share evenly.
            fractions.insert(it.key(), fixedTotal > 0 ? it.value() / fixedTotal : 1.0f / float(preferredSizes.size()));
        }
        // With 500 points, a fixed subview of 100, a resizable one stopped at 200 and no divider
        // width, 200 is left over and the fixed total grows from 100 to 300. It is divided in the
        // ratio of the old fixed lengths.
        fixedTotal = fixedTotal + free;
        shareByProportion(fractions, fixedTotal, sizes);
        clampingPass(fractions.keys(), fractions, fixedTotal);
        if (fixedTotal != 0) {
            float sum = 0;
            for (float size : sizes)
                sum += size;
            // Here filling the view comes before the limits. Subviews stopped at 100 and 200 with
            // 600 available become 200 and 400. If the whole-number lengths already add up to the
            // available space, the scaling leaves them as they are.
            const float available = total - dividerTotal;
            if (sum != 0) {
                float given = 0;
                const int entries = int(sizes.size());
                for (int i = 0; i < entries; ++i) {
                    float size = std::round(sizes.value(i) / sum * available);
                    if (i == entries - 1)
                        size = available - given;
                    sizes[i] = size;
                    given += size;
                }
            }
        }
    }

    // Place the subviews.
    float position = 0;
    // The length comes from sizes and the subview fills the view across it; the other coordinate
    // of the frame is kept.
    for (int i = 0; i < views.size(); ++i) {
        QWidget *view = views[i];
        const float length = sizes.value(i, 0);
        const QRectF frame = frameOf(view);
        if (isVertical())
            setFrameOf(view, QRectF(position, frame.y(), length, own.height()));
        else
            setFrameOf(view, QRectF(frame.x(), position, own.width(), length));
        position += length;
        // A collapsed subview whose divider goes with it takes no room at all: if it is the first
        // one, the next subview also starts at 0.
        if (!(m_dividerCanCollapse && subviewIsCollapsed(view)))
            position += float(dividerThickness());
    }
    update();
}

// --- delegate calls -------------------------------------------------------------------------------

SplitViewDelegate *BWSplitView::forwardee(bool notToBar) const
{
    // With notToBar set, an anchored button bar is treated as if there were no delegate, so the
    // view answers for itself. Notifications and the questions about effective rectangles do reach
    // the bar.
    SplitViewDelegate *delegate = m_secondaryDelegate.get();
    if (!delegate || (notToBar && isAnchoredButtonBar(delegate)))
        return nullptr;
    return delegate;
}

std::optional<bool> BWSplitView::splitViewShouldHideDividerAtIndex(SplitView *splitView, int index)
{
    if (SplitViewDelegate *d = forwardee(true)) {
        // An empty optional means the delegate has no opinion, and the view's own rule applies.
        // The other callbacks that return an optional work the same way.
        if (auto answer = d->splitViewShouldHideDividerAtIndex(splitView, index))
            return answer;
    }
    if (hasCollapsibleDivider() && index == collapsibleDividerIndex()) {
        // The answer has a lasting effect: the layout reads this flag and leaves out the divider's
        // thickness while the subview is collapsed. A thin divider sets it here even if the
        // setting was off.
        m_dividerCanCollapse = true;
        return true;
    }
    return false;
}

std::optional<QRectF> BWSplitView::splitViewAdditionalEffectiveRectOfDividerAtIndex(SplitView *splitView, int index)
{
    if (SplitViewDelegate *d = forwardee(false)) {
        if (auto answer = d->splitViewAdditionalEffectiveRectOfDividerAtIndex(splitView, index))
            return answer;
    }
    return QRectF();
}

std::optional<bool> BWSplitView::splitViewCanCollapseSubview(SplitView *splitView, QWidget *subview)
{
    if (SplitViewDelegate *d = forwardee(true)) {
        if (auto answer = d->splitViewCanCollapseSubview(splitView, subview))
            return answer;
    }
    return subviewIsCollapsible(subview);
}

std::optional<bool> BWSplitView::splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(SplitView *splitView,
                                                                                             QWidget *subview,
                                                                                             int index)
{
    if (SplitViewDelegate *d = forwardee(true)) {
        if (auto answer = d->splitViewShouldCollapseSubviewForDoubleClickOnDividerAtIndex(splitView, subview, index))
            return answer;
    }
    const QList<QWidget *> views = subviews();
    const int callerCount = int(splitView->subviews().size());
    const bool firstApplies = m_collapsiblePopupSelection == 1 && !views.isEmpty() && subview == views.first()
                              && index == 0;
    // Only the divider next to the collapsible subview counts; for the last subview that is the
    // last divider, number of subviews minus 2.
    const bool lastApplies = m_collapsiblePopupSelection == 2 && !views.isEmpty() && subview == views.last()
                             && index == callerCount - 2;
    if (firstApplies || lastApplies) {
        // The length has to be saved before the layout sets it to 0, because toggleCollapse
        // reopens the subview to this value.
        m_uncollapsedSize = lengthOfSubview(subview);
        setCollapsibleSubviewCollapsed(true);
        resizeAndAdjustSubviews();
        update();
    }
    // False even after a collapse: the view has done the work with its own flag and layout, and
    // the caller must not collapse the subview a second time.
    return false;
}

std::optional<double> BWSplitView::splitViewConstrainMaxCoordinate(SplitView *splitView, double proposed, int index)
{
    if (SplitViewDelegate *d = forwardee(true)) {
        if (auto answer = d->splitViewConstrainMaxCoordinate(splitView, proposed, index))
            return answer;
    }
    const QList<QWidget *> views = subviews();
    if (index < 0 || index >= views.size())
        return proposed;
    const float p = float(proposed);
    const float thickness = float(dividerThickness());
    float a = p;
    // The divider may go no further than the maximum of the subview before it allows, nor so far
    // that the one after it falls below its minimum. With the first at 0 and a maximum of 200, and
    // the next at 301, 300 long, with a minimum of 100 and a 1-point divider, a is 200 and b is
    // 301 + 300 - 100 - 1 = 500. A proposed 600 becomes 200. The result is never above the
    // proposal.
    if (m_maxValues.contains(index))
        a = float(positionOf(views[index])) + subviewMaximumSize(index);
    if (index + 1 < views.size() && subviewMinimumSize(index + 1) != 0) {
        QWidget *next = views[index + 1];
        const float b = float(positionOf(next)) + lengthOfSubview(next) - subviewMinimumSize(index + 1) - thickness;
        return double(std::min({a, b, p}));
    }
    return double(std::min(a, p));
}

std::optional<double> BWSplitView::splitViewConstrainMinCoordinate(SplitView *splitView, double proposed, int index)
{
    if (SplitViewDelegate *d = forwardee(true)) {
        if (auto answer = d->splitViewConstrainMinCoordinate(splitView, proposed, index))
            return answer;
    }
    const QList<QWidget *> views = subviews();
    if (index < 0 || index >= views.size())
        return proposed;
    const float p = float(proposed);
    const float thickness = float(dividerThickness());
    float a = p;
    // The mirror image of the maximum: the subview before the divider keeps its minimum, and the
    // one after it must not exceed its maximum. With a minimum of 80 for the first at 0, and the
    // next at 301, 300 long, with a maximum of 400 and a 1-point divider, a is 80 and b is 301 +
    // 300 - 400 - 1 = 200. A proposed 0 becomes 200.
    if (subviewMinimumSize(index) != 0)
        a = float(positionOf(views[index])) + subviewMinimumSize(index);
    if (index + 1 < views.size() && m_maxValues.contains(index + 1)) {
        QWidget *next = views[index + 1];
        const float b = float(positionOf(next)) + lengthOfSubview(next) - subviewMaximumSize(index + 1) - thickness;
        return double(std::max({a, b, p}));
    }
    return double(std::max(a, p));
}

std::optional<double> BWSplitView::splitViewConstrainSplitPosition(SplitView *splitView, double proposed, int index)
{
    // A drag: the next layout takes the proportions from the frames it leaves.
    clearPreferredProportionsAndSizes();
    // The cache is cleared before the delegate is asked, so the next layout starts from the frames
    // whoever decides the position.
    if (SplitViewDelegate *d = forwardee(true)) {
        if (auto answer = d->splitViewConstrainSplitPosition(splitView, proposed, index))
            return answer;
    }
    return proposed;
}

std::optional<QRectF> BWSplitView::splitViewEffectiveRectForDrawnRectOfDividerAtIndex(SplitView *splitView,
                                                                                      const QRectF &proposedEffectiveRect,
                                                                                      const QRectF &drawnRect,
                                                                                      int index)
{
    if (SplitViewDelegate *d = forwardee(false)) {
        if (auto answer = d->splitViewEffectiveRectForDrawnRectOfDividerAtIndex(splitView, proposedEffectiveRect,
                                                                                 drawnRect, index))
            return answer;
    }
    return proposedEffectiveRect;
}

bool BWSplitView::splitViewResizeSubviewsWithOldSize(SplitView *splitView, const QSizeF &oldSize)
{
    if (SplitViewDelegate *d = forwardee(true)) {
        // True means the delegate has done the resizing itself, so the view must not lay out over
        // it.
        if (d->splitViewResizeSubviewsWithOldSize(splitView, oldSize))
            return true;
    }
    // The split view passed in can be another one that uses this object as its delegate. It gets
    // the plain adjustment, unless the secondary delegate is an anchored button bar.
    if (isAnchoredButtonBar(m_secondaryDelegate.get()) || splitView == this)
        resizeAndAdjustSubviews();
    else
        splitView->adjustSubviews();
    return true;
}

void BWSplitView::splitViewWillResizeSubviews(SplitView *splitView)
{
    if (SplitViewDelegate *d = forwardee(false))
        d->splitViewWillResizeSubviews(splitView);
}

void BWSplitView::splitViewDidResizeSubviews(SplitView *splitView)
{
    // Without a collapsible subview there is nothing to mark: a length of 0
    // would otherwise read as "dragged shut" and mark a collapse that a later
    // collapsible selection would then find.
    QWidget *collapsible = collapsibleSubview();
    const float length = collapsible ? lengthOfSubview(collapsible) : 0.0f;
    if (!collapsible) {
        // nothing to mark
    } else if (m_collapsibleSubviewCollapsed && length > 0) {
        // Dragged open.
        setCollapsibleSubviewCollapsed(false);
        // The flag has to be cleared first; with it still set, this layout would give the subview
        // a length of 0 again.
        resizeAndAdjustSubviews();
    } else if (!m_collapsibleSubviewCollapsed && length < 0.1f) {
        // Dragged shut.
        setCollapsibleSubviewCollapsed(true);
        // The open length is deliberately not saved here, since it is already close to 0. The one
        // noted in mousePressEvent at the start of the drag stays in place for reopening.
        resizeAndAdjustSubviews();
    } else if (collapsibleSubviewIsCollapsed()) {
        resizeAndAdjustSubviews();
    }
    update();
    if (SplitViewDelegate *d = forwardee(false))
        d->splitViewDidResizeSubviews(splitView);
}

// --- events and drawing ------------------------------------------------------------------------------

void BWSplitView::mousePressEvent(QMouseEvent *event)
{
    QWidget *collapsible = collapsibleSubview();
    // Notes the open length before a drag can change it, so that a subview dragged shut can be
    // reopened to its former size. A collapsed subview is skipped, as 0 would replace the useful
    // value, and so is a running animation with its passing lengths.
    if (hasCollapsibleSubview() && collapsible && lengthOfSubview(collapsible) > 0 && !m_isAnimating)
        m_uncollapsedSize = lengthOfSubview(collapsible);
    SplitView::mousePressEvent(event);
}

void BWSplitView::drawDividerInRect(QPainter &painter, const QRectF &rect)
{
    // The colour setting matters only for thin dividers. Thicker ones are drawn with the shared
    // gradient, border lines and dimple, whatever colour is set.
    if (dividerThickness() < 1.01) {
        if (m_colorIsEnabled && m_color.isValid())
            painter.fillRect(rect, m_color);
        else
            SplitView::drawDividerInRect(painter, rect);
        return;
    }
    const SplitViewArt &a = art();
    const QRectF r = centerScanRect(rect);
    const float s = scaleFactor();
    if (isVertical()) {
        // The gradient starts one device pixel in, 1 / s points: half a point at a scale factor of
        // 2. At angle 0 it runs across the width of a vertical divider; the horizontal case below
        // uses 90 to run down its height.
        fillGradient(painter, QRectF(r.x() + 1 / s, r.y(), r.width() - 1 / s, r.height()), a.gradientStartColor,
                     a.gradientEndColor, 0);
        bwDrawPixelThickLineAtPosition(painter, a.borderColor, 0, 0, r, this, false, false);
        bwDrawPixelThickLineAtPosition(painter, a.borderColor, 0, 0, r, this, false, true);
    } else {
        fillGradient(painter, QRectF(r.x(), r.y() + 1 / s, r.width(), r.height() - 1 / s), a.gradientStartColor,
                     a.gradientEndColor, 90);
        bwDrawPixelThickLineAtPosition(painter, a.borderColor, 0, 0, r, this, true, false);
        bwDrawPixelThickLineAtPosition(painter, a.borderColor, 0, 0, r, this, true, true);
    }
    // The dimple, its origin on whole window points.
    QRectF square(r.x() + std::round(r.width() / 2 - 2), r.y() + std::round(r.height() / 2 - 2), 4, 4);
    QRectF inWindow = convertRectToView(square, nullptr);
    const double fraction = inWindow.y() - std::floor(inWindow.y());
    // Both coordinates are rounded down in the window, except a y just short of a whole number:
    // 11.4 becomes 11, but 11.995 stays, since rounding it down would move the dimple by almost a
    // full point.
    inWindow.moveTo(std::floor(inWindow.x()), fraction >= 0.99 ? inWindow.y() : std::floor(inWindow.y()));
    square = convertRectFromView(inWindow, nullptr);
    // At scale factor 1 the 4 x 4 bitmap covers the square pixel for pixel. At other factors it
    // would have to be stretched, so the shape is drawn instead.
    if (s == 1.0f)
        drawImageUpright(painter, square, a.dimpleImageBitmap, QRectF(0, 0, 4, 4));
    else
        SplitViewArt::drawDimpleVector(painter, square);
}

// --- keyed settings --------------------------------------------------------------------------------------

void BWSplitView::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWSplitView");
    c.baseName = QStringLiteral("SplitView");
    c.metaObject = &BWSplitView::staticMetaObject;
    c.create = [] { return new BWSplitView; };
    // The casts are unchecked, so these settings may only be used on a BWSplitView or a subclass
    // of it.
    auto self = [](QObject *o) { return static_cast<BWSplitView *>(o); };
    auto constSelf = [](const QObject *o) { return static_cast<const BWSplitView *>(o); };
    // The colour is read through storedColor because color() is not const: it would store black in
    // a view that has no colour. The four dictionaries go through the map helpers, so unusable
    // entries are dropped on reading and the indices are written as strings.
    c.settings = {
        {QStringLiteral("BWSVColor"), KeyType::Color,
         [self](QObject *o, const QVariant &v) { self(o)->setColor(v.value<QColor>()); },
         [constSelf](const QObject *o) { return QVariant(constSelf(o)->storedColor()); }, QColor()},
        keyedSetting(QStringLiteral("BWSVColorIsEnabled"), KeyType::Bool, &BWSplitView::setColorIsEnabled,
                     &BWSplitView::colorIsEnabled, false),
        {QStringLiteral("BWSVMinValues"), KeyType::Dictionary,
         [self](QObject *o, const QVariant &v) { self(o)->setMinValues(mapFromVariant<float>(v.toMap())); },
         [constSelf](const QObject *o) { return QVariant(floatMapToVariant(constSelf(o)->minValues())); },
         QVariantMap()},
        {QStringLiteral("BWSVMaxValues"), KeyType::Dictionary,
         [self](QObject *o, const QVariant &v) { self(o)->setMaxValues(mapFromVariant<float>(v.toMap())); },
         [constSelf](const QObject *o) { return QVariant(floatMapToVariant(constSelf(o)->maxValues())); },
         QVariantMap()},
        {QStringLiteral("BWSVMinUnits"), KeyType::Dictionary,
         [self](QObject *o, const QVariant &v) { self(o)->setMinUnits(mapFromVariant<int>(v.toMap())); },
         [constSelf](const QObject *o) { return QVariant(intMapToVariant(constSelf(o)->minUnits())); },
         QVariantMap()},
        {QStringLiteral("BWSVMaxUnits"), KeyType::Dictionary,
         [self](QObject *o, const QVariant &v) { self(o)->setMaxUnits(mapFromVariant<int>(v.toMap())); },
         [constSelf](const QObject *o) { return QVariant(intMapToVariant(constSelf(o)->maxUnits())); },
         QVariantMap()},
        keyedSetting(QStringLiteral("BWSVCollapsiblePopupSelection"), KeyType::Int,
                     &BWSplitView::setCollapsiblePopupSelection, &BWSplitView::collapsiblePopupSelection, 0),
        keyedSetting(QStringLiteral("BWSVDividerCanCollapse"), KeyType::Bool, &BWSplitView::setDividerCanCollapse,
                     &BWSplitView::dividerCanCollapse, false),
    };
    ClassRegistry::shared().registerClass(std::move(c));
}
