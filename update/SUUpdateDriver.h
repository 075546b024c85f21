#pragma once
// The root of the update drivers: one driver carries one check from the feed
// request to its end, and says so by becoming finished and posting
// "SUUpdateDriverFinished" (object: the driver) through the process's
// notification centre. The updater makes a new driver for every check.
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace update {

class SUHost;
class SUUpdater;

inline constexpr char kUpdateDriverFinishedNotification[] = "SUUpdateDriverFinished";

class SUUpdateDriver : public QObject {
    Q_OBJECT
public:
    explicit SUUpdateDriver(SUUpdater *updater);
    ~SUUpdateDriver() override;

    // Starts the check of the feed at `url` for `host` (not owned; it
    // outlives the driver). The root keeps both.
    virtual void checkForUpdatesAtURL(const QUrl &url, SUHost *host);
    // Ends the check: finished, and the notification posted. Once.
    virtual void abortUpdate();
    // Stops what the check has under way on other threads and drops what it
    // queued for the main thread: nothing of the check calls into the driver
    // afterwards. Whoever destroys a driver does this first, while the host
    // and the updater still stand; the drivers' destructors do it too.
    virtual void stopWork() {}

    bool finished() const { return m_finished; }
    SUHost *host() const { return m_host; }
    void setHost(SUHost *host) { m_host = host; }
    QUrl appcastURL() const { return m_appcastURL; }
    SUUpdater *updater() const;

Q_SIGNALS:
    void finishedChanged(bool finished);

private:
    QPointer<SUUpdater> m_updater;
    SUHost *m_host = nullptr;
    QUrl m_appcastURL;
    bool m_finished = false;
};

} // namespace update
