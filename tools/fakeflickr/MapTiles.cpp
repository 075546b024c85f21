/*
 * Draws map tiles on request and keeps each finished PNG in memory under its request path, so a
 * repeated request gets the same shared bytes. A path has to pass the pattern, the type's colour
 * and the zoom's grid before the stored tiles are searched, so refused paths leave no entry. The
 * mutex guards only the map of tiles; drawing runs outside it, so one slow tile does not hold up
 * the others.
 */
#include "tools/fakeflickr/MapTiles.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace fakeflickr {

namespace {
constexpr int kTileSide = 256;
constexpr int kMaxZoom = 22;
}

QColor MapTiles::colorOf(const std::string &type)
{
    if (type == "roadmap")
        return QColor(242, 236, 214);
    if (type == "hybrid")
        return QColor(58, 84, 66);
    if (type == "terrain")
        return QColor(196, 222, 170);
    return QColor();
}

std::optional<std::shared_ptr<const std::string>> MapTiles::tileAt(const std::string &path)
{
    static const QRegularExpression pattern(QStringLiteral("^/maptiles/([a-z]+)/(\\d{1,2})/(\\d{1,8})/(\\d{1,8})\\.png$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(path));
    if (!match.hasMatch())
        return std::nullopt;
    const std::string type = match.captured(1).toStdString();
    const QColor color = colorOf(type);
    const int z = match.captured(2).toInt();
    const qint64 x = match.captured(3).toLongLong();
    const qint64 y = match.captured(4).toLongLong();
    // The pattern lets zooms up to 99 through, and shifting by 64 or more is undefined, so the
    // shift is capped here and the zoom refused below. Zoom 3 gives 8, allowing x and y from 0 to
    // 7.
    const qint64 side = qint64(1) << std::min(z, kMaxZoom);
    if (!color.isValid() || z > kMaxZoom || x >= side || y >= side)
        return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_made.find(path); it != m_made.end())
            return it->second;
    }
    QImage image(kTileSide, kTileSide, QImage::Format_RGB32);
    image.fill(color);
    {
        QPainter painter(&image);
        painter.setPen(color.lightness() < 128 ? Qt::white : Qt::black);
        // A one-pixel outline reaches one pixel beyond the given width and height, hence the minus
        // 1.
        painter.drawRect(0, 0, kTileSide - 1, kTileSide - 1);
        // Text needs the font database, which only a GUI application has (the
        // sample service program runs without one): there the tile keeps its
        // colour and frame alone.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            painter.drawText(QRect(0, 0, kTileSide, kTileSide), Qt::AlignCenter,
                             QStringLiteral("%1\n%2/%3/%4").arg(QString::fromStdString(type)).arg(z).arg(x).arg(y));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The size is passed explicitly because PNG data contains zero bytes.
    auto made = std::make_shared<const std::string>(bytes.constData(), size_t(bytes.size()));
    std::lock_guard lock(m_mutex);
    return m_made.emplace(path, std::move(made)).first->second; // a tile made twice at once: the first one stays
}

size_t MapTiles::madeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_made.size();
}

} // namespace fakeflickr
