// The IPTC step of a saved photo on arbitrary bytes, taken as a JPEG or a
// TIFF file: writing the fields may fail, but nothing may crash and no
// exception may escape. A file that took the fields takes them again.
#include "client/metadata/Metadata.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Folders.h"
#include "share/IptcFields.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

namespace {

QString scratch()
{
    static const QString folder = [] {
        const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                                 .filePath(QStringLiteral("fuzz_iptc"));
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzsupport::setUp();
    // The metadata module (the build's "lib/glimmora-metadata.so", beside the
    // target's folder as beside the program's) is loaded before the first
    // input, so that libFuzzer counts its coverage from the start.
    if (!metadata::moduleLoaded())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzsupport::Bytes in(data, size);
    const uint8_t kind = in.byte();
    const QString path = QDir(scratch()).filePath(kind & 1 ? QStringLiteral("photo.tif") : QStringLiteral("photo.jpg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    if (size > 1)
        file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    file.close();
    share::IptcAdditions additions;
    additions.description = QStringLiteral("Zürich \xe2\x80\x94 by night");
    additions.title = QStringLiteral("Title");
    additions.tags = {QStringLiteral("a"), QStringLiteral("b")};
    additions.copyright = QStringLiteral("Someone, https://example.org/photos/x/1");
    QString error;
    if (share::writeIptcFields(path, additions) && !share::writeIptcFields(path, additions, &error)) {
        // What exiv2 wrote once it must read again.
        std::fprintf(stderr, "the second write failed: %s\n", error.toLocal8Bit().constData());
        std::abort();
    }
    QFile::remove(path);
    return 0;
}
