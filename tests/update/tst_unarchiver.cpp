// Unpacking update archives: archives built in the test with libarchive's
// writer, each unpacked into a fresh folder beside a sentinel folder.
#include "platform/foundation/MainThread.h"
#include "update/SULog.h"
#include "update/SUUnarchiver.h"

#include "tests/support/TestSupport.h"
#include "tests/update/ReleaseFixtures.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using releasetool::ArchiveEntry;
using releasetool::ArchiveFormat;
using update::ArchiveKind;
using update::SUUnarchiver;

namespace {

// The defaults suit tests that care about the path alone: four bytes of content and the plain mode
// 0644. The mode tests pass their own perm, set-id bits included.
ArchiveEntry file(const char *path, const QByteArray &content = "data", unsigned perm = 0644)
{
    ArchiveEntry e;
    e.path = path;
    e.type = S_IFREG;
    e.perm = perm;
    e.content = content;
    return e;
}

ArchiveEntry folder(const char *path)
{
    ArchiveEntry e;
    e.path = path;
    e.type = S_IFDIR;
    e.perm = 0755;
    return e;
}

ArchiveEntry link(const char *path, const char *target)
{
    ArchiveEntry e;
    e.path = path;
    e.type = S_IFLNK;
    e.perm = 0777;
    e.linkTarget = target;
    return e;
}

ArchiveEntry hardLink(const char *path, const char *target)
{
    // The entry keeps file()'s regular type and default content; hardLink and linkTarget are what
    // make it a link. The unpacking test therefore expects the target's "<plist/>" under the
    // link's name and not "data".
    ArchiveEntry e = file(path);
    e.hardLink = true;
    e.linkTarget = target;
    return e;
}

// Takes a bare S_IF type such as S_IFIFO and leaves permissions and content at the entry's own
// defaults.
ArchiveEntry special(const char *path, mode_t type)
{
    ArchiveEntry e;
    e.path = path;
    e.type = type;
    return e;
}

// The folders are laid out so that an escape has somewhere to land: the destination is
// scratch/download/extracted, and "../../sentinel" from there is scratch/sentinel. Archives go to
// scratch/download, beside the destination, so an unpacked file does not collide with its own
// archive.
class UnarchiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // When an ASSERT in SetUp() fails, googletest skips the test body, so nothing is unpacked
        // into a folder that was not made.
        ASSERT_TRUE(scratch.isValid());
        update::setUpdaterLogPathForTesting(scratch.filePath(QStringLiteral("UpdaterLog.log")));
        sentinel = scratch.filePath(QStringLiteral("sentinel"));
        ASSERT_TRUE(updatetest::writeFile(sentinel + QStringLiteral("/f"), "kept"));
        destination = scratch.filePath(QStringLiteral("download/extracted"));
        ASSERT_TRUE(QDir().mkpath(destination));
    }
    void TearDown() override
    {
        // The limits are static and outlast the fixture object. Without this reset the 5 entries
        // and 1000 bytes of the limits test would still hold in the tests after it, among them the
        // one that reads the real limits.
        SUUnarchiver::setLimitsForTesting({});
        update::setUpdaterLogPathForTesting(QString());
    }

    QString archive(const char *name, ArchiveFormat format, const QList<ArchiveEntry> &entries)
    {
        const QString path = scratch.filePath(QStringLiteral("download/") + QLatin1String(name));
        QString error;
        // EXPECT and not ASSERT, because ASSERT's bare return does not compile in a function that
        // returns a value. A failed write is reported, but the path still comes back and the test
        // goes on.
        EXPECT_TRUE(releasetool::writeArchive(path, format, entries, &error)) << error.toStdString();
        return path;
    }

    bool extract(const QString &path, QString *error = nullptr)
    {
        // A name without a known ending gives false before any unpacking, and error stays as it
        // was. Tests that expect a failure must therefore use known endings, or they would pass
        // without reading the archive.
        const auto kind = SUUnarchiver::kindForPath(path);
        if (!kind)
            return false;
        return SUUnarchiver::extract(path, *kind, destination, {}, nullptr, error);
    }

    QTemporaryDir scratch;
    QString sentinel;
    QString destination;
};

