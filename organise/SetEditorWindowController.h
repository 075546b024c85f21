#pragma once
// The set and gallery editors: a callout beside a source-list row, pointing
// at it with an arrow, with the record's square picture, a title field and a
// description text. It grows out of the row with a bounce and shrinks back
// into it when it closes.
//
// The callout (SetEditorWindow) is a child widget of the main window placed
// over its content, not a window of its own: Wayland lets no program place a
// window beside a row. The bounce draws a picture of the callout (taken with
// QWidget::grab) in an Overlay of the main window (BouncyWindow). Losing key
// status is the focus leaving the callout: a click elsewhere in the main
// window, or the window becoming inactive.
//
// Rectangles are in window coordinates (origin bottom-left of the main
// window), as OutlineView::rectOfRowInWindow gives them.
#include "organise/OrganiseDelegates.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/View.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

namespace platform::ui {
class Overlay;
}

namespace organise {

// The callout: it draws its frame, its dark fill and the arrow at its left
// edge, and holds the editor's view.
class SetEditorWindow : public platform::ui::View {
    Q_OBJECT
public:
    explicit SetEditorWindow(QWidget *parent = nullptr);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    // Return saves, Escape cancels (its buttons' key equivalents).
    void keyPressEvent(QKeyEvent *event) override;
};

// A picture of the callout drawn in an overlay of the main window while its
// rectangle changes from one to the other; the overlay goes at the end.
class BouncyWindow : public QObject {
    Q_OBJECT
public:
    // The duration: the standard resize time × 0.5, or × 4.0 while Shift is
    // held (read when the animation starts).
    static double animationDuration();

    BouncyWindow(QWidget *mainWindow, const QImage &picture, const QRectF &from, const QRectF &to,
                 std::function<void()> finished);
    ~BouncyWindow() override;
    QVariantAnimation *animation() const { return m_animation; }
    QRectF currentRect() const { return m_rect; }

private:
    QPointer<platform::ui::Overlay> m_overlay;
    QVariantAnimation *m_animation;
    QImage m_picture;
    QRectF m_rect;
};

// What the two editors share; the record kind and the reports are theirs.
class EditorWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::View *view MEMBER m_view)
    Q_PROPERTY(platform::ui::TextField *titleField MEMBER m_titleField)
    Q_PROPERTY(platform::ui::TextView *descView MEMBER m_descView)
    Q_PROPERTY(platform::ui::ImageView *imageView MEMBER m_imageView)

public:
    ~EditorWindowController() override;

    bool isLoaded() const { return m_view && m_window; }
    platform::ui::View *view() const { return m_view; }
    SetEditorWindow *window() const { return qobject_cast<SetEditorWindow *>(m_window.data()); }
    platform::ui::TextField *titleField() const { return m_titleField; }
    platform::ui::TextView *descView() const { return m_descView; }
    platform::ui::ImageView *imageView() const { return m_imageView; }
    bool editorIsVisible() const { return m_editorIsVisible; }
    bool didCancel() const { return m_didCancel; }
    QRectF rowRect() const { return m_ourRowRect; }
    // The callout's frame in the main window's coordinates.
    QRectF windowFrame() const;
    // The bounce under way, if any.
    BouncyWindow *bouncyWindow() const { return m_bouncy; }

    // Refuses an empty title and the untouched placeholders with a beep;
    // otherwise reports the title and description.
    Q_INVOKABLE void acceptChanges();
    // Hides the editor; reports a cancel unless sender is the editor itself.
    Q_INVOKABLE void cancel(QObject *sender);
    // The focus left the callout: hides it without a report, unless a cancel
    // came first.
    void windowDidResignKey();

protected:
    EditorWindowController();
    // Loads the interface file (from the subclass's constructor, so that
    // its own actions are found).
    void loadView(const QString &nibName);
    // Fills the fields from the record and places the callout.
    void showEditor(const QRectF &rowRect, QWidget *parentWindow, const QString &title, const QString &description,
                    const QImage &squareImage);
    virtual void reportAccept(const QString &title, const QString &description) = 0;
    virtual void reportCancel() = 0;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    QRectF targetFrame() const; // the callout's frame for the current row
    QPointF arrowTip() const;
    void placeWindow(const QRectF &frame, bool animate);
    void showWindowWithBouncyEffect();
    void hideWindowWithBouncyEffect();
    void focusChanged(QWidget *old, QWidget *now);
    bool isInCallout(const QWidget *widget) const;

    platform::ui::View *m_view = nullptr;
    platform::ui::TextField *m_titleField = nullptr;
    platform::ui::TextView *m_descView = nullptr;
    platform::ui::ImageView *m_imageView = nullptr;
    QPointer<QWidget> m_window; // the callout; untyped, as events reach it while it is destroyed
    QPointer<QWidget> m_parentWindow;
    QPointer<BouncyWindow> m_bouncy;
    QImage m_image;
    QRectF m_ourRowRect;
    bool m_editorIsVisible = false;
    bool m_didCancel = false;
};

class SetEditorWindowController : public EditorWindowController {
    Q_OBJECT
public:
    // The one editor of sets, made on first use; deleting it clears this.
    static SetEditorWindowController *sharedController();
    ~SetEditorWindowController() override;

    SetEditorWindowControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(SetEditorWindowControllerDelegate *delegate) { m_delegate = delegate; }
    // The set being edited, held while the editor has it.
    PhotoSet set() const { return m_set; }

    void showEditorAtRect(const QRectF &rowRect, QWidget *parentWindow, const PhotoSet &set);
    // Asks for the set's row, hands the delete to the delegate, then cancels.
    Q_INVOKABLE void deleteSet(QObject *sender);

protected:
    void reportAccept(const QString &title, const QString &description) override;
    void reportCancel() override;

private:
    SetEditorWindowController();
    platform::WeakRef<SetEditorWindowControllerDelegate> m_delegate;
    PhotoSet m_set;
};

class GalleryEditorWindowController : public EditorWindowController {
    Q_OBJECT
public:
    static GalleryEditorWindowController *sharedController();
    ~GalleryEditorWindowController() override;

    GalleryEditorWindowControllerDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(GalleryEditorWindowControllerDelegate *delegate) { m_delegate = delegate; }
    Gallery gallery() const { return m_gallery; }

    void showEditorAtRect(const QRectF &rowRect, QWidget *parentWindow, const Gallery &gallery);

protected:
    void reportAccept(const QString &title, const QString &description) override;
    void reportCancel() override;

private:
    GalleryEditorWindowController();
    platform::WeakRef<GalleryEditorWindowControllerDelegate> m_delegate;
    Gallery m_gallery;
};

} // namespace organise
