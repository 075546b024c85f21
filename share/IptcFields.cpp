#include "share/IptcFields.h"

#include "client/Exiv2Access.h"
#include "platform/foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <mutex>
#include <string>

namespace share {
namespace {

// "ESC % G": the IPTC mark of UTF-8 text (ISO 2022).
const char kUtf8Mark[] = "\x1b%G";

bool isBlank(const QString &text)
{
    for (const QChar c : text)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

QString fromIptc(const std::string &bytes)
{
    const QByteArray data = QByteArray::fromStdString(bytes);
    if (auto text = platform::decodeUtf8Strict(data))
        return *text;
    return QString::fromLatin1(data); // an older file without the UTF-8 mark
}

std::string toIptc(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The value of a field that appears once, or "".
QString single(const Exiv2::IptcData &iptc, const char *key)
{
    const auto it = iptc.findKey(Exiv2::IptcKey(key));
    return it == iptc.end() ? QString() : fromIptc(it->toString());
}

void setSingle(Exiv2::IptcData &iptc, const char *key, const QString &value)
{
    const Exiv2::IptcKey iptcKey(key);
    for (auto it = iptc.findKey(iptcKey); it != iptc.end(); it = iptc.findKey(iptcKey))
        iptc.erase(it);
    Exiv2::Iptcdatum datum(iptcKey);
    datum.setValue(toIptc(value));
    iptc.add(datum);
}

QString merged(const QString &existing, const char *separator, const QString &addition)
{
    return isBlank(existing) ? existing + addition : existing + QLatin1String(separator) + addition;
}

} // namespace

bool takesIptcFields(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("jpg") || extension == QLatin1String("jpeg")
           || extension == QLatin1String("tiff") || extension == QLatin1String("tif");
}

bool writeIptcFields(const QString &path, const IptcAdditions &additions, QString *error)
{
    const QFileInfo info(path);
    QTemporaryFile copy(QDir(info.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    copy.setAutoRemove(true);
    QFile original(path);
    if (!copy.open() || !original.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot copy %1").arg(path);
        return false;
    }
    while (!original.atEnd()) {
        const QByteArray block = original.read(1 << 20);
        if (block.isEmpty() || copy.write(block) != block.size()) {
            if (error)
                *error = QStringLiteral("cannot copy %1").arg(path);
            return false;
        }
    }
    original.close();
    copy.flush();
    copy.setPermissions(original.permissions());

    grvexiv2::initializeExiv2();
    try {
        std::lock_guard lock(grvexiv2::exiv2Lock());
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(copy.fileName()).constData()));
        if (!image.get())
            throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
        image->readMetadata();
        Exiv2::IptcData iptc = image->iptcData();

        setSingle(iptc, "Iptc.Application2.Caption",
                  merged(single(iptc, "Iptc.Application2.Caption"), "\n\n", additions.description));
        setSingle(iptc, "Iptc.Application2.ObjectName",
                  merged(single(iptc, "Iptc.Application2.ObjectName"), " - ", additions.title));
        setSingle(iptc, "Iptc.Application2.Copyright",
                  merged(single(iptc, "Iptc.Application2.Copyright"), ", ", additions.copyright));

        // Keywords: the file's, converted like the other fields, then ours.
        const Exiv2::IptcKey keywordsKey("Iptc.Application2.Keywords");
        QStringList keywords;
        for (auto it = iptc.findKey(keywordsKey); it != iptc.end(); it = iptc.findKey(keywordsKey)) {
            keywords.append(fromIptc(it->toString()));
            iptc.erase(it);
        }
        keywords += additions.tags;
        keywords.append(QStringLiteral("flickr"));
        for (const QString &keyword : std::as_const(keywords)) {
            Exiv2::Iptcdatum datum(keywordsKey);
            datum.setValue(toIptc(keyword));
            iptc.add(datum);
        }
        const Exiv2::IptcKey charsetKey("Iptc.Envelope.CharacterSet");
        for (auto it = iptc.findKey(charsetKey); it != iptc.end(); it = iptc.findKey(charsetKey))
            iptc.erase(it);
        Exiv2::Iptcdatum charset(charsetKey);
        charset.setValue(std::string(kUtf8Mark));
        iptc.add(charset);

        image->setIptcData(iptc);
        image->writeMetadata();
    } catch (const std::exception &e) {
        if (error)
            *error = QStringLiteral("cannot write the IPTC fields of %1: %2").arg(path, QString::fromLocal8Bit(e.what()));
        return false;
    }
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot replace %1").arg(path);
        return false;
    }
    copy.setAutoRemove(false);
    return true;
}

} // namespace share