TEST_F(UnarchiverTest, KindsAreChosenByTheNamesEndingCaseSensitively)
{
    // The nullopt rows pin the rule from several sides: capitals do not match, an ending followed
    // by another one does not count, and ".zip" in a folder's name says nothing about the file in
    // it.
    const struct {
        const char *name;
        std::optional<ArchiveKind> kind;
    } rows[] = {
        {"App.tar.gz", ArchiveKind::TarGzip}, {"App.tgz", ArchiveKind::TarGzip},  {"App.tar", ArchiveKind::Tar},
        {"App.zip", ArchiveKind::Zip},        {"App.tar.bz2", ArchiveKind::TarBzip2}, {"App.tbz", ArchiveKind::TarBzip2},
        {"App.TGZ", std::nullopt},            {"App.zip.part", std::nullopt},     {"App.dmg", std::nullopt},
        {"App.rar", std::nullopt},            {"dir.zip/App", std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(SUUnarchiver::kindForPath(QStringLiteral("/x/") + QLatin1String(row.name)), row.kind) << row.name;
        // The factory has to agree with kindForPath(): no kind, no unarchiver, and a null pointer
        // is how the caller learns of it.
        EXPECT_EQ(SUUnarchiver::unarchiverForPath(QLatin1String(row.name), destination) != nullptr, row.kind.has_value())
            << row.name;
    }
}

TEST_F(UnarchiverTest, EveryKindUnpacksFoldersFilesAndInnerLinks)
{
    // Order matters: folders come before their contents and the hard link after its target. The
    // two links also name their targets differently: "bin/glimmora" is relative to the symbolic
    // link's own folder, while the hard link's "Glimmora/Info.plist" starts at the archive's root.
    const QList<ArchiveEntry> entries{folder("Glimmora/"), folder("Glimmora/bin/"),
                                      file("Glimmora/bin/glimmora", "#!/bin/sh\n", 0755),
                                      file("Glimmora/Info.plist", "<plist/>"), link("Glimmora/run", "bin/glimmora"),
                                      hardLink("Glimmora/copy", "Glimmora/Info.plist")};
    const struct {
        const char *name;
        ArchiveFormat format;
    } rows[] = {{"a.tar", ArchiveFormat::Tar},
                {"a.tar.gz", ArchiveFormat::TarGzip},
                {"a.tar.bz2", ArchiveFormat::TarBzip2},
                {"a.zip", ArchiveFormat::Zip}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows hold the same paths, and unpacking refuses to overwrite, so the second row
        // would fail in a folder the first had filled.
        QDir(destination).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(destination));
        QString error;
        ASSERT_TRUE(extract(archive(row.name, row.format, entries), &error)) << error.toStdString();
        EXPECT_EQ(updatetest::readFile(destination + QStringLiteral("/Glimmora/bin/glimmora")), "#!/bin/sh\n");
        // symLinkTarget() returns an absolute path, so the stored "bin/glimmora" is expected
        // joined to the link's folder.
        EXPECT_EQ(QFileInfo(destination + QStringLiteral("/Glimmora/run")).symLinkTarget(),
                  destination + QStringLiteral("/Glimmora/bin/glimmora"));
        if (row.format != ArchiveFormat::Zip) { // zip keeps no hard links
            EXPECT_EQ(updatetest::readFile(destination + QStringLiteral("/Glimmora/copy")), "<plist/>");
        }
    }
}

// Each archive tries to reach outside its folder or to write what an update
// may not hold: every one fails, and nothing appears in the sentinel folder
// or anywhere outside the destination.
TEST_F(UnarchiverTest, HostileArchivesFailAndWriteNothingOutside)
{
    // In "a/../../x" the first ".." cancels "a" and the second leaves the destination, so a check
    // of the path's start alone would miss it. "link-then-through" needs both its entries: the
    // link points at the sentinel folder and the file after it would be written through that link.
    const struct {
        const char *name;
        QList<ArchiveEntry> entries;
    } rows[] = {
        {"dotdot.tar", {file("../x")}},
        {"absolute.tar", {file("/abs/x")}},
        {"inner-dotdot.tar", {folder("a/"), file("a/../../x")}},
        {"link-then-through.tar", {link("l", "../../sentinel"), file("l/file")}},
        {"link-absolute.tar", {link("l", "/tmp")}},
        {"hard-link-outside.tar", {hardLink("h", "../../sentinel/f")}},
        {"hard-link-absolute.tar", {hardLink("h", "/etc/passwd")}},
        {"fifo.tar", {special("fifo", S_IFIFO)}},
        {"device.tar", {special("null", S_IFCHR)}},
    };
    const QStringList sentinelBefore = updatetest::listing(sentinel);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = archive(row.name, ArchiveFormat::Tar, row.entries);
        // Taken after the archive is written, so the archive file stands in both lists and a
        // difference must come from extract().
        const QStringList beforeOne = updatetest::listing(scratch.path());
        EXPECT_FALSE(extract(path));
        QStringList after = updatetest::listing(scratch.path());
        // Only the destination (and the archive just written) may differ.
        after.removeIf([](const QString &line) { return line.startsWith(QLatin1String("/download/extracted/")); });
        QStringList expected = beforeOne;
        // Both lists lose the lines inside the destination, since a failed extraction may leave
        // there what it unpacked before the bad entry.
        expected.removeIf([](const QString &line) { return line.startsWith(QLatin1String("/download/extracted/")); });
        EXPECT_EQ(after, expected);
        EXPECT_EQ(updatetest::listing(sentinel), sentinelBefore);
        // "/abs/x" lies outside scratch, so the listings above could not show it.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs/x")));
        QDir(destination).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(destination));
    }
}

