// The update road's heavy steps on a 100 MB release, each against its
// command-line reference, interleaved (the order swapped every other
// repetition), five repetitions, judged on the median ratio:
//   - the archive's download (platform::net into a file, as the driver asks
//     for it) against `curl -s -o`, both from the fakeflickr program over
//     loopback: at most 1.5 times curl's time;
//   - the digest and DSA check against
//     `openssl dgst -sha1 -binary F | openssl dgst -sha1 -verify KEY -signature SIG`:
//     at most 1.5 times;
//   - unpacking (SUUnarchiver) against `bsdtar -xf`: at most 1.5 times;
// and the peak resident memory above the start over our three steps: at most 32 MiB.
#include "bench/BenchProcess.h"
#include "bench/BenchVerdict.h"
#include "platform/net/Http.h"
#include "tools/releasetool/ReleaseTool.h"
#include "update/SUDSAVerifier.h"
#include "update/SULog.h"
#include "update/SUUnarchiver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Decimal megabytes, while writeNoise works in blocks of 1 MiB, so the last block is written only
// in part.
constexpr qint64 kReleaseBytes = 100 * 1000 * 1000;
// An odd count, so the median is one repetition's own figure; ours goes first in repetitions 0, 2
// and 4, the reference in 1 and 3.
constexpr int kRepetitions = 5;

// On Linux, writing 5 to clear_refs sets VmHWM back to the present resident size. Without it the
// peak would still hold what packing the release or an earlier repetition had reached.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The work stands on the left of the &&, so a step still runs after an earlier one has failed, and
// one failure keeps ok false from then on.
double seconds(const std::function<bool()> &work, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    *ok = work() && *ok;
    return double(timer.nsecsElapsed()) / 1e9;
}

