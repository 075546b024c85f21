#include "organise/SetEditorWindowController.h"

#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/ImageAdditions.h"
#include "organise/OrganiseClasses.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace organise {

using platform::ui::convertRect;
using platform::ui::setFrameOf;

// ---- the callout ----------------------------------------------------------

SetEditorWindow::SetEditorWindow(QWidget *parent)
    : View(parent)
{
    setAutoresizesSubviews(false);
}

void SetEditorWindow::keyPressEvent(QKeyEvent *event)
{
    if (!platform::ui::performKeyEquivalent(this, event))
        View::keyPressEvent(event);
}

void SetEditorWindow::drawRect(QPainter &painter, const QRectF &)
{
    const QRectF frame = bounds();
    const double w = frame.width();
    const double h = frame.height();
    const double midY = h / 2;
    painter.setRenderHint(QPainter::Antialiasing);

    auto rounded = [](const QRectF &r) {
        QPainterPath path;
        path.addRoundedRect(r, 7, 7);
        return path;
    };
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.85), 1));
    painter.drawPath(rounded(QRectF(15.5, 0.5, w - 16.5, h - 1)));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.75), 1));
    painter.drawPath(rounded(QRectF(17, 2, w - 19, h - 4)));
    painter.fillPath(rounded(QRectF(18.5, 3, w - 22, h - 6)), QColor::fromRgbF(0, 0, 0, 0.85));

    QPainterPath arrow;
    arrow.moveTo(19, midY + 40.0 / 3);
    arrow.lineTo(0, midY);
    arrow.lineTo(19, midY - 40.0 / 3);
    arrow.closeSubpath();
    painter.fillPath(arrow, QColor::fromRgbF(0, 0, 0, 0.95));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5), 1.5));
    painter.drawPath(arrow);
}

// ---- the bounce -----------------------------------------------------------

double BouncyWindow::animationDuration()
{
    const bool slow = platform::ui::keyboardModifiers().testFlag(Qt::ShiftModifier);
    return platform::ui::kStandardResizeTime * (slow ? 4.0 : 0.5);
}

BouncyWindow::BouncyWindow(QWidget *mainWindow, const QImage &picture, const QRectF &from, const QRectF &to,
                           std::function<void()> finished)
    : m_overlay(new platform::ui::Overlay(mainWindow))
    , m_animation(new QVariantAnimation(this))
    , m_picture(picture)
    , m_rect(from)
{
    m_overlay->setPainter([this](QPainter &painter, const QRectF &) {
        if (!m_rect.isEmpty() && !m_picture.isNull())
            platform::ui::drawImageUpright(painter, m_rect, m_picture);
    });
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->setDuration(int(animationDuration() * 1000 + 0.5));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_rect = value.toRectF();
        if (m_overlay)
            m_overlay->update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this, finished = std::move(finished)] {
        if (finished)
            finished();
        deleteLater();
    });
    m_animation->start();
}

BouncyWindow::~BouncyWindow()
{
    if (m_overlay)
        m_overlay->release();
}

// ---- the shared editor ----------------------------------------------------

EditorWindowController::EditorWindowController()
    : QObject(qApp) // the shared editor lives as long as the application
{
}

void EditorWindowController::loadView(const QString &nibName)
{
    QString error;
    std::unique_ptr<platform::ui::Interface> loaded = platform::ui::loadNamedInterface(nibName, this, &error);
    if (!loaded || !m_view || !m_titleField || !m_descView || !m_imageView) {
        platform::log(QStringLiteral("%1: %2").arg(nibName, error));
        m_view = nullptr;
        return;
    }
    loaded->releaseTopLevelObjects();
    for (QObject *object : loaded->topLevelObjects())
        if (object != m_view && !object->parent())
            object->setParent(this);
    awakeFromNib();
}

EditorWindowController::~EditorWindowController()
{
    // The shared editor goes with the application object, once that is no
    // longer the application.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
        disconnect(application, nullptr, this, nullptr);
    }
    delete m_bouncy.data();
    // The callout holds the view; it lives in a main window by now, unless
    // that window took it along already.
    delete m_window.data();
}

