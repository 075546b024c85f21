#pragma once
// The alert that a new version is available: its texts, the release notes
// (fetched off the main thread, every link opened in the browser), and the
// choices install (0), remind me later (1, also closing the window), skip
// this version (2) and, for an item without a file, learn more (3).
#include "update/SUAppcastItem.h"
#include "update/ui/SUWindowController.h"

#include "platform/foundation/Trackable.h"

#include <QPushButton>
#include <memory>

namespace platform {
class WorkerGroup;
}

namespace update::ui {

class SUUpdateAlert;

// Rewrites the two display versions the alert shows (the item's, the host's).
class SUVersionDisplay {
public:
    virtual ~SUVersionDisplay() = default;
    virtual void formatVersion(QString &itemVersion, QString &hostVersion) const = 0;
};

class SUUpdateAlertDelegate : public virtual platform::Trackable {
public:
    virtual void updateAlertFinishedWithChoice(SUUpdateAlert *alert, int choice) = 0;
    // Optional: may turn the offer of automatic updates off (or on).
    virtual bool respondsToShouldAllowAutoUpdate() const { return false; }
    virtual void updateAlertShouldAllowAutoUpdate(SUUpdateAlert *, bool &) {}
};

class SUUpdateAlert : public SUWindowController {
    Q_OBJECT
public:
    enum Choice { InstallUpdate = 0, RemindMeLater = 1, SkipThisVersion = 2, OpenInfoURL = 3 };
    static constexpr int kReleaseNotesTimeoutMs = 30000;

    SUUpdateAlert(const update::SUAppcastItem &item, update::SUHost *host, SUUpdateAlertDelegate *delegate,
                  const SUVersionDisplay *versionDisplayer = nullptr);
    ~SUUpdateAlert() override;

    QString titleText() const;
    QString descriptionText() const;
    bool showsReleaseNotes() const;
    bool allowsAutomaticUpdates() const;
    bool showsReleaseNotesText() const;
    bool releaseNotesLoaded() const { return m_notesLoaded; }

    void installUpdate() { finish(InstallUpdate); }
    void remindMeLater() { finish(RemindMeLater); }
    void skipThisVersion() { finish(SkipThisVersion); }
    void openInfoURL() { finish(OpenInfoURL); }

    SUReleaseNotesView *releaseNotesView() const;
    QPushButton *installButton() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOut();
    void showReleaseNotes();
    void notesArrived(const QString &html);
    void finish(int choice);
    void saveFrame();

    update::SUAppcastItem m_item;
    platform::WeakRef<SUUpdateAlertDelegate> m_delegate;
    const SUVersionDisplay *m_versionDisplayer;
    bool m_notesLoaded = false;
    bool m_finished = false;
    std::unique_ptr<platform::WorkerGroup> m_workers;
    std::shared_ptr<const char> m_alive = std::make_shared<const char>('\0');
};

// The refusal shown in place of notes at a file address.
QString fileNotesRefusal();

} // namespace update::ui
