#include "share/FileKinds.h"

#include <QFile>

#include <cstring>

namespace share {
namespace {

using Bytes = const uchar *;

quint32 be16(Bytes p)
{
    return quint32(p[0]) << 8 | p[1];
}

quint32 be32(Bytes p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

quint64 be64(Bytes p)
{
    return quint64(be32(p)) << 32 | be32(p + 4);
}

// JPEG: markers and their segments from the start-of-image on; after each
// start-of-scan its entropy-coded data up to the next marker (0xFF 0x00 and
// the restart markers belong to the data). Whole once the end-of-image marker
// is reached.
bool jpegEndsWhole(Bytes d, qint64 size)
{
    qint64 pos = 2;
    for (;;) {
        if (pos >= size || d[pos] != 0xFF)
            return false;
        while (pos < size && d[pos] == 0xFF) // fill bytes
            ++pos;
        if (pos >= size)
            return false;
        const uchar marker = d[pos++];
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (pos + 2 > size)
            return false;
        const quint32 length = be16(d + pos);
        if (length < 2 || pos + length > size)
            return false;
        pos += length;
        if (marker != 0xDA)
            continue;
        for (;;) {
            const void *found = std::memchr(d + pos, 0xFF, size_t(size - pos));
            if (!found)
                return false;
            const qint64 at = static_cast<Bytes>(found) - d;
            if (at + 1 >= size)
                return false;
            const uchar next = d[at + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos = at + 2;
                continue;
            }
            pos = at;
            break;
        }
    }
}

// PNG: its chunks after the signature, each whole, up to IEND.
bool pngEndsWhole(Bytes d, qint64 size)
{
    qint64 pos = 8;
    while (pos + 12 <= size) {
        const qint64 end = pos + 12 + qint64(be32(d + pos));
        if (end > size)
            return false;
        if (std::memcmp(d + pos + 4, "IEND", 4) == 0)
            return true;
        pos = end;
    }
    return false;
}

// GIF: the screen descriptor and its colour table, then images and
// extensions with their data sub-blocks, up to the trailer.
bool gifEndsWhole(Bytes d, qint64 size)
{
    const auto table = [](uchar flags) { return (flags & 0x80) ? qint64(3) << ((flags & 7) + 1) : qint64(0); };
    const auto skipSubBlocks = [&](qint64 &pos) {
        while (pos < size) {
            const uchar n = d[pos++];
            if (n == 0)
                return true;
            pos += n;
        }
        return false;
    };
    if (size < 13)
        return false;
    qint64 pos = 13 + table(d[10]);
    while (pos < size) {
        const uchar block = d[pos];
        if (block == 0x3B)
            return true;
        if (block == 0x21) {
            pos += 2;
        } else if (block == 0x2C) {
            if (pos + 10 > size)
                return false;
            pos += 10 + table(d[pos + 9]) + 1; // descriptor, local table, LZW code size
        } else {
            return false;
        }
        if (!skipSubBlocks(pos))
            return false;
    }
    return false;
}

// ISO media: the top-level boxes, each of its stated size (a 64-bit size
// after "1"; "0" runs to the file's end), add up to the file's length.
bool boxesEndWhole(Bytes d, qint64 size)
{
    qint64 pos = 0;
    while (pos < size) {
        if (pos + 8 > size)
            return false;
        quint64 length = be32(d + pos);
        if (length == 0)
            return true;
        quint64 header = 8;
        if (length == 1) {
            if (pos + 16 > size)
                return false;
            length = be64(d + pos + 8);
            header = 16;
        }
        if (length < header || length > quint64(size - pos))
            return false;
        pos += qint64(length);
    }
    return pos == size;
}

} // namespace

FileKind fileKindOf(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return FileKind::Jpeg;
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return FileKind::Png;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return FileKind::Gif;
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp")
        return head.mid(8, 4) == "qt  " ? FileKind::QuickTime : FileKind::Mp4;
    // QuickTime files of old begin with their movie or data box.
    static const char *const oldBoxes[] = {"moov", "mdat", "wide", "free", "skip"};
    if (head.size() >= 8)
        for (const char *box : oldBoxes)
            if (head.mid(4, 4) == box)
                return FileKind::QuickTime;
    return FileKind::Unknown;
}

FileKind fileKindOfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? fileKindOf(file.read(16)) : FileKind::Unknown;
}

QString extensionOf(FileKind kind)
{
    switch (kind) {
    case FileKind::Jpeg:
        return QStringLiteral("jpg");
    case FileKind::Png:
        return QStringLiteral("png");
    case FileKind::Gif:
        return QStringLiteral("gif");
    case FileKind::Mp4:
        return QStringLiteral("mp4");
    case FileKind::QuickTime:
        return QStringLiteral("mov");
    case FileKind::Unknown:
        break;
    }
    return QString();
}

bool endsWhole(const QString &path, FileKind kind)
{
    QFile file(path);
    if (kind == FileKind::Unknown || !file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < 8)
        return false;
    const uchar *data = file.map(0, size);
    if (!data)
        return false;
    bool whole = false;
    switch (kind) {
    case FileKind::Jpeg:
        whole = jpegEndsWhole(data, size);
        break;
    case FileKind::Png:
        whole = pngEndsWhole(data, size);
        break;
    case FileKind::Gif:
        whole = gifEndsWhole(data, size);
        break;
    case FileKind::Mp4:
    case FileKind::QuickTime:
        whole = boxesEndWhole(data, size);
        break;
    case FileKind::Unknown:
        break;
    }
    file.unmap(const_cast<uchar *>(data));
    return whole;
}

} // namespace share
