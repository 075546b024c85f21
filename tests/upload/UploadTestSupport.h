#pragma once
// What the upload tests share: pictures with metadata written through exiv2,
// a scratch folder of the test's own, and the caches folder the staging
// folders go into.
#include "client/metadata/Metadata.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace uploadtest {

// Writes a small JPEG to path and lets edit change its metadata before it is saved.
inline bool writeJPEGWithMetadata(const QString &path,
                                  const std::function<void(Exiv2::ExifData &, Exiv2::IptcData &)> &edit,
                                  QSize size = QSize(16, 12))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(path, "JPEG"))
        return false;
    const metadata::ExclusiveAccess exclusive;
    auto file = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    file->readMetadata();
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    edit(exif, iptc);
    file->setExifData(exif);
    file->setIptcData(iptc);
    file->writeMetadata();
    return true;
}

inline QString exifString(const QString &path, const char *key)
{
    const metadata::ExclusiveAccess exclusive;
    try {
        auto file = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        file->readMetadata();
        const auto it = file->exifData().findKey(Exiv2::ExifKey(key));
        return it == file->exifData().end() ? QString() : QString::fromStdString(it->toString());
    } catch (const std::exception &) {
        return {};
    }
}

// A folder of the test's own, set as the caches folder of the staging folders.
class ScratchFixture : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        caches = dir.filePath(QStringLiteral("caches"));
        QDir().mkpath(caches);
        platform::UserDefaults::standard().setObject(caches, QStringLiteral("cachesPath"));
    }
    void TearDown() override { platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("cachesPath")); }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString rawConverts() const { return caches + QStringLiteral("/rawConverts"); }

    QTemporaryDir dir{testsupport::scratchFolder() + QStringLiteral("/upload-XXXXXX")};
    QString caches;
};

} // namespace uploadtest
