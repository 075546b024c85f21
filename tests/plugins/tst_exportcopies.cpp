// The lifetime of the export command's copies once handed over: they stay
// while the upload list names them or a hand-off of them is on its way, and
// go once it no longer does, in the running program and after a relaunch.
#include "plugins/ExportFiles.h"

#include "client/UploadFileKinds.h"
#include "platform/foundation/LeftTemporaries.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/UploadingFixture.h"
#include "tests/support/TestSupport.h"
#include "upload/FileAddingErrorWindowController.h"
#include "upload/UploadImagesViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace {

using testsupport::waitFor;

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

QStringList exportFolders()
{
    return QDir(exporter::copiesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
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

// The real program's controller, whose upload list takes handed-over copies
// and uploads them.
class ExportCopiesOfTheList : public apptest::UploadingFixture {
protected:
    void SetUp() override
    {
        UploadingFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        QDir(exporter::copiesFolder()).removeRecursively();
    }

    void showUploadList()
    {
        selectKey(MainController::Upload);
        ASSERT_TRUE(page());
    }
    QString picture(const QString &name, QSize size = QSize(16, 12))
    {
        const QString path = folder.filePath(name);
        writePicture(path, size);
        return path;
    }
    // The hand-off of the copies, as the program hears it from the command.
    void handOver(const QStringList &copies)
    {
        QVariantList photos;
        for (const QString &copy : copies)
            photos << QVariantMap{{"imagePath", copy}, {"imageTitle", QFileInfo(copy).completeBaseName()}};
        controller->glimmoraiPhotoExporterWantsToExport(photos);
    }
    // An export of `sources` handed over, then dated an hour back, as if
    // its hand-off were that old: its copies.
    QStringList exportHandedOver(const QStringList &sources)
    {
        const QStringList copies = exportOf(sources, 0);
        handOver(copies);
        EXPECT_TRUE(backdate(QFileInfo(QFileInfo(copies.first()).path()).path(), kAnHourAgo));
        return copies;
    }
    bool listed(const QString &copy) const
    {
        if (!page())
            return false;
        const auto records = page()->allImages();
        return std::any_of(records.begin(), records.end(), [&](const auto &r) { return r->filePath() == copy; });
    }
    void removeFromList(const QString &copy)
    {
        const auto records = page()->allImages();
        for (qsizetype i = 0; i < records.size(); ++i)
            if (records[i]->filePath() == copy)
                page()->browserView()->setSelectionIndexes({i}, false);
        page()->remove();
        ASSERT_FALSE(listed(copy));
    }
    QTemporaryDir folder;
};

// One list changed step by step: after each step the copies it no longer
// names are gone, and the others there.
TEST_F(ExportCopiesOfTheList, HandedOverCopiesGoOnceTheListNoLongerNamesThem)
{
    signedInLaunch();
    showUploadList();
    QMap<QString, QString> copy; // by name
    // Handed over by a run that was killed before the list had it.
    copy["leftover"] = exportOf({picture("leftover.jpg")}, kAnHourAgo).first();
    // On its way to the program.
    copy["fresh"] = exportOf({picture("fresh.jpg")}, 5).first();
    // Its command is still running (or was killed) before the hand-off.
    copy["unsent"] = exportOf({picture("unsent.jpg")}, -1).first();
    // On the list kept under the entry's name in another language.
    copy["elsewhere"] = exportOf({picture("elsewhere.jpg")}, kAnHourAgo).first();
    ASSERT_TRUE(platform::plist::writeFile(
        QFileInfo(listFile()).path() + "/Envoi.plist",
        QVariantMap{{"photos", QVariantList{QVariantMap{{"filePath", copy["elsewhere"]}, {"isFilePath", true}}}}},
        0600));

    struct Step {
        const char *name;
        std::function<void()> act;
        QStringList present;
    };
    const Step steps[] = {
        {"a and b (one export) and c handed over",
         [&] {
             const QStringList ab = exportHandedOver({picture("a.jpg"), picture("b.jpg")});
             copy["a"] = ab[0];
             copy["b"] = ab[1];
             copy["c"] = exportHandedOver({picture("c.jpg")}).first();
             ASSERT_TRUE(waitFor([&] { return page()->allImages().size() == 3; }, 30000));
         },
         {"a", "b", "c", "fresh", "unsent", "elsewhere"}},
        {"a removed", [&] { removeFromList(copy["a"]); }, {"b", "c", "fresh", "unsent", "elsewhere"}},
        {"a picture over the limit handed over: the refused-files sheet offers to convert it",
         [&] {
             const QString big = picture("big.jpg", QSize(400, 300));
             ASSERT_GT(QFileInfo(big).size(), 4 * QFileInfo(copy["b"]).size());
             uploadfiles::ScopedByteLimits limits(2 * QFileInfo(copy["b"]).size(), uploadfiles::kMovieByteLimit);
             copy["big"] = exportHandedOver({big}).first();
             ASSERT_TRUE(waitFor([&] { return page()->addingErrorController() != nullptr; }, 30000));
         },
         {"b", "c", "big", "fresh", "unsent", "elsewhere"}},
        {"b removed while the sheet is open", [&] { removeFromList(copy["b"]); },
         {"b", "c", "big", "fresh", "unsent", "elsewhere"}},
        {"the sheet closed, then d handed over",
         [&] {
             page()->fileAddingControllerEndedWithResolvedItemPaths(page()->addingErrorController(), {});
             copy["d"] = exportHandedOver({picture("d.jpg")}).first();
             ASSERT_TRUE(waitFor([&] { return listed(copy["d"]); }, 30000));
         },
         {"c", "d", "fresh", "unsent", "elsewhere"}},
        {"c and d uploaded, the after-upload mode shown",
         [&] {
             page()->startUpload();
             ASSERT_TRUE(waitFor([&] { return page()->uploadStatusController() == nullptr; }, 60000));
             const auto records = page()->allImages();
             ASSERT_TRUE(std::all_of(records.begin(), records.end(), [](const auto &r) { return r->isConfirmedUploaded(); }));
             ASSERT_FALSE(page()->canEdit());
         },
         {"c", "d", "fresh", "unsent", "elsewhere"}},
        {"the after-upload mode left",
         [&] {
             page()->doneAddingToSetsAndGroups();
             ASSERT_TRUE(page()->allImages().isEmpty());
         },
         {"fresh", "unsent", "elsewhere"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_FALSE(HasFatalFailure());
        // The list is saved, and what it no longer names removed, once the
        // event that changed it has ended.
        QCoreApplication::processEvents();
        for (auto it = copy.cbegin(); it != copy.cend(); ++it)
            EXPECT_EQ(QFileInfo::exists(it.value()), step.present.contains(it.key())) << it.key().toStdString();
    }
    EXPECT_EQ(uploads->files().size(), 2u);
    // The exports whose copies all went are gone whole.
    EXPECT_EQ(exportFolders().size(), 3);
}

// A list kept under the entry's name in another language that no longer
// reads whole: what it named is not known, so no copy goes; it is set aside
// and what still reads of it written back.
TEST_F(ExportCopiesOfTheList, ADamagedListInAnotherLanguageKeepsEveryCopy)
{
    signedInLaunch();
    showUploadList();
    const QString elsewhere = exportOf({picture("elsewhere.jpg")}, kAnHourAgo).first();
    const QString unknown = exportOf({picture("unknown.jpg")}, kAnHourAgo).first();
    const QString other = QFileInfo(listFile()).path() + "/Envoi.plist";
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // One record whole, the next cut off where it names the second copy.
        file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>photos</key><array>"
                   "<dict><key>filePath</key><string>" + elsewhere.toHtmlEscaped().toUtf8()
                   + "</string><key>isFilePath</key><true/></dict>"
                     "<dict><key>filePath</key><string>" + unknown.left(unknown.size() / 2).toUtf8());
    }
    const QString a = exportHandedOver({picture("a.jpg")}).first();
    ASSERT_TRUE(waitFor([&] { return listed(a); }, 30000));
    removeFromList(a);
    QCoreApplication::processEvents();
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(unknown)) << "a copy the damaged list may name was removed";
    const QVariantMap back = platform::plist::readFile(other).value_or(QVariant()).toMap();
    const QVariantList photos = back.value("photos").toList();
    ASSERT_EQ(photos.size(), 1) << "the record that still reads is written back";
    EXPECT_EQ(photos.first().toMap().value("filePath").toString(), elsewhere);
}

// A relaunch after a kill takes what the earlier run handed over and never
// listed, unless the list's file cannot be read: then nothing is known of
// what it names.
TEST_F(ExportCopiesOfTheList, ARelaunchTakesWhatAnEarlierRunLeft)
{
    const struct {
        const char *name;
        bool unreadable;
        bool leftoverStays;
    } cases[] = {
        {"the list's file read", false, false},
        {"the list's file unreadable", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(exporter::copiesFolder()).removeRecursively();
        QDir(QFileInfo(listFile()).path()).removeRecursively();
        signedInLaunch();
        showUploadList();
        const QString kept = exportHandedOver({picture("kept.jpg")}).first();
        ASSERT_TRUE(waitFor([&] { return listed(kept); }, 30000));
        QString leftover;
        killAndRelaunch([&] {
            leftover = exportOf({picture("leftover.jpg")}, kAnHourAgo).first();
            if (c.unreadable) {
                QFile file(listFile());
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write("<?xml version=\"1.0\"?><plist><dict><key>photos</key>");
            }
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(listed(kept), !c.unreadable);
        EXPECT_TRUE(QFileInfo::exists(kept));
        EXPECT_EQ(QFileInfo::exists(leftover), c.leftoverStays);
        controller.reset();
    }
}

// A hand-off that waits for the sign-in keeps its copy, however long the
// wait, while the list that the sign-in brings back is pruned; then the list
// has both.
TEST_F(ExportCopiesOfTheList, AHandOffWaitingForTheSignInKeepsItsCopy)
{
    signedInLaunch();
    showUploadList();
    const QString listedBefore = exportHandedOver({picture("before.jpg")}).first();
    ASSERT_TRUE(waitFor([&] { return listed(listedBefore); }, 30000));
    controller.reset();

    platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("flickrSettings"));
    launch();
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    panel->cancelButton()->click();
    ASSERT_TRUE(waitFor([] { return !AuthorizationPanelController::existing(); }));
    ASSERT_EQ(controller->rowOfKey(MainController::Upload), -1);
    const QString waiting = exportHandedOver({picture("waiting.jpg")}).first();
    testsupport::spin(500);
    EXPECT_FALSE(page());

    signInFromTheMenu();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return listed(waiting); }, 60000));
    EXPECT_TRUE(listed(listedBefore));
    EXPECT_TRUE(QFileInfo::exists(waiting));
    EXPECT_TRUE(QFileInfo::exists(listedBefore));
}

} // namespace
