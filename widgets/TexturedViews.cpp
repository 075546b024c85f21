/*
 * Draws controls whose ground stays see-through until the pointer or the keyboard focus arrives,
 * plus a few decorated views and buttons. The textured fields and the scroll view share one
 * scheme: a window check switches on pointer following, then enter, leave and focus events set or
 * clear a draw flag, and painting lays a frame and a veil under the contents while the flag is
 * set. The text view only passes its focus on to the scroll view around it, which does the
 * drawing. Key and click news reaches delegates by method name.
 */
#include "widgets/TexturedViews.h"

#include "platform/foundation/Localized.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/NamedImage.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>

#include <functional>

using namespace platform::ui;

namespace {

// Registers a class of these files that has no keys of its own.
template <typename T>
void registerViewClass(const QString &name, const QString &baseName)
{
    KeyedClass c;
    c.name = name;
    c.baseName = baseName;
    // T needs its own Q_OBJECT; without it this would be the meta-object of its base class, and
    // the entry would describe the wrong type.
    c.metaObject = &T::staticMetaObject;
    // The new object has no parent, so whoever calls the factory has to give it one or delete it.
    c.create = [] { return new T; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// Whether the widget is shown in a window, so that the pointer can be followed.
bool isShownInWindow(const QWidget *widget)
{
    const QWidget *top = widget->window();
    // A widget that is its own window fails the first test: only one embedded in a visible window
    // counts.
    return top != widget && top->isVisible() && widget->isVisible();
}

// The hover or focus frame and the veil inside it.
void drawFrameAndVeil(QPainter &painter, const QRectF &bounds, const QColor &veil)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The pen is centred on the bounds, so about 0.75 of its 1.5 points falls inside them. The
    // veil starts 1.5 in, clear of the line: for bounds of 100 by 20 it covers 97 by 17.
    painter.fillRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5), veil);
    QPen pen(QColor::fromRgbF(1, 1, 1, 1));
    pen.setWidthF(1.5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds);
    painter.restore();
}

bool respondsTo(const QObject *object, const char *signature)
{
    // The lookup compares exact parameter types and sees only signals, slots and invokable
    // methods, so a plain member function of the right name is passed over. A null object answers
    // false, which spares the callers a test of their own.
    return object && object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature)) >= 0;
}

void makeBaseTransparent(QWidget *widget)
{
    QPalette palette = widget->palette();
    // This test also ends a loop: setPalette sends a PaletteChange event, which brings the
    // textured fields back here, and the second pass finds alpha 0 and stops.
    if (palette.color(QPalette::Base).alpha() == 0)
        return;
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
}

// What both textured fields do after their base class had an event: shown or
// moved into a window, a field starts following the pointer; given a new
// style or palette, it gets its transparent ground back.
void afterTexturedFieldEvent(QWidget *field, QEvent *event, const std::function<void()> &checkForWindow)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        checkForWindow();
        break;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
        makeBaseTransparent(field);
        break;
    default:
        break;
    }
}

} // namespace

// --- textured text field ----------------------------------------------------------------------

TexturedTextField::TexturedTextField(QWidget *parent)
    : TextField(parent)
{
    setFrame(false);
    makeBaseTransparent(this);
}

void TexturedTextField::awakeFromNib()
{
    m_trackTag = kNoTrackingTag;
    m_shouldDraw = false;
    setBezeled(false);
    makeBaseTransparent(this);
    checkForWindow();
}

void TexturedTextField::checkForWindow()
{
    // A field tracks the pointer from the time it is shown in a window; until
    // then there is nothing to track.
    if (isTracking() || !isShownInWindow(this))
        return;
    // The counter is shared by all text fields, so no two of them get the same tag.
    static qint64 nextTag = 1;
    m_trackTag = nextTag++;
}

bool TexturedTextField::event(QEvent *event)
{
    // The base class goes first, so that its own reaction to a new style or palette cannot undo
    // the transparent ground set afterwards.
    const bool handled = TextField::event(event);
    afterTexturedFieldEvent(this, event, [this] { checkForWindow(); });
    return handled;
}

void TexturedTextField::setShouldDraw(bool draw)
{
    m_shouldDraw = draw;
    update();
}

