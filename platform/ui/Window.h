#pragma once
// A top-level window with a content view.
//
// Window frames are given in screen coordinates with the origin at the
// bottom-left corner of the primary screen (y grows upwards), so that layout
// code that keeps a window's top edge in place carries over as written. The
// content view is not flipped and always fills the window's client area.
#include "platform/ui/View.h"

#include <QPointer>

class QAbstractButton;
class QKeyEvent;
class QAction;
class QMenuBar;
class QScrollArea;
class QToolBar;

namespace platform::ui {

// Style mask bits of a window.
enum WindowStyle {
    TitledWindow = 1,
    ClosableWindow = 2,
    MiniaturizableWindow = 4,
    ResizableWindow = 8,
    TexturedBackgroundWindow = 256,
};

class Window : public QWidget, public InterfaceObject {
    Q_OBJECT
public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    View *contentView() const { return m_contentView; }

    // The client area in screen coordinates.
    QRectF contentRect() const;
    void setContentRect(const QRectF &rect);

    // The whole window (with its title bar where the platform reports one).
    QRectF frame() const;
    // display is accepted for symmetry with the view API: a frame change always
    // repaints. With animate the window moves there over a fifth of a second.
    void setFrame(const QRectF &frame, bool display, bool animate = false);

    int styleMask() const { return m_styleMask; }
    void setStyleMask(int mask) { m_styleMask = mask; }

    // The least size of the client area the user can give the window.
    QSizeF minSize() const { return QSizeF(minimumSize()); }
    void setMinSize(const QSizeF &size) { setMinimumSize(size.isValid() ? size.toSize() : QSize(0, 0)); }

    // The name under which the window keeps its frame in the user defaults
    // ("NSWindow Frame <name>": the client area and the screen's frame, as
    // "x y w h sx sy sw sh" in whole screen points). Setting it restores a
    // kept frame on the screen it fits; moves and resizes of the shown window
    // keep it anew.
    QString frameAutosaveName() const { return m_frameAutosaveName; }
    void setFrameAutosaveName(const QString &name);
    // The same name read from an interface file: the kept frame is used once
    // the window's contents are in (awakeFromNib), so that they follow it
    // from the size the file gives them.
    void setFrameAutosaveNameOnAwake(const QString &name);
    void awakeFromNib() override;
    // True when setting the autosave name found a kept frame and used it.
    bool frameWasRestored() const { return m_frameWasRestored; }
    // Places the window by the frame kept under name (moved and shrunk onto
    // the screen that holds most of it, or the primary screen when none
    // does); false when nothing usable is kept.
    bool setFrameUsingName(const QString &name);
    void saveFrameUsingName(const QString &name) const;

    // A window without a cancel button that Escape closes, as a panel
    // (Preferences) is closed; a sheet ends with code 0.
    bool closesOnEscape() const { return m_closesOnEscape; }
    void setClosesOnEscape(bool closes) { m_closesOnEscape = closes; }

    // YES while the window is shown as a sheet (see Sheets.h).
    bool isSheet() const;

    QString title() const { return windowTitle(); }
    void setTitle(const QString &title) { setWindowTitle(title); }

    // The menu bar and the toolbar sit at the top of the window, above the
    // content view, which fills the rest. The window takes them over.
    QMenuBar *menuBar() const;
    // The window's menu bar; F10 opens its first menu, as desktops have it.
    void setMenuBar(QMenuBar *menuBar);
    QObject *menuBarObject() const;
    void setMenuBarObject(QObject *menuBar);
    QToolBar *toolbar() const;
    void setToolbar(QToolBar *toolbar);
    QObject *toolbarObject() const;
    void setToolbarObject(QObject *toolbar);
    // The thickness of the band drawn along the bottom edge of the content
    // view (0 for none); the content view still covers it.
    double bottomBorderThickness() const { return m_bottomBorder; }
    void setBottomBorderThickness(double thickness);

    // Screen coordinates (origin bottom-left) to Qt's global coordinates and back.
    static QRectF screenRectToQt(const QRectF &rect);
    static QRectF qtRectToScreen(const QRectF &rect);

Q_SIGNALS:
    // The window's size changed (after its chrome was laid out again).
    void didResize();

protected:
    // Return and Escape press the window's default and cancel buttons; Ctrl+W
    // (the platform's close keys) closes a closable window that is neither a
    // sheet, nor modal, nor the main window (with its menu bar: closing it
    // ends the program, which has its own command).
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    // A window opens on its screen with its title bar on it: one with a
    // least size that is larger than the screen's room is made as small as
    // the room (never below that size); one without keeps its contents at
    // their size and shows them in a scroll area as large as the room; then
    // it is moved onto the screen. The window manager adds the title bar
    // after the window is shown: the window is fitted again once it has.
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutChrome();
    void fitOnScreen();
    void fitOnceFramed();
    View *m_contentView = nullptr;
    // The content view inside a scroll area, at m_scrolledContentSize at
    // least, once the window was made smaller than its contents.
    QPointer<QScrollArea> m_scroller;
    QSize m_scrolledContentSize;
    bool m_fitOnceFramed = false;
    QPointer<QMenuBar> m_menuBar;
    QAction *m_openMenuBarAction = nullptr;
    QPointer<QToolBar> m_toolbar;
    double m_bottomBorder = 0;
    bool m_closesOnEscape = false;
    QString m_frameAutosaveName;
    bool m_frameWasRestored = false;
    bool m_restoreFrameOnAwake = false;
    int m_styleMask = TitledWindow | ClosableWindow | MiniaturizableWindow | ResizableWindow;
};

// A button's key equivalent: "\r" makes it the default button, pressed by
// Return and Enter (and drawn as the default), "\x1b" the cancel button,
// pressed by Escape.
QString keyEquivalentOf(const QAbstractButton *button);
void setKeyEquivalent(QAbstractButton *button, const QString &key);

// Presses the shown, enabled button below container, in container's own
// window, whose key equivalent is event's key (Return, Enter or Escape without
// other modifiers than the keypad's); true when one was pressed.
bool performKeyEquivalent(QWidget *container, QKeyEvent *event);

} // namespace platform::ui
