#pragma once
// The preferences window: four panes chosen from its toolbar (general,
// colours, downloads and uploads, bandwidth). The window keeps its top edge
// where it is and takes the size of the pane shown below the toolbar. The
// panes' controls edit the registered user defaults: plain values through
// the interface file's bindings, colours and the description message in
// their archived form (platform/foundation/Archive.h) through this
// controller. The keyboard reaches every pane: Ctrl+Tab and Ctrl+Page Down
// show the next, Ctrl+Shift+Tab and Ctrl+Page Up the previous, Alt with a
// pane's access letter (the first free letter of its label) that pane; the
// keyboard then goes to the pane's first control. One window per process.
#include "platform/ui/ColorWell.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <memory>

namespace platform::ui {
class Interface;
} // namespace platform::ui

class PreferencesController : public QObject, public platform::ui::InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(platform::ui::Toolbar *toolbar MEMBER m_toolbar)
    Q_PROPERTY(platform::ui::ToolbarItem *generalToolbarItem MEMBER m_generalToolbarItem)
    Q_PROPERTY(platform::ui::View *generalView MEMBER m_generalView)
    Q_PROPERTY(platform::ui::View *uploadDownloadView MEMBER m_uploadDownloadView)
    Q_PROPERTY(platform::ui::View *appearanceView MEMBER m_appearanceView)
    Q_PROPERTY(platform::ui::View *bandwidthView MEMBER m_bandwidthView)
    Q_PROPERTY(platform::ui::ColorWell *browserBackgroundColorWell MEMBER m_browserBackgroundWell)
    Q_PROPERTY(platform::ui::ColorWell *borderColorWell MEMBER m_borderWell)
    Q_PROPERTY(platform::ui::ColorWell *windowedBackgroundColorWell MEMBER m_windowedBackgroundWell)
    Q_PROPERTY(platform::ui::ColorWell *fullscreenBackgroundColorWell MEMBER m_fullscreenBackgroundWell)
    Q_PROPERTY(platform::ui::TextField *standardDescMessageField MEMBER m_descriptionField)
    Q_PROPERTY(platform::ui::Slider *maximumTransfersSlider MEMBER m_maximumTransfersSlider)
    Q_PROPERTY(platform::ui::TextField *maximumTransfersValueField MEMBER m_maximumTransfersValueField)
    Q_PROPERTY(platform::ui::Slider *slideshowSlider MEMBER m_slideshowSlider)
    Q_PROPERTY(platform::ui::TextField *slideshowValueField MEMBER m_slideshowValueField)
public:
    // The one controller, made from the file "preferences" on first use.
    static PreferencesController *sharedController();
    // Closes and forgets the shared controller (the next call makes a new one).
    static void releaseSharedController();

    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    platform::ui::Window *window() const { return m_window; }
    platform::ui::Toolbar *toolbar() const { return m_toolbar; }
    platform::ui::View *currentView() const { return m_currentView; }
    platform::ui::View *generalView() const { return m_generalView; }
    platform::ui::View *appearanceView() const { return m_appearanceView; }
    platform::ui::View *uploadDownloadView() const { return m_uploadDownloadView; }
    platform::ui::View *bandwidthView() const { return m_bandwidthView; }
    platform::ui::ColorWell *browserBackgroundColorWell() const { return m_browserBackgroundWell; }

    // Shows the window and brings it to the front. A window not on screen
    // yet is first centred over the given window's frame (the main window),
    // kept on that window's screen.
    void showWindow(const platform::ui::Window *over = nullptr);

    void awakeFromNib() override;
    // The action of the four pane items; another identifier does nothing.
    void changeViewForToolbarItem(platform::ui::ToolbarItem *item);
    // The window frame (screen coordinates) that fits the view below the
    // toolbar with the window's top edge where it is.
    QRectF frameForView(const QWidget *view) const;

private:
    PreferencesController();
    ~PreferencesController() override;
    void bindArchivedValues();
    void showSliderValues();
    void takePaneKeys();
    // The pane `step` items from the shown one, round the toolbar, by keyboard.
    void showNeighbouringPane(int step);
    void showPaneByKeyboard(platform::ui::ToolbarItem *item);

    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<platform::ui::Toolbar> m_toolbar;
    QPointer<platform::ui::ToolbarItem> m_generalToolbarItem;
    QPointer<platform::ui::View> m_generalView;
    QPointer<platform::ui::View> m_uploadDownloadView;
    QPointer<platform::ui::View> m_appearanceView;
    QPointer<platform::ui::View> m_bandwidthView;
    QPointer<platform::ui::View> m_currentView;
    QPointer<platform::ui::ColorWell> m_browserBackgroundWell;
    QPointer<platform::ui::ColorWell> m_borderWell;
    QPointer<platform::ui::ColorWell> m_windowedBackgroundWell;
    QPointer<platform::ui::ColorWell> m_fullscreenBackgroundWell;
    QPointer<platform::ui::TextField> m_descriptionField;
    QPointer<platform::ui::Slider> m_maximumTransfersSlider;
    QPointer<platform::ui::TextField> m_maximumTransfersValueField;
    QPointer<platform::ui::Slider> m_slideshowSlider;
    QPointer<platform::ui::TextField> m_slideshowValueField;
    QPointer<QObject> m_delegate;
};
