/*
 * Turns a colour, a font or an attributed string into bytes and back. archive() puts a header
 * before the QDataStream form, and unarchive() checks that header, then the stream, then the
 * value. Both ask isArchivable(), so a kind that one refuses to write the other refuses to read.
 */
#include "platform/foundation/Archive.h"

#include <QDataStream>
#include <QIODevice>

namespace platform {

namespace {
const QByteArray kMagic("GLMA");
constexpr quint8 kVersion = 1;

bool isArchivable(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QColor:
    case QMetaType::QFont:
        return true;
    case QMetaType::QVariantMap: {
        // Only a map with the single key "string" and a QString under it counts, the shape
        // attributedString() builds.
        const QVariantMap map = value.toMap();
        return map.size() == 1 && map.contains(QStringLiteral("string"))
               && map.value(QStringLiteral("string")).metaType().id() == QMetaType::QString;
    }
    default:
        return false;
    }
}
} // namespace

QByteArray archive(const QVariant &value)
{
    if (!isArchivable(value))
        return QByteArray();
    QByteArray data = kMagic;
    data.append(char(kVersion));
    QDataStream stream(&data, QIODevice::Append);
    // Pinned to the same version as in unarchive(), because the stream's encoding can change
    // between Qt versions.
    stream.setVersion(QDataStream::Qt_6_4);
    stream << value;
    return stream.status() == QDataStream::Ok ? data : QByteArray();
}

QVariant unarchive(const QByteArray &data)
{
    if (!data.startsWith(kMagic) || data.size() <= kMagic.size() || quint8(data.at(kMagic.size())) != kVersion)
        return QVariant();
    // The header is five bytes, four of magic and one of version, so the value starts at offset 5.
    QDataStream stream(data.mid(kMagic.size() + 1));
    stream.setVersion(QDataStream::Qt_6_4);
    QVariant value;
    stream >> value;
    if (stream.status() != QDataStream::Ok || !stream.atEnd() || !isArchivable(value))
        return QVariant();
    return value;
}

QVariantMap attributedString(const QString &text)
{
    return QVariantMap{{QStringLiteral("string"), text}};
}

QString attributedStringText(const QVariant &value)
{
    QVariant v = value;
    if (v.metaType().id() == QMetaType::QByteArray)
        v = unarchive(v.toByteArray());
    return v.toMap().value(QStringLiteral("string")).toString();
}

} // namespace platform
