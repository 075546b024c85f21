// The map page's side of the bridge: the names the program's statements use
// (google.maps.MapTypeId, LatLng and LatLngBounds, the global map, the
// movable pin oldMarker, setMarkers, clearAllMarkers, selectMarkers,
// setSearchMarker), drawn with Leaflet over the tiles the program names in
// window.glimmoraTiles (set before the page runs: for each offered type its
// layers, bottom first, each an address template, its deepest zoom and the
// attribution its terms require, which the map's attribution control shows).
//
// Everything the program hands over is data: titles are shown as text nodes,
// never as markup. The channel is asked for first, before Leaflet is read
// (this file comes before it in the page); once it is connected
// window.ObjC is set, and once the map is made as well the document's title
// becomes "glimmora-map-ready" and the number of this load (the content of
// the "glimmora-load" meta tag the view puts into the page), which the view
// waits for.
(function () {
    'use strict';

    // The channel connects while the rest of the page (Leaflet, the map)
    // loads; the page is ready once both are done.
    var channelConnected = false;
    var started = false;
    function tellReadyWhenDone() {
        if (channelConnected && started) {
            var load = document.querySelector('meta[name="glimmora-load"]');
            document.title = 'glimmora-map-ready ' + (load ? load.getAttribute('content') : '');
        }
    }
    // The engine installs the channel's transport as the document is made;
    // a page that runs before it is there asks again shortly, rather than
    // failing (and never becoming ready).
    function connectChannel() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            setTimeout(connectChannel, 10);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            window.ObjC = channel.objects.ObjC;
            channelConnected = true;
            tellReadyWhenDone();
        });
    }
    connectChannel();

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
    var icons = {};
    var markerLayer = null;
    var searchMarker = null;

    function knownType(type) {
        return type === 'roadmap' || type === 'hybrid' || type === 'terrain';
    }

    function offered(type) {
        var tiles = window.glimmoraTiles || {};
        return knownType(type) && Array.isArray(tiles[type]) && tiles[type].length > 0;
    }

    // The type drawn for a type asked for: itself when offered; for one no
    // longer offered the road map, for any other text terrain (the page's
    // default), else whatever is offered.
    function shownType(type) {
        if (offered(type))
            return type;
        var order = knownType(type) ? ['roadmap', 'terrain', 'hybrid'] : ['terrain', 'roadmap', 'hybrid'];
        for (var i = 0; i < order.length; ++i) {
            if (offered(order[i]))
                return order[i];
        }
        return null;
    }

    // A layer's attribution as Leaflet takes it (markup): its text as text,
    // in a link to the terms when there is one (a link opens in the browser).
    function attributionMarkup(layer) {
        var element = document.createElement(layer.link ? 'a' : 'span');
        element.textContent = String(layer.attribution || '');
        if (layer.link)
            element.setAttribute('href', String(layer.link));
        return element.outerHTML;
    }

    function tileLayers(type) {
        return L.layerGroup(window.glimmoraTiles[type].map(function (layer) {
            return L.tileLayer(String(layer.url), { maxZoom: Number(layer.maxZoom) || 19,
                                                    attribution: layer.attribution ? attributionMarkup(layer) : '' });
        }));
    }

    // A pin's icon, one for each picture, shared by every marker showing it;
    // a page without a red pin draws selected markers blue.
    function icon(url) {
        var key = url || pins.blue;
        if (!icons[key]) {
            icons[key] = L.icon({
                iconUrl: key, iconSize: [20, 34], iconAnchor: [10, 33], popupAnchor: [0, -30], tooltipAnchor: [8, -20],
                shadowUrl: pins.shadow, shadowSize: [34, 20], shadowAnchor: [10, 19]
            });
        }
        return icons[key];
    }

    function textNode(text) {
        var span = document.createElement('span');
        span.textContent = String(text);
        return span;
    }

    // The photo markers, all in one layer: their pins are elements made in a
    // document fragment, placed before they enter the document, and added to
    // the marker pane at once; their pictures are backgrounds of two style
    // rules (blue, red), so no element loads an image of its own. Their
    // shadows, which nothing clicks, are the background pictures of one
    // element in the shadow pane rather than an element each. One handler
    // serves every pin's click, and one tooltip, made when the pointer comes
    // over a pin, shows its title as text.
    var PinLayer = null; // Leaflet's layer of these methods, made by start()
    var pinLayerMethods = {
        initialize: function (entries) {
            this.entries = entries; // {latLng, title, selected}
            this.pins = [];
            this.points = [];
            this.shadows = null;
            this.tooltip = null;
        },
        getEvents: function () {
            return { zoom: this.place, viewreset: this.place, moveend: this.placeShadows };
        },
        onAdd: function (map) {
            var pinFragment = document.createDocumentFragment();
            var layer = this;
            this.pins = this.entries.map(function (entry, index) {
                var pin = pinTemplate.cloneNode(false);
                pin.className = pinClass(entry.selected);
                pin.title = entry.title;
                pin.setAttribute('aria-label', entry.title);
                pin.glimmoraIndex = index;
                layer.addInteractiveTarget(pin);
                pinFragment.appendChild(pin);
                return pin;
            });
            this.shadows = document.createElement('div');
            this.shadows.className = 'leaflet-marker-shadow';
            this.place();
            map.getPane('shadowPane').appendChild(this.shadows);
            map.getPane('markerPane').appendChild(pinFragment);
            this.on('click', this.clicked, this);
            this.on('mouseover', this.pointerOver, this);
            this.on('mouseout', this.pointerOut, this);
        },
        onRemove: function (map) {
            var layer = this;
            this.pointerOut();
            this.pins.forEach(function (pin) {
                layer.removeInteractiveTarget(pin);
                L.DomUtil.remove(pin);
            });
            L.DomUtil.remove(this.shadows);
            this.off('click', this.clicked, this);
            this.off('mouseover', this.pointerOver, this);
            this.off('mouseout', this.pointerOut, this);
            this.pins = [];
            this.points = [];
            this.shadows = null;
        },
        // Positions are all worked out before any is written, each pin's in
        // one style text (its size is its style rule's). Pins are placed by
        // their offsets, not by a 3D transform as Leaflet places its own
        // markers: each transformed element would be a layer of its own for
        // the compositor, and a thousand of them take seconds to draw without
        // a GPU.
        place: function () {
            var map = this._map;
            var points = this.entries.map(function (entry) { return map.latLngToLayerPoint(entry.latLng).round(); });
            for (var i = 0; i < this.pins.length; ++i) {
                this.pins[i].style.cssText = 'left:' + points[i].x + 'px;top:' + points[i].y + 'px;z-index:' + points[i].y;
            }
            this.points = points;
            this.placeShadows();
        },
        // The shadows of the pins in and around the view (a tenth of its size
        // on each side, as Leaflet's own canvas), each a background picture of
        // the one element that covers that part of the map, placed again
        // whenever the map has moved. (A canvas would be one element too, but
        // drawing a picture a thousand times on it takes longer than all the
        // rest of the markers without a GPU.)
        placeShadows: function () {
            var box = this.shadows;
            var map = this._map;
            if (!box || !map || !pins.shadow)
                return;
            var size = map.getSize();
            var margin = size.multiplyBy(0.1).round();
            var origin = map.containerPointToLayerPoint(margin.multiplyBy(-1)).round();
            var width = size.x + 2 * margin.x;
            var height = size.y + 2 * margin.y;
            var positions = [];
            for (var i = 0; i < this.points.length; ++i) {
                var x = this.points[i].x - shadowAnchor[0] - origin.x;
                var y = this.points[i].y - shadowAnchor[1] - origin.y;
                if (x > -shadowSize[0] && y > -shadowSize[1] && x < width && y < height)
                    positions.push(x + 'px ' + y + 'px');
            }
            var style = box.style;
            style.left = origin.x + 'px';
            style.top = origin.y + 'px';
            style.width = width + 'px';
            style.height = height + 'px';
            style.backgroundRepeat = 'no-repeat';
            style.backgroundSize = shadowSize[0] + 'px ' + shadowSize[1] + 'px';
            style.backgroundPosition = positions.join(', ');
            style.backgroundImage = positions.length === 0 ? 'none'
                : new Array(positions.length).fill(shadowPictureValue).join(', ');
        },
        setSelected: function (index, selected) {
            var entry = this.entries[index];
            if (entry.selected === selected)
                return;
            entry.selected = selected;
            if (this.pins[index])
                this.pins[index].className = pinClass(selected);
        },
        indexOf: function (event) {
            var target = event.originalEvent && event.originalEvent.target;
            return target && target.glimmoraIndex !== undefined ? target.glimmoraIndex : -1;
        },
        clicked: function (event) {
            var index = this.indexOf(event);
            if (index >= 0 && window.ObjC)
                window.ObjC.markerCallback(index);
        },
        pointerOver: function (event) {
            var index = this.indexOf(event);
            if (index < 0)
                return;
            this.pointerOut();
            this.tooltip = L.tooltip({ offset: [8, -20] }).setContent(textNode(this.entries[index].title));
            this._map.openTooltip(this.tooltip, this.entries[index].latLng);
        },
        pointerOut: function () {
            if (this.tooltip && this._map)
                this._map.closeTooltip(this.tooltip);
            this.tooltip = null;
        }
    };

    var pinTemplate = null;
    // The pins' shadow: its picture as a style value, its size and the
    // point of it under the pin's tip.
    var shadowPictureValue = 'none';
    var shadowSize = [34, 20];
    var shadowAnchor = [10, 19];

    function pinClass(selected) {
        return 'leaflet-marker-icon leaflet-interactive glimmora-pin ' +
            (selected && pins.red ? 'glimmora-pin-red' : 'glimmora-pin-blue');
    }

    // The pins' style rules, their addresses set as values, never as text.
    function addPinStyles() {
        var style = document.createElement('style');
        document.head.appendChild(style);
        var sheet = style.sheet;
        var pictures = { 'glimmora-pin-blue': pins.blue, 'glimmora-pin-red': pins.red };
        // A pin is 20 by 34 pixels, its tip 10 pixels in and 33 down.
        sheet.insertRule('.glimmora-pin { width: 20px; height: 34px; margin: -33px 0 0 -10px;'
                         + ' background-size: 100% 100%; }', 0);
        Object.keys(pictures).forEach(function (name) {
            var rule = sheet.cssRules[sheet.insertRule('.' + name + ' {}', sheet.cssRules.length)];
            if (pictures[name])
                rule.style.setProperty('background-image', 'url(' + JSON.stringify(String(pictures[name])) + ')');
        });
        pinTemplate = document.createElement('div');
        if (pins.shadow)
            shadowPictureValue = 'url(' + JSON.stringify(String(pins.shadow)) + ')';
    }

    var map = {
        getMapTypeId: function () { return currentType === null ? undefined : currentType; },
        setMapTypeId: function (type) {
            var chosen = shownType(type);
            if (chosen === null)
                return;
            if (currentType !== null && layers[currentType])
                leafletMap.removeLayer(layers[currentType]);
            if (!layers[chosen])
                layers[chosen] = tileLayers(chosen);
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

    function removeMarkers() {
        if (markerLayer !== null)
            leafletMap.removeLayer(markerLayer);
        markerLayer = null;
    }

    window.clearAllMarkers = function () {
        removeMarkers();
        removeMarker(searchMarker);
        searchMarker = null;
    };

    // The markers in one batch: the view fitted to them, then their one layer
    // added.
    window.setMarkers = function (titles, latitudes, longitudes, selections) {
        removeMarkers();
        var entries = [];
        var bounds = [];
        for (var i = 0; i < titles.length; ++i) {
            var at = L.latLng(Number(latitudes[i]), Number(longitudes[i]));
            entries.push({ latLng: at, title: String(titles[i]), selected: !!selections[i] });
            bounds.push(at);
        }
        if (bounds.length > 0)
            leafletMap.fitBounds(L.latLngBounds(bounds), { animate: false, maxZoom: 12, padding: [30, 30] });
        markerLayer = new PinLayer(entries);
        markerLayer.addTo(leafletMap);
    };

    window.selectMarkers = function (indexes) {
        if (markerLayer === null)
            return;
        var chosen = {};
        indexes.forEach(function (index) { chosen[Number(index)] = true; });
        for (var i = 0; i < markerLayer.entries.length; ++i)
            markerLayer.setSelected(i, !!chosen[i]);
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
        markerCount: function () { return markerLayer === null ? 0 : markerLayer.entries.length; },
        markerTitles: function () {
            return markerLayer === null ? [] : markerLayer.entries.map(function (entry) { return entry.title; });
        },
        selectedMarkers: function () {
            var out = [];
            if (markerLayer !== null && pins.red)
                markerLayer.entries.forEach(function (entry, index) { if (entry.selected) out.push(index); });
            return out;
        },
        hasSearchMarker: function () { return searchMarker !== null; },
        start: function (settings) {
            PinLayer = L.Layer.extend(pinLayerMethods);
            pins = settings.pins || {};
            addPinStyles();
            document.documentElement.lang = String(settings.language || '');
            leafletMap = L.map('map', { zoomControl: false, attributionControl: true, fadeAnimation: false,
                                        zoomAnimation: false, markerZoomAnimation: false });
            leafletMap.setView([20, 0], 2);
            map.setMapTypeId(settings.mapType);
            if (settings.mode === 0 || settings.mode === 3)
                leafletMap.on('click', function (event) { placeMovablePin(event.latlng); });
            started = true;
            tellReadyWhenDone();
        }
    };
})();
