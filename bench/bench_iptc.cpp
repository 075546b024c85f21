// The IPTC fields of a saved photo (caption, object name, keywords, copyright)
// written into 100 JPEGs of 12 megapixels that already hold IPTC data, against
// the exiv2 program setting the same four fields from one command file on
// copies of the same files (`exiv2 -m`, one process for all of them). The two
// alternate within each repetition (the order swapped every other one), each
// on fresh copies. Target: our time at most 1.2 times exiv2's, by the median
// ratio; in both, every file's picture data (from the start of scan on) stays
// byte for byte, and every file holds the four fields as they were to be
// written (read back with the exiv2 library after each repetition).
#include "bench/BenchVerdict.h"
#include "client/metadata/Metadata.h"
#include "share/IptcFields.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <vector>

namespace {

constexpr int kFiles = 100;
constexpr int kRepetitions = 5;

QByteArray scanData(const QByteArray &data)
{
    const qsizetype sos = data.indexOf("\xff\xda");
    return sos < 0 ? QByteArray() : data.mid(sos);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 4000 × 3000 JPEG with a gradient (so that it is of a camera's size) and
// IPTC fields of its own.
bool makeSource(const QString &path)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255);
    }
    if (!image.save(path, "JPEG", 92))
        return false;
    const metadata::ExclusiveAccess exclusive;
    auto file = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
    file->readMetadata();
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Caption"] = "An earlier caption";
    iptc["Iptc.Application2.ObjectName"] = "Earlier";
    iptc["Iptc.Application2.Keywords"] = "earlier";
    iptc["Iptc.Application2.Copyright"] = "Someone";
    file->setIptcData(iptc);
    file->writeMetadata();
    return true;
}

QStringList copies(const QString &source, const QString &folder)
{
    QDir().mkpath(folder);
    QStringList out;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = folder + QStringLiteral("/photo%1.jpg").arg(i);
        QFile::remove(path);
        QFile::copy(source, path);
        out.append(path);
    }
    return out;
}

const share::IptcAdditions &additions()
{
    static const share::IptcAdditions a{QStringLiteral("A description of the photo"), QStringLiteral("A title"),
                                        {QStringLiteral("tag1"), QStringLiteral("tag2")},
                                        QStringLiteral("Owner \u2026 https://www.flickr.com/photos/x/1")};
    return a;
}

bool sameScans(const QStringList &files, const QByteArray &scan)
{
    for (const QString &f : files)
        if (scanData(readAll(f)) != scan)
            return false;
    return true;
}

// The four fields as both sides must have written them: the earlier texts
// merged with the photo's (ours writes them so; exiv2 is told the same).
const char *const kCaption = "An earlier caption\n\nA description of the photo";
const char *const kObjectName = "Earlier - A title";
const char *const kCopyright = "Someone, Owner \xe2\x80\xa6 https://www.flickr.com/photos/x/1";

// Whether every file holds the four fields as written: caption, object name
// and copyright exactly, and the photo's keywords among its keywords.
bool fieldsWritten(const QStringList &files)
{
    const metadata::ExclusiveAccess exclusive;
    for (const QString &path : files) {
        try {
            auto file = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
            file->readMetadata();
            const Exiv2::IptcData &iptc = file->iptcData();
            const auto text = [&](const char *key) {
                const auto it = iptc.findKey(Exiv2::IptcKey(key));
                return it == iptc.end() ? std::string() : it->toString();
            };
            bool tag1 = false, tag2 = false;
            for (const auto &datum : iptc)
                if (datum.key() == "Iptc.Application2.Keywords") {
                    tag1 = tag1 || datum.toString() == "tag1";
                    tag2 = tag2 || datum.toString() == "tag2";
                }
            if (text("Iptc.Application2.Caption") != kCaption || text("Iptc.Application2.ObjectName") != kObjectName ||
                text("Iptc.Application2.Copyright") != kCopyright || !tag1 || !tag2) {
                std::printf("  %s: caption '%s', object name '%s', copyright '%s', keywords tag1 %d tag2 %d\n",
                            qPrintable(path), text("Iptc.Application2.Caption").c_str(),
                            text("Iptc.Application2.ObjectName").c_str(), text("Iptc.Application2.Copyright").c_str(),
                            int(tag1), int(tag2));
                return false;
            }
        } catch (const Exiv2::Error &error) {
            std::printf("  %s: %s\n", qPrintable(path), error.what());
            return false;
        }
    }
    return true;
}

