// One rule for a damaged state file, whatever its kind: the settings, a
// page's state, the download records, the sample service's library and its
// keys. Each row is a real file of its kind, written and read by its own
// reader: after two good saves the file is damaged, missing or unreadable;
// the start reads the last good copy and says so once, a start killed
// before it saved leaves the copy as it was, and the saves of a run that
// read the copy never replace it. The upload list keeps no copy: its
// damaged file is set aside and told once, with the records that still read.
#include "app/ListStateStore.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "share/DownloadRecords.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/LibraryFolder.h"
#include "tools/fakeflickr/ServiceState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One start of a reader over its file: what it read, whether it told the
// user that the last good copy stands in, and its saves.
struct Start {
    std::optional<int> value;
    bool toldFellBack = false;
    std::function<void(int)> save;
};

// A kind of state file: where it lies in `folder`, and a start of its
// reader there.
struct Kind {
    const char *name;
    std::function<QString(const QString &folder)> path;
    std::function<Start(const QString &folder)> start;
};

Start settingsStart(const QString &folder)
{
    auto defaults = std::make_shared<platform::UserDefaults>(folder + QStringLiteral("/defaults.plist"));
    Start s;
    if (defaults->objectForKey(QStringLiteral("n")).isValid())
        s.value = int(defaults->integerForKey(QStringLiteral("n")));
    bool fellBack = false;
    const bool unreadable = !defaults->takeReadFailure(&fellBack).isEmpty();
    const auto damage = defaults->takeDamage();
    s.toldFellBack = (unreadable && fellBack) || (damage && damage->fellBack);
    s.save = [defaults](int n) {
        defaults->setInteger(n, QStringLiteral("n"));
        EXPECT_TRUE(defaults->synchronize());
    };
    return s;
}

QString pageStatePath(const QString &folder)
{
    return folder + QStringLiteral("/Sets/72157.plist");
}

Start pageStateStart(const QString &folder)
{
    auto store = std::make_shared<ListStateStore>();
    const ListStateStore::Stored stored = store->read(pageStatePath(folder));
    Start s;
    if (stored.outcome == ListStateStore::Outcome::Read)
        s.value = int(stored.state.value(QStringLiteral("currentPage")).toLongLong());
    s.toldFellBack = stored.damage && stored.damage->fellBack;
    s.save = [store, folder](int n) {
        QDir().mkpath(folder + QStringLiteral("/Sets"));
        EXPECT_TRUE(store->write(pageStatePath(folder), QVariantMap{{QStringLiteral("currentPage"), n}}));
    };
    return s;
}

Start downloadRecordsStart(const QString &)
{
    const share::DownloadRecords::Read read = share::DownloadRecords::read();
    Start s;
    if (!read.records.isEmpty())
        s.value = read.records.first().value(QStringLiteral("n")).toInt();
    s.toldFellBack = read.damaged && read.fellBack;
    s.save = [](int n) {
        EXPECT_TRUE(share::DownloadRecords::write(
            {QVariantMap{{QStringLiteral("id"), QStringLiteral("r1")}, {QStringLiteral("n"), n}}}));
    };
    return s;
}

Start libraryStart(const QString &folder)
{
    const std::shared_ptr<fakeflickr::LibraryFolder> kept = fakeflickr::LibraryFolder::open(folder.toStdString());
    kept->keep(nullptr);
    Start s;
    const std::string title = kept->library()->photos().front().title;
    if (title.rfind("kept ", 0) == 0)
        s.value = std::stoi(title.substr(5));
    s.toldFellBack = kept->notice().find("its last good copy") != std::string::npos;
    s.save = [kept](int n) {
        kept->library()->edit([n](fakeflickr::PhotoLibrary &library) {
            library.photos().front().title = "kept " + std::to_string(n);
        });
    };
    return s;
}

Start serviceStateStart(const QString &folder)
{
    std::string error;
    const std::optional<fakeflickr::ServiceState> state = fakeflickr::readServiceState(folder.toStdString(), &error);
    Start s;
    if (state)
        s.value = state->port - 20000;
    s.toldFellBack = state && error.find("its last good copy is read") != std::string::npos;
    s.save = [folder](int n) {
        fakeflickr::ServiceState state;
        state.port = 20000 + n;
        state.consumerKey = "0123456789abcdef0123456789abcdef";
        state.consumerSecret = "fedcba9876543210";
        EXPECT_TRUE(fakeflickr::writeServiceState(folder.toStdString(), state));
    };
    return s;
}

} // namespace

