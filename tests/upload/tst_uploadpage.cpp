// The upload page without a run: its items, selection, editors, removal,
// order and zoom.
#include "tests/upload/UploadFixture.h"
#include "tests/upload/UploadTestSupport.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/PropertyList.h"
#include "organise/TagManagementController.h"
#include "tests/organise/RecordingMapWindows.h"
#include "upload/OwnFiles.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QMenu>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolTip>

using namespace uploadtest;
using platform::localized;
using testsupport::waitFor;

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

    // Posted on different dates: the picker says they differ, never today's
    // date; left there, each keeps its own; a date picked goes to both.
    const QDateTime first(QDate(2019, 1, 2), QTime(3, 4, 5)), second(QDate(2018, 6, 7), QTime(8, 9, 10));
    records.at(0)->setPostedDate(first);
    records.at(1)->setPostedDate(second);
    select({0});
    select({0, 1});
    EXPECT_EQ(posted->text(), localized("multiplevalues"));
    EXPECT_NE(posted->dateValue().date(), QDate::currentDate());
    page->dateChanged(posted);
    EXPECT_EQ(records.at(0)->postedDate(), first);
    EXPECT_EQ(records.at(1)->postedDate(), second);
    const QDateTime day(QDate(2020, 5, 6), QTime(7, 8, 9));
    posted->setDateValue(day);
    page->dateChanged(posted);
    EXPECT_EQ(records.at(0)->postedDate(), day);
    EXPECT_EQ(records.at(1)->postedDate(), day);

    // Nothing selected: the editors are off, empty, and the pickers show now.
    select({});
    EXPECT_FALSE(title->isEnabled());
    EXPECT_NE(title->placeholderString(), localized("multiplevalues"));
    EXPECT_FALSE(posted->isEnabled());
    EXPECT_LT(qAbs(posted->dateValue().secsTo(QDateTime::currentDateTime())), 120);
}

// A title typed for the selected record is what its cell shows once the
// field is left, not the title the cell was first drawn with.
TEST_F(UploadPage, ACellShowsTheTitleTypedForItsRecord)
{
    page->addImages({writePicture(QStringLiteral("a.jpg")), writePicture(QStringLiteral("b.jpg"))});
    auto *title = page->property("titleField").value<platform::ui::TextField *>();
    auto *grid = page->browserView();
    ASSERT_TRUE(title && grid);
    select({0});
    // The caption sits below the picture, in the frame's lowest part.
    const QRect frame = grid->itemFrameAtIndex(0);
    ASSERT_FALSE(frame.isEmpty());
    const QRect caption = frame.adjusted(0, frame.height() * 3 / 4, 0, 0);
    const auto drawn = [&] { return grid->viewport()->grab(caption).toImage(); };
    const QImage before = drawn();

    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("A much longer title"));
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_EQ(page->allImages().at(0)->title(), QStringLiteral("A much longer title"));
    EXPECT_NE(drawn(), before);

    // Typed back, the cell is drawn as it was.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("a"));
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(drawn(), before);
    EXPECT_EQ(grid->selectionIndexes(), QList<qsizetype>{0});
}