TEST_F(UnarchiverTest, ACutOffArchiveFails)
{
    // Filled with values from 0 to 250 that repeat after 251 bytes: 0, 138, 25 and so on. The
    // pattern compresses, hence the size check on the archive further down.
    QByteArray big(200000, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) % 251);
    const QString path = archive("cut.tar.gz", ArchiveFormat::TarGzip, {file("Glimmora/big", big)});
    QByteArray bytes = updatetest::readFile(path);
    // Makes sure the half that is kept has at least 500 bytes. The archive then still starts as a
    // proper gzip file, and the failure has to come from its missing end.
    ASSERT_GT(bytes.size(), 1000);
    bytes.truncate(bytes.size() / 2);
    ASSERT_TRUE(updatetest::writeFile(path, bytes));
    EXPECT_FALSE(extract(path));
}

TEST_F(UnarchiverTest, AnArchiveThatIsNotItsKindFails)
{
    // The kind follows from the name alone, so tar bytes called real.zip go to the zip reader,
    // which must refuse them and not fall back to tar. A file of no bytes must fail too, and not
    // pass for an archive without entries.
    const QString path = archive("real.tar", ArchiveFormat::Tar, {file("Glimmora/a")});
    const QString renamed = scratch.filePath(QStringLiteral("download/real.zip"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    EXPECT_FALSE(extract(renamed));
    ASSERT_TRUE(updatetest::writeFile(scratch.filePath(QStringLiteral("download/empty.tar.gz")), QByteArray()));
    EXPECT_FALSE(extract(scratch.filePath(QStringLiteral("download/empty.tar.gz"))));
}

TEST_F(UnarchiverTest, ExistingFilesAreNeverOverwritten)
{
    ASSERT_TRUE(updatetest::writeFile(destination + QStringLiteral("/Glimmora/a"), "before"));
    EXPECT_FALSE(extract(archive("over.tar", ArchiveFormat::Tar, {file("Glimmora/a", "after")})));
    EXPECT_EQ(updatetest::readFile(destination + QStringLiteral("/Glimmora/a")), "before");
    // Nor by a second entry of the same archive.
    QDir(destination).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(destination));
    // The second "b" fails the extraction, but nothing is rolled back: the first one's content
    // stays. A caller must not take a failed extraction to leave an empty folder.
    EXPECT_FALSE(extract(archive("twice.tar", ArchiveFormat::Tar, {file("b", "first"), file("b", "second")})));
    EXPECT_EQ(updatetest::readFile(destination + QStringLiteral("/b")), "first");
}

TEST_F(UnarchiverTest, ModesKeepPermissionsUnderTheUmaskWithoutSetIdBits)
{
    // The umask belongs to the whole process and differs between environments; 022 makes the
    // expected modes fixed. For example 02775 loses its set-group-id bit and then the group's
    // write bit, which gives 0755, and 0666 becomes 0644.
    const mode_t mask = ::umask(022);
    const QString path = archive("modes.tar", ArchiveFormat::Tar,
                                 {file("setuid", "x", 04755), file("setgid", "x", 02775), file("script", "x", 0755),
                                  file("open", "x", 0666)});
    ASSERT_TRUE(extract(path));
    ::umask(mask);
    const struct {
        const char *name;
        mode_t mode;
    } rows[] = {{"setuid", 0755}, {"setgid", 0755}, {"script", 0755}, {"open", 0644}};
    for (const auto &row : rows) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(destination + u'/' + QLatin1String(row.name)).constData(), &st), 0);
        // The mask 07777 drops the file type but keeps the set-id bits, so one that survived would
        // fail the comparison.
        EXPECT_EQ(st.st_mode & 07777, row.mode) << row.name;
    }
}

