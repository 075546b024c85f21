// The state files written on the store's own thread: the latest state is
// what is read from the moment it is handed over; states handed over while an
// older one is written replace each other, so that only the last of them is
// written; what waits for them goes on once they are on disk; a write that
// fails keeps its state, tells it, and is written again once it can be.
// A long list's changes go to a journal beside its file, which a start reads
// with it.
#include "app/ListStateChanges.h"
#include "app/ListStateStore.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <string_view>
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

// A list of records, as the upload list's file holds them.
QVariantMap listOf(int records)
{
    QVariantList photos;
    for (int i = 0; i < records; ++i)
        photos.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("photo %1").arg(i)},
                                  {QStringLiteral("filePath"), QStringLiteral("/pictures/p%1.jpg").arg(i)}});
    return QVariantMap{{QStringLiteral("photos"), photos}, {QStringLiteral("uploadWasDone"), false}};
}

// The list with record `index` changed, and the change that says so.
std::pair<QVariantMap, QVariantMap> withRecordChanged(QVariantMap list, int index, const QString &ticket)
{
    QVariantList photos = list.value(QStringLiteral("photos")).toList();
    QVariantMap record = photos.at(index).toMap();
    record.insert(QStringLiteral("uploadTicket"), ticket);
    photos[index] = record;
    list.insert(QStringLiteral("photos"), photos);
    return {list, QVariantMap{{QStringLiteral("photos"), QVariantMap{{QString::number(index), record}}}}};
}

// What a start reads: a store of its own.
QVariantMap readByAStart(const QString &path)
{
    return ListStateStore().read(path).state;
}

ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

class ListChanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Upload"))));
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Upload/Upload.plist"));
    const QString journal = liststate::changesPath(path);
};

// Each change of a few records is appended beside the file, in the
// background or at once; a start at any moment reads the file with them,
// whatever else the list's keys changed (set, removed, an entry of a
// dictionary key).
TEST_F(ListChanges, ChangesGoBesideTheFileAndAStartReadsThemWithIt)
{
    ListStateStore store;
    QVariantMap list = listOf(40);
    list.insert(QStringLiteral("knownPhotos"), QVariantMap{{QStringLiteral("7"), 1}, {QStringLiteral("8"), 2}});
    store.writeInBackground(path, list);
    store.finishWrites();
    ASSERT_EQ(readByAStart(path), list);
    const ino_t file = inodeOf(path);
    const qint64 fileBytes = QFileInfo(path).size();

    for (int step = 0; step < 12; ++step) {
        auto [next, change] = withRecordChanged(list, step * 3 % 40, QStringLiteral("ticket-%1").arg(step));
        // The list's own keys change too, now and then.
        QVariantMap known = next.value(QStringLiteral("knownPhotos")).toMap();
        known.insert(QString::number(100 + step), step);
        if (step == 5)
            known.remove(QStringLiteral("7"));
        next.insert(QStringLiteral("knownPhotos"), known);
        if (step == 4)
            next.insert(QStringLiteral("uploadWasDone"), true);
        if (step == 8)
            next.remove(QStringLiteral("uploadWasDone"));
        change.insert(liststate::changeOfKeys(list, next));
        list = next;
        store.writeChanges(path, list, change, {}, step % 2 == 0);
        if (step % 2 == 0)
            EXPECT_EQ(readByAStart(path), list) << "a change written at once is on disk at once, step " << step;
        EXPECT_EQ(store.read(path).state, list);
        if (step % 4 == 3) {
            store.finishWrites();
            EXPECT_EQ(readByAStart(path), list) << step;
        }
    }
    store.finishWrites();
    EXPECT_EQ(readByAStart(path), list);
    EXPECT_EQ(inodeOf(path), file) << "the file was written whole again";
    EXPECT_EQ(QFileInfo(path).size(), fileBytes);
    EXPECT_TRUE(store.unsavedPaths().isEmpty());
}