void TexturedTextField::enterEvent(QEnterEvent *event)
{
    TextField::enterEvent(event);
    if (isTracking() && !hasFocus() && isEditable())
        setShouldDraw(true);
}

void TexturedTextField::leaveEvent(QEvent *event)
{
    TextField::leaveEvent(event);
    // A focused field keeps its frame when the pointer leaves; focusOutEvent takes it away. After
    // that, a pointer still resting inside brings the frame back only by leaving and entering
    // again.
    if (isTracking() && !hasFocus())
        setShouldDraw(false);
}

void TexturedTextField::focusInEvent(QFocusEvent *event)
{
    TextField::focusInEvent(event);
    setShouldDraw(true);
    gotFocus();
}

void TexturedTextField::focusOutEvent(QFocusEvent *event)
{
    TextField::focusOutEvent(event);
    setCursorPosition(0); // shows the start of a long text again
    setShouldDraw(false);
}

void TexturedTextField::paintEvent(QPaintEvent *event)
{
    // Focus sets the flag on a read-only field too, so editability is tested again here to keep
    // such a field plain.
    if (m_shouldDraw && isEditable()) {
        // The painter lives only in this block: it must be finished before the base class opens
        // its own on the same widget. The text then lands on top of the veil.
        QPainter painter(this);
        drawFrameAndVeil(painter, QRectF(rect()), QColor::fromRgbF(0, 0, 0, 0.45f));
    }
    TextField::paintEvent(event);
}

void TexturedTextField::registerKeyedClass()
{
    registerViewClass<TexturedTextField>(QStringLiteral("TexturedTextField"), QStringLiteral("TextField"));
}

// --- title field ------------------------------------------------------------------------------

TitleTexturedTextField::TitleTexturedTextField(QWidget *parent)
    : TexturedTextField(parent)
{
}

QString TitleTexturedTextField::placeholderTitle()
{
    return platform::localized("yourtitlehere...");
}

void TitleTexturedTextField::gotFocus()
{
    // The placeholder is ordinary text of the field, so text() returns it like typed input, and a
    // title typed exactly like it is cleared on the next focus as well.
    if (text() == placeholderTitle() && isEditable())
        setText(QString());
}

void TitleTexturedTextField::focusOutEvent(QFocusEvent *event)
{
    // The placeholder goes in before the base call because setText leaves the cursor at the end;
    // the base class then moves it to 0, and a long placeholder shows its start.
    if (text().isEmpty() && isEditable())
        setText(placeholderTitle());
    TexturedTextField::focusOutEvent(event);
}

void TitleTexturedTextField::registerKeyedClass()
{
    registerViewClass<TitleTexturedTextField>(QStringLiteral("TitleTexturedTextField"), QStringLiteral("TexturedTextField"));
}

// --- textured token field ------------------------------------------------------------------------

TexturedTokenField::TexturedTokenField(QWidget *parent)
    : TokenField(parent)
{
    setFrame(false);
    makeBaseTransparent(this);
}

void TexturedTokenField::awakeFromNib()
{
    m_shouldDraw = false;
    setBezeled(false);
    makeBaseTransparent(this);
    checkForWindow();
}

void TexturedTokenField::checkForWindow()
{
    // Loading usually comes before the window is shown, so this may fail at first; the Show and
    // ParentChange events try again. Once set, the mark stays.
    if (!m_tracking && isShownInWindow(this))
        m_tracking = true;
}

bool TexturedTokenField::event(QEvent *event)
{
    const bool handled = TokenField::event(event);
    afterTexturedFieldEvent(this, event, [this] { checkForWindow(); });
    return handled;
}

void TexturedTokenField::setShouldDraw(bool draw)
{
    m_shouldDraw = draw;
    update();
}

void TexturedTokenField::enterEvent(QEnterEvent *event)
{
    TokenField::enterEvent(event);
    if (m_tracking && !hasFocus() && isEditable())
        setShouldDraw(true);
}

void TexturedTokenField::leaveEvent(QEvent *event)
{
    TokenField::leaveEvent(event);
    if (m_tracking && !hasFocus())
        setShouldDraw(false);
}