TEST(DamagedStateFiles, EveryKindReadsItsLastGoodCopyUntilARunThatReadAGoodFileSaves)
{
    const Kind kinds[] = {
        {"the settings", [](const QString &folder) { return folder + QStringLiteral("/defaults.plist"); },
         settingsStart},
        {"a page's state", pageStatePath, pageStateStart},
        {"the download records", [](const QString &) { return share::DownloadRecords::path(); },
         downloadRecordsStart},
        {"the sample service's library",
         [](const QString &folder) { return QString::fromStdString(fakeflickr::LibraryFolder::statePath(folder.toStdString())); },
         libraryStart},
        {"the sample service's keys",
         [](const QString &folder) { return QString::fromStdString(fakeflickr::serviceStatePath(folder.toStdString())); },
         serviceStateStart},
    };
    enum class Loss { DamagedThenKilled, Missing, Unreadable };
    const struct {
        const char *name;
        Loss loss;
    } losses[] = {
        {"damaged, then a start killed before it saved", Loss::DamagedThenKilled},
        {"missing", Loss::Missing},
        {"unreadable", Loss::Unreadable},
    };
    for (const Kind &kind : kinds) {
        for (const auto &loss : losses) {
            SCOPED_TRACE(std::string(kind.name) + ": " + loss.name);
            QTemporaryDir dir;
            const QString folder = dir.path();
            const QString path = kind.path(folder);
            const QString previous = path + QStringLiteral(".previous");
            for (const QString &name : {path, previous, share::DownloadRecords::journalPath(),
                                        share::DownloadRecords::foldingJournalPath()})
                QFile::remove(name);
            {
                Start first = kind.start(folder);
                ASSERT_FALSE(first.value);
                first.save(1);
                first.save(2);
            }
            const QByteArray lastGood = contentsOf(previous);
            EXPECT_FALSE(lastGood.isEmpty()) << "no last good copy kept";
            std::optional<testsupport::UnreadableFile> unreadable;
            switch (loss.loss) {
            case Loss::DamagedThenKilled: {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("<?xml version=\"1.0\"?>{\"format\":1,\"photos\":[ port");
                file.close();
                const Start killed = kind.start(folder); // read, and gone before any save
                EXPECT_EQ(killed.value, 1);
                EXPECT_TRUE(killed.toldFellBack);
                break;
            }
            case Loss::Missing:
                ASSERT_TRUE(QFile::remove(path));
                break;
            case Loss::Unreadable:
                unreadable.emplace(path);
                ASSERT_TRUE(contentsOf(path).isEmpty()) << "the file should be unreadable here";
                break;
            }

            {
                Start next = kind.start(folder);
                EXPECT_EQ(next.value, 1) << "the last good copy is not what was read";
                EXPECT_TRUE(next.toldFellBack) << "not told";
                next.save(3);
                next.save(4);
                EXPECT_EQ(contentsOf(previous), lastGood) << "the run that read the copy replaced it";
            }
            unreadable.reset();
            const Start back = kind.start(folder);
            EXPECT_EQ(back.value, 4);
            EXPECT_FALSE(back.toldFellBack);
            for (const QString &name : {path, previous, share::DownloadRecords::journalPath(),
                                        share::DownloadRecords::foldingJournalPath()})
                QFile::remove(name);
        }
    }
}

