#pragma once
// The calls of the metadata module, one file each kind (see
// client/metadata/Metadata.h for what they do), and the lock that every exiv2
// call of the module holds.
#include "client/metadata/ModuleFunctions.h"

namespace metadata::module {

// Sets exiv2 up once (its XMP toolkit) and holds its one lock: exiv2 keeps
// process-wide state that is not safe for calls from several threads at once.
void lockExiv2();
void unlockExiv2();

class Exiv2Held {
public:
    Exiv2Held() { lockExiv2(); }
    ~Exiv2Held() { unlockExiv2(); }
    Exiv2Held(const Exiv2Held &) = delete;
    Exiv2Held &operator=(const Exiv2Held &) = delete;
};

QVariantMap readImageProperties(const QString &path);
QByteArray withMetadataOfFile(const QByteArray &encoded, const QString &sourcePath, QSize pixelSize, QString *error);
QByteArray withMetadataOfData(const QByteArray &encoded, const QByteArray &source, QSize pixelSize);
bool hasIptcKeywords(const QString &path);
bool copyForResizedUpload(const QString &source, const QString &target, QSize size, const QVariantMap &properties,
                          QString *error);
bool rewriteIptc(const QString &source, const QString &target, const IptcChange &change, QString *error);
QImage decodeRaw(const QString &path, qint64 byteLimit);

} // namespace metadata::module
