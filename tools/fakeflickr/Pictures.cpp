#include "tools/fakeflickr/Pictures.h"

#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Uploads.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>
#include <vector>

namespace fakeflickr {
namespace {

// Made pictures are dropped, oldest first, once they hold more than this.
constexpr size_t kCacheLimit = size_t(256) << 20;
constexpr int kIconSide = 48;

std::vector<std::string> split(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

bool isDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A user or group identifier as it may stand in a file name ("12037949754@N01").
bool isIdentifier(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '@' || c == '_' ||
               c == '-';
    });
}

// "<name>.jpg" gives "<name>"; anything else gives "".
std::string stemOfJpeg(const std::string &fileName)
{
    const std::string ext = ".jpg";
    if (fileName.size() <= ext.size() || fileName.compare(fileName.size() - ext.size(), ext.size(), ext) != 0)
        return {};
    return fileName.substr(0, fileName.size() - ext.size());
}

QImage paintPicture(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int r0 = 30 + int(seed & 0x7f), g0 = 30 + int((seed >> 7) & 0x7f), b0 = 30 + int((seed >> 14) & 0x7f);
    const int r1 = 255 - r0 / 2, g1 = 255 - g0 / 2, b1 = 255 - b0 / 2;
    const long long cx = (long long)width * (25 + (seed >> 21) % 50) / 100;
    const long long cy = (long long)height * (25 + (seed >> 25) % 50) / 100;
    const long long radius = std::max(1, std::min(width, height) / 4);
    const long long span = std::max(1, width + height - 2);
    // The gradient's colour of each diagonal x + y, worked out once: an
    // original has twelve million pixels, and the fake makes it while a
    // client waits.
    std::vector<QRgb> diagonal(size_t(width) + size_t(height) - 1);
    for (size_t d = 0; d < diagonal.size(); ++d) {
        const long long t = (long long)d * 255 / span;
        diagonal[d] = qRgb(int(r0 + (r1 - r0) * t / 255), int(g0 + (g1 - g0) * t / 255), int(b0 + (b1 - b0) * t / 255));
    }
    const QRgb sun = qRgb(250, 236, 190);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::copy_n(diagonal.begin() + y, width, line);
        // The disc's span on this line, if it crosses it.
        const long long dy = y - cy;
        const long long left = radius * radius - dy * dy;
        if (left < 0)
            continue;
        long long half = (long long)std::sqrt(double(left));
        while (half * half > left)
            --half;
        while ((half + 1) * (half + 1) <= left)
            ++half;
        const long long from = std::max(0LL, cx - half), to = std::min((long long)width - 1, cx + half);
        if (from <= to)
            std::fill(line + from, line + to + 1, sun);
    }
    return image;
}

std::string encoded(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(85);
    if (!writer.write(image))
        return {};
    return data.toStdString();
}

