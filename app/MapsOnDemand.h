#pragma once
// The map windows the program installs: the module that holds them (and Qt
// WebEngine with them) is loaded when a map first opens, not at start. Until
// then no photo map exists. The module resolves what it shares with the
// program (the defaults, the log, the installed windows) against the
// program's own exported copies, so the program is linked with its symbols
// exported.
#include "organise/MapWindows.h"

#include <QString>

namespace app {

class MapsOnDemand : public organise::MapWindows {
public:
    // modulePath: the module's file; by default "lib/glimmora-maps.so" of the
    // tree that holds the program ("<tree>/bin/<program>"), found when the
    // first map opens.
    explicit MapsOnDemand(const QString &modulePath = QString());
    ~MapsOnDemand() override;
    MapsOnDemand(const MapsOnDemand &) = delete;
    MapsOnDemand &operator=(const MapsOnDemand &) = delete;

    static QString defaultModulePath();
    // Whether the module has been loaded (tests, the start-up benchmark).
    bool isLoaded() const { return m_windows != nullptr; }

    organise::SearchPlaceSheet *openSearchPlaceSheet(QWidget *parentWindow,
                                                     organise::SearchPlaceSheetDelegate *delegate) override;
    organise::AddLocationSheet *openAddLocationSheet(QWidget *parentWindow,
                                                     organise::AddLocationSheetDelegate *delegate) override;
    bool photoMapExists() const override;
    QWidget *sharedPhotoMap() override;
    void setPhotoMapMarkers(const organise::MapMarkers &markers, const QString &searchLatitude,
                            const QString &searchLongitude) override;
    void selectPhotoMapMarkers(const QList<qsizetype> &indexes) override;
    void removeAllPhotoMapMarkers() override;
    void showPhotoMap() override;
    bool isPhotoMapVisible() const override;
    void setPhotoMapDelegate(organise::PhotoMapDelegate *delegate) override;
    void writePhotoMapType() override;

private:
    // The module's windows, loaded on the first call; null when it cannot be
    // loaded (said once in the log).
    organise::MapWindows *windows();
    // The module's windows for a map the user asked for; when there are none,
    // an alert on the window says why.
    organise::MapWindows *windowsForUser(QWidget *parentWindow);

    QString m_modulePath;
    organise::MapWindows *m_windows = nullptr;
    bool m_failed = false;
    QString m_failure; // why the module could not be loaded
};

} // namespace app
