// One rule for a damaged state file, whatever its kind: the settings, a
// page's state, the download records, the sample service's library and its
// keys. Each row is a real file of its kind, written and read by its own
// reader: after two good saves the file is damaged, missing or unreadable;
// the start reads the last good copy and says so once, a start killed
// before it saved leaves the copy as it was, and the saves of a run that
// read the copy never replace it.
#include "app/ListStateStore.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "share/DownloadRecords.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/LibraryFolder.h"
#include "tools/fakeflickr/ServiceState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