void TexturedTokenField::focusInEvent(QFocusEvent *event)
{
    TokenField::focusInEvent(event);
    setShouldDraw(true);
}

void TexturedTokenField::focusOutEvent(QFocusEvent *event)
{
    TokenField::focusOutEvent(event);
    setShouldDraw(false);
}

void TexturedTokenField::paintEvent(QPaintEvent *event)
{
    // The flag alone decides here, and the veil is nearly opaque white where the text field's is a
    // dark, half transparent one.
    if (m_shouldDraw) {
        QPainter painter(this);
        drawFrameAndVeil(painter, QRectF(rect()), QColor::fromRgbF(1, 1, 1, 0.9f));
    }
    TokenField::paintEvent(event);
}

void TexturedTokenField::registerKeyedClass()
{
    registerViewClass<TexturedTokenField>(QStringLiteral("TexturedTokenField"), QStringLiteral("TokenField"));
}

// --- textured text view and its scroll view -------------------------------------------------------

TexturedTextView::TexturedTextView(QWidget *parent)
    : TextView(parent)
{
    // Inside a constructor this call reaches this class's version, so a view built in code gets
    // the white text without ever being loaded from a file.
    awakeFromNib();
}

void TexturedTextView::awakeFromNib()
{
    // The insertion point is drawn in the text's colour: white, on the dark veil.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, Qt::white);
    setPalette(palette);
}

TexturedScrollView *TexturedTextView::enclosingScrollView() const
{
    // The document sits in the scroll view's viewport.
    const QWidget *viewport = parentWidget();
    // Gives null when the view has no parent or sits in some other kind of scroll view; the focus
    // handlers then skip the frame.
    return viewport ? qobject_cast<TexturedScrollView *>(viewport->parentWidget()) : nullptr;
}

void TexturedTextView::focusInEvent(QFocusEvent *event)
{
    gotFocus();
    if (TexturedScrollView *scrollView = enclosingScrollView())
        scrollView->setShouldDraw(true);
    TextView::focusInEvent(event);
}

void TexturedTextView::focusOutEvent(QFocusEvent *event)
{
    if (TexturedScrollView *scrollView = enclosingScrollView())
        scrollView->setShouldDraw(false);
    TextView::focusOutEvent(event);
}

void TexturedTextView::registerKeyedClass()
{
    registerViewClass<TexturedTextView>(QStringLiteral("TexturedTextView"), QStringLiteral("TextView"));
}

TexturedScrollView::TexturedScrollView(QWidget *parent)
    : BWTransparentScrollView(parent)
{
}

void TexturedScrollView::awakeFromNib()
{
    BWTransparentScrollView::awakeFromNib();
    m_shouldDraw = false;
    checkForWindow();
}

void TexturedScrollView::checkForWindow()
{
    if (!m_tracking && isShownInWindow(this))
        m_tracking = true;
}

bool TexturedScrollView::documentIsEditable() const
{
    // Only text edits and line edits can count as editable. With no document, or one of another
    // type, the answer is false and the frame is not drawn, whatever the flag says.
    if (auto *text = qobject_cast<const QTextEdit *>(documentView()))
        return !text->isReadOnly();
    if (auto *field = qobject_cast<const QLineEdit *>(documentView()))
        return !field->isReadOnly();
    return false;
}

bool TexturedScrollView::documentHasFocus() const
{
    return documentView() && documentView()->hasFocus();
}

void TexturedScrollView::setShouldDraw(bool draw)
{
    m_shouldDraw = draw;
    update();
}

void TexturedScrollView::enterEvent(QEnterEvent *event)
{
    BWTransparentScrollView::enterEvent(event);
    // The focus belongs to the document inside, not to this widget, so its own hasFocus() would
    // not tell whether the user is typing.
    if (m_tracking && !documentHasFocus() && documentIsEditable())
        setShouldDraw(true);
}

void TexturedScrollView::leaveEvent(QEvent *event)
{
    BWTransparentScrollView::leaveEvent(event);
    if (m_tracking && !documentHasFocus())
        setShouldDraw(false);
}