void putBox(std::string &out, const char *type, const std::string &payload)
{
    const uint32_t size = uint32_t(8 + payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((size >> shift) & 0xff);
    out.append(type, 4);
    out += payload;
}

void putWord(std::string &out, uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((word >> shift) & 0xff);
}

// A box of its own.
std::string box(const char *type, const std::string &payload)
{
    std::string out;
    putBox(out, type, payload);
    return out;
}

void putHalf(std::string &out, uint16_t half)
{
    out += char((half >> 8) & 0xff);
    out += char(half & 0xff);
}

// A movie's length, in thousandths of a second.
constexpr uint32_t kMovieMs = 2000;

std::string ftypBox()
{
    std::string ftyp = "isom";
    putWord(ftyp, 0x200);
    ftyp += "isomiso2avc1mp41";
    return box("ftyp", ftyp);
}

void putUnityMatrix(std::string &out)
{
    for (uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        putWord(out, m);
}

// A movie header: version 0, a timescale of 1000 and the movie's length.
std::string mvhdBox()
{
    std::string mvhd;
    putWord(mvhd, 0);          // version and flags
    putWord(mvhd, 0);          // creation time
    putWord(mvhd, 0);          // modification time
    putWord(mvhd, 1000);       // timescale
    putWord(mvhd, kMovieMs);   // duration
    putWord(mvhd, 0x00010000); // rate 1.0
    mvhd += std::string("\x01\x00", 2); // volume 1.0
    mvhd += std::string(10, '\0');      // reserved
    putUnityMatrix(mvhd);
    mvhd += std::string(24, '\0'); // pre-defined
    putWord(mvhd, 2);              // next track
    return box("mvhd", mvhd);
}

// The one track of a movie of JPEG frames ("jpeg", as QuickTime's Photo JPEG),
// each shown for the same time, all in one chunk at `dataOffset` of the file.
std::string pictureTrack(int width, int height, const std::vector<std::string> &frames, uint32_t dataOffset)
{
    const uint32_t count = uint32_t(frames.size());
    const uint32_t frameMs = count ? kMovieMs / count : kMovieMs;
    std::string tkhd;
    putWord(tkhd, 3); // version 0; enabled and in the movie
    putWord(tkhd, 0);
    putWord(tkhd, 0);
    putWord(tkhd, 1); // track 1
    putWord(tkhd, 0);
    putWord(tkhd, kMovieMs);
    tkhd += std::string(8, '\0'); // reserved
    putWord(tkhd, 0);              // layer and alternate group
    putWord(tkhd, 0);              // volume and reserved
    putUnityMatrix(tkhd);
    putWord(tkhd, uint32_t(width) << 16);
    putWord(tkhd, uint32_t(height) << 16);

    std::string mdhd;
    putWord(mdhd, 0);
    putWord(mdhd, 0);
    putWord(mdhd, 0);
    putWord(mdhd, 1000);
    putWord(mdhd, kMovieMs);
    putHalf(mdhd, 0x55c4); // "und"
    putHalf(mdhd, 0);
    std::string hdlr;
    putWord(hdlr, 0);
    putWord(hdlr, 0);
    hdlr += "vide";
    hdlr += std::string(12, '\0');
    hdlr += std::string("VideoHandler\0", 13);

    std::string vmhd;
    putWord(vmhd, 1); // version 0, flags 1
    vmhd += std::string(8, '\0');
    std::string url;
    putWord(url, 1); // the data is in this file
    std::string dref;
    putWord(dref, 0);
    putWord(dref, 1);
    putBox(dref, "url ", url);

    std::string entry(6, '\0');
    putHalf(entry, 1); // data reference 1
    entry += std::string(16, '\0');
    putHalf(entry, uint16_t(width));
    putHalf(entry, uint16_t(height));
    putWord(entry, 0x00480000); // 72 dpi
    putWord(entry, 0x00480000);
    putWord(entry, 0);
    putHalf(entry, 1); // one frame a sample
    entry += std::string(32, '\0'); // no compressor name
    putHalf(entry, 24);
    putHalf(entry, 0xffff);
    std::string stsd;
    putWord(stsd, 0);
    putWord(stsd, 1);
    putBox(stsd, "jpeg", entry);
    std::string stts;
    putWord(stts, 0);
    putWord(stts, 1);
    putWord(stts, count);
    putWord(stts, frameMs);
    std::string stsc;
    putWord(stsc, 0);
    putWord(stsc, 1);
    putWord(stsc, 1);
    putWord(stsc, count);
    putWord(stsc, 1);
    std::string stsz;
    putWord(stsz, 0);
    putWord(stsz, 0);
    putWord(stsz, count);
    for (const std::string &frame : frames)
        putWord(stsz, uint32_t(frame.size()));
    std::string stco;
    putWord(stco, 0);
    putWord(stco, 1);
    putWord(stco, dataOffset);
    const std::string stbl = box("stsd", stsd) + box("stts", stts) + box("stsc", stsc) + box("stsz", stsz)
                             + box("stco", stco);
    const std::string minf = box("vmhd", vmhd) + box("dinf", box("dref", dref)) + box("stbl", stbl);
    const std::string mdia = box("mdhd", mdhd) + box("hdlr", hdlr) + box("minf", minf);
    return box("trak", box("tkhd", tkhd) + box("mdia", mdia));
}


// The content type an uploaded movie was sent with when it is a plain
// "video/<subtype>", else the one of the made-up movies.
std::string movieType(const std::string &sent)
{
    const std::string type = lower(sent);
    const bool plain = type.size() > 6 && type.compare(0, 6, "video/") == 0
                       && std::all_of(type.begin() + 6, type.end(), [](unsigned char c) {
                              return std::isalnum(c) || c == '.' || c == '+' || c == '-';
                          });
    return plain ? type : "video/mp4";
}

Reply notFound()
{
    Reply r;
    r.status = 404;
    r.contentType = "text/plain";
    r.body = "Not Found\n";
    return r;
}

} // namespace

std::string jpegPicture(int width, int height, unsigned seed)
{
    if (width < 1 || height < 1)
        return {};
    return encoded(paintPicture(width, height, seed), "jpeg");
}

std::string greyGifPicture(int width, int height)
{
    if (width < 1 || height < 1 || width > 0xffff || height > 0xffff)
        return {};
    const auto put16 = [](std::string &out, int value) {
        out += char(value & 0xff);
        out += char((value >> 8) & 0xff);
    };
    std::string out = "GIF89a";
    put16(out, width);
    put16(out, height);
    out += std::string("\x80\x00\x00", 3);             // a global table of two colours
    out += std::string("\x80\x80\x80\x00\x00\x00", 6); // grey, black
    out += ',';
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out += '\0';
    // The pixels as 3-bit codes of a minimum code size of 2, each pixel (0)
    // after a clear code (4), so the code table never grows; then the end (5).
    out += '\x02';
    std::string data;
    unsigned bits = 0, count = 0;
    const auto code = [&](unsigned value) {
        bits |= value << count;
        count += 3;
        while (count >= 8) {
            data += char(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    };
    for (long long i = 0; i < (long long)width * height; ++i) {
        code(4);
        code(0);
    }
    code(5);
    if (count > 0)
        data += char(bits & 0xff);
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out += char(n);
        out += data.substr(at, n);
    }
    out += '\0';
    out += ';';
    return out;
}

std::string movieFile(unsigned seed, size_t bytes)
{
    std::string out = ftypBox();
    putBox(out, "moov", mvhdBox());

    std::string media;
    const size_t room = bytes > out.size() + 8 ? bytes - out.size() - 8 : 0;
    media.reserve(room);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < room; ++i) {
        state = state * 1664525u + 1013904223u;
        media += char(state >> 24);
    }
    putBox(out, "mdat", media);
    return out;
}

std::string playableMovie(int width, int height, unsigned seed)
{
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return {};
    // Ten frames a second: the photo's picture with a red bar along its
    // foot that grows with the time, so a player is seen to play (no
    // picture's greyish gradient is as red).
    constexpr int kFrames = 20;
    const QImage still = paintPicture(width, height, seed);
    const int barHeight = std::max(1, height / 16);
    std::vector<std::string> frames;
    size_t bytes = 0;
    for (int i = 0; i < kFrames; ++i) {
        QImage frame = still;
        const int barWidth = std::max(1, width * (i + 1) / kFrames);
        for (int y = height - barHeight; y < height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
            std::fill(line, line + barWidth, qRgb(255, 0, 0));
        }
        frames.push_back(encoded(frame, "jpeg"));
        if (frames.back().empty())
            return {};
        bytes += frames.back().size();
    }
    const std::string ftyp = ftypBox();
    // The chunk's place follows from the header's size, which does not
    // depend on it.
    const auto moovWith = [&](uint32_t dataOffset) {
        return box("moov", mvhdBox() + pictureTrack(width, height, frames, dataOffset));
    };
    const uint32_t dataOffset = uint32_t(ftyp.size() + moovWith(0).size() + 8);
    std::string out = ftyp + moovWith(dataOffset);
    std::string media;
    media.reserve(bytes);
    for (const std::string &frame : frames)
        media += frame;
    putBox(out, "mdat", media);
    return out;
}

// --- PictureHost ---------------------------------------------------------------

struct PictureHost::Recipe {
    enum class Kind { Picture, GreyGif, Movie } kind = Kind::Picture;
    int width = 0;
    int height = 0;
    unsigned seed = 0;
    std::string format = "jpeg"; // of a picture, as Qt's image plugins name it
    std::string contentType = "image/jpeg";
    // A photo's picture or movie made from its upload's kept bytes: their
    // file, and whether they are served as they are (an original, a movie)
    // rather than scaled. The painted picture or made-up movie stands in
    // when they do not serve.
    std::string kept;
    std::string photoID;
    bool asKept = false;
    std::string keptType; // of a kept movie
};

struct PictureHost::Entry {
    std::once_flag made;
    std::shared_ptr<const std::string> bytes;
    std::string contentType;
};

PictureHost::PictureHost(std::shared_ptr<const PhotoLibrary> library, std::shared_ptr<const PeopleDirectory> people)
    : m_library(std::move(library))
    , m_people(std::move(people))
{
}

bool PictureHost::isFarmIcon(const std::string &farm, const std::string &server, const std::string &nsid) const
{
    if (farm == "0" || server == "0")
        return false; // "0" stands for no icon: there is no such host
    if (m_library) {
        const auto lock = m_library->readLock();
        for (const LibraryGroup &g : m_library->groups())
            if (g.nsid == nsid && g.iconFarm == farm && g.iconServer == server)
                return true;
    }
    if (!m_people)
        return false;
    for (const DirectoryPerson &p : m_people->people)
        if (p.nsid == nsid && p.iconFarm == farm && p.iconServer == server)
            return true;
    for (const auto *groups : {&m_people->poolGroups, &m_people->publicGroups})
        for (const auto &[owner, list] : *groups)
            for (const DirectoryGroup &g : list)
                if (g.nsid == nsid && g.iconFarm == farm && g.iconServer == server)
                    return true;
    return false;
}

std::optional<PictureHost::Recipe> PictureHost::recipeFor(const std::string &path) const
{
    const std::vector<std::string> parts = split(path);
    if (parts.size() < 3 || !parts[0].empty())
        return std::nullopt;
    Recipe icon;
    icon.width = icon.height = kIconSide;

    if (path == "/images/buddyicon.gif") {
        icon.kind = Recipe::Kind::GreyGif;
        icon.contentType = "image/gif";
        return icon;
    }
    if (parts.size() == 3 && parts[1] == "buddyicons") {
        const std::string id = stemOfJpeg(parts[2]);
        if (!isIdentifier(id))
            return std::nullopt;
        icon.seed = hashOf("icon " + id);
        return icon;
    }
    // "/photos/<owner>/<id>/play/site/<secret>/" and, by the original's
    // secret, "/photos/<owner>/<id>/play/orig/<original secret>/"
    if (m_library && parts.size() == 8 && parts[1] == "photos" && parts[4] == "play"
        && (parts[5] == "site" || parts[5] == "orig") && parts[7].empty()) {
        const auto p = m_library->photoCopy(parts[3]);
        if (!p || p->media != "video" || p->owner != parts[2])
            return std::nullopt;
        if (parts[6] != (parts[5] == "site" ? p->secret : p->originalSecret))
            return std::nullopt;
        Recipe movie;
        movie.kind = Recipe::Kind::Movie;
        // Even sides: Qt Multimedia's conversion of a decoded frame without a
        // graphics device overruns its buffer on an odd width (a crash).
        std::tie(movie.width, movie.height) = PhotoLibrary::pictureSize(*p, "");
        movie.width = std::max(2, movie.width & ~1);
        movie.height = std::max(2, movie.height & ~1);
        movie.seed = hashOf(p->id);
        movie.contentType = "video/mp4";
        if (const auto kept = m_uploads ? m_uploads->keptFile(p->id) : std::nullopt) {
            movie.kept = kept->path;
            movie.photoID = p->id;
            movie.asKept = true;
            movie.keptType = movieType(kept->contentType);
        }
        return movie;
    }

    if (parts[1].compare(0, 4, "farm") != 0 || !isDigits(parts[1].substr(4)) || parts[2].empty())
        return std::nullopt;
    const std::string farm = parts[1].substr(4);

    // "/farm<N>/<server>/buddyicons/<nsid>.jpg"
    if (parts.size() == 5 && parts[3] == "buddyicons") {
        const std::string nsid = stemOfJpeg(parts[4]);
        if (nsid.empty() || !isFarmIcon(farm, parts[2], nsid))
            return std::nullopt;
        icon.seed = hashOf("icon " + nsid);
        return icon;
    }

    // "/farm<N>/<server>/<id>_<secret><suffix>.<extension>"
    if (!m_library || parts.size() != 4)
        return std::nullopt;
    const std::string &name = parts[3];
    const size_t dot = name.rfind('.');
    const size_t idEnd = name.find('_');
    if (dot == std::string::npos || idEnd == std::string::npos || idEnd > dot)
        return std::nullopt;
    const std::string extension = name.substr(dot + 1);
    const std::string rest = name.substr(idEnd + 1, dot - idEnd - 1);
    const size_t suffixStart = rest.find('_');
    const std::string secret = rest.substr(0, suffixStart);
    const std::string suffix = suffixStart == std::string::npos ? std::string() : rest.substr(suffixStart);
    const auto p = m_library->photoCopy(name.substr(0, idEnd));
    if (!p || std::to_string(p->farm) != farm || p->server != parts[2])
        return std::nullopt;
    const bool original = suffix == "_o";
    if (secret != (original ? p->originalSecret : p->secret) || extension != (original ? p->originalFormat : "jpg"))
        return std::nullopt;
    const auto [width, height] = PhotoLibrary::pictureSize(*p, suffix);
    if (width < 1 || height < 1)
        return std::nullopt;
    Recipe picture;
    picture.width = width;
    picture.height = height;
    picture.seed = hashOf(p->id);
    if (!std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isalnum(c); }))
        return std::nullopt;
    // A video's pictures stay painted: its kept bytes are a movie.
    if (const auto kept = m_uploads && p->media != "video" ? m_uploads->keptFile(p->id) : std::nullopt) {
        picture.kept = kept->path;
        picture.photoID = p->id;
        picture.asKept = original;
    }
    picture.format = extension == "jpg" ? std::string("jpeg") : extension;
    picture.contentType = "image/" + picture.format;
    if (picture.kept.empty() && picture.format != "jpeg" && picture.format != "png")
        return std::nullopt; // no writer here for the service's other original formats
    return picture;
}

