#pragma once
// What the metadata module "lib/glimmora-metadata.so" gives the program: its
// one entry point, glimmora_metadata_functions(), returns this table. Built
// with the program and replaced with it, so no version is kept. The meaning
// of each call is in Metadata.h, whose functions wrap it.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <utility>

namespace metadata {

// IPTC datasets by key ("Iptc.Application2.Keywords"), each with its values in
// the file's order.
using IptcValues = QList<std::pair<QByteArray, QList<QByteArray>>>;
// Given the file's datasets, the keys to change and the values each then holds.
using IptcChange = std::function<IptcValues(const IptcValues &file)>;

struct ModuleFunctions {
    QVariantMap (*readImageProperties)(const QString &path);
    QByteArray (*withMetadataOfFile)(const QByteArray &encoded, const QString &sourcePath, QSize pixelSize,
                                     QString *error);
    QByteArray (*withMetadataOfData)(const QByteArray &encoded, const QByteArray &source, QSize pixelSize);
    bool (*hasIptcKeywords)(const QString &path);
    bool (*copyForResizedUpload)(const QString &source, const QString &target, QSize size,
                                 const QVariantMap &properties, QString *error);
    bool (*rewriteIptc)(const QString &source, const QString &target, const IptcChange &change, QString *error);
    QImage (*decodeRaw)(const QString &path, qint64 byteLimit);
    // The lock every exiv2 call of the module holds, for the process's other
    // exiv2 calls (exiv2 set up before it is taken).
    void (*lock)();
    void (*unlock)();
};

} // namespace metadata

// The entry point the program looks up.
extern "C" const metadata::ModuleFunctions *glimmora_metadata_functions();