// The taken-date picker shows the date taken the photo will have: a file
// without one in its properties says "No date taken" (the file's time is not
// sent: the service takes the upload time), a date the user picks is sent,
// and going back to none sends none again.
TEST_F(UploadPage, TakenDatePickerShowsWhatTheServiceWillHave)
{
    const QString withDate = writePicture(QStringLiteral("dated.jpg"));
    ASSERT_TRUE(uploadtest::writeJPEGWithMetadata(withDate, [](Exiv2::ExifData &exif, Exiv2::IptcData &) {
        exif["Exif.Photo.DateTimeOriginal"] = "2010:05:01 10:00:00";
    }));
    page->addImages({writePicture(QStringLiteral("plain.jpg")), withDate});
    const Records records = page->allImages();
    ASSERT_EQ(records.size(), 2);
    auto *taken = page->property("dateTakenPicker").value<platform::ui::DatePicker *>();
    ASSERT_TRUE(taken);
    const auto sentTaken = [](const GRVUploadImage &r) { return r.takenDate() != r.compareTakenDate(); };

    select({0});
    EXPECT_EQ(taken->text(), localized("NoTakenDate"));
    EXPECT_FALSE(sentTaken(*records.at(0)));
    select({1});
    EXPECT_EQ(taken->dateValue(), QDateTime(QDate(2010, 5, 1), QTime(10, 0)));
    EXPECT_NE(taken->text(), localized("NoTakenDate"));
    // Both, taken on different dates (one on none): the picker says they
    // differ, never today's date.
    select({0, 1});
    EXPECT_EQ(taken->text(), localized("multiplevalues"));
    EXPECT_NE(taken->dateValue().date(), QDate::currentDate());

    // Its calendar opens at today, not at the earliest date that stands for
    // none: opened by the picker's arrow, which makes it (the page does not
    // make a calendar it may never show), and shown again later.
    select({0});
    EXPECT_FALSE(taken->findChild<QCalendarWidget *>()) << "a calendar is made with the page";
    QStyleOptionComboBox arrowOption;
    arrowOption.initFrom(taken);
    arrowOption.editable = true;
    arrowOption.frame = taken->hasFrame();
    arrowOption.subControls = QStyle::SC_All;
    const QRect arrow =
        taken->style()->subControlRect(QStyle::CC_ComboBox, &arrowOption, QStyle::SC_ComboBoxArrow, taken);
    QTest::mousePress(taken, Qt::LeftButton, {}, arrow.center());
    QCalendarWidget *calendar = taken->findChild<QCalendarWidget *>();
    ASSERT_TRUE(calendar && calendar->isVisible()) << "the arrow opens no calendar";
    EXPECT_EQ(calendar->yearShown(), QDate::currentDate().year());
    calendar->window()->hide();
    calendar->setCurrentPage(2001, 1);
    ASSERT_EQ(taken->calendarWidget(), calendar);
    QShowEvent shown;
    QCoreApplication::sendEvent(calendar, &shown);
    EXPECT_EQ(calendar->yearShown(), QDate::currentDate().year());

    // A picked date is shown and sent.
    const QDateTime day(QDate(2021, 6, 7), QTime(0, 0));
    taken->setDateValue(day);
    page->dateChanged(taken);
    EXPECT_EQ(records.at(0)->takenDate(), day);
    EXPECT_TRUE(sentTaken(*records.at(0)));
    select({1});
    select({0});
    EXPECT_EQ(taken->dateValue(), day);

    // Back to none: nothing is sent and none is shown.
    taken->setDateValue(taken->minimumDateTime());
    page->dateChanged(taken);
    EXPECT_FALSE(sentTaken(*records.at(0)));
    select({1});
    select({0});
    EXPECT_EQ(taken->text(), localized("NoTakenDate"));
}