void EditorWindowController::awakeFromNib()
{
    auto *callout = new SetEditorWindow;
    m_window = callout;
    callout->hide();
    const QRectF viewFrame = m_view->frame();
    callout->setFrame(QRectF(0, 0, viewFrame.width(), viewFrame.height()));
    callout->addSubview(m_view);
    m_view->setFrame(QRectF(0, 0, viewFrame.width(), viewFrame.height()));

    // Bold title; white description text and caret at the title's size, on
    // the callout's dark fill.
    QFont titleFont = m_titleField->font();
    titleFont.setBold(true);
    m_titleField->setFont(titleFont);
    m_titleField->setTextColor(Qt::white);
    QPalette titlePalette = m_titleField->palette();
    titlePalette.setColor(QPalette::Base, Qt::transparent);
    m_titleField->setPalette(titlePalette);
    QFont descFont = QApplication::font();
    descFont.setPointSizeF(titleFont.pointSizeF());
    m_descView->setFont(descFont);
    QPalette descPalette = m_descView->palette();
    descPalette.setColor(QPalette::Text, Qt::white);
    descPalette.setColor(QPalette::Base, Qt::transparent);
    m_descView->setPalette(descPalette);
    m_descView->viewport()->setAutoFillBackground(false);
    if (QScrollArea *scrollView = setUpDescriptionScrollView(m_descView))
        scrollView->setFrameShape(QFrame::NoFrame);
    // A title and a description may be of any size: the callout lays out
    // their start until the user goes into them to edit; what is accepted
    // unedited is the whole text as given.
    m_titleField->setShowsBoundedText(true);
    m_descView->setShowsBoundedText(true);

    connect(qApp, &QApplication::focusChanged, this, &EditorWindowController::focusChanged);
    qApp->installEventFilter(this);

    // Tied to the text view: the main window, and the callout with it, may
    // be gone by then.
    platform::ui::TextView *descView = m_descView;
    platform::ui::performAfterDelay(descView, 200, [descView] {
        QTextCursor cursor = descView->textCursor();
        cursor.movePosition(QTextCursor::End);
        descView->setTextCursor(cursor);
        descView->setFocus();
    });
}

QRectF EditorWindowController::windowFrame() const
{
    if (!m_window || !m_window->parentWidget())
        return {};
    return convertRect(platform::ui::frameOf(m_window), m_window->parentWidget(), nullptr);
}

QRectF EditorWindowController::targetFrame() const
{
    const QSizeF size = platform::ui::frameOf(m_window).size();
    const double midY = m_ourRowRect.y() + m_ourRowRect.height() / 2;
    return QRectF(m_ourRowRect.width() - 20, midY - size.height() / 2 + 14.5, size.width(), size.height());
}

QPointF EditorWindowController::arrowTip() const
{
    return QPointF(m_ourRowRect.width() - 20, m_ourRowRect.y() + m_ourRowRect.height() / 2 + 14.5);
}

void EditorWindowController::placeWindow(const QRectF &frame, bool animate)
{
    QWidget *top = m_window->parentWidget();
    const QRectF inParent = convertRect(frame, nullptr, top);
    if (animate) {
        platform::ui::AnimationGroup group(platform::ui::kStandardResizeTime);
        platform::ui::animator(m_window).setFrame(inParent);
    } else {
        setFrameOf(m_window, inParent);
    }
}

void EditorWindowController::showEditor(const QRectF &rowRect, QWidget *parentWindow, const QString &title,
                                        const QString &description, const QImage &squareImage)
{
    if (!isLoaded() || !m_window || !parentWindow)
        return;
    m_ourRowRect = rowRect;
    m_titleField->setStringValue(title);
    m_descView->setString(description);
    m_image = squareImage;
    m_imageView->setImage(imageWithRoundedCornersOfColor(squareImage, Qt::white, 5, 1));

    QWidget *top = parentWindow->window();
    if (m_editorIsVisible && m_window->parentWidget() == top) {
        placeWindow(targetFrame(), true);
        return;
    }
    if (m_window->parentWidget() != top) {
        m_window->setParent(top);
        m_window->hide();
    }
    m_parentWindow = top;
    placeWindow(targetFrame(), false);
    showWindowWithBouncyEffect();
}

void EditorWindowController::showWindowWithBouncyEffect()
{
    m_editorIsVisible = true;
    delete m_bouncy.data();
    QWidget *top = m_window->parentWidget();
    const QImage picture = m_window->grab().toImage();
    const QRectF frame = targetFrame();
    const QRectF grown(frame.x(), frame.y() - 10, frame.width() + 20, frame.height() + 20);
    m_bouncy = new BouncyWindow(top, picture, QRectF(arrowTip(), QSizeF(0, 0)), grown, [this] {
        if (!m_window)
            return; // its main window is gone
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        m_descView->setFocus();
        m_titleField->end(false);
    });
}

void EditorWindowController::hideWindowWithBouncyEffect()
{
    delete m_bouncy.data();
    if (!m_window)
        return;
    const bool shown = m_window->isVisible();
    if (!shown) {
        m_window->hide();
        m_imageView->setImage(QImage());
        return;
    }
    const QImage picture = m_window->grab().toImage();
    const QRectF from = windowFrame();
    m_window->hide();
    m_bouncy = new BouncyWindow(m_window->parentWidget(), picture, from, QRectF(arrowTip(), QSizeF(0, 0)), [this] {
        if (m_window)
            m_imageView->setImage(QImage());
    });
}

void EditorWindowController::acceptChanges()
{
    if (!m_window)
        return;
    const QString title = m_titleField->stringValue();
    const QString description = m_descView->string();
    if (title.isEmpty() || title == platform::localized("yourtitlehere...")
        || description == platform::localized("yourdescriptionhere...")) {
        QApplication::beep();
        m_titleField->setFocus();
        m_titleField->setCursorPosition(0);
        return;
    }
    reportAccept(title, description);
}