double ourRun(const QStringList &files)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &f : files)
        if (!share::writeIptcFields(f, additions()))
            return 0;
    return double(timer.nsecsElapsed()) * 1e-9;
}

double exiv2Run(const QStringList &files, const QString &commands)
{
    QProcess exiv2;
    exiv2.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    exiv2.start(QStringLiteral("exiv2"), QStringList{QStringLiteral("-m"), commands} + files);
    if (!exiv2.waitForFinished(300000) || exiv2.exitStatus() != QProcess::NormalExit || exiv2.exitCode() != 0)
        return 0;
    return double(timer.nsecsElapsed()) * 1e-9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    const QString source = scratch.filePath(QStringLiteral("source.jpg"));
    if (!makeSource(source)) {
        std::printf("FAILED: cannot make the source picture\n");
        return 1;
    }
    const QByteArray scan = scanData(readAll(source));
    // The same four fields for exiv2: the merged texts ours writes.
    const QString commands = scratch.filePath(QStringLiteral("commands.txt"));
    {
        QFile file(commands);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("set Iptc.Envelope.CharacterSet String \x1b%G\n"
                   "set Iptc.Application2.Caption String An earlier caption\\n\\nA description of the photo\n"
                   "set Iptc.Application2.ObjectName String Earlier - A title\n"
                   "add Iptc.Application2.Keywords String tag1\n"
                   "add Iptc.Application2.Keywords String tag2\n"
                   "add Iptc.Application2.Keywords String flickr\n"
                   "set Iptc.Application2.Copyright String Someone, Owner \xe2\x80\xa6 https://www.flickr.com/photos/x/1\n");
    }

    std::vector<double> oursMs, exiv2Ms, ratio;
    bool everyRunComplete = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        const QStringList ours = copies(source, scratch.filePath(QStringLiteral("ours")));
        const QStringList theirs = copies(source, scratch.filePath(QStringLiteral("exiv2")));
        double a = 0, b = 0;
        if (rep % 2 == 0) {
            a = ourRun(ours);
            b = exiv2Run(theirs, commands);
        } else {
            b = exiv2Run(theirs, commands);
            a = ourRun(ours);
        }
        const bool kept = sameScans(ours, scan) && sameScans(theirs, scan);
        const bool written = fieldsWritten(ours) && fieldsWritten(theirs);
        std::printf("repetition %d: ours %.1f ms, exiv2 %.1f ms%s%s\n", rep + 1, a * 1e3, b * 1e3,
                    kept ? "" : " (picture data changed)", written ? "" : " (the fields were not written)");
        if (a <= 0 || b <= 0 || !kept || !written) {
            everyRunComplete = false;
            continue;
        }
        oursMs.push_back(a * 1e3);
        exiv2Ms.push_back(b * 1e3);
        ratio.push_back(a / b);
    }

    std::printf("\n%d JPEGs of 12 megapixels holding IPTC data, four fields each\n", kFiles);
    bench::Verdict verdict;
    verdict.didWork("every file holds the four fields, its picture data byte for byte, in both", everyRunComplete);
    verdict.show("ours (ms)", oursMs);
    verdict.show("exiv2 -m (ms)", exiv2Ms);
    verdict.atMost("ours / exiv2's time", ratio, 1.2);
    return verdict.finish();
}
