// The upload page without a run: its items, selection, editors, removal,
// order and zoom.
#include "tests/upload/UploadFixture.h"
#include "platform/foundation/Localized.h"
#include "upload/OwnFiles.h"

#include <QFile>
#include <QTest>

using namespace uploadtest;
using platform::localized;

namespace {

class UploadPage : public PageFixture {
protected:
    // Five entries a-e: files, the third one a picture in memory.
    void queueFive()
    {
        QVariantList entries;
        for (const char *name : {"a", "b", "c", "d", "e"}) {
            if (QLatin1String(name) == QLatin1String("c"))
                entries << QVariant::fromValue(memoryRecord(QStringLiteral("c")));
            else
                entries << writePicture(QStringLiteral("%1.jpg").arg(QLatin1String(name)));
        }
        page->addImages(entries);
        ASSERT_EQ(titles(), (QStringList{"a", "b", "c", "d", "e"}));
    }
};

TEST_F(UploadPage, MovingItemsKeepsTheirOrderAtTheDestination)
{
    struct Case {
        QList<qsizetype> moved;
        qsizetype to;
        QStringList order;
    } cases[] = {
        {{0, 1}, 4, {"c", "d", "a", "b", "e"}},
        {{1, 0}, 4, {"c", "d", "a", "b", "e"}},
        {{3, 4}, 0, {"d", "e", "a", "b", "c"}},
        {{0, 4}, 2, {"b", "a", "e", "c", "d"}},
        {{2}, 5, {"a", "b", "d", "e", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        page->removeAllImages();
        queueFive();
        EXPECT_TRUE(page->imageBrowserMoveItemsAtIndexesToIndex(page->browserView(), c.moved, c.to));
        EXPECT_EQ(titles(), c.order);
    }
}

TEST_F(UploadPage, RemovingTheSelectionKeepsTheRestAndSelectsTheItemBefore)
{
    struct Case {
        QList<qsizetype> selected;
        QStringList left;
        QList<qsizetype> selectedAfter;
    } cases[] = {
        {{1, 2}, {"a", "d", "e"}, {0}},
        {{2, 4}, {"a", "b", "d"}, {1}},
        {{0, 3}, {"b", "c", "e"}, {0}},
        {{0, 1, 2, 3, 4}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selected.size());
        page->removeAllImages();
        queueFive();
        select(c.selected);
        page->remove();
        EXPECT_EQ(titles(), c.left);
        EXPECT_EQ(page->browserView()->selectionIndexes(), c.selectedAfter);
    }
}

// Only files the program wrote itself are deleted with their entry, wherever
// a user's own file happens to lie.
TEST_F(UploadPage, RemovalDeletesOnlyOurOwnFiles)
{
    const QString ours = writePicture(QStringLiteral("caches/rawConverts/converted.jpg"));
    const QString lookalike = writePicture(QStringLiteral("mine/glimmora/rawConverts/holiday.jpg"));
    const QString movieLookalike = writePicture(QStringLiteral("mine/glimmoraTemps/glimmoraRecordedMovie.jpg"));
    const QString viaLink = folder.filePath(QStringLiteral("caches/rawConverts/link.jpg"));
    ASSERT_TRUE(QFile::link(lookalike, viaLink));
    page->addImages({ours, lookalike, movieLookalike});
    page->addImages({QVariant::fromValue(GRVUploadImage::initWithImage(viaLink, QStringLiteral("link")))});
    ASSERT_EQ(page->allImages().size(), 4);
    EXPECT_TRUE(upload::isOwnFile(ours));
    EXPECT_FALSE(upload::isOwnFile(viaLink)); // resolves to the user's file

    select({0, 1, 2, 3});
    page->remove();
    EXPECT_TRUE(page->allImages().isEmpty());
    EXPECT_FALSE(QFile::exists(ours));
    EXPECT_TRUE(QFile::exists(lookalike));
    EXPECT_TRUE(QFile::exists(movieLookalike));
}

TEST_F(UploadPage, RemovingRecordsAndUploadedOnes)
{
    queueFive();
    const Records all = page->allImages();
    page->removeImages({all.at(1), all.at(2)});
    EXPECT_EQ(titles(), (QStringList{"a", "d", "e"}));
    EXPECT_EQ(page->browserView()->selectionIndexes(), (QList<qsizetype>{2}));

    all.at(0)->setWasUploaded(true);
    all.at(4)->setWasUploaded(true);
    page->removeAllUploadedImages();
    EXPECT_EQ(titles(), (QStringList{"d"}));
}

TEST_F(UploadPage, EditorsShowSharedValuesAndEditEverySelectedRecord)
{
    page->addImages({writePicture(QStringLiteral("one.jpg")), writePicture(QStringLiteral("two.jpg"))});
    const Records records = page->allImages();
    records.at(0)->setTitle(QStringLiteral("a"));
    records.at(1)->setTitle(QStringLiteral("b"));
    records.at(0)->setSafetyLevel(2);
    records.at(1)->setSafetyLevel(2);
    auto *title = page->property("titleField").value<platform::ui::TextField *>();
    auto *safety = page->property("safetyPopUp").value<platform::ui::PopUpButton *>();
    auto *license = page->property("licensePopUp").value<platform::ui::PopUpButton *>();
    auto *posted = page->property("datePostedPicker").value<platform::ui::DatePicker *>();
    ASSERT_TRUE(title && safety && license && posted);

    select({0, 1});
    EXPECT_TRUE(title->isEnabled());
    EXPECT_EQ(title->stringValue(), QString());
    EXPECT_EQ(title->placeholderString(), localized("multiplevalues"));
    EXPECT_EQ(safety->selectedTag(), 2);

    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("c"));
    EXPECT_EQ(records.at(0)->title(), QStringLiteral("c"));
    EXPECT_EQ(records.at(1)->title(), QStringLiteral("c"));

    // The licence pop-up's items carry the record's text: "500" none, n + 1 for licence n.
    ASSERT_TRUE(license->selectItemWithTag(3));
    Q_EMIT license->action();
    EXPECT_EQ(records.at(0)->license(), QStringLiteral("3"));
    EXPECT_EQ(records.at(1)->license(), QStringLiteral("3"));

    const QDateTime day(QDate(2020, 5, 6), QTime(7, 8, 9));
    posted->setDateValue(day);
    page->dateChanged(posted);
    EXPECT_EQ(records.at(0)->postedDate(), day);
    EXPECT_EQ(records.at(1)->postedDate(), day);

    // Nothing selected: the editors are off and the pickers show now.
    select({});
    EXPECT_FALSE(title->isEnabled());
    EXPECT_FALSE(posted->isEnabled());
    EXPECT_LT(qAbs(posted->dateValue().secsTo(QDateTime::currentDateTime())), 120);
}

TEST_F(UploadPage, AnEmptyTitleInvitesOneAfterEachSelectionChange)
{
    page->addImages({writePicture(QStringLiteral("one.jpg")), writePicture(QStringLiteral("two.jpg"))});
    page->allImages().at(0)->setTitle(QString());
    page->allImages().at(1)->setTitle(QStringLiteral("named"));
    auto *title = page->property("titleField").value<platform::ui::TextField *>();
    for (qsizetype index : {0, 1, 0}) {
        select({index});
        EXPECT_EQ(title->stringValue(), index == 0 ? localized("yourtitlehere...") : QStringLiteral("named"));
    }
    // The invitation is never taken as the title.
    EXPECT_EQ(page->allImages().at(0)->title(), QString());
}

TEST_F(UploadPage, APinchStepsTheZoomWithinItsBoundsAndReportsIt)
{
    auto *grid = page->browserView();
    grid->setZoomValue(0.46);
    grid->magnifyWithMagnification(-0.5);
    EXPECT_DOUBLE_EQ(grid->zoomValue(), 0.45);
    grid->magnifyWithMagnification(-0.5);
    EXPECT_DOUBLE_EQ(grid->zoomValue(), 0.45);
    EXPECT_DOUBLE_EQ(owner.slider, 45);
    grid->magnifyWithMagnification(0.3);
    EXPECT_NEAR(grid->zoomValue(), 0.46, 1e-9);
    grid->setZoomValue(1.0);
    grid->magnifyWithMagnification(0.3);
    EXPECT_DOUBLE_EQ(grid->zoomValue(), 1.0);
    EXPECT_DOUBLE_EQ(owner.slider, 100);
}

TEST_F(UploadPage, TheItemCountEnablesTheStartButton)
{
    auto *start = page->property("startUploadButton").value<QPushButton *>();
    ASSERT_TRUE(start);
    page->browserView()->reloadData();
    EXPECT_EQ(page->numberOfItemsInImageBrowser(page->browserView()), 0);
    EXPECT_FALSE(start->isEnabled());
    page->addImages({writePicture(QStringLiteral("one.jpg"))});
    EXPECT_EQ(page->numberOfItemsInImageBrowser(page->browserView()), 1);
    EXPECT_TRUE(start->isEnabled());
}

} // namespace
