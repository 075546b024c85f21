#include "client/GRVPicturePreparation.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace grvpictures {

QImage namedImage(const QString &name)
{
    static const QStringList known{QStringLiteral("unavthumb"), QStringLiteral("unavmed"),
                                   QStringLiteral("playOverlay32"), QStringLiteral("playOverlay64"),
                                   QStringLiteral("playOverlay128")};
    if (!known.contains(name))
        return {};
    return QImage(QStringLiteral(":/images/%1.png").arg(name));
}

bool exceedsScreen(const QSizeF &declared, const QSizeF &screen)
{
    return declared.width() > screen.width() || declared.height() > screen.height();
}

QSize fittedSize(const QSizeF &declared, const QSizeF &screen)
{
    if (!(declared.width() > 0) || !(declared.height() > 0) || !(screen.width() > 0) || !(screen.height() > 0))
        return QSize(std::max(1, int(std::lround(std::min(declared.width(), screen.width())))),
                     std::max(1, int(std::lround(std::min(declared.height(), screen.height())))));
    const double ratio = declared.height() / declared.width();
    double height = screen.height();
    double width = height / ratio;
    if (width > screen.width()) {
        width = screen.width();
        height = width * ratio;
    }
    return QSize(std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
}

QImage scaledTo(const QImage &picture, const QSize &size)
{
    if (picture.isNull() || picture.size() == size)
        return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage withPlayBadge(const QImage &picture, const QImage &badge)
{
    if (picture.isNull())
        return picture;
    QImage result(picture.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, picture);
    if (!badge.isNull()) {
        const QPointF origin(picture.width() / 2.0 - badge.width() / 2.0,
                             picture.height() / 2.0 - badge.height() / 2.0);
        painter.drawImage(origin, badge);
    }
    painter.end();
    return result;
}

QString badgeName(BadgeFor target, const QSize &pictureSize)
{
    switch (target) {
    case BadgeFor::SquareOrThumbnail:
        return QStringLiteral("playOverlay32");
    case BadgeFor::Small:
        return QStringLiteral("playOverlay64");
    case BadgeFor::Medium:
        break;
    }
    if (pictureSize.width() > 128 && pictureSize.height() > 128)
        return QStringLiteral("playOverlay128");
    return QStringLiteral("playOverlay64");
}

bool isPlayableMovie(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    return head.size() == 8 && head.mid(4, 4) == "ftyp";
}

} // namespace grvpictures
