#pragma once
// The base of the update windows: each loads the interface file of its own
// name from the program's resources (and nowhere else) and owns its window,
// titled with the program's name.
// The classes the files name beyond the platform's are registered here:
// "SULabel" (wrapping text), "SUProgressIndicator" (a bar, moving while its
// total is unknown) and "SUReleaseNotesView" (rich text that runs no script
// and loads no resource).
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Window.h"

#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QTextBrowser>
#include <memory>

namespace update {
class SUHost;
}

namespace update::ui {

void registerUpdateClasses();

class SULabel : public QLabel {
    Q_OBJECT
public:
    explicit SULabel(QWidget *parent = nullptr);
};

class SUProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit SUProgressIndicator(QWidget *parent = nullptr);
};

// Rich text only: no script, no images or style sheets fetched, no link
// followed inside it (a click is reported through anchorClicked).
class SUReleaseNotesView : public QTextBrowser {
    Q_OBJECT
public:
    explicit SUReleaseNotesView(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;
};

class SUWindowController : public QObject {
    Q_OBJECT
public:
    SUWindowController(update::SUHost *host, const QString &interfaceName);
    ~SUWindowController() override;

    platform::ui::Window *window() const { return m_window; }
    // Shows the window when the program is active and no sheet or modal
    // window stands (the sign-in sheet, a prompt); until then it waits and
    // shows as soon as both hold. A window the user did not ask for never
    // opens over a question the program is asking; shown so, it steps aside
    // for a sheet or modal window opened after it and comes back once that
    // has gone.
    void showWhenFree();
    bool isWaitingToShow() const { return m_waiting; }
    update::SUHost *host() const { return m_host; }
    bool isLoaded() const { return m_window != nullptr; }

protected:
    template <typename T>
    T *outlet(const QString &name) const
    {
        return m_interface ? m_interface->object<T>(name) : nullptr;
    }
    // A button's width for its title: the title in the button's font plus 48.
    static void sizeButtonToTitle(QAbstractButton *button, const QString &title);
    void centerWindow();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showIfFree();

    update::SUHost *m_host;
    bool m_waiting = false;
    bool m_watchingModals = false;
    QMetaObject::Connection m_activation;
    QMetaObject::Connection m_modalHidden;
    QMetaObject::Connection m_modalGone;
    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
};

} // namespace update::ui