// True only for a program that started, ended by itself within ten minutes and returned 0. The
// references run through here inside seconds(), so their times include starting the process.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Incompressible bytes, so the archive is as large as the release.
bool writeNoise(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    // The xorshift state must not be zero, since shifts and xors would keep it at zero. The fixed
    // seed gives the same bytes in every run, and the state carries on from block to block, so the
    // blocks do not repeat.
    quint64 x = 88172645463325252ull;
    for (qint64 done = 0; done < size; done += block.size()) {
        for (qsizetype i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(block.data() + i, &x, 8);
        }
        // The last write is cut to what remains: 95 full blocks make 99,614,720 bytes, and the
        // 96th gives 385,280 more to reach 100,000,000.
        if (file.write(block.constData(), std::min<qint64>(block.size(), size - done)) < 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before everything that uses it, so it is destroyed last and takes the scratch files
    // with it, on the early returns too.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    bench::useScratchFolders(scratch.path());
    QCoreApplication app(argc, argv);
    update::setUpdaterLogPathForTesting(scratch.filePath(QStringLiteral("UpdaterLog.log")));

    // The release: a tree with 100 MB of noise, packed and signed.
    const QString tree = scratch.filePath(QStringLiteral("tree/Glimmora"));
    QDir().mkpath(tree + QStringLiteral("/share"));
    if (!writeNoise(tree + QStringLiteral("/share/payload"), kReleaseBytes)) {
        std::fprintf(stderr, "cannot write the release\n");
        return 1;
    }
    const releasetool::Keys keys = releasetool::generateKeys();
    const QString updates = scratch.filePath(QStringLiteral("updates"));
    QDir().mkpath(updates);
    const QString archive = updates + QStringLiteral("/Glimmora_2.0.tar.gz");
    QString error;
    const auto entries = releasetool::treeEntries(tree, QStringLiteral("Glimmora"), &error);
    if (!entries || !releasetool::writeArchive(archive, releasetool::ArchiveFormat::TarGzip, *entries, &error)) {
        std::fprintf(stderr, "cannot pack the release: %s\n", qPrintable(error));
        return 1;
    }
    // The signature is base64 text: our verifier takes it as it is, while openssl wants the raw
    // bytes, hence the decoding into signatureFile below.
    const QString signature = releasetool::dsaSignatureOfFile(archive, keys.dsaPrivatePem);
    const QString keyFile = scratch.filePath(QStringLiteral("dsa_pub.pem"));
    const QString signatureFile = scratch.filePath(QStringLiteral("archive.sig"));
    {
        // Both files close at the end of this block, so their contents are on disk before openssl,
        // another process, reads them.
        QFile k(keyFile);
        QFile s(signatureFile);
        if (!k.open(QIODevice::WriteOnly) || !s.open(QIODevice::WriteOnly))
            return 1;
        k.write(keys.dsaPublicPem);
        s.write(QByteArray::fromBase64(signature.toLatin1()));
    }

    QProcess fake;
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start(QStringLiteral(FAKEFLICKR_PROGRAM), {QStringLiteral("--updates"), updates});
    QByteArray banner;
    // The banner may come in pieces, so they are gathered up to a newline. The wait gives up when
    // ten seconds pass without output or the program ends.
    while (!banner.contains('\n') && fake.waitForReadyRead(10000))
        banner += fake.readAllStandardOutput();
    const qsizetype at = banner.indexOf("http://");
    if (at < 0) {
        std::fprintf(stderr, "the fakeflickr program did not start\n");
        return 1;
    }
    // The base address runs up to the next space: found at 6 with the space at 28, it is 22
    // characters long.
    const QString url = QString::fromUtf8(banner.mid(at, banner.indexOf(' ', at) - at)) + QStringLiteral("/updates/Glimmora_2.0.tar.gz");

    std::vector<double> download, curl, verify, openssl, extract, bsdtar, downloadRatio, verifyRatio, extractRatio, peak;
    bool ok = true;
    const QString fetched = scratch.filePath(QStringLiteral("fetched.tar.gz"));
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const bool oursFirst = rep % 2 == 0;
        // Taken anew in each repetition, so memory kept from earlier ones counts as start and not
        // as growth.
        const long start = bench::statusKiB("VmRSS");
        resetPeak();
        double ours[3] = {0, 0, 0};
        double theirs[3] = {0, 0, 0};
        const auto oursDownload = [&] {
            ours[0] = seconds([&] {
                QFile::remove(fetched);
                platform::net::HttpRequest request;
                request.url = url;
                request.downloadTo = fetched;
                request.followRedirects = true;
                request.decodeContent = false;
                request.maxBodyBytes = qint64(512) << 20;
                return platform::net::send(request).ok();
            }, &ok);
        };
        const auto curlDownload = [&] {
            theirs[0] = seconds([&] {
                // With -f curl ends with an error on an HTTP failure; otherwise a saved error page
                // would pass for a download.
                return run(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"),
                                                    scratch.filePath(QStringLiteral("curl.tar.gz")), url});
            }, &ok);
        };
        const auto oursVerify = [&] {
            // Both checks read the packed archive, not the fetched copy, so they do not depend on
            // the download.
            ours[1] = seconds([&] { return update::SUDSAVerifier::validatePath(archive, signature, QString::fromLatin1(keys.dsaPublicPem)); }, &ok);
        };
        const auto opensslVerify = [&] {
            theirs[1] = seconds([&] {
                // A pipeline's exit status is its last command's, so run() sees the verification's
                // result. The signature covers the SHA-1 of the file's SHA-1 digest, hence the two
                // dgst calls.
                return run(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                  QStringLiteral("openssl dgst -sha1 -binary '%1' | openssl dgst -sha1 -verify '%2' -signature '%3' >/dev/null")
                                                      .arg(archive, keyFile, signatureFile)});
            }, &ok);
        };
        const QString oursOut = scratch.filePath(QStringLiteral("ours-%1").arg(rep));
        const QString theirsOut = scratch.filePath(QStringLiteral("theirs-%1").arg(rep));
        // Made outside the timing; bsdtar's -C needs a folder that exists.
        QDir().mkpath(oursOut);
        QDir().mkpath(theirsOut);
        const auto oursExtract = [&] {
            ours[2] = seconds([&] { return update::SUUnarchiver::extract(archive, update::ArchiveKind::TarGzip, oursOut, {}, nullptr, nullptr); }, &ok);
        };
        const auto bsdtarExtract = [&] {
            theirs[2] = seconds([&] { return run(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), theirsOut}); }, &ok);
        };
        if (oursFirst) {
            // Each step runs right beside its reference, so both meet much the same machine load,
            // and swapping them shares out the gain of a warm file cache.
            oursDownload(); curlDownload(); oursVerify(); opensslVerify(); oursExtract(); bsdtarExtract();
        } else {
            curlDownload(); oursDownload(); opensslVerify(); oursVerify(); bsdtarExtract(); oursExtract();
        }
        // VmHWM covers this process alone, not the reference programs. A start of 40,960 KiB and a
        // peak of 61,440 give 20 MiB.
        peak.push_back(double(bench::statusKiB("VmHWM") - start) / 1024.0);
        // Untimed; kept, the ten unpacked trees would take about 1 GB.
        QDir(oursOut).removeRecursively();
        QDir(theirsOut).removeRecursively();
        download.push_back(ours[0]);
        curl.push_back(theirs[0]);
        verify.push_back(ours[1]);
        openssl.push_back(theirs[1]);
        extract.push_back(ours[2]);
        bsdtar.push_back(theirs[2]);
        // Ratios are taken within a repetition: 0.6 s against 0.5 s gives 1.2.
        downloadRatio.push_back(ours[0] / theirs[0]);
        verifyRatio.push_back(ours[1] / theirs[1]);
        extractRatio.push_back(ours[2] / theirs[2]);
    }
    fake.terminate();
    fake.waitForFinished(10000);

    std::printf("\nSummary: a 100 MB release over loopback from the fakeflickr program, %d interleaved repetitions\n",
                kRepetitions);
    bench::Verdict verdict;
    // One flag for all thirty timed steps. A failed step's time still enters the ratios, so they
    // mean something only when this holds.
    verdict.didWork("every step, ours and the references', succeeded", ok);
    verdict.atMost("download time / curl's", downloadRatio, 1.5);
    verdict.atMost("digest and DSA check time / openssl's", verifyRatio, 1.5);
    verdict.atMost("unpacking time / bsdtar's", extractRatio, 1.5);
    verdict.atMost("peak resident memory above the start over our steps, MiB", peak, 32);
    verdict.show("download, s", download);
    verdict.show("curl, s", curl);
    verdict.show("digest and DSA check, s", verify);
    verdict.show("openssl, s", openssl);
    verdict.show("unpacking, s", extract);
    verdict.show("bsdtar, s", bsdtar);
    return verdict.finish();
}
