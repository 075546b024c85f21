/*
 * Constructing a RecordingMapWindows makes it the installed map windows, so code that asks for a
 * sheet or the photo map reaches it instead. Opening a sheet adds an entry with the parent,
 * delegate and sheet, through which a test can answer. Photo map calls leave their latest
 * arguments in public fields. The sheets stay owned here until the recorder goes.
 */
#pragma once
// A stand-in for the map windows: it records what is asked of it and lets the
// test answer as a sheet would. Installed for its lifetime.
#include "organise/MapWindows.h"
#include "platform/foundation/Trackable.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

namespace organisetest {

class RecordingMapWindows : public organise::MapWindows {
public:
    struct SearchSheetOpening {
        QPointer<QWidget> parentWindow;
        platform::WeakRef<organise::SearchPlaceSheetDelegate> delegate;
        // Not owned: the sheets list keeps the object, and nothing here removes it earlier.
        organise::SearchPlaceSheet *sheet = nullptr;
    };
    struct AddLocationOpening {
        QPointer<QWidget> parentWindow;
        platform::WeakRef<organise::AddLocationSheetDelegate> delegate;
        organise::AddLocationSheet *sheet = nullptr;
    };
    class AddLocation : public organise::AddLocationSheet {
    public:
        void setMarkers(const organise::MapMarkers &markers) override { this->markers = markers; }
        organise::MapMarkers markers;
    };

    RecordingMapWindows() { install(this); }
    ~RecordingMapWindows() override
    {
        // Uninstalls only itself, so a recorder installed later stays in place when this one goes
        // first.
        if (installed() == this)
            install(nullptr);
    }

    organise::SearchPlaceSheet *openSearchPlaceSheet(QWidget *parentWindow,
                                                     organise::SearchPlaceSheetDelegate *delegate) override
    {
        auto sheet = std::make_unique<organise::SearchPlaceSheet>();
        // The plain pointer is taken before the next line moves ownership away and leaves the
        // local one null.
        searchSheets.push_back({parentWindow, delegate, sheet.get()});
        sheets.push_back(std::move(sheet));
        return searchSheets.back().sheet;
    }
    organise::AddLocationSheet *openAddLocationSheet(QWidget *parentWindow,
                                                     organise::AddLocationSheetDelegate *delegate) override
    {
        auto sheet = std::make_unique<AddLocation>();
        addLocationSheets.push_back({parentWindow, delegate, sheet.get()});
        sheets.push_back(std::move(sheet));
        return addLocationSheets.back().sheet;
    }
    // Asks without creating, as isPhotoMapVisible() does; sharedPhotoMap() makes the widget on
    // first use.
    bool photoMapExists() const override { return bool(photoMap); }
    QWidget *sharedPhotoMap() override
    {
        if (!photoMap)
            photoMap = std::make_unique<QWidget>();
        return photoMap.get();
    }
    void setPhotoMapMarkers(const organise::MapMarkers &markers, const QString &searchLatitude,
                            const QString &searchLongitude) override
    {
        photoMapMarkers = markers;
        searchPin = {searchLatitude, searchLongitude};
    }
    void selectPhotoMapMarkers(const QList<qsizetype> &indexes) override { selected = indexes; }
    // Clears the markers only; searchPin and selected keep their last values.
    void removeAllPhotoMapMarkers() override { photoMapMarkers.clear(); }
    void showPhotoMap() override { sharedPhotoMap()->show(); }
    bool isPhotoMapVisible() const override { return photoMap && photoMap->isVisible(); }
    void setPhotoMapDelegate(organise::PhotoMapDelegate *delegate) override { photoMapDelegate = delegate; }
    void writePhotoMapType() override { ++mapTypeWrites; }

    // Holds both kinds of sheet through their common QObject base, in the order they were opened.
    std::vector<std::unique_ptr<QObject>> sheets;
    std::vector<SearchSheetOpening> searchSheets;
    std::vector<AddLocationOpening> addLocationSheets;
    std::unique_ptr<QWidget> photoMap;
    organise::MapMarkers photoMapMarkers;
    std::pair<QString, QString> searchPin;
    QList<qsizetype> selected;
    platform::WeakRef<organise::PhotoMapDelegate> photoMapDelegate;
    int mapTypeWrites = 0;
};

} // namespace organisetest
