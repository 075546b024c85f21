/*
 * Draws text fields and a link button with their own painting, and registers each class by name
 * with its settings so that it can be created from keyed data. The styled field keeps colours,
 * shadow and gradient flags; its setters update a cached gradient image, and painting uses that
 * image as the brush for the letters. A changed font is noticed both on the font event and on
 * painting, and rebuilds the image on a later pass. While an editable field has focus, both field
 * classes hand painting back to the base class, so the custom look belongs to the resting state.
 * The button opens its address on a click once it has been awakened.
 */
#include "widgets/BWStyledTextField.h"

#include "platform/system/Workspace.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/KeyedClass.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QJsonValue>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>

using namespace platform::ui;

namespace {

const QString kFontKey = QStringLiteral("NSFont");

// The rectangle the text of a line edit is laid out in (Qt's coordinates).
QRectF textRectOf(const QLineEdit *field)
{
    // Starts from the style's contents rectangle, takes off the text margins, then 2 points at
    // each side, the inner gap a QLineEdit keeps around its text. Contents from 0 to 100 without
    // margins give 2 to 98, so resting text lines up with the text seen while editing.
    QStyleOptionFrame option;
    option.initFrom(field);
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    QRectF rect = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    const QMargins margins = field->textMargins();
    return rect.marginsRemoved(QMarginsF(margins)).adjusted(2, 0, -2, 0);
}

// The x where a text of that width starts in rect, by the field's alignment.
qreal alignedX(const QLineEdit *field, const QRectF &rect, qreal width)
{
    // With rect from 2 to 98 and a text 40 wide, right alignment gives 58, centred gives 30 and
    // everything else gives 2. A text wider than rect sticks out to the left when right-aligned
    // and on both sides when centred.
    const Qt::Alignment horizontal = field->alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight)
        return rect.right() - width;
    if (horizontal & Qt::AlignHCenter)
        return rect.left() + (rect.width() - width) / 2;
    return rect.left();
}

} // namespace

// --- styled text field ---------------------------------------------------------------------------

BWStyledTextField::BWStyledTextField(QWidget *parent)
    : TextField(parent)
{
    // The base class paints during editing, so it needs the solid colour from the start.
    setTextColor(m_solidColor);
}

void BWStyledTextField::setShadowIsBelow(bool below)
{
    m_shadowIsBelow = below;
    changeShadow();
}

void BWStyledTextField::setHasShadow(bool has)
{
    m_hasShadow = has;
    update();
}

void BWStyledTextField::setHasGradient(bool has)
{
    // Switching on may build no image yet, for instance without a parent; painting then tries
    // again because the image is still null. Switching off drops the image and gives the base
    // class its solid text colour back.
    m_hasGradient = has;
    if (has) {
        applyGradient();
    } else {
        m_gradient = QImage();
        setTextColor(m_solidColor);
    }
    update();
}

void BWStyledTextField::setShadowColor(const QColor &color)
{
    if (color == m_shadowColor)
        return;
    m_shadowColor = color;
    changeShadow();
}

void BWStyledTextField::setStartingColor(const QColor &color)
{
    // While the gradient is off the colour is just stored, since applyGradient returns early;
    // switching the gradient on builds the image from the stored colours.
    if (color == m_startingColor)
        return;
    m_startingColor = color;
    applyGradient();
}

void BWStyledTextField::setEndingColor(const QColor &color)
{
    if (color == m_endingColor)
        return;
    m_endingColor = color;
    applyGradient();
}

void BWStyledTextField::setSolidColor(const QColor &color)
{
    if (color == m_solidColor)
        return;
    m_solidColor = color;
    setTextColor(color);
    update();
}

void BWStyledTextField::changeShadow()
{
    // The offset counts y upwards, so below is -1. paintEvent negates it: (0, -1) becomes one
    // point down on the widget.
    m_shadowOffset = m_shadowIsBelow ? QPointF(0, -1) : QPointF(0, 1);
    update();
}

float BWStyledTextField::textHeight() const
{
    // Leading is left out. The gradient image, the vertical centring and the pattern phase all
    // rest on this same height, so they have to change together.
    const QFontMetricsF metrics(font());
    return float(metrics.ascent() + metrics.descent());
}

float BWStyledTextField::patternPhase() const
{
    // The text line is centred in the field; the field's own place in the
    // window is added, so the image starts at the top of the letters.
    const float inField = (float(height()) - textHeight()) / 2.0f;
    // A field 22 high with text 16 high, lying 40 below the top of its window, gives 3 + 40 = 43.
    // Without a parent the field is its own window and adds 0.
    const float fieldTop = parentWidget() ? float(mapTo(window(), QPoint(0, 0)).y()) : 0.0f;
    return inField + fieldTop;
}

