// The Photoshop composite reader on arbitrary bytes: a picture or a null image,
// never a crash, a read past the data or an allocation beyond the reader's bound.
// A picture it returns has the size the header declared.
#include "upload/PSDReader.h"

#include <QByteArray>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QImage image = upload::readPSDComposite(bytes);
    if (!image.isNull()) {
        const auto be32 = [&](int at) {
            return (quint32(data[at]) << 24) | (quint32(data[at + 1]) << 16) | (quint32(data[at + 2]) << 8)
                   | quint32(data[at + 3]);
        };
        if (quint32(image.height()) != be32(14) || quint32(image.width()) != be32(18))
            abort();
    }
    return 0;
}
