// The state files written on the store's own thread: the latest state is
// what is read from the moment it is handed over; states handed over while an
// older one is written replace each other, so that only the last of them is
// written; what waits for them goes on once they are on disk; a write that
// fails keeps its state, tells it, and is written again once it can be.
#include "app/ListStateStore.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

QVariantMap stateNumbered(int n)
{
    return QVariantMap{{QStringLiteral("n"), n}, {QStringLiteral("text"), QString(200, QLatin1Char('x'))}};
}

qint64 numberOnDisk(const QString &path)
{
    return platform::plist::readFile(path).value_or(QVariant()).toMap().value(QStringLiteral("n")).toLongLong();
}

// A step of a background write that holds the store's thread until released.
class HeldStep {
public:
    std::vector<ListStateStore::Step> steps()
    {
        std::vector<ListStateStore::Step> held;
        held.push_back([this](QString *) {
            std::unique_lock lock(m_mutex);
            m_started = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_release; });
            return true;
        });
        return held;
    }
    bool waitUntilStarted()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_started; });
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false, m_release = false;
};

TEST(ListStateStore, StatesHandedOverDuringAWriteReplaceEachOtherAndTheirWaitersGoOnAfterIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("list.plist"));
    const QString named = folder.filePath(QStringLiteral("named.txt"));
    ListStateStore store;

    // The first write is held in its step until the others are handed over.
    HeldStep held;
    store.writeInBackground(path, stateNumbered(1), held.steps());
    ASSERT_TRUE(held.waitUntilStarted());
    int stepsRun = 0;
    std::vector<int> wentOn;
    for (int n = 2; n <= 10; ++n) {
        std::vector<ListStateStore::Step> steps;
        // A file the state names: its step runs even when the state is replaced.
        if (n == 3)
            steps.push_back([&, named](QString *why) {
                ++stepsRun;
                QFile file(named);
                if (!file.open(QIODevice::WriteOnly) || file.write("named") != 5) {
                    *why = file.errorString();
                    return false;
                }
                return true;
            });
        store.writeInBackground(path, stateNumbered(n), std::move(steps));
        // Read back at once, before any write.
        EXPECT_EQ(store.read(path).state.value(QStringLiteral("n")).toInt(), n);
        store.whenWritten(path, [&wentOn, n] { wentOn.push_back(n); });
    }
    EXPECT_TRUE(wentOn.empty()) << "nothing is on disk yet";
    EXPECT_EQ(store.unsavedPaths(), QStringList{path});
    held.release();
    ASSERT_TRUE(testsupport::waitFor([&] { return wentOn.size() == 9; }, 30000));
    EXPECT_EQ(wentOn, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(numberOnDisk(path), 10);
    EXPECT_EQ(stepsRun, 1);
    EXPECT_TRUE(QFile::exists(named));
    EXPECT_TRUE(store.unsavedPaths().isEmpty());
    // Two writes: the held one and the last; the eight between were never written.
    EXPECT_EQ(store.bytesWritten(),
              quint64(platform::plist::toXml(stateNumbered(1))->size() + platform::plist::toXml(stateNumbered(10))->size()));

    // With nothing under way, a waiter goes on at once.
    bool atOnce = false;
    store.whenWritten(path, [&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

// A state written now is on disk when writeNow returns, before any event or
// wait; no older state of the path lands after it: one waiting is never
// written, one being written ends first. It counts as unsaved until the
// store's thread has made it durable. One that names a file still to be
// written goes after it, on the thread.
TEST(ListStateStore, AStateWrittenNowIsOnDiskAtOnceAndNoOlderOneLandsAfterIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("list.plist"));
    const QString other = folder.filePath(QStringLiteral("other.plist"));
    const QString named = folder.filePath(QStringLiteral("named.txt"));
    ListStateStore store;

    store.writeNow(path, stateNumbered(1));
    EXPECT_EQ(numberOnDisk(path), 1);
    bool durable = false;
    store.whenWritten(path, [&] { durable = true; });
    EXPECT_FALSE(durable);
    EXPECT_EQ(store.unsavedPaths(), QStringList{path});
    store.finishWrites();
    EXPECT_TRUE(durable);
    EXPECT_TRUE(store.unsavedPaths().isEmpty());
    EXPECT_EQ(store.bytesWritten(), quint64(platform::plist::toXml(stateNumbered(1))->size()));

    // An older state waiting behind another file's write.
    {
        HeldStep held;
        store.writeInBackground(other, stateNumbered(100), held.steps());
        ASSERT_TRUE(held.waitUntilStarted());
        store.writeInBackground(path, stateNumbered(2));
        store.writeNow(path, stateNumbered(3));
        EXPECT_EQ(numberOnDisk(path), 3);
        held.release();
        store.finishWrites();
        EXPECT_EQ(numberOnDisk(path), 3);
    }

    // A state naming a file not written yet (its step) waits for it: the
    // file never names one that is not there.
    {
        HeldStep held;
        std::vector<ListStateStore::Step> steps = held.steps();
        steps.push_back([named](QString *) {
            QFile file(named);
            return file.open(QIODevice::WriteOnly) && file.write("named") == 5;
        });
        store.writeNow(path, stateNumbered(6), std::move(steps));
        ASSERT_TRUE(held.waitUntilStarted());
        EXPECT_EQ(numberOnDisk(path), 3);
        EXPECT_EQ(store.read(path).state.value(QStringLiteral("n")).toInt(), 6);
        held.release();
        store.finishWrites();
        EXPECT_EQ(numberOnDisk(path), 6);
        EXPECT_TRUE(QFile::exists(named));
    }

    // An older state being written: writeNow waits for it. Released from
    // another thread as writeNow is called, before or while it waits.
    {
        HeldStep held;
        store.writeInBackground(path, stateNumbered(4), held.steps());
        ASSERT_TRUE(held.waitUntilStarted());
        std::thread releaser([&held] { held.release(); });
        store.writeNow(path, stateNumbered(5));
        EXPECT_EQ(numberOnDisk(path), 5);
        releaser.join();
        store.finishWrites();
        EXPECT_EQ(numberOnDisk(path), 5);
        EXPECT_EQ(store.read(path).state.value(QStringLiteral("n")).toInt(), 5);
        EXPECT_TRUE(store.unsavedPaths().isEmpty());
    }
}

TEST(ListStateStore, AFailedWriteKeepsTheStateTellsItAndIsWrittenOnceItCan)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString lists = folder.filePath(QStringLiteral("lists"));
    ASSERT_TRUE(QDir().mkpath(lists));
    const QString path = lists + QStringLiteral("/list.plist");
    ListStateStore store;
    ASSERT_TRUE(store.write(path, stateNumbered(1)));
    QStringList told;
    store.setWriteFailedHandler([&](const QString &why) { told << why; });

    // A folder that cannot be written (mounted read-only: the tests run as root).
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(lists).constData(), "tmpfs", MS_RDONLY, "size=64k"), 0)
        << "cannot mount a read-only folder";
    store.writeInBackground(path, stateNumbered(2));
    bool wentOn = false;
    store.whenWritten(path, [&] { wentOn = true; });
    store.finishWrites();
    EXPECT_TRUE(wentOn) << "what waits goes on, the failure told";
    ASSERT_EQ(told.size(), 1);
    EXPECT_FALSE(told.first().isEmpty());
    EXPECT_EQ(store.unsavedPaths(), QStringList{path});
    EXPECT_EQ(store.read(path).state.value(QStringLiteral("n")).toInt(), 2);
    QString why;
    EXPECT_FALSE(store.writeUnsaved(&why));
    EXPECT_FALSE(why.isEmpty());
    // Written now, the same: told at once, kept.
    store.writeNow(path, stateNumbered(3));
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(store.unsavedPaths(), QStringList{path});
    EXPECT_EQ(store.read(path).state.value(QStringLiteral("n")).toInt(), 3);
    bool nothingUnderWay = false;
    store.whenWritten(path, [&] { nothingUnderWay = true; });
    EXPECT_TRUE(nothingUnderWay);

    ASSERT_EQ(::umount2(QFile::encodeName(lists).constData(), MNT_DETACH), 0);
    EXPECT_EQ(numberOnDisk(path), 1);
    EXPECT_TRUE(store.writeUnsaved());
    EXPECT_EQ(numberOnDisk(path), 3);
    EXPECT_TRUE(store.unsavedPaths().isEmpty());
}

} // namespace
