#include "widgets/TexturedViews.h"

#include "platform/foundation/Localized.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/NamedImage.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>

using namespace platform::ui;

namespace {

// The hover or focus frame and the veil inside it.
void drawFrameAndVeil(QPainter &painter, const QRectF &bounds, const QColor &veil)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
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
    return object && object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature)) >= 0;
}

void makeBaseTransparent(QWidget *widget)
{
    QPalette palette = widget->palette();
    if (palette.color(QPalette::Base).alpha() == 0)
        return;
    palette.setColor(QPalette::Base, Qt::transparent);
    widget->setPalette(palette);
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
    if (isTracking())
        return;
    QWidget *top = window();
    if (top == this || !top->isVisible() || !isVisible())
        return;
    static qint64 nextTag = 1;
    m_trackTag = nextTag++;
}

bool TexturedTextField::event(QEvent *event)
{
    const bool handled = TextField::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        checkForWindow();
        break;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
        makeBaseTransparent(this);
        break;
    default:
        break;
    }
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
    if (m_shouldDraw && isEditable()) {
        QPainter painter(this);
        drawFrameAndVeil(painter, QRectF(rect()), QColor::fromRgbF(0, 0, 0, 0.45f));
    }
    TextField::paintEvent(event);
}

void TexturedTextField::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("TexturedTextField");
    c.baseName = QStringLiteral("TextField");
    c.metaObject = &TexturedTextField::staticMetaObject;
    c.create = [] { return new TexturedTextField; };
    ClassRegistry::shared().registerClass(std::move(c));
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
    if (text() == placeholderTitle() && isEditable())
        setText(QString());
}

void TitleTexturedTextField::focusOutEvent(QFocusEvent *event)
{
    if (text().isEmpty() && isEditable())
        setText(placeholderTitle());
    TexturedTextField::focusOutEvent(event);
}

void TitleTexturedTextField::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("TitleTexturedTextField");
    c.baseName = QStringLiteral("TexturedTextField");
    c.metaObject = &TitleTexturedTextField::staticMetaObject;
    c.create = [] { return new TitleTexturedTextField; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- gradient view ----------------------------------------------------------------------------

GradientView::GradientView(QWidget *parent)
    : View(parent)
{
    setFocusPolicy(Qt::ClickFocus);
}

bool GradientView::drawsTopLine() const
{
    const double height = bounds().height();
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
    KeyedClass c;
    c.name = QStringLiteral("GradientView");
    c.baseName = QStringLiteral("View");
    c.metaObject = &GradientView::staticMetaObject;
    c.create = [] { return new GradientView; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- pattern view -----------------------------------------------------------------------------

PatternView::PatternView(QWidget *parent)
    : View(parent)
{
}

void PatternView::drawRect(QPainter &painter, const QRectF &)
{
    if (m_pattern.isNull()) {
        m_pattern = namedImage(QStringLiteral("pattern"));
        if (m_pattern.isNull()) {
            // A fine diagonal weave of dark greys.
            m_pattern = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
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
    KeyedClass c;
    c.name = QStringLiteral("PatternView");
    c.baseName = QStringLiteral("View");
    c.metaObject = &PatternView::staticMetaObject;
    c.create = [] { return new PatternView; };
    ClassRegistry::shared().registerClass(std::move(c));
}

// --- pop-up button that reports clicks -----------------------------------------------------------

GRVPopUpButton::GRVPopUpButton(QWidget *parent)
    : PopUpButton(parent)
{
}

void GRVPopUpButton::mousePressEvent(QMouseEvent *event)
{
    if (respondsTo(m_delegate, "popUpButtonWasClicked(QObject*)"))
        QMetaObject::invokeMethod(m_delegate, "popUpButtonWasClicked", Qt::DirectConnection,
                                  Q_ARG(QObject *, this));
    PopUpButton::mousePressEvent(event);
}

void GRVPopUpButton::registerKeyedClass()
{
    KeyedClass c;
    c.name = QStringLiteral("GRVPopUpButton");
    c.baseName = QStringLiteral("PopUpButton");
    c.metaObject = &GRVPopUpButton::staticMetaObject;
    c.create = [] { return new GRVPopUpButton; };
    ClassRegistry::shared().registerClass(std::move(c));
}