// From "No date taken" the keyboard and the wheel go on from today, not from
// the picker's earliest date that stands for none: the first step starts at
// today and typed digits are today's year; the date they reach is sent as
// one picked in the calendar is. Typing that reaches no date leaves none.
TEST_F(UploadPage, NoDateTakenGoesOnFromToday)
{
    page->addImages({writePicture(QStringLiteral("plain.jpg"))});
    const std::shared_ptr<GRVUploadImage> record = page->allImages().value(0);
    ASSERT_TRUE(record);
    auto *taken = page->property("dateTakenPicker").value<platform::ui::DatePicker *>();
    ASSERT_TRUE(taken);
    select({0});
    QApplication::setActiveWindow(taken->window());
    const auto wheel = [taken](int delta) {
        const QPointF at(taken->width() / 2.0, taken->height() / 2.0);
        QWheelEvent event(at, taken->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(taken, &event);
    };
    struct Case {
        const char *name;
        std::function<void()> act;
        std::function<QDate(QDate today)> reached; // invalid: none
    };
    const Case cases[] = {
        {"Up", [&] { QTest::keyClick(taken, Qt::Key_Up); }, [](QDate today) { return today.addDays(1); }},
        {"Down", [&] { QTest::keyClick(taken, Qt::Key_Down); }, [](QDate today) { return today.addDays(-1); }},
        {"Page Down", [&] { QTest::keyClick(taken, Qt::Key_PageDown); },
         [](QDate today) { return today.addDays(-10); }},
        {"the wheel down", [&] { wheel(-120); }, [](QDate today) { return today.addDays(-1); }},
        {"a year typed", [&] { QTest::keyClicks(taken, QStringLiteral("2019")); },
         [](QDate today) {
             const QDate month(2019, today.month(), 1); // a 29 February becomes the 28th
             return month.addDays(std::min(today.day(), month.daysInMonth()) - 1);
         }},
        {"a year left unfinished", [&] {
             QTest::keyClicks(taken, QStringLiteral("2"));
             taken->clearFocus();
         }, [](QDate) { return QDate(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // None, as the picker's earliest date sends none.
        taken->setDateValue(taken->minimumDateTime());
        page->dateChanged(taken);
        select({0});
        ASSERT_EQ(taken->text(), localized("NoTakenDate"));
        ASSERT_EQ(record->takenDate(), record->compareTakenDate());
        taken->setFocus();
        const QDate before = QDate::currentDate();
        c.act();
        const QDate after = QDate::currentDate();
        const QDate expected = c.reached(before);
        if (!expected.isValid()) {
            EXPECT_EQ(record->takenDate(), record->compareTakenDate()) << "nothing sent";
            EXPECT_EQ(taken->text(), localized("NoTakenDate"));
            continue;
        }
        // (A day that ends meanwhile may give the next one's.)
        const QDate reached = record->takenDate().date();
        EXPECT_TRUE(reached == expected || reached == c.reached(after)) << reached.toString(Qt::ISODate).toStdString();
        EXPECT_NE(record->takenDate(), record->compareTakenDate()) << "sent as the user's date";
        EXPECT_EQ(record->takenDateAsUploaded(), record->takenDate());
        EXPECT_EQ(taken->dateValue(), record->takenDate());
    }
}

// Every item of the page's pop-ups shows whole, or its start with an
// ellipsis and the whole title as tool tip: never a middle piece cut at both
// ends ("on-NonCommercial-Sh").
TEST_F(UploadPage, PopUpTitlesShowTheirStart)
{
    page->addImages({writePicture(QStringLiteral("one.jpg"))});
    select({0});
    int cut = 0;
    for (const char *name : {"licensePopUp", "safetyPopUp"}) {
        auto *pop = page->property(name).value<platform::ui::PopUpButton *>();
        ASSERT_TRUE(pop) << name;
        for (int i = 0; i < pop->itemTitles().size(); ++i) {
            pop->selectItemAtIndex(i);
            const QString title = pop->text();
            const QString shown = pop->shownTitle();
            SCOPED_TRACE(title.toStdString() + " shown as " + shown.toStdString());
            if (shown == title)
                continue;
            ++cut;
            ASSERT_TRUE(shown.endsWith(QChar(0x2026)));
            EXPECT_TRUE(title.startsWith(shown.chopped(1)));
            EXPECT_LE(pop->fontMetrics().horizontalAdvance(shown), pop->width());
            QHelpEvent tip(QEvent::ToolTip, QPoint(4, 4), pop->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(pop, &tip);
            EXPECT_EQ(QToolTip::text(), title);
            QToolTip::hideText();
        }
    }
    EXPECT_GT(cut, 0) << "the longest licence does not fit the panel";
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

// The description is left by keyboard as the desktop's multi-line fields
// are: Tab and Ctrl+Tab go on to the next editor, Shift+Tab back to the
// title; no tab character is typed into it.
TEST_F(UploadPage, TabAndCtrlTabInTheDescriptionMoveOn)
{
    page->addImages({writePicture(QStringLiteral("one.jpg"))});
    select({0});
    auto *title = page->property("titleField").value<platform::ui::TextField *>();
    auto *description = page->property("textView").value<platform::ui::TextView *>();
    ASSERT_TRUE(title && description);
    page->view()->window()->show();
    page->view()->window()->activateWindow();
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool forward;
    } keys[] = {
        {"Tab", Qt::Key_Tab, Qt::NoModifier, true},
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, true},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, false},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.name);
        description->setFocus();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == description; }, 5000));
        QTest::keyClicks(description, QStringLiteral("x"));
        QTest::keyClick(description, k.key, k.modifiers);
        EXPECT_FALSE(description->string().contains(QLatin1Char('\t')));
        EXPECT_NE(QApplication::focusWidget(), description);
        if (!k.forward) {
            EXPECT_EQ(QApplication::focusWidget(), title);
        }
    }
    EXPECT_EQ(page->allImages().at(0)->ourDescription().count(QLatin1Char('\t')), 0);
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