void EditorWindowController::cancel(QObject *sender)
{
    m_didCancel = true;
    m_editorIsVisible = false;
    hideWindowWithBouncyEffect();
    if (sender != this)
        reportCancel();
}

void EditorWindowController::windowDidResignKey()
{
    if (m_didCancel || !m_editorIsVisible)
        return;
    m_editorIsVisible = false;
    const QWidget *top = m_window ? m_window->parentWidget() : nullptr;
    if (top && top->isHidden()) {
        // The window is going away (hidden, or deactivated as it is
        // destroyed): the callout goes with it, without bouncing into it.
        delete m_bouncy.data();
        m_window->hide();
        return;
    }
    hideWindowWithBouncyEffect();
}

bool EditorWindowController::isInCallout(const QWidget *widget) const
{
    return widget && m_window && (widget == m_window || m_window->isAncestorOf(widget));
}

void EditorWindowController::focusChanged(QWidget *old, QWidget *now)
{
    if (m_editorIsVisible && isInCallout(old) && now && !isInCallout(now))
        windowDidResignKey();
}

bool EditorWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_editorIsVisible && m_window && m_window->isVisible() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::MouseButtonPress && widget->window() == m_window->window()
            && !isInCallout(widget))
            windowDidResignKey();
        else if (event->type() == QEvent::WindowDeactivate && widget == m_window->window())
            windowDidResignKey();
    }
    return QObject::eventFilter(watched, event);
}

// ---- the set editor -------------------------------------------------------

namespace {
QPointer<SetEditorWindowController> sharedSetEditor;
QPointer<GalleryEditorWindowController> sharedGalleryEditor;
} // namespace

SetEditorWindowController::SetEditorWindowController()
{
    loadView(QStringLiteral("setEditor"));
}

SetEditorWindowController::~SetEditorWindowController() = default;

SetEditorWindowController *SetEditorWindowController::sharedController()
{
    if (!sharedSetEditor)
        sharedSetEditor = new SetEditorWindowController;
    return sharedSetEditor;
}

void SetEditorWindowController::showEditorAtRect(const QRectF &rowRect, QWidget *parentWindow, const PhotoSet &set)
{
    if (!set)
        return;
    m_set = set;
    showEditor(rowRect, parentWindow, set->title(), set->setDescription(), set->squareImage());
}

void SetEditorWindowController::deleteSet(QObject *sender)
{
    // The delegate may take the record away; the item keeps it.
    const PhotoSet set = m_set;
    SetEditorWindowControllerDelegate *delegate = m_delegate.get();
    qint64 row = -1;
    if (delegate && delegate->respondsTo(SetEditorMessage::RowForSet))
        row = delegate->rowForSet(set);
    QAction item(QStringLiteral("aha"));
    item.setData(row);
    item.setProperty("set", QVariant::fromValue(set));
    delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(SetEditorMessage::DeleteSet))
        delegate->deleteSet(&item);
    cancel(sender);
}

void SetEditorWindowController::reportAccept(const QString &title, const QString &description)
{
    SetEditorWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(SetEditorMessage::DidAccept))
        delegate->setEditorDidAcceptTitle(this, title, description, m_set);
}

void SetEditorWindowController::reportCancel()
{
    SetEditorWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(SetEditorMessage::DidCancel))
        delegate->setEditorDidCancel(this);
}

// ---- the gallery editor ---------------------------------------------------

GalleryEditorWindowController::GalleryEditorWindowController()
{
    loadView(QStringLiteral("galleryEditor"));
}

GalleryEditorWindowController::~GalleryEditorWindowController() = default;

GalleryEditorWindowController *GalleryEditorWindowController::sharedController()
{
    if (!sharedGalleryEditor)
        sharedGalleryEditor = new GalleryEditorWindowController;
    return sharedGalleryEditor;
}

void GalleryEditorWindowController::showEditorAtRect(const QRectF &rowRect, QWidget *parentWindow,
                                                     const Gallery &gallery)
{
    if (!gallery)
        return;
    m_gallery = gallery;
    showEditor(rowRect, parentWindow, gallery->title(), gallery->galleryDescription(), gallery->squareImage());
}

void GalleryEditorWindowController::reportAccept(const QString &title, const QString &description)
{
    GalleryEditorWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(GalleryEditorMessage::DidAccept))
        delegate->galleryEditorDidAcceptTitle(this, title, description, m_gallery);
}

void GalleryEditorWindowController::reportCancel()
{
    GalleryEditorWindowControllerDelegate *delegate = m_delegate.get();
    if (delegate && delegate->respondsTo(GalleryEditorMessage::DidCancel))
        delegate->galleryEditorDidCancel(this);
}

} // namespace organise
