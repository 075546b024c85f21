// The upload list's intake of a folder tree: 5,000 small pictures in 50
// folders added to a list that already holds 5,000 others, against a bare walk
// of the same trees doing the same work as the list: QDirIterator; each file
// already known passed over by a set look-up; each other one typed by
// QMimeDatabase and, being a picture, its header read by QImageReader (the
// list reads every new picture's header, so that one that does not read is
// refused when it is added; the bare reader is told the format the type
// names, as the list's is). The two alternate within each repetition, on a
// new page each time. Target: the intake's time at most 1.5 times the bare
// walk's, by the median ratio; a run that queues anything other than the
// 5,000 new pictures, or a bare walk that finds a picture whose header does
// not read, fails.
#include "bench/BenchVerdict.h"
#include "upload/UploadImagesViewController.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kFolders = 50;
constexpr int kPerFolder = 100;
constexpr int kRepetitions = 5;

bool makeTree(const QString &root, const QByteArray &png)
{
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = QStringLiteral("%1/folder%2").arg(root).arg(f, 2, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < kPerFolder; ++i) {
            QFile file(QStringLiteral("%1/picture%2.png").arg(folder).arg(i, 3, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
                return false;
        }
    }
    return true;
}

// Every file of the tree: a file already known is passed over (as the list
// passes over what it holds), any other is typed and, a picture, has its
// header read. Counts the known files and the pictures whose header reads.
int bareWalk(const QString &root, const QSet<QString> &known)
{
    QMimeDatabase mimes;
    QHash<QString, QByteArray> formats; // by MIME type
    int found = 0;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile())
            continue;
        if (known.contains(info.filePath())) {
            ++found;
            continue;
        }
        const QString type = mimes.mimeTypeForFile(info).name();
        if (!type.startsWith(QLatin1String("image/")))
            continue;
        auto format = formats.constFind(type);
        if (format == formats.cend())
            format = formats.insert(type, QImageReader::imageFormatsForMimeType(type.toLatin1()).value(0));
        QImageReader reader(info.filePath(), *format);
        reader.setAutoDetectImageFormat(false);
        if (reader.canRead() && reader.size().isValid())
            ++found;
    }
    return found;
}

QSet<QString> filesOf(const QString &root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/glimmora-bench-XXXXXX"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    const QString queued = scratch.filePath(QStringLiteral("queued"));
    const QString added = scratch.filePath(QStringLiteral("added"));
    if (!makeTree(queued, png) || !makeTree(added, png)) {
        std::printf("FAILED: cannot make the folder trees\n");
        return 1;
    }
    constexpr int kPictures = kFolders * kPerFolder;
    // What the list already holds, for the bare walk as for the list.
    const QSet<QString> known = filesOf(queued);
    std::vector<double> oursMs, bareMs, ratio;
    bool everyRunComplete = true;
    for (int rep = 0; rep < kRepetitions; ++rep) {
        upload::UploadImagesViewController page;
        page.addImages({queued});
        everyRunComplete = everyRunComplete && page.allImages().size() == kPictures;
        double ours = 0, bare = 0;
        const auto runOurs = [&] {
            QElapsedTimer clock;
            clock.start();
            page.addImages({added, queued});
            ours = clock.nsecsElapsed() / 1e6;
            everyRunComplete = everyRunComplete && page.allImages().size() == 2 * kPictures;
        };
        const auto runBare = [&] {
            QElapsedTimer clock;
            clock.start();
            everyRunComplete = everyRunComplete && bareWalk(added, known) + bareWalk(queued, known) == 2 * kPictures;
            bare = clock.nsecsElapsed() / 1e6;
        };
        if (rep % 2) {
            runBare();
            runOurs();
        } else {
            runOurs();
            runBare();
        }
        oursMs.push_back(ours);
        bareMs.push_back(bare);
        ratio.push_back(bare > 0 ? ours / bare : 0);
    }
    bench::Verdict verdict;
    std::printf("Upload intake of a tree of %d pictures (and the %d queued again) against a bare walk\n", kPictures,
                kPictures);
    verdict.didWork("every run queued exactly the new pictures, and the bare walk read each one's header",
                   everyRunComplete);
    verdict.show("intake (ms)", oursMs);
    verdict.show("bare walk (ms)", bareMs);
    verdict.atMost("intake / bare walk", ratio, 1.5);
    return verdict.finish();
}