TEST_F(UnarchiverTest, LimitsOfEntriesAndContentFailTheExtraction)
{
    // At most 5 entries and 1000 bytes of content. Both limits are inclusive: five entries pass
    // and six fail, 600 + 400 bytes pass and 600 + 401 fail. Runs of one letter compress to far
    // less than that, so it is the unpacked size that has to be counted.
    SUUnarchiver::setLimitsForTesting({5, 1000});
    QList<ArchiveEntry> five;
    for (int i = 0; i < 5; ++i)
        five.append(file(QByteArray("f" + QByteArray::number(i)).constData()));
    EXPECT_TRUE(extract(archive("five.tar", ArchiveFormat::Tar, five)));
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    QList<ArchiveEntry> six = five;
    six.append(file("f5"));
    EXPECT_FALSE(extract(archive("six.tar", ArchiveFormat::Tar, six)));
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    EXPECT_TRUE(extract(archive("small.tar.gz", ArchiveFormat::TarGzip, {file("a", QByteArray(600, 'a')), file("b", QByteArray(400, 'b'))})));
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    // Past the limit in all, though each file alone is under it; and in a
    // zip whose entries may not announce their sizes.
    EXPECT_FALSE(extract(archive("big.tar.gz", ArchiveFormat::TarGzip, {file("a", QByteArray(600, 'a')), file("b", QByteArray(401, 'b'))})));
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    EXPECT_FALSE(extract(archive("big.zip", ArchiveFormat::Zip, {file("a", QByteArray(1001, 'a'))})));
}

TEST_F(UnarchiverTest, TheRealLimitsAreTwentyThousandEntriesAndOneGibibyte)
{
    // Reads what TearDown() restores, so it also notices a test limit that was left behind. The
    // size is 1073741824 bytes.
    EXPECT_EQ(SUUnarchiver::limits().maxEntries, 20000);
    EXPECT_EQ(SUUnarchiver::limits().maxBytes, qint64(1) << 30);
}

// Collects what the unarchiver reports. outcome is 0 until the end is told, then 1 for finished or
// 2 for failed, so a test can wait for either and tell them apart.
class RecordingUnarchiverDelegate : public update::SUUnarchiverDelegate {
public:
    void unarchiverExtractedLength(SUUnarchiver *, quint64 length) override
    {
        EXPECT_TRUE(platform::isMainThread());
        lengths.append(length);
    }
    void unarchiverDidFinish(SUUnarchiver *) override { outcome = 1; }
    void unarchiverDidFail(SUUnarchiver *) override { outcome = 2; }
    QList<quint64> lengths;
    int outcome = 0;
};

TEST_F(UnarchiverTest, AWorkerReportsBlocksAndTheOutcomeOnTheMainThread)
{
    QByteArray noise(100000, '\0');
    quint32 x = 1;
    for (qsizetype i = 0; i < noise.size(); ++i) {
        // A linear congruential generator with a fixed start gives the same bytes in each run, and
        // unsigned overflow wraps by definition. The top byte is taken because the low bits of
        // such a generator repeat quickly; the first byte is 60. Noise hardly compresses, which
        // keeps the archive large enough for several blocks.
        x = x * 1664525u + 1013904223u;
        noise[i] = char(x >> 24);
    }
    const QString path = archive("App.tar.gz", ArchiveFormat::TarGzip, {file("Glimmora/noise", noise)});
    auto unarchiver = SUUnarchiver::unarchiverForPath(path, destination);
    ASSERT_TRUE(unarchiver);
    RecordingUnarchiverDelegate delegate;
    unarchiver->setDelegate(&delegate);
    unarchiver->start();
    // start() does not give the result itself; the delegate's outcome is what tells that the
    // worker is done, and the checks below must wait for it.
    ASSERT_TRUE(testsupport::waitFor([&] { return delegate.outcome != 0; }));
    EXPECT_EQ(delegate.outcome, 1);
    quint64 sum = 0;
    for (quint64 length : delegate.lengths) {
        EXPECT_LE(length, quint64(SUUnarchiver::kBlockSize));
        sum += length;
    }
    // The reported lengths count bytes of the archive file and not unpacked content, so a progress
    // display has to measure them against the file's size.
    EXPECT_EQ(sum, quint64(QFileInfo(path).size()));
    EXPECT_GE(delegate.lengths.size(), 2);
    EXPECT_EQ(updatetest::readFile(destination + QStringLiteral("/Glimmora/noise")), noise);
    EXPECT_TRUE(updatetest::readFile(update::updaterLogPath()).contains("using 'libarchive tar, gzip'"));
}

} // namespace