std::optional<PictureHost::Picture> PictureHost::pictureAt(const std::string &path)
{
    const std::optional<Recipe> recipe = recipeFor(path);
    if (!recipe)
        return std::nullopt;
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<Entry> &slot = m_cache[path];
        if (!slot)
            slot = std::make_shared<Entry>();
        entry = slot;
    }
    // Made outside the lock, once: a second request of the same address
    // waits for the first one's picture instead of making its own.
    bool madeHere = false;
    std::call_once(entry->made, [&] {
        std::optional<std::string> bytes = recipe->kept.empty() ? std::nullopt : madeFromUpload(*recipe);
        entry->contentType = bytes && recipe->kind == Recipe::Kind::Movie ? recipe->keptType : recipe->contentType;
        if (!bytes)
            bytes = recipe->kind == Recipe::Kind::Movie ? playableMovie(recipe->width, recipe->height, recipe->seed)
                    : recipe->kind == Recipe::Kind::GreyGif
                        ? greyGifPicture(recipe->width, recipe->height)
                        : encoded(paintPicture(recipe->width, recipe->height, recipe->seed), recipe->format.c_str());
        entry->bytes = std::make_shared<const std::string>(std::move(*bytes));
        ++m_made;
        madeHere = true;
    });
    if (madeHere) {
        std::lock_guard lock(m_mutex);
        m_order.push_back(Made{path, entry.get(), entry->bytes->size()});
        m_cachedBytes += entry->bytes->size();
        while (m_cachedBytes > kCacheLimit && m_order.size() > 1) {
            const Made oldest = m_order.front();
            m_order.pop_front();
            m_cachedBytes -= oldest.size;
            const auto it = m_cache.find(oldest.path);
            if (it != m_cache.end() && it->second.get() == oldest.entry)
                m_cache.erase(it);
        }
    }
    if (!entry->bytes || entry->bytes->empty())
        return std::nullopt;
    return Picture{entry->bytes, entry->contentType};
}