void BWStyledTextField::applyGradient()
{
    // A gradient needs the field's place in a window.
    if (!m_hasGradient || !parentWidget())
        return;
    // Rounded up so that the image covers the last fraction of a row: 16.3 gives 17. A shorter
    // image would repeat its starting colour at the foot of the letters.
    const int imageHeight = int(std::ceil(textHeight()));
    if (width() <= 0 || imageHeight <= 0)
        return;
    // The colours run from top to bottom, so all columns are alike. If the field grows wider
    // later, the texture brush repeats sideways without a visible seam.
    QImage image(width(), imageHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, imageHeight);
    gradient.setColorAt(0, m_startingColor);
    gradient.setColorAt(1, m_endingColor);
    painter.fillRect(image.rect(), gradient);
    // Painting ends before the copy, so m_gradient can share the image data instead of duplicating
    // it.
    painter.end();
    m_gradient = image;
    update();
}

void BWStyledTextField::awakeFromNib()
{
    // Replaces whatever attributes were loaded with the font now in use, giving noteAttributes its
    // point of comparison.
    m_previousAttributes = {{kFontKey, QVariant::fromValue(font())}};
    if (m_hasGradient)
        performOnNextPass(this, [this] { applyGradient(); });
}

void BWStyledTextField::noteAttributes()
{
    // A new font rebuilds the gradient for the new letter height.
    const auto previous = m_previousAttributes.constFind(kFontKey);
    // Without a recorded font nothing happens. The new font is recorded before the rebuild is
    // scheduled, so the next call, from the font event or from painting, finds no difference and
    // schedules no second one.
    if (previous != m_previousAttributes.constEnd() && previous.value().value<QFont>() != font()) {
        m_previousAttributes.insert(kFontKey, QVariant::fromValue(font()));
        performOnNextPass(this, [this] { applyGradient(); });
    }
}

void BWStyledTextField::changeEvent(QEvent *event)
{
    TextField::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        noteAttributes();
}

void BWStyledTextField::paintEvent(QPaintEvent *event)
{
    // While the field is edited it draws as a text field does.
    if (hasFocus() && !isReadOnly()) {
        TextField::paintEvent(event);
        return;
    }
    noteAttributes();
    // Catches the cases where applyGradient had to give up earlier. If it still yields no image,
    // the text is drawn in the solid colour.
    if (m_hasGradient && m_gradient.isNull())
        applyGradient();
    QPainter painter(this);
    if (hasFrame()) {
        QStyleOptionFrame option;
        initStyleOption(&option);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    }
    // displayText follows the echo mode, so a password field shows its mask characters here too.
    const QString text = displayText();
    if (text.isEmpty())
        return;
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const QRectF area = textRectOf(this);
    const qreal top = (height() - textHeight()) / 2.0;
    // drawText takes the baseline, hence the added ascent: height 22, ascent 12 and descent 4 put
    // top at 3 and the baseline at 15.
    const QPointF origin(alignedX(this, area, metrics.horizontalAdvance(text)), top + metrics.ascent());
    // The clip is 2 points wider than the text area on each side, leaving room for the shadow's
    // one-point shift and for slightly overhanging letters.
    painter.setClipRect(area.adjusted(-2, -2, 2, 2));
    if (m_hasShadow) {
        painter.setPen(m_shadowColor);
        // y grows downwards here: a shadow above the text is drawn one point up.
        painter.drawText(origin + QPointF(m_shadowOffset.x(), -m_shadowOffset.y()), text);
    }
    QPen pen;
    if (m_hasGradient && !m_gradient.isNull()) {
        // The image is anchored at the pattern phase (the top of the text
        // line in the window), which in the field's coordinates is top.
        QBrush brush(m_gradient);
        // A texture brush starts at the widget's origin and repeats. Without the shift by top, the
        // first letter row would show a colour from further down the gradient.
        brush.setTransform(QTransform::fromTranslate(0, top));
        pen = QPen(brush, 0);
    } else {
        pen = QPen(m_solidColor);
    }
    painter.setPen(pen);
    painter.drawText(origin, text);
}

