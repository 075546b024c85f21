/*
 * Decodes the flattened picture of a PSD held in memory into an 8-bit greyscale or RGB image. A
 * bounds-checked cursor walks the header, skips three length-prefixed sections and stops at the
 * pixel data, which is stored channel by channel, raw or PackBits-packed. Rows are then read in
 * file order and interleaved into the image. Unsupported or truncated input gives a null image,
 * never a partly filled one.
 */
#include "upload/PSDReader.h"

#include <vector>

namespace upload {

namespace {

// Reads big-endian fields with bounds checks; a read past the end marks the
// reader failed and yields 0.
class PSDCursor {
public:
    explicit PSDCursor(const QByteArray &data)
        : m_data(reinterpret_cast<const uchar *>(data.constData()))
        , m_size(data.size())
    {
    }
    bool failed() const { return m_failed; }
    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_size - m_pos; }
    const uchar *here() const { return m_data + m_pos; }

    quint32 read(int bytes)
    {
        // Failure is permanent: the position moves to the end and the flag is never cleared, so
        // callers can read several fields and check failed() once.
        if (remaining() < bytes) {
            m_failed = true;
            m_pos = m_size;
            return 0;
        }
        quint32 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | m_data[m_pos++];
        return value;
    }
    void skip(qint64 bytes)
    {
        if (bytes < 0 || remaining() < bytes) {
            m_failed = true;
            m_pos = m_size;
            return;
        }
        m_pos += qsizetype(bytes);
    }

private:
    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// One PackBits row into `out` (exactly out.size() bytes); false when the
// packed bytes do not make exactly that many.
bool unpackBits(const uchar *in, qsizetype inSize, std::vector<uchar> &out)
{
    size_t o = 0;
    qsizetype i = 0;
    while (i < inSize && o < out.size()) {
        // The control byte is signed: 0 to 127 copies the next n + 1 bytes, -1 to -127 repeats the
        // next byte 1 - n times, and -128 does nothing. For example, 0xFE is -2 and gives three
        // copies.
        const int n = static_cast<signed char>(in[i++]);
        if (n >= 0) {
            const size_t count = size_t(n) + 1;
            if (i + qsizetype(count) > inSize || o + count > out.size())
                return false;
            std::copy(in + i, in + i + qsizetype(count), out.begin() + qsizetype(o));
            i += qsizetype(count);
            o += count;
        } else if (n != -128) {
            const size_t count = size_t(1 - n);
            if (i >= inSize || o + count > out.size())
                return false;
            std::fill(out.begin() + qsizetype(o), out.begin() + qsizetype(o + count), in[i++]);
            o += count;
        }
    }
    return o == out.size();
}

} // namespace

QImage readPSDComposite(const QByteArray &data)
{
    PSDCursor c(data);
    if (c.read(4) != 0x38425053 /* "8BPS" */ || c.read(2) != 1)
        return {};
    c.skip(6);
    const quint32 channels = c.read(2);
    const quint32 height = c.read(4);
    const quint32 width = c.read(4);
    const quint32 depth = c.read(2);
    const quint32 mode = c.read(2);
    if (c.failed() || channels < 1 || channels > 56 || width < 1 || height < 1 || width > 30000 || height > 30000)
        return {};
    if (depth != 8 && depth != 16)
        return {};
    const bool rgb = mode == 3;
    if (!rgb && mode != 1) // greyscale and RGB only
        return {};
    const quint32 used = rgb ? 3 : 1;
    if (channels < used)
        return {};
    // Computed in 64 bits, since 30000 x 30000 RGB needs 2,700,000,000 bytes, too many for a
    // signed 32-bit integer.
    if (qint64(width) * height * (rgb ? 3 : 1) > kPSDMaximumImageBytes)
        return {};
    // A length that cannot be read comes back as 0 and skips nothing, but the cursor stays failed,
    // which the check after the compression field catches.
    c.skip(c.read(4)); // colour mode data
    c.skip(c.read(4)); // image resources
    c.skip(c.read(4)); // layers and masks
    const quint32 compression = c.read(2);
    if (c.failed() || compression > 1)
        return {};

    const size_t rowBytes = size_t(width) * (depth / 8);
    // The packed rows' lengths come first, every channel's rows in turn.
    std::vector<quint32> packedLengths;
    if (compression == 1) {
        const qint64 rows = qint64(channels) * height;
        // Checked before the table is allocated, so its size is backed by bytes really present.
        // Lengths of unused channels are read too, because the first packed row starts after the
        // whole table.
        if (c.remaining() < rows * 2)
            return {};
        packedLengths.resize(size_t(rows));
        for (quint32 &length : packedLengths)
            length = c.read(2);
    } else if (c.remaining() < qint64(rowBytes) * height * used) {
        return {};
    }

    QImage image(int(width), int(height), rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    std::vector<uchar> row(rowBytes);
    for (quint32 channel = 0; channel < used; ++channel) {
        for (quint32 y = 0; y < height; ++y) {
            const uchar *source;
            if (compression == 1) {
                // With a height of 100, row 2 of channel 1 has its length at index 102.
                const quint32 length = packedLengths[size_t(channel) * height + y];
                if (c.remaining() < length || !unpackBits(c.here(), length, row))
                    return {};
                c.skip(length);
                source = row.data();
            } else {
                source = c.here();
                c.skip(qint64(rowBytes));
            }
            if (c.failed())
                return {};
            // Fetched per row because QImage may pad its lines.
            uchar *line = image.scanLine(int(y));
            const size_t step = depth / 8; // 16-bit samples: the high byte
            // Spreads one channel's samples over the interleaved pixels: in RGB, x = 2 of channel
            // 1 lands at byte 7. Big-endian 16-bit samples keep their first byte, so 0x1234
            // becomes 0x12.
            for (quint32 x = 0; x < width; ++x)
                line[x * used + channel] = source[x * step];
        }
    }
    return image;
}

} // namespace upload