namespace {

TEST_F(UploadPage, PickedTagsJoinEachRecordsOwnWithoutRepeatsOrQuotes)
{
    page->addImages({writePicture(QStringLiteral("one.jpg")), writePicture(QStringLiteral("two.jpg")),
                     writePicture(QStringLiteral("three.jpg"))});
    const Records records = page->allImages();
    records[0]->setTags(QStringLiteral("a,b"));
    records[1]->setTags(QString());
    records[2]->setTags(QStringLiteral("b,c"));
    select({0, 1, 2});
    page->tagManagementControllerWantsToAddTagsToSelectedPhotos(nullptr, {"b", "\"c\""});
    EXPECT_EQ(records[0]->tags(), QStringLiteral("a,b,c"));
    EXPECT_EQ(records[1]->tags(), QStringLiteral("b,c"));
    EXPECT_EQ(records[2]->tags(), QStringLiteral("b,c"));
    EXPECT_EQ(page->tagManagerNeedsAppliedTags(nullptr), (QStringList{"a,b,c", "b,c", "b,c"}));

    records[0]->setExifData({{QStringLiteral("{IPTC}"),
                              QVariantMap{{QStringLiteral("Keywords"), QVariantList{"sea", "sun"}},
                                          {QStringLiteral("City"), QStringLiteral("Nice")}}},
                             {QStringLiteral("Model"), QStringLiteral("sea")}});
    select({0});
    EXPECT_EQ(page->exifDataForSelectedPhoto(), (QStringList{"sea", "Nice", "sun"}));

    page->showTagManager();
    ASSERT_TRUE(page->tagManager());
    EXPECT_TRUE(page->tagManager()->window()->isVisible());
    page->tagManager()->cancel();
}

} // namespace

namespace {

// The tags field answers its token field: the user's tags complete what is
// typed, a tag already there is not taken twice, each tag's menu puts it into
// or out of the standard tags; every change the user makes reaches the
// selected records.
TEST_F(UploadPage, TheTagsFieldCompletesRefusesRepeatsAndOffersTheStandardTagsMenu)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringList{"Beach", "b", "sea", "beachball"}, QStringLiteral("allTagsEver"));
    defaults.removeObjectForKey(QStringLiteral("standardTags"));
    page->addImages({writePicture(QStringLiteral("one.jpg")), writePicture(QStringLiteral("two.jpg"))});
    const Records records = page->allImages();
    records[0]->setTags(QStringLiteral("a"));
    records[1]->setTags(QStringLiteral("a"));
    select({0, 1});
    auto *field = page->property("tagsField").value<platform::ui::TokenField *>();
    ASSERT_TRUE(field);
    ASSERT_EQ(field->stringValue(), QStringLiteral("a"));
    window->activateWindow();
    field->setFocus();
    field->end(false);
    const auto bothRead = [&](const QString &tags) {
        EXPECT_EQ(records[0]->tags(), tags);
        EXPECT_EQ(records[1]->tags(), tags);
    };

    struct Step {
        const char *name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Step steps[] = {
        {"completions start with the typed text in any case, none shorter than it",
         [&] { QTest::keyClicks(field, QStringLiteral(",bea")); },
         [&] { EXPECT_EQ(field->shownCompletions(), (QStringList{"Beach", "beachball"})); }},
        {"a completion chosen with the keys reaches both records",
         [&] {
             QWidget *list = QApplication::activePopupWidget();
             ASSERT_TRUE(list);
             QTest::keyClick(list, Qt::Key_Down);
             QTest::keyClick(list, Qt::Key_Return);
         },
         [&] {
             EXPECT_EQ(field->tokens(), (QStringList{"a", "Beach"}));
             bothRead(QStringLiteral("a,Beach"));
         }},
        {"a tag present is no completion",
         [&] { QTest::keyClicks(field, QStringLiteral("be")); },
         [&] { EXPECT_EQ(field->shownCompletions(), QStringList{"beachball"}); }},
        {"a tag typed again is taken out, and the records follow",
         [&] {
             QTest::keyClick(field, Qt::Key_Backspace);
             QTest::keyClick(field, Qt::Key_Backspace);
             QTest::keyClicks(field, QStringLiteral("a,"));
         },
         [&] {
             EXPECT_EQ(field->tokens(), (QStringList{"a", "Beach"}));
             bothRead(QStringLiteral("a,Beach"));
         }},
        {"a new tag typed is kept",
         [&] {
             QTest::keyClicks(field, QStringLiteral("sun"));
             QTest::keyClick(field, Qt::Key_Return);
         },
         [&] { bothRead(QStringLiteral("a,Beach,sun")); }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        s.check();
    }

    // Each tag's menu: added to the standard tags and saved at once, then taken out again.
    field->clearFocus();
    const QList<QRectF> rects = field->tokenRects();
    ASSERT_EQ(rects.size(), 3);
    const QPoint onBeach = rects.at(1).center().toPoint();
    ASSERT_EQ(field->tokenAt(onBeach), QStringLiteral("Beach"));
    const auto storedStandardTags = [] {
        return platform::plist::readFile(platform::folders::defaultsFile())
            .value_or(QVariant())
            .toMap()
            .value(QStringLiteral("standardTags"))
            .toStringList();
    };
    struct MenuCase {
        QString item;
        QStringList stored;
    } menuCases[] = {
        {localized("AddToStandardTags"), {"Beach"}},
        {localized("RemoveFromStandardTags"), {}},
    };
    for (const MenuCase &c : menuCases) {
        SCOPED_TRACE(c.item.toStdString());
        std::unique_ptr<QMenu> menu = field->menuForTokenAt(onBeach);
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 1);
        QAction *item = menu->actions().first();
        EXPECT_EQ(item->text(), c.item);
        EXPECT_EQ(item->toolTip(), localized("DefaultTagsExplain"));
        EXPECT_EQ(item->data().toString(), QStringLiteral("Beach"));
        item->trigger();
        EXPECT_EQ(storedStandardTags(), c.stored);
    }
    defaults.removeObjectForKey(QStringLiteral("allTagsEver"));
    defaults.removeObjectForKey(QStringLiteral("standardTags"));
}

} // namespace

