#pragma once
// The map tiles the fake serves at "/maptiles/<type>/<z>/<x>/<y>.png": a PNG
// of 256 by 256 pixels in one colour per map type, with its type and
// coordinates written on it, so that a look at a map shows which tiles it
// asked for. Each tile is made once and kept.
#include <QColor>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fakeflickr {

class MapTiles {
public:
    // The colour of a type's tiles ("roadmap", "hybrid", "terrain"); an
    // invalid colour for any other type.
    static QColor colorOf(const std::string &type);

    // The PNG at a request path, nullopt for a path that names no tile.
    std::optional<std::shared_ptr<const std::string>> tileAt(const std::string &path);
    size_t madeCount() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const std::string>> m_made;
};

} // namespace fakeflickr
