#include "client/UploadFileKinds.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMimeDatabase>
#include <atomic>

namespace uploadfiles {

namespace {

std::atomic<qint64> g_stillLimit{kStillByteLimit};
std::atomic<qint64> g_movieLimit{kMovieByteLimit};

// A file that is opened when it is first read, not when the device is: handed
// to QMimeDatabase with its name, the file stays shut unless the database
// looks at its content.
class FileOpenedOnRead : public QIODevice {
public:
    explicit FileOpenedOnRead(const QString &path)
        : m_file(path)
    {
    }
    // Whether it was read and could not be opened.
    bool failedToOpen() const { return m_failedToOpen; }

    bool seek(qint64 pos) override
    {
        if (m_file.isOpen() ? !m_file.seek(pos) : pos < 0)
            return false;
        m_pendingPos = pos;
        return QIODevice::seek(pos);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_file.isOpen()) {
            if (m_failedToOpen || !m_file.open(QIODevice::ReadOnly) || !m_file.seek(m_pendingPos)) {
                m_failedToOpen = true;
                return -1;
            }
        }
        return m_file.read(data, maxSize);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_pendingPos = 0;
    bool m_failedToOpen = false;
};

bool mimeTypeIsOrInherits(const QMimeType &type, const QString &name)
{
    return type.name() == name || type.inherits(name);
}

} // namespace

QString mimeTypeNameOfFile(const QString &path)
{
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchDefault).name();
}

QMimeType mimeTypeOfFile(const QMimeDatabase &mimes, const QFileInfo &info)
{
    // Anything but a regular file is judged by what it is, which
    // mimeTypeForFile finds out itself.
    if (!info.isFile())
        return mimes.mimeTypeForFile(info);
    FileOpenedOnRead content(info.filePath());
    content.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QMimeType type = mimes.mimeTypeForFileNameAndData(info.filePath(), &content);
    // A file the database could not read is judged as it judges one.
    return content.failedToOpen() ? mimes.mimeTypeForFile(info) : type;
}

Kind kindOfMimeType(const QString &mimeTypeName)
{
    return kindOfMimeType(QMimeDatabase().mimeTypeForName(mimeTypeName));
}

Kind kindOfMimeType(const QMimeType &type)
{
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
    return info.exists() && isSizeTooBig(info.size(), kind);
}

bool isSizeTooBig(qint64 bytes, Kind kind)
{
    return bytes > (isMovie(kind) ? movieByteLimit() : stillByteLimit());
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
