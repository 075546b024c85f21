#pragma once
// What the upload tests share: pictures with metadata written through exiv2,
// a scratch folder of the test's own, and the caches folder the staging
// folders go into.
#include "client/metadata/Metadata.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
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

// How long the main thread was held by the calls it measures and by the passes
// of its event loop while it waits: the longest single hold, in milliseconds.
// The time the scheduler kept the thread waiting for a processor (a loaded
// machine's share, which the kernel counts per thread) is left out; a wait of
// the program's own (a lock, a worker joined) is not.
class MainThreadHolds {
public:
    template<typename Fn>
    void measure(Fn &&fn)
    {
        const double queued = runQueueMs();
        QElapsedTimer clock;
        clock.start();
        fn();
        const double wall = double(clock.nsecsElapsed()) / 1e6;
        const double after = runQueueMs();
        const double held = queued >= 0 && after >= queued ? std::max(0.0, wall - (after - queued)) : wall;
        m_longestMs = std::max(m_longestMs, held);
    }
    // Runs the loop in measured passes until pred holds or the time runs out.
    bool waitFor(const std::function<bool()> &pred, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!pred()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            measure([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
            QThread::msleep(2);
        }
        return true;
    }
    double longestMs() const { return m_longestMs; }

private:
    // "<ns on a processor> <ns waiting for one> <slices>"; -1 when not kept.
    static double runQueueMs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        unsigned long long running = 0, waiting = 0;
        if (std::sscanf(stat.readAll().constData(), "%llu %llu", &running, &waiting) != 2)
            return -1;
        return double(waiting) / 1e6;
    }
    double m_longestMs = 0;
};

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
