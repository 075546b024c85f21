// The map page's side of the bridge: the names the program's statements use
// (google.maps.MapTypeId, LatLng and LatLngBounds, the global map, the
// movable pin oldMarker, setMarkers, clearAllMarkers, selectMarkers,
// setSearchMarker), drawn with Leaflet over the tiles the program names in
// window.glimmoraTiles (a type's address template, set before the page runs).
//
// Everything the program hands over is data: titles are shown as text nodes,
// never as markup. Once the channel is connected window.ObjC is set and the
// document's title becomes "glimmora-map-ready", which the view waits for.
(function () {
    'use strict';

    var google = { maps: {} };
    window.google = google;
    google.maps.MapTypeId = { ROADMAP: 'roadmap', HYBRID: 'hybrid', TERRAIN: 'terrain' };

    function LatLng(lat, lng) {
        this.ll = L.latLng(Number(lat), Number(lng));
    }
    LatLng.prototype.lat = function () { return this.ll.lat; };
    LatLng.prototype.lng = function () { return this.ll.lng; };
    google.maps.LatLng = LatLng;

    function LatLngBounds(southWest, northEast) {
        this.bounds = L.latLngBounds(southWest.ll, northEast.ll);
    }
    google.maps.LatLngBounds = LatLngBounds;

    var leafletMap = null;
    var layers = {};
    var currentType = null;
    var pins = {};
    var markers = [];
    var searchMarker = null;

    function knownType(type) {
        return type === 'roadmap' || type === 'hybrid' || type === 'terrain';
    }

    // A pin's icon; a page without a red pin draws selected markers blue.
    function icon(url) {
        return L.icon({
            iconUrl: url || pins.blue, iconSize: [20, 34], iconAnchor: [10, 33], popupAnchor: [0, -30], tooltipAnchor: [8, -20],
            shadowUrl: pins.shadow, shadowSize: [34, 20], shadowAnchor: [10, 19]
        });
    }

    function textNode(text) {
        var span = document.createElement('span');
        span.textContent = String(text);
        return span;
    }

    var map = {
        getMapTypeId: function () { return currentType === null ? undefined : currentType; },
        setMapTypeId: function (type) {
            var chosen = knownType(type) ? type : 'terrain';
            if (currentType !== null && layers[currentType])
                leafletMap.removeLayer(layers[currentType]);
            if (!layers[chosen])
                layers[chosen] = L.tileLayer((window.glimmoraTiles || {})[chosen] || '', { maxZoom: 19 });
            layers[chosen].addTo(leafletMap);
            currentType = chosen;
        },
        getZoom: function () { return leafletMap.getZoom(); },
        setZoom: function (zoom) { leafletMap.setZoom(zoom, { animate: false }); },
        setCenter: function (latLng) { leafletMap.panTo(latLng.ll, { animate: false }); },
        fitBounds: function (bounds) { leafletMap.fitBounds(bounds.bounds, { animate: false, maxZoom: 12 }); }
    };
    window.map = map;

    function removeMarker(marker) {
        if (marker)
            leafletMap.removeLayer(marker);
    }

    window.clearAllMarkers = function () {
        markers.forEach(removeMarker);
        markers = [];
        removeMarker(searchMarker);
        searchMarker = null;
    };

    window.setMarkers = function (titles, latitudes, longitudes, selections) {
        markers.forEach(removeMarker);
        markers = [];
        var bounds = [];
        for (var i = 0; i < titles.length; ++i) {
            var at = L.latLng(Number(latitudes[i]), Number(longitudes[i]));
            var marker = L.marker(at, {
                icon: icon(selections[i] ? pins.red : pins.blue),
                title: String(titles[i]), alt: String(titles[i]), keyboard: false
            });
            marker.bindTooltip(textNode(titles[i]));
            marker.glimmoraIndex = i;
            marker.on('click', function (event) {
                if (window.ObjC)
                    window.ObjC.markerCallback(event.target.glimmoraIndex);
            });
            marker.addTo(leafletMap);
            markers.push(marker);
            bounds.push(at);
        }
        if (bounds.length > 0)
            leafletMap.fitBounds(L.latLngBounds(bounds), { animate: false, maxZoom: 12, padding: [30, 30] });
    };

    window.selectMarkers = function (indexes) {
        var chosen = {};
        indexes.forEach(function (index) { chosen[Number(index)] = true; });
        markers.forEach(function (marker, index) {
            marker.setIcon(icon(chosen[index] ? pins.red : pins.blue));
        });
    };

    window.setSearchMarker = function (latitude, longitude, title) {
        removeMarker(searchMarker);
        searchMarker = L.marker([Number(latitude), Number(longitude)],
                                { icon: icon(pins.gold), title: String(title), keyboard: false, zIndexOffset: 1000 });
        searchMarker.bindTooltip(textNode(title));
        searchMarker.addTo(leafletMap);
    };

    // The movable pin of the search and add-location maps: placed and moved by
    // a click on the map, dragged as the user likes.
    function placeMovablePin(latLng) {
        if (window.oldMarker === undefined) {
            var marker = L.marker(latLng, { icon: icon(pins.gold), draggable: true, keyboard: false });
            marker.addTo(leafletMap);
            window.oldMarker = {
                marker: marker,
                getPosition: function () { return new LatLng(marker.getLatLng().lat, marker.getLatLng().lng); }
            };
        } else {
            window.oldMarker.marker.setLatLng(latLng);
        }
    }

    window.glimmoraMaps = {
        leafletMap: function () { return leafletMap; },
        markerCount: function () { return markers.length; },
        markerTitles: function () { return markers.map(function (m) { return m.options.title; }); },
        selectedMarkers: function () {
            var out = [];
            markers.forEach(function (m, index) { if (pins.red && m.options.icon.options.iconUrl === pins.red) out.push(index); });
            return out;
        },
        hasSearchMarker: function () { return searchMarker !== null; },
        start: function (settings) {
            pins = settings.pins || {};
            document.documentElement.lang = String(settings.language || '');
            leafletMap = L.map('map', { zoomControl: false, attributionControl: false, fadeAnimation: false,
                                        zoomAnimation: false, markerZoomAnimation: false });
            leafletMap.setView([20, 0], 2);
            map.setMapTypeId(settings.mapType);
            if (settings.mode === 0 || settings.mode === 3)
                leafletMap.on('click', function (event) { placeMovablePin(event.latlng); });
            new QWebChannel(qt.webChannelTransport, function (channel) {
                window.ObjC = channel.objects.ObjC;
                document.title = 'glimmora-map-ready';
            });
        }
    };
})();