namespace {

// The place given on the map goes into each selected file's properties.
TEST_F(UploadPage, APlaceFromTheMapIsWrittenIntoTheSelectedRecords)
{
    organisetest::RecordingMapWindows maps;
    page->addImages({writePicture(QStringLiteral("one.jpg")), writePicture(QStringLiteral("two.jpg"))});
    page->addImages({QVariant::fromValue(memoryRecord(QStringLiteral("memory")))});
    const Records records = page->allImages();
    records[1]->setExifData({{QStringLiteral("{Exif}"), QVariantMap{{QStringLiteral("FNumber"), 2.8}}}});
    select({0, 1, 2});
    page->showMaps();
    ASSERT_EQ(maps.addLocationSheets.size(), 1u);
    page->addLocationControllerReturnedLatitude(nullptr, QStringLiteral("48.8566"), QStringLiteral("-2.3522"));
    for (const Record &record : records)
        EXPECT_TRUE(record->exifWasEdited());
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        const QVariantMap gps = records[i]->exifData().value(QStringLiteral("{GPS}")).toMap();
        EXPECT_DOUBLE_EQ(gps.value(QStringLiteral("Latitude")).toDouble(), 48.8566);
        EXPECT_EQ(gps.value(QStringLiteral("LatitudeRef")).toString(), QStringLiteral("N"));
        EXPECT_DOUBLE_EQ(gps.value(QStringLiteral("Longitude")).toDouble(), 2.3522);
        EXPECT_EQ(gps.value(QStringLiteral("LongitudeRef")).toString(), QStringLiteral("W"));
        EXPECT_EQ(records[i]->longitude(), QStringLiteral("-2.352200"));
    }
    // Properties that were there stay, beside the empty dictionaries.
    EXPECT_EQ(records[1]->exifData().value(QStringLiteral("{Exif}")).toMap().value(QStringLiteral("FNumber")), 2.8);
    EXPECT_TRUE(records[1]->exifData().contains(QStringLiteral("{TIFF}")));
    EXPECT_EQ(records[0]->exifData().keys(), QStringList{"{GPS}"});
    EXPECT_TRUE(records[2]->exifData().isEmpty());

    // The sheet shows the places the selection has, 0.3 s after it opened.
    page->showMaps();
    ASSERT_EQ(maps.addLocationSheets.size(), 2u);
    auto *sheet = static_cast<organisetest::RecordingMapWindows::AddLocation *>(maps.addLocationSheets[1].sheet);
    EXPECT_TRUE(sheet->markers.isEmpty());
    ASSERT_TRUE(waitFor([&] { return sheet->markers.size() == 2; }));
    EXPECT_EQ(sheet->markers[0].title, records[0]->title());
}

} // namespace
