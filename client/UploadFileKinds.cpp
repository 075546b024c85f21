#include "client/UploadFileKinds.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <atomic>

namespace uploadfiles {

namespace {

std::atomic<qint64> g_stillLimit{kStillByteLimit};
std::atomic<qint64> g_movieLimit{kMovieByteLimit};

bool mimeTypeIsOrInherits(const QMimeType &type, const QString &name)
{
    return type.name() == name || type.inherits(name);
}

} // namespace

QString mimeTypeNameOfFile(const QString &path)
{
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchDefault).name();
}

Kind kindOfMimeType(const QString &mimeTypeName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeTypeName);
    if (!type.isValid())
        return Kind::Other;
    if (mimeTypeIsOrInherits(type, QStringLiteral("image/x-dcraw")))
        return Kind::Raw;
    if (mimeTypeIsOrInherits(type, QStringLiteral("image/vnd.adobe.photoshop")))
        return Kind::Photoshop;
    if (type.name().startsWith(QLatin1String("video/")))
        return Kind::Movie;
    if (type.name().startsWith(QLatin1String("image/")))
        return Kind::Still;
    if (mimeTypeIsOrInherits(type, QStringLiteral("application/pdf")))
        return Kind::PDF;
    return Kind::Other;
}

Kind kindOfFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return Kind::Other;
    return kindOfMimeType(mimeTypeNameOfFile(path));
}

qint64 stillByteLimit()
{
    return g_stillLimit.load();
}

qint64 movieByteLimit()
{
    return g_movieLimit.load();
}

bool isFileSizeTooBig(const QString &path, Kind kind)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    return info.size() > (isMovie(kind) ? movieByteLimit() : stillByteLimit());
}

bool isFileSizeTooBig(const QString &path)
{
    return isFileSizeTooBig(path, kindOfFile(path));
}

bool fitsStillLimit(qint64 bytes)
{
    return bytes <= stillByteLimit();
}

ScopedByteLimits::ScopedByteLimits(qint64 stillLimit, qint64 movieLimit)
    : m_still(g_stillLimit.exchange(stillLimit))
    , m_movie(g_movieLimit.exchange(movieLimit))
{
}

ScopedByteLimits::~ScopedByteLimits()
{
    g_stillLimit.store(m_still);
    g_movieLimit.store(m_movie);
}

} // namespace uploadfiles
