// The lifetime of the export command's copies once handed over: they stay
// while anything needs them, and go once nothing does.
#include "plugins/ExportFiles.h"

#include "platform/foundation/LeftTemporaries.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Sets the modification time of `path` back by `seconds`.
bool backdate(const QString &path, qint64 seconds)
{
    const std::time_t then = std::time(nullptr) - seconds;
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

void writePicture(const QString &path, QSize size = QSize(16, 12))
{
    QImage image(size, QImage::Format_RGB32);
    // Noise, so that a larger picture is a larger file.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, QRandomGenerator::global()->generate());
    ASSERT_TRUE(image.save(path, "JPEG"));
}

// One export as the command leaves it: its copies of `sources`, in a folder of
// their own, handed over `secondsAgo` (or never, with a negative time, and
// then made two hours ago). The copies' paths.
QStringList exportOf(const QStringList &sources, qint64 secondsAgo)
{
    const QString exportFolder = exporter::makeExportFolder();
    EXPECT_FALSE(exportFolder.isEmpty());
    QStringList copies;
    for (qsizetype i = 0; i < sources.size(); ++i)
        copies << exporter::copyIntoExport(exportFolder, int(i + 1), sources.at(i));
    EXPECT_FALSE(copies.contains(QString()));
    if (secondsAgo >= 0)
        exporter::markExportSent(exportFolder);
    EXPECT_TRUE(backdate(exportFolder, secondsAgo >= 0 ? secondsAgo : 2 * 3600));
    return copies;
}

constexpr qint64 kAnHourAgo = 3600;

// What goes of the copies folder, given what is still needed.
TEST(ExportCopiesPruned, OnlyHandedOverCopiesThatNothingNeedsGo)
{
    QDir(exporter::copiesFolder()).removeRecursively();
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    const QString picture = source.filePath("p.jpg");
    writePicture(picture);
    // The copies' folder reached through a link, as a record may name it.
    const QString link = source.filePath("copies");
    ASSERT_TRUE(QDir().mkpath(exporter::copiesFolder()));
    ASSERT_TRUE(QFile::link(exporter::copiesFolder(), link));
    const auto throughLink = [&](const QString &copy) {
        return link + copy.mid(exporter::copiesFolder().size());
    };

    struct Case {
        const char *name;
        int copies;
        qint64 secondsAgo; // negative: never handed over
        QList<int> needed; // by number, from 1
        QList<int> staying;
        bool linked = false; // needed through the link
    };
    const Case cases[] = {
        {"handed over an hour ago, needed by none", 1, kAnHourAgo, {}, {}},
        {"handed over an hour ago, needed", 1, kAnHourAgo, {1}, {1}},
        {"needed by a path through a link", 1, kAnHourAgo, {1}, {1}, true},
        {"three copies, the second needed", 3, kAnHourAgo, {2}, {2}},
        {"handed over a minute ago, needed by none", 2, 60, {}, {1, 2}},
        {"never handed over, needed by none", 1, -1, {}, {1}},
    };
    QStringList needed;
    std::vector<QStringList> made;
    for (const Case &c : cases) {
        const QStringList copies = exportOf(QStringList(c.copies, picture), c.secondsAgo);
        for (int n : c.needed)
            needed << (c.linked ? throughLink(copies.at(n - 1)) : copies.at(n - 1));
        made.push_back(copies);
    }
    // Nothing of another name is touched.
    const QString other = exporter::copiesFolder() + "/keep-me";
    ASSERT_TRUE(QDir().mkpath(other + "/1"));
    QFile(other + "/1/p.jpg").open(QIODevice::WriteOnly);
    ASSERT_TRUE(backdate(other, kAnHourAgo));

    EXPECT_EQ(platform::folders::removeUnneededExportCopies([&] { return needed; }), 1 + 2);
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString exportFolder = QFileInfo(QFileInfo(made[i].first()).path()).path();
        for (int n = 1; n <= made[i].size(); ++n)
            EXPECT_EQ(QFileInfo::exists(made[i].at(n - 1)), cases[i].staying.contains(n)) << n;
        EXPECT_EQ(QFileInfo::exists(exportFolder), !cases[i].staying.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(other + "/1/p.jpg"));
}

} // namespace