// Records added, removed or moved go beside the file as a splice (a run of
// records taken out, others put in), then the records changed at their new
// places; a start reads each as the list became. A splice that does not fit
// the file ends the replay where it stands.
TEST_F(ListChanges, RecordsAddedRemovedOrMovedAreReadAsTheListBecame)
{
    ListStateStore store;
    QVariantMap list = listOf(12);
    store.writeNow(path, list);
    const ino_t file = inodeOf(path);
    const auto record = [](const QString &title) { return QVariant(QVariantMap{{QStringLiteral("title"), title}}); };
    struct Splice {
        const char *what;
        qsizetype at, removed;
        QVariantList inserted;
        int changedAfter; // a record changed at its new place, or -1
    };
    const Splice splices[] = {
        {"one added at the end", 12, 0, {record(QStringLiteral("new last"))}, -1},
        {"one added first", 0, 0, {record(QStringLiteral("new first"))}, 5},
        {"two removed in the middle", 4, 2, {}, 4},
        {"one moved three places on", 3, 4, {}, -1},
        {"all but one removed", 1, 10, {}, 0},
        {"the last removed", 0, 1, {}, -1},
    };
    for (const Splice &splice : splices) {
        SCOPED_TRACE(splice.what);
        QVariantList photos = list.value(QStringLiteral("photos")).toList();
        QVariantList inserted = splice.inserted;
        if (std::string_view(splice.what) == "one moved three places on")
            inserted = photos.mid(4, 3) + photos.mid(3, 1);
        photos = photos.mid(0, splice.at) + inserted + photos.mid(splice.at + splice.removed);
        QVariantMap change{{QStringLiteral("splice"), QVariantMap{{QStringLiteral("at"), qint64(splice.at)},
                                                                  {QStringLiteral("removed"), qint64(splice.removed)},
                                                                  {QStringLiteral("inserted"), inserted}}}};
        if (splice.changedAfter >= 0) {
            photos[splice.changedAfter] = record(QStringLiteral("changed after"));
            change.insert(QStringLiteral("photos"),
                          QVariantMap{{QString::number(splice.changedAfter), photos[splice.changedAfter]}});
        }
        list.insert(QStringLiteral("photos"), photos);
        store.writeChanges(path, list, change, {}, true);
        EXPECT_EQ(readByAStart(path), list);
    }
    store.finishWrites();
    EXPECT_EQ(inodeOf(path), file) << "the file was written whole again";

    // A splice past the list's end: what came before it is read.
    QFile more(journal);
    ASSERT_TRUE(more.open(QIODevice::Append));
    const QString token = ListStateStore().read(path).journaled.value().token;
    more.write(liststate::frameOf(token, {{QStringLiteral("splice"), QVariantMap{{QStringLiteral("at"), 1},
                                                                               {QStringLiteral("removed"), 5}}}})
                   .value());
    more.close();
    EXPECT_EQ(readByAStart(path), list);
}

// What a start finds beside the file after a kill or damage: the last frame
// cut short, a journal the file already holds (a kill after the file was
// written whole, before its journal was removed), a frame that does not
// read, a FIFO. It reads what holds, never older changes over newer ones,
// and never waits.
TEST_F(ListChanges, AStartReadsWhatHoldsOfTheJournal)
{
    ListStateStore store;
    const QVariantMap first = listOf(10);
    store.writeNow(path, first);
    const auto [second, toSecond] = withRecordChanged(first, 2, QStringLiteral("second"));
    store.writeChanges(path, second, toSecond, {}, true);
    const auto [third, toThird] = withRecordChanged(second, 3, QStringLiteral("third"));
    store.writeChanges(path, third, toThird, {}, true);
    store.finishWrites();
    const auto bytesOf = [](const QString &name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray firstFile = bytesOf(path), changes = bytesOf(journal);
    const qsizetype secondFrame = changes.indexOf("change ", 1);
    ASSERT_GT(secondFrame, 0);
    const auto fourth = withRecordChanged(third, 2, QStringLiteral("fourth")).first;
    store.writeNow(path, fourth);
    store.finishWrites();
    EXPECT_FALSE(QFile::exists(journal)) << "the journal the file now holds is removed";
    const QByteArray fourthFile = bytesOf(path);

    QByteArray flipped = changes;
    flipped[secondFrame + 60] = char(flipped[secondFrame + 60] ^ 0x01);
    enum class Under { Bytes, Fifo, LinkToZero };
    struct Case {
        const char *what;
        QByteArray file, changes;
        Under under;
        QVariantMap read;
    };
    const Case cases[] = {
        {"file and journal whole", firstFile, changes, Under::Bytes, third},
        {"the last frame cut short", firstFile, changes.chopped(10), Under::Bytes, second},
        {"the last frame's header cut short", firstFile, changes.first(secondFrame + 3), Under::Bytes, second},
        {"a journal the file already holds", fourthFile, changes, Under::Bytes, fourth},
        {"a frame that does not read", firstFile, flipped, Under::Bytes, second},
        {"a FIFO", firstFile, {}, Under::Fifo, first},
        {"a link to /dev/zero", firstFile, {}, Under::LinkToZero, first},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ListStateStore().remove(path);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.file);
        out.close();
        if (c.under == Under::Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(journal).constData(), 0600), 0);
        } else if (c.under == Under::LinkToZero) {
            ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(journal).constData()), 0);
        } else {
            QFile more(journal);
            ASSERT_TRUE(more.open(QIODevice::WriteOnly));
            more.write(c.changes);
        }
        EXPECT_EQ(readByAStart(path), c.read);
        ::unlink(QFile::encodeName(journal).constData());
    }
}

