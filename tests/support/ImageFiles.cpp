/*
 * Makes small image files for tests, so that none have to be stored. The DNG is written in two
 * passes: libtiff writes the mosaic and its tags, then Exiv2 reopens the closed file to add the
 * capture date. The PSD is put together in memory from big-endian fields and colour planes, packed
 * row by row if asked, and then saved in one write. A sparse file can give a short head, such as
 * the JPEG one, any total length. The functions share no state, and the writers report failure by
 * returning false.
 */
#include "tests/support/ImageFiles.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <exiv2/exiv2.hpp>
#include <tiffio.h>
#include <vector>

namespace testsupport {

namespace {

void appendBE16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void appendBE32(QByteArray &out, quint32 value)
{
    appendBE16(out, quint16(value >> 16));
    appendBE16(out, quint16(value & 0xffff));
}

// PackBits: runs of three or more equal bytes as repeats, the rest as literals.
QByteArray packBits(const QByteArray &row)
{
    // Example: 5 5 5 5 7 8 becomes -3 5 for the four fives, then 1 7 8 for the two literals. A
    // count byte of 1 - run means a repeat, and literal - 1 means that many bytes plus one follow.
    QByteArray out;
    qsizetype i = 0;
    const qsizetype n = row.size();
    while (i < n) {
        qsizetype run = 1;
        // The limit of 128 keeps the count byte at -127 or above; -128 is a no-op in PackBits.
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            out.append(char(1 - run));
            out.append(row[i]);
            i += run;
            continue;
        }
        qsizetype start = i;
        qsizetype literal = 0;
        // Looking three bytes ahead is enough to see a repeat begin. The first pass cannot break,
        // as the run at i was just found shorter than three, so literal is at least 1 and its
        // count byte is not negative. Pairs of equal bytes stay in the literal.
        while (i < n && literal < 128) {
            qsizetype same = 1;
            while (i + same < n && same < 3 && row[i + same] == row[i])
                ++same;
            if (same >= 3)
                break;
            ++i;
            ++literal;
        }
        out.append(char(literal - 1));
        out.append(row.mid(start, literal));
    }
    return out;
}

} // namespace

bool writeDNG(const QString &path, QSize size, const QDateTime &taken, QColor color)
{
    // The colour pattern repeats every two pixels both ways, so odd sizes would cut a cell in
    // half.
    if (size.isEmpty() || size.width() % 2 || size.height() % 2)
        return false;
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    const quint32 width = quint32(size.width());
    const quint32 height = quint32(size.height());
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The whole picture is one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Glimmora");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Test Mosaic");
    const quint16 repeat[2] = {2, 2};
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    const quint8 pattern[4] = {0, 1, 1, 2}; // R G / G B
    TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, pattern);
    const quint8 version[4] = {1, 4, 0, 0};
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Glimmora Test Mosaic");
    const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    const quint32 white = 65535;
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);

    // Multiplying by 257 spreads 0 to 255 over the full 16 bits: 255 gives 65535, the white level
    // above, and 128 gives 32896.
    const quint16 channel[3] = {quint16(color.red() * 257), quint16(color.green() * 257),
                                quint16(color.blue() * 257)};
    std::vector<quint16> row(width);
    bool ok = true;
    for (quint32 y = 0; y < height && ok; ++y) {
        for (quint32 x = 0; x < width; ++x) {
            // Picks the pixel's place in the two by two cell. In row 1, column 0 gives index 2,
            // which is green, and column 1 gives index 3, which is blue.
            const int site = pattern[(y % 2) * 2 + (x % 2)];
            row[x] = channel[site];
        }
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
    // Closing writes out the TIFF directory, so it has to come before Exiv2 opens the file. It
    // runs after a failed row too, to free the handle.
    TIFFClose(tiff);
    if (!ok)
        return false;
    // An invalid date asks for a file without a capture time, which counts as success.
    if (!taken.isValid())
        return true;
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        exif["Exif.Photo.DateTimeOriginal"] = taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        image->setExifData(exif);
        image->writeMetadata();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

QByteArray psdData(const QImage &source, bool packBitsCompressed)
{
    // RGB888 stores three bytes per pixel in the order red, green, blue, which the index x * 3 + c
    // below relies on.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    QByteArray out("8BPS");
    appendBE16(out, 1);
    out.append(6, '\0');
    appendBE16(out, 3);
    appendBE32(out, quint32(image.height()));
    appendBE32(out, quint32(image.width()));
    appendBE16(out, 8);
    appendBE16(out, 3);
    appendBE32(out, 0); // colour mode data
    appendBE32(out, 0); // image resources
    appendBE32(out, 0); // layers and masks
    appendBE16(out, packBitsCompressed ? 1 : 0);
    // PSD stores whole planes, first all red rows, then green, then blue. The rows are collected
    // first because the table of packed lengths has to stand before the data.
    QList<QByteArray> rows;
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < image.height(); ++y) {
            QByteArray row(image.width(), '\0');
            // Asked for line by line, since QImage pads its lines and the next one need not follow
            // directly.
            const uchar *line = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                row[x] = char(line[x * 3 + c]);
            rows.append(packBitsCompressed ? packBits(row) : row);
        }
    }
    if (packBitsCompressed)
        for (const QByteArray &row : rows)
            appendBE16(out, quint16(row.size()));
    for (const QByteArray &row : rows)
        out.append(row);
    return out;
}

bool writePSD(const QString &path, const QImage &image, bool packBitsCompressed)
{
    QFile file(path);
    const QByteArray data = psdData(image, packBitsCompressed);
    // A short write counts as a failure, as does write() returning -1.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool makeSparseFile(const QString &path, qint64 size, const QByteArray &head)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    // Growing the file writes no data, so a large size costs little on a file system with sparse
    // files. A size below the head's length would cut the head.
    return file.resize(size);
}

QByteArray jpegHead()
{
    static const char head[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00";
    // The length is given because the head contains zero bytes; a plain conversion would stop
    // after the first four. Subtracting one drops the literal's closing zero and leaves 20 bytes.
    return QByteArray(head, sizeof head - 1);
}

} // namespace testsupport