std::optional<std::string> PictureHost::madeFromUpload(const Recipe &recipe)
{
    std::string why;
    std::optional<std::string> made = servedFileBytes(recipe.kept, &why);
    if (made && recipe.kind == Recipe::Kind::Picture) {
        QByteArray bytes = QByteArray::fromRawData(made->data(), qsizetype(made->size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(false); // as the upload's pixel size was read
        const std::string format = reader.format().toLower().toStdString();
        const QSize size = reader.size();
        const QSize wanted(recipe.width, recipe.height);
        // An original served as it is must decode all the same; decoded
        // small, which a JPEG does quickly. Another size covers the one
        // wanted, its middle cut out: a square shows the middle of the
        // picture, as the service's do, not the whole of it squeezed.
        const QSize covering = size.isValid() ? size.scaled(wanted, Qt::KeepAspectRatioByExpanding) : wanted;
        reader.setScaledSize(recipe.asKept ? QSize(std::max(1, recipe.width / 8), std::max(1, recipe.height / 8))
                                           : covering);
        const QImage image = reader.read();
        std::string scaled;
        if (image.isNull())
            why = "it does not decode as a picture (" + reader.errorString().toStdString() + ")";
        else if (recipe.asKept && (format != recipe.format || size != wanted))
            why = "it is a " + format + " picture of " + std::to_string(size.width()) + "x" +
                  std::to_string(size.height()) + ", not the photo's " + recipe.format + " of " +
                  std::to_string(recipe.width) + "x" + std::to_string(recipe.height);
        else if (!recipe.asKept) {
            const QRect middle(QPoint((image.width() - wanted.width()) / 2, (image.height() - wanted.height()) / 2),
                               wanted);
            scaled = encoded(image.copy(middle).convertToFormat(QImage::Format_RGB32), "jpeg");
            if (scaled.empty())
                why = "its scaled picture could not be written";
        }
        if (!why.empty())
            made.reset();
        else if (!recipe.asKept)
            made = std::move(scaled);
    }
    if (!made) {
        std::lock_guard lock(m_mutex);
        if (m_toldOf.insert(recipe.photoID).second)
            std::fprintf(stderr, "fakeflickr: the upload kept for photo %s does not serve: %s; %s stands in\n",
                         recipe.photoID.c_str(), why.c_str(),
                         recipe.kind == Recipe::Kind::Movie ? "a made-up movie" : "a painted picture");
    }
    return made;
}

std::shared_ptr<PictureHost> installPictures(Server &server, std::shared_ptr<const PhotoLibrary> library,
                                             std::shared_ptr<const PeopleDirectory> people)
{
    auto host = std::make_shared<PictureHost>(std::move(library), std::move(people));
    const Server::PathHandler handler = [host](const LoggedRequest &request, Server &) {
        const std::optional<PictureHost::Picture> picture = host->pictureAt(request.path);
        if (!picture)
            return notFound();
        Reply reply;
        reply.contentType = picture->contentType;
        reply.body = *picture->bytes;
        return reply;
    };
    for (const char *prefix : {"/farm", "/photos/", "/buddyicons/", "/images/buddyicon.gif"})
        server.setPathPrefixHandler(prefix, handler);
    return host;
}

} // namespace fakeflickr