void BWStyledTextField::registerKeyedClass()
{
    using F = BWStyledTextField;
    KeyedClass c;
    c.name = QStringLiteral("BWStyledTextField");
    c.baseName = QStringLiteral("TextField");
    c.metaObject = &F::staticMetaObject;
    c.create = [] { return new F; };
    c.settings = {
        keyedSetting(QStringLiteral("BWSTFCShadowIsBelow"), KeyType::Bool, &F::setShadowIsBelow, &F::shadowIsBelow,
                     false),
        keyedSetting(QStringLiteral("BWSTFCHasShadow"), KeyType::Bool, &F::setHasShadow, &F::hasShadow, false),
        keyedSetting(QStringLiteral("BWSTFCHasGradient"), KeyType::Bool, &F::setHasGradient, &F::hasGradient, false),
        keyedSetting(QStringLiteral("BWSTFCShadowColor"), KeyType::Color, &F::setShadowColor, &F::shadowColor,
                     QColor(Qt::black)),
        // The attributes' font is written in the coder's font form.
        {QStringLiteral("BWSTFCPreviousAttributes"), KeyType::Dictionary,
         [](QObject *o, const QVariant &v) {
             // On loading, the font entry is turned from its coded form into a real font; one that
             // cannot be read is removed, so noteAttributes never compares against a value that is
             // no font.
             QVariantMap attributes = v.toMap();
             if (attributes.contains(kFontKey)) {
                 const QVariant font = keyedValueFromJson(
                     KeyType::Font, QJsonValue::fromVariant(attributes.value(kFontKey)), {});
                 if (font.isValid())
                     attributes.insert(kFontKey, font);
                 else
                     attributes.remove(kFontKey);
             }
             static_cast<F *>(o)->setPreviousAttributes(attributes);
         },
         [](const QObject *o) {
             // The reverse for saving: the font goes back to its coded form in a copy, and the
             // field's own attributes stay as they are.
             QVariantMap attributes = static_cast<const F *>(o)->previousAttributes();
             if (attributes.contains(kFontKey))
                 attributes.insert(kFontKey, keyedValueToJson(KeyType::Font, attributes.value(kFontKey), {}).toVariant());
             return QVariant(attributes);
         },
         QVariantMap()},
        keyedSetting(QStringLiteral("BWSTFCStartingColor"), KeyType::Color, &F::setStartingColor, &F::startingColor,
                     QColor(Qt::white)),
        keyedSetting(QStringLiteral("BWSTFCEndingColor"), KeyType::Color, &F::setEndingColor, &F::endingColor,
                     QColor(Qt::black)),
        keyedSetting(QStringLiteral("BWSTFCSolidColor"), KeyType::Color, &F::setSolidColor, &F::solidColor,
                     QColor(Qt::green)),
    };
    // A colour given as none takes the default too.
    for (KeyedSetting &row : c.settings) {
        if (row.type != KeyType::Color)
            continue;
        // The original setter is copied out first, because the wrapper replaces row.set and would
        // otherwise have nothing to call. Both captures are by value, as the wrapper outlives this
        // loop. An invalid BWSTFCSolidColor, for example, sets green.
        auto set = row.set;
        const QColor fallback = row.defaultValue.value<QColor>();
        row.set = [set, fallback](QObject *o, const QVariant &v) {
            const QColor color = v.value<QColor>();
            set(o, QVariant(color.isValid() ? color : fallback));
        };
    }
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- inset text field ----------------------------------------------------------------------------

BWInsetTextField::BWInsetTextField(QWidget *parent)
    : TextField(parent)
{
}

void BWInsetTextField::paintEvent(QPaintEvent *event)
{
    // A read-only field keeps the raised look even with focus.
    if (hasFocus() && !isReadOnly()) {
        TextField::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (hasFrame()) {
        QStyleOptionFrame option;
        initStyleOption(&option);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    }
    const QString text = displayText();
    if (text.isEmpty())
        return;
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const QRectF area = textRectOf(this);
    const QPointF origin(alignedX(this, area, metrics.horizontalAdvance(text)),
                         (height() - (metrics.ascent() + metrics.descent())) / 2.0 + metrics.ascent());
    // Raised: a light copy one point below, the text above it.
    painter.setPen(QColor(255, 255, 255, 191));
    // White at alpha 191 of 255 is about three quarters opaque. This copy has to come first, so
    // that the real text covers all but its lower edge.
    painter.drawText(origin + QPointF(0, 1), text);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(origin, text);
}

void BWInsetTextField::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWInsetTextField");
    c.baseName = QStringLiteral("TextField");
    c.metaObject = &BWInsetTextField::staticMetaObject;
    c.create = [] { return new BWInsetTextField; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- hyperlink button ----------------------------------------------------------------------------

BWHyperlinkButton::BWHyperlinkButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void BWHyperlinkButton::awakeFromNib()
{
    // A second awakening must not connect again, or one click would open the address twice.
    if (m_connected)
        return;
    m_connected = true;
    connect(this, &QPushButton::clicked, this, [this] { openURLInBrowser(this); });
}

void BWHyperlinkButton::openURLInBrowser(QObject *)
{
    // The address is read at the click, so one set after awakening is used as well. The sender
    // plays no part.
    platform::workspace::openURL(QUrl(m_urlString));
}

void BWHyperlinkButton::paintEvent(QPaintEvent *)
{
    // No bezel: the title alone, blue and underlined.
    QPainter painter(this);
    // The underline goes on a copy of the font; changing the widget's own font while painting
    // would trigger further updates.
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setFont(underlined);
    painter.setPen(QColor(0, 0, 255));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void BWHyperlinkButton::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("BWHyperlinkButton");
    c.baseName = QStringLiteral("Button");
    c.metaObject = &BWHyperlinkButton::staticMetaObject;
    c.create = [] { return new BWHyperlinkButton; };
    // Adds the address to the settings, empty by default; the title is not among them.
    c.settings = {
        keyedSetting(QStringLiteral("BWHBUrlString"), KeyType::String, &BWHyperlinkButton::setUrlString,
                     &BWHyperlinkButton::urlString, QString()),
    };
    ClassRegistry::shared().registerClass(std::move(c));
}