// A journal grown as long as the file is folded into it: the file is
// written whole and the journal begins again. A change that could not be
// appended keeps the list unsaved and is told; the next write, once it can,
// is of the whole list.
TEST_F(ListChanges, ALongJournalIsFoldedAndAFailedChangeIsWrittenWholeOnceItCan)
{
    ListStateStore store;
    QVariantMap list = listOf(20);
    store.writeNow(path, list);
    store.finishWrites();
    const ino_t file = inodeOf(path);
    // Changes of 48 KiB each: a journal of a megabyte is folded.
    const QString large(48 * 1024, QLatin1Char('t'));
    bool folded = false;
    for (int step = 0; step < 40 && !folded; ++step) {
        auto [next, change] = withRecordChanged(list, step % 20, large + QString::number(step));
        list = next;
        store.writeChanges(path, list, change, {}, false);
        store.finishWrites();
        folded = inodeOf(path) != file;
    }
    EXPECT_TRUE(folded);
    EXPECT_LT(QFileInfo(journal).size(), 64 * 1024) << "the journal begins again after a fold";
    EXPECT_EQ(readByAStart(path), list);

    QStringList told;
    store.setWriteFailedHandler([&](const QString &why) { told << why; });
    const QString lists = folder.filePath(QStringLiteral("Upload"));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(lists).constData(), "tmpfs", MS_RDONLY, "size=64k"), 0)
        << "cannot mount a read-only folder";
    auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(lists).constData(), MNT_DETACH); });
    const auto [failed, toFailed] = withRecordChanged(list, 4, QStringLiteral("failed"));
    store.writeChanges(path, failed, toFailed, {}, false);
    QString failure;
    store.whenSettled(path, [&](const QString &why) { failure = why; });
    store.finishWrites();
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(store.read(path).state, failed);
    ASSERT_EQ(::umount2(QFile::encodeName(lists).constData(), MNT_DETACH), 0);
    unmount.dismiss();
    const ino_t beforeNext = inodeOf(path);
    const auto [next, toNext] = withRecordChanged(failed, 5, QStringLiteral("next"));
    store.writeChanges(path, next, toNext, {}, false);
    store.finishWrites();
    EXPECT_NE(inodeOf(path), beforeNext) << "written whole";
    EXPECT_EQ(readByAStart(path), next);
    EXPECT_TRUE(store.unsavedPaths().isEmpty());

    // A change whose step failed (a file it names) was not appended: the
    // change after it is not appended over the gap either.
    const auto [stepFailed, toStepFailed] = withRecordChanged(next, 6, QStringLiteral("step failed"));
    std::vector<ListStateStore::Step> failing;
    failing.push_back([](QString *why) {
        *why = QStringLiteral("the picture's file cannot be written");
        return false;
    });
    store.writeChanges(path, stepFailed, toStepFailed, std::move(failing), false);
    store.finishWrites();
    EXPECT_EQ(told.size(), 2);
    const auto [afterGap, toAfterGap] = withRecordChanged(stepFailed, 7, QStringLiteral("after the gap"));
    store.writeChanges(path, afterGap, toAfterGap, {}, true);
    store.finishWrites();
    EXPECT_EQ(readByAStart(path), afterGap);

    // The journal removed, or another put in its place, by something else:
    // the next change writes the list whole again, not after a gap.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "journal replaced" : "journal removed");
        const auto [first, toFirst] = withRecordChanged(afterGap, 10, QStringLiteral("before the journal went"));
        store.writeChanges(path, first, toFirst, {}, true);
        ASSERT_TRUE(QFile::remove(journal));
        if (replaced)
            ASSERT_TRUE(QFile(journal).open(QIODevice::WriteOnly));
        const auto [second, toSecond] = withRecordChanged(first, 11, QStringLiteral("after the journal went"));
        store.writeChanges(path, second, toSecond, {}, true);
        EXPECT_EQ(readByAStart(path), second);
    }

    // The file removed, or another put in its place, by something else: the
    // next change writes the list whole again.
    const auto [afterRemoval, toAfterRemoval] = withRecordChanged(afterGap, 8, QStringLiteral("after removal"));
    ASSERT_TRUE(QFile::remove(path));
    store.writeChanges(path, afterRemoval, toAfterRemoval, {}, true);
    EXPECT_EQ(readByAStart(path), afterRemoval);
    const auto [afterOther, toAfterOther] = withRecordChanged(afterRemoval, 9, QStringLiteral("after another"));
    ASSERT_TRUE(platform::plist::writeFile(path, listOf(3)));
    store.writeChanges(path, afterOther, toAfterOther, {}, false);
    store.finishWrites();
    EXPECT_EQ(readByAStart(path), afterOther);
}

} // namespace
