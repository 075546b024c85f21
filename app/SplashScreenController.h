#pragma once
// The welcome window: shown on first launch, when "showSplashScreenOnLaunch"
// is set (once per run), and by the help command. It is centred on the screen
// (kept clear of the sign-in sheet when both are shown), links to the screencasts page and installs
// or removes the two export plug-ins (its plug-in buttons are hidden while
// the program carries no plug-ins).
#include "platform/foundation/Trackable.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <QPushButton>
#include <memory>

class PlugInController;
class SplashScreenController;
namespace platform::ui {
class Interface;
} // namespace platform::ui

class SplashScreenControllerDelegate : public virtual platform::Trackable {
public:
    // The plug-in menu's titles follow what is installed.
    virtual void updatePluginMenus() {}
    virtual void splashScreenControllerDidClose(SplashScreenController *) {}
};

// The splash screen's background: white, grey 0.933 right of x = 768, and a
// black and a white line along the top and bottom edges.
class SplashScreenView : public platform::ui::View {
    Q_OBJECT
public:
    explicit SplashScreenView(QWidget *parent = nullptr);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};

class SplashScreenController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(QPushButton *iPhotoButton MEMBER m_iPhotoButton)
    Q_PROPERTY(QPushButton *apertureButton MEMBER m_apertureButton)
    Q_PROPERTY(QPushButton *downloadPluginsButtons MEMBER m_downloadPluginsButtons)
public:
    explicit SplashScreenController(SplashScreenControllerDelegate *delegate);
    ~SplashScreenController() override;

    platform::ui::Window *window() const { return m_window; }
    QPushButton *iPhotoButton() const { return m_iPhotoButton; }
    QPushButton *apertureButton() const { return m_apertureButton; }
    QPushButton *downloadPluginsButton() const { return m_downloadPluginsButtons; }
    SplashScreenControllerDelegate *delegate() const { return m_delegate.get(); }

    void awakeFromNib() override;
    // The window's close box and Ctrl+W close it as its Close button does.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void updatePluginButtons();
    // Makes the window key and brings it to the front.
    void showWindow();
    // Moves the window off another one (the sign-in sheet) where the screen
    // has room: below it, else above it, else clear of its buttons at least;
    // and keeps it in front of the other's window once the other is active.
    void keepClearOf(const QWidget *other);
    // Where a window of frame `splash` goes so that it covers `other` as
    // little as the area allows: below it, else above it (centred on the
    // area's width), else below or above `otherButtons` (the other's buttons),
    // else at the area's bottom.
    static QRect frameClearOf(const QRect &splash, const QRect &other, const QRect &area,
                              const QRect &otherButtons = QRect());

public Q_SLOTS:
    void toggleiPhotoPlugin(QObject *sender = nullptr);
    void toggleAperturePlugin(QObject *sender = nullptr);
    void watchScreencasts(QObject *sender = nullptr);
    void closeSplash(QObject *sender = nullptr);

private:
    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<QPushButton> m_iPhotoButton;
    QPointer<QPushButton> m_apertureButton;
    QPointer<QPushButton> m_downloadPluginsButtons;
    std::unique_ptr<PlugInController> m_plgCtr;
    platform::WeakRef<SplashScreenControllerDelegate> m_delegate;
    QPointer<const QWidget> m_companion; // the window it keeps clear of
    bool m_followsCompanion = false;
};

// The application's own classes of the service windows' files.
void registerServiceWindowClasses();