// The upload list keeps no last good copy: one a save earlier could hold
// photos sent since, which would be queued and sent again. A damaged file is
// set aside and told once, with the records of it that still read, and nothing
// is read in its place; a missing one is none, whatever lies beside it; an
// unreadable one is kept until the next write sets it aside.
TEST(DamagedStateFiles, TheUploadListSetsADamagedFileAsideAndReadsNoCopy)
{
    const auto listOf = [](int count) {
        QVariantList photos;
        for (int n = 1; n <= count; ++n)
            photos << QVariantMap{{QStringLiteral("filePath"), QStringLiteral("/photos/%1.jpg").arg(n)},
                                  {QStringLiteral("isFilePath"), true},
                                  {QStringLiteral("title"), QStringLiteral("photo %1").arg(n)}};
        return QVariantMap{{QStringLiteral("photos"), photos}};
    };
    const auto titles = [](const QVariantList &photos) {
        QStringList out;
        for (const QVariant &photo : photos)
            out << photo.toMap().value(QStringLiteral("title")).toString();
        return out;
    };
    enum class Loss { Damaged, Missing, Unreadable };
    const struct {
        const char *name;
        Loss loss;
    } losses[] = {
        {"damaged", Loss::Damaged},
        {"missing", Loss::Missing},
        {"unreadable", Loss::Unreadable},
    };
    for (const auto &loss : losses) {
        SCOPED_TRACE(loss.name);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Upload"))));
        const QString path = dir.filePath(QStringLiteral("Upload/Upload.plist"));
        const QString previous = path + QStringLiteral(".previous");
        const QString aside = path + QStringLiteral(".corrupt");
        {
            ListStateStore store;
            ASSERT_TRUE(store.write(path, listOf(1)));
            ASSERT_TRUE(store.write(path, listOf(2)));
        }
        EXPECT_FALSE(QFileInfo::exists(previous)) << "a copy of an earlier list was kept";
        // A copy left beside it (another version's) is never read either.
        const QByteArray stray = *platform::plist::toXml(listOf(1));
        {
            QFile file(previous);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(stray);
        }
        const QByteArray whole = contentsOf(path);
        std::optional<testsupport::UnreadableFile> unreadable;
        QByteArray damaged;
        switch (loss.loss) {
        case Loss::Damaged: {
            // Cut inside the second record: the first still reads.
            damaged = whole.left(whole.indexOf("photo 2"));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
            break;
        }
        case Loss::Missing:
            ASSERT_TRUE(QFile::remove(path));
            break;
        case Loss::Unreadable:
            unreadable.emplace(path);
            ASSERT_TRUE(contentsOf(path).isEmpty()) << "the file should be unreadable here";
            break;
        }

        ListStateStore store;
        const ListStateStore::Stored read = store.read(path);
        EXPECT_TRUE(read.state.isEmpty()) << "something was read in place of the file";
        EXPECT_FALSE(read.damage && read.damage->fellBack);
        switch (loss.loss) {
        case Loss::Damaged:
            EXPECT_EQ(read.outcome, ListStateStore::Outcome::Corrupt);
            ASSERT_TRUE(read.damage) << "not told";
            EXPECT_EQ(read.damage->setAsideAs, aside);
            EXPECT_EQ(contentsOf(aside), damaged) << "not set aside whole";
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_EQ(titles(read.salvaged), QStringList{QStringLiteral("photo 1")}) << "the records that read are lost";
            break;
        case Loss::Missing:
            EXPECT_EQ(read.outcome, ListStateStore::Outcome::Absent);
            EXPECT_FALSE(read.damage) << "a missing list is none, not a loss";
            break;
        case Loss::Unreadable:
            EXPECT_EQ(read.outcome, ListStateStore::Outcome::Unreadable);
            ASSERT_TRUE(read.damage);
            EXPECT_TRUE(read.damage->unreadable);
            EXPECT_FALSE(QFileInfo::exists(aside)) << "set aside before anything replaces it";
            break;
        }
        if (loss.loss == Loss::Damaged) {
            const ListStateStore::Stored again = store.read(path);
            EXPECT_EQ(again.outcome, ListStateStore::Outcome::Absent);
            EXPECT_FALSE(again.damage) << "told twice";
        }
        // The next list is written in its place; what was there stays aside,
        // and no copy is kept of it.
        ASSERT_TRUE(store.write(path, listOf(3)));
        unreadable.reset();
        EXPECT_EQ(titles(ListStateStore().read(path).state.value(QStringLiteral("photos")).toList()).size(), 3);
        if (loss.loss == Loss::Unreadable) {
            ::chmod(QFile::encodeName(aside).constData(), 0600);
            EXPECT_EQ(contentsOf(aside), whole) << "the unreadable list was written over, not set aside";
        }
        EXPECT_EQ(contentsOf(previous), stray) << "a copy of an earlier list was kept";
    }
}