bool TexturedScrollView::event(QEvent *event)
{
    const bool handled = BWTransparentScrollView::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        checkForWindow();
        break;
    case QEvent::Paint:
        // Over the scroll view's own drawing; the document and the viewport,
        // which draw no ground, let it show.
        if (m_shouldDraw && documentIsEditable()) {
            QPainter painter(this);
            drawFrameAndVeil(painter, QRectF(rect()), QColor::fromRgbF(0, 0, 0, 0.45f));
        }
        break;
    default:
        break;
    }
    return handled;
}

void TexturedScrollView::registerKeyedClass()
{
    registerViewClass<TexturedScrollView>(QStringLiteral("TexturedScrollView"), QStringLiteral("BWTransparentScrollView"));
}

// --- gradient view ----------------------------------------------------------------------------

GradientView::GradientView(QWidget *parent)
    : View(parent)
{
    // Key events go to the focused widget, so without a focus policy a click could not make this
    // view hear the modifier keys.
    setFocusPolicy(Qt::ClickFocus);
}

bool GradientView::drawsTopLine() const
{
    const double height = bounds().height();
    // Views exactly 38 or 40 high go without the line; 39 has it.
    return height != 38 && height != 40;
}

void GradientView::drawRect(QPainter &painter, const QRectF &)
{
    static const QColor top = QColor::fromRgbF(0.929f, 0.929f, 0.929f);
    static const QColor bottom = QColor::fromRgbF(0.812f, 0.812f, 0.812f);
    static const QColor line = QColor::fromRgbF(0.655f, 0.655f, 0.655f);
    const QRectF b = bounds();
    // The view draws with y up: the top is the maximum y.
    QLinearGradient gradient(b.x(), b.bottom(), b.x(), b.top());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(b, gradient);
    if (drawsTopLine()) {
        // The line runs along the top edge itself, so half of its width of 2 lies within the
        // bounds.
        const double y = b.y() + b.height();
        QPen pen(line);
        pen.setWidthF(2);
        painter.setPen(pen);
        QPainterPath path;
        path.moveTo(0, y);
        path.lineTo(b.x() + b.width(), y);
        path.closeSubpath();
        painter.drawPath(path);
    }
}

// Returns true when the key was a modifier and has been dealt with, with or without a delegate;
// press and release both come through here. Other keys return false and go on to the base class.
bool GradientView::flagsChanged(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
        break;
    default:
        return false;
    }
    // The call is direct, so the delegate runs before this returns and must not keep the event
    // pointer.
    if (respondsTo(m_delegate, "modifierKeysChanged(QKeyEvent*)"))
        QMetaObject::invokeMethod(m_delegate, "modifierKeysChanged", Qt::DirectConnection,
                                  Q_ARG(QKeyEvent *, event));
    event->ignore(); // the superview hears it too
    return true;
}

void GradientView::keyPressEvent(QKeyEvent *event)
{
    if (!flagsChanged(event))
        View::keyPressEvent(event);
}

void GradientView::keyReleaseEvent(QKeyEvent *event)
{
    if (!flagsChanged(event))
        View::keyReleaseEvent(event);
}

void GradientView::registerKeyedClass()
{
    registerViewClass<GradientView>(QStringLiteral("GradientView"), QStringLiteral("View"));
}

// --- pattern view -----------------------------------------------------------------------------

PatternView::PatternView(QWidget *parent)
    : View(parent)
{
}

void PatternView::drawRect(QPainter &painter, const QRectF &)
{
    // The tile is looked up or built on the first drawing and kept for later ones.
    if (m_pattern.isNull()) {
        m_pattern = namedImage(QStringLiteral("pattern"));
        if (m_pattern.isNull()) {
            // A fine diagonal weave of dark greys.
            m_pattern = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
            // One pixel in each row is lighter: x = 0, 3, 2, 1 for y = 0 to 3. Repeated side by
            // side, the tiles join these into unbroken diagonals.
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x)
                    m_pattern.setPixelColor(x, y, (x + y) % 4 == 0 ? QColor(58, 58, 58) : QColor(44, 44, 44));
            }
        }
    }
    painter.fillRect(bounds(), QBrush(m_pattern));
}

void PatternView::registerKeyedClass()
{
    registerViewClass<PatternView>(QStringLiteral("PatternView"), QStringLiteral("View"));
}

