// The upload list's conversion of a camera RAW file: a 24-megapixel DNG
// (6000 x 4000, 16-bit colour mosaic) decoded through LibRaw, encoded as JPEG
// within the picture limit and written, as the converter does it, against the
// dcraw_emu program decoding the same file with the same choices (-w, the
// camera's white balance) and writing it as PPM. The two alternate within
// each repetition. Targets: by the median ratio, at most 1.5 times the
// reference's wall-clock time and 1.5 times its peak memory. Ours is the
// rise of this process's peak resident memory over the conversion (the peak
// is reset before it through /proc/self/clear_refs); the reference's is the
// peak resident memory of its whole process. A conversion that gives no
// picture of 6000 x 4000, or a reference run that fails, fails the benchmark.
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "tests/support/ImageFiles.h"
#include "upload/ConversionImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kRepetitions = 5;
const QSize kSize(6000, 4000);

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB.
// Resets the peak resident memory to the present resident memory.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear);
}

struct Run {
    double ms = 0;
    double peakMiB = 0;
    bool ok = false;
};

Run convertOurs(const QString &dng, const QString &out)
{
    Run run;
    if (!resetPeak())
        return run;
    const long before = bench::statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    const QImage picture = upload::decodePictureForConversion(dng);
    bool fits = false;
    const QByteArray jpeg = picture.isNull() ? QByteArray() : upload::JPEGWithinLimit(picture, 0.95, &fits);
    QFile file(out);
    const bool written = fits && file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
    file.close();
    run.ms = clock.nsecsElapsed() / 1e6;
    run.peakMiB = (bench::statusKiB("VmHWM") - before) / 1024.0;
    run.ok = written && picture.size() == kSize;
    return run;
}

Run convertReference(const QString &dng)
{
    Run run;
    const QByteArray path = QFile::encodeName(dng);
    const char *argv[] = {"dcraw_emu", "-w", path.constData(), nullptr};
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dcraw_emu", nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ms = clock.nsecsElapsed() / 1e6;
    run.peakMiB = usage.ru_maxrss / 1024.0;
    const QFileInfo ppm(dng + QStringLiteral(".ppm"));
    // A binary PPM of 8-bit RGB: the header and three bytes a pixel.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && ppm.size() > 3LL * kSize.width() * kSize.height();
    QFile::remove(ppm.filePath());
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    const QString dng = scratch.filePath(QStringLiteral("camera.dng"));
    const QString out = scratch.filePath(QStringLiteral("camera.jpg"));
    bench::Verdict verdict;
    std::printf("A %d x %d DNG converted to JPEG (decode, encode, write) against dcraw_emu -w writing PPM\n",
                kSize.width(), kSize.height());
    if (!testsupport::writeDNG(dng, kSize)) {
        verdict.didWork("the DNG was written", false);
        return verdict.finish();
    }
    std::vector<double> oursMs, refMs, oursMiB, refMiB, timeRatio, memoryRatio;
    bool everyRunComplete = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        Run ours, ref;
        if (rep % 2) {
            ref = convertReference(dng);
            ours = convertOurs(dng, out);
        } else {
            ours = convertOurs(dng, out);
            ref = convertReference(dng);
        }
        QFile::remove(out);
        everyRunComplete = everyRunComplete && ours.ok && ref.ok;
        if (!ours.ok || !ref.ok)
            continue;
        oursMs.push_back(ours.ms);
        refMs.push_back(ref.ms);
        oursMiB.push_back(ours.peakMiB);
        refMiB.push_back(ref.peakMiB);
        timeRatio.push_back(ours.ms / ref.ms);
        memoryRatio.push_back(ours.peakMiB / ref.peakMiB);
    }
    verdict.didWork("every conversion and every dcraw_emu run gave the whole picture", everyRunComplete);
    verdict.show("ours: decode, JPEG, write (ms)", oursMs);
    verdict.show("dcraw_emu -w to PPM (ms)", refMs);
    verdict.show("ours: peak resident rise (MiB)", oursMiB);
    verdict.show("dcraw_emu: peak resident (MiB)", refMiB);
    verdict.atMost("time: ours / dcraw_emu", timeRatio, 1.5);
    verdict.atMost("peak memory: ours / dcraw_emu", memoryRatio, 1.5);
    return verdict.finish();
}