// --- pop-up button that reports clicks -----------------------------------------------------------

GRVPopUpButton::GRVPopUpButton(QWidget *parent)
    : PopUpButton(parent)
{
}

void GRVPopUpButton::mousePressEvent(QMouseEvent *event)
{
    // The delegate is called directly and finishes before the base class handles the press, so
    // changes it makes to the button are already in place by then.
    if (respondsTo(m_delegate, "popUpButtonWasClicked(QObject*)"))
        QMetaObject::invokeMethod(m_delegate, "popUpButtonWasClicked", Qt::DirectConnection,
                                  Q_ARG(QObject *, this));
    PopUpButton::mousePressEvent(event);
}

void GRVPopUpButton::registerKeyedClass()
{
    registerViewClass<GRVPopUpButton>(QStringLiteral("GRVPopUpButton"), QStringLiteral("PopUpButton"));
}

// --- check box with the program's images ---------------------------------------------------------

namespace {

// The box images: the bundled image of the name, else drawn here (14 x 14).
QImage checkBoxImage(const QString &name)
{
    QImage image = namedImage(name);
    if (!image.isNull())
        return image;
    const bool disabled = name.contains(QLatin1String("-D")) || name.contains(QLatin1String("inactive"));
    image = QImage(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(disabled ? QColor(150, 150, 150) : QColor(80, 80, 80), 1));
    p.setBrush(disabled ? QColor(235, 235, 235) : QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 2.5, 2.5);
    QPen mark(disabled ? QColor(140, 140, 140) : QColor(30, 30, 30), 2);
    p.setPen(mark);
    if (name.contains(QLatin1String("On")))
        p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(6, 10), QPointF(10.5, 3.5)}));
    else if (name.contains(QLatin1String("line")))
        p.drawLine(QPointF(3.5, 7), QPointF(10.5, 7));
    return image;
}

} // namespace

GRVButtonCell::GRVButtonCell(QWidget *parent)
    : Checkbox(parent)
{
}

bool GRVButtonCell::hitButton(const QPoint &pos) const
{
    // The whole widget takes clicks, including the empty space beyond the title.
    return rect().contains(pos);
}

QString GRVButtonCell::imageName() const
{
    switch (state()) {
    case OnState:
        return isEnabled() ? QStringLiteral("tools-checkboxOn-N.tiff") : QStringLiteral("tools-checkboxOn-D.tiff");
    case MixedState:
        return isEnabled() ? QStringLiteral("checkbox-line-active.png") : QStringLiteral("checkbox-line-inactive.png");
    default:
        return QStringLiteral("tools-checkboxOff-N.tiff");
    }
}

void GRVButtonCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage box = checkBoxImage(imageName());
    // Rounding keeps the box on whole points: at height 21 a 14-point box starts at 3.5, rounded
    // to 4. The title then begins at x = 18, four points past the box.
    const QRectF boxRect(0, std::round((height() - box.height()) / 2.0), box.width(), box.height());
    painter.drawImage(boxRect, box);
    // The Active group is named outright, so the title of an enabled box keeps its colour when the
    // window goes to the background.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(QRectF(boxRect.right() + 4, 0, width() - boxRect.right() - 4, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

void GRVButtonCell::registerKeyedClass()
{
    registerViewClass<GRVButtonCell>(QStringLiteral("GRVButtonCell"), QStringLiteral("Checkbox"));
}

// --- scroll view outlined in red -----------------------------------------------------------------

ScrollViewTest::ScrollViewTest(QWidget *parent)
    : QScrollArea(parent)
{
}

void ScrollViewTest::paintEvent(QPaintEvent *event)
{
    {
        // A scroll area receives its viewport's paint events here, so the painter has to open on
        // the viewport. The block closes it before the base class paints.
        QPainter painter(viewport());
        painter.setPen(Qt::red);
        // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's width and
        // height; without the adjustment the right and bottom edges would be cut off.
        painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
    }
    QScrollArea::paintEvent(event);
}

void ScrollViewTest::registerKeyedClass()
{
    registerViewClass<ScrollViewTest>(QStringLiteral("ScrollViewTest"), QStringLiteral("Widget"));
}
