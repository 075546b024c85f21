// The tag manager: its categories, the tags it offers, its two filters, the
// count, the hand-over, and the popular tags asked of the fake service.
#include "organise/TagManagementController.h"
#include "platform/foundation/Localized.h"
#include "tests/client/ListsFixture.h"
#include "tests/organise/OrganiseFixture.h"
#include "tests/support/TestSupport.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace organise;
using platform::localized;

namespace {

// The opener's stand-in: answers what it is given and records the hand-over.
class Opener : public TagManagementControllerDelegate {
public:
    // Both flags are read at each respondsTo call, so a test can change them between two
    // controllers. False means the opener does not answer that message at all, which is a
    // different case from answering with an empty list.
    bool answersExif = true;
    bool answersApplied = true;
    QStringList exif;
    QStringList applied;
    // One entry for each call, so its size counts the hand-overs and even an empty list handed
    // over would show up.
    QList<QStringList> handedOver;

    bool respondsTo(TagManagerMessage m) const override
    {
        if (m == TagManagerMessage::ExifDataForSelectedPhoto)
            return answersExif;
        if (m == TagManagerMessage::NeedsAppliedTags)
            return answersApplied;
        return true;
    }
    QStringList exifDataForSelectedPhoto() override { return exif; }
    QStringList tagManagerNeedsAppliedTags(TagManagementController *) override { return applied; }
    void tagManagementControllerWantsToAddTagsToSelectedPhotos(TagManagementController *,
                                                               const QStringList &tags) override
    {
        handedOver.append(tags);
    }
};

// Reads the texts from the view's own model in row order, after any filtering, so a comparison
// with the result checks the order as well as the contents.
QStringList shownTags(const TagManagementController &c)
{
    QStringList out;
    QAbstractItemModel *model = c.tagsTableView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out.append(model->index(row, 0).data().toString());
    return out;
}

// Writes to the process-wide defaults, not to a controller; the tests call it before they make the
// controller that is to find the value.
void setDefault(const char *key, const QVariant &value)
{
    platform::UserDefaults::standard().setObject(value, QString::fromUtf8(key));
}

class TagManagerTest : public ::testing::Test {
protected:
    void SetUp() override { organisetest::registerTagDefaults(); }

    // A controller over the given tags of the user; deleted with the test
    // unless it closed itself.
    TagManagementController *open(const QStringList &ourTags, qint64 mode = 0)
    {
        setDefault("allTagsEver", ourTags);
        auto *c = new TagManagementController(&opener, mode);
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
        // do not compile in a function that returns a pointer.
        EXPECT_TRUE(c->isLoaded());
        // Held through a QPointer, which turns null when a controller deletes itself after done or
        // cancel. The delete in TearDown then does nothing instead of freeing it twice.
        controllers.append(c);
        return c;
    }
    void TearDown() override
    {
        for (const QPointer<TagManagementController> &c : controllers)
            delete c.data();
    }
    // The place in categoryArray serves as the table row. A category that is not there gives -1.
    int rowOf(TagManagementController *c, const char *key) const
    {
        return int(c->categoryArray().indexOf(localized(key)));
    }

    Opener opener;
    QList<QPointer<TagManagementController>> controllers;
};

TEST_F(TagManagerTest, TheModeChoosesTheExplanation)
{
    EXPECT_EQ(open({}, 1)->explanatoryTextField()->stringValue(), localized("AddTagsToSearchExplanatoryText"));
    EXPECT_EQ(open({}, 0)->explanatoryTextField()->stringValue(), localized("AddTagsToPhotoExplanatoryText"));
    EXPECT_EQ(open({}, 2)->explanatoryTextField()->stringValue(), localized("AddTagsToPhotoExplanatoryText"));
    // If both keys read the same text, the three checks above would pass whichever one the
    // controller chose.
    EXPECT_NE(localized("AddTagsToSearchExplanatoryText"), localized("AddTagsToPhotoExplanatoryText"));
}

TEST_F(TagManagerTest, TheExifCategoryIsThereOnlyWithTagsFromTheOpener)
{
    // Compared as a whole list, so the order counts too: the Exif category has to come after these
    // two.
    const QStringList builtIn{localized("AllTagsGlimmora"), localized("flickrsPopularTagsGlimmora")};
    opener.answersExif = false;
    EXPECT_EQ(open({})->categoryArray(), builtIn);
    opener.answersExif = true;
    opener.exif = {};
    EXPECT_EQ(open({})->categoryArray(), builtIn);

    opener.exif = {QStringLiteral("Canon EOS"), QStringLiteral("f/2.8")};
    TagManagementController *c = open({});
    EXPECT_EQ(c->categoryArray(), builtIn + QStringList{localized("exifTagsGlimmora")});
    c->categoryTableView()->selectRow(rowOf(c, "exifTagsGlimmora"));
    EXPECT_EQ(shownTags(*c), opener.exif);
    EXPECT_FALSE(c->minusButton()->isEnabled());
}

TEST_F(TagManagerTest, TagsEverySelectedPhotoHasAreNotOffered)
{
    struct Case {
        QStringList applied;
        QStringList offered;
    };
    const QStringList ours{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // Each applied string holds one photo's tags, joined by commas. With "a,b" and "b,c", b is on
    // 2 of 2 photos and is left out, while a and c are on 1 each and stay. In the third case a
    // plain count of a would reach 2, the number of photos, and wrongly hide it. With no photos at
    // all, nothing is held back.
    const std::vector<Case> cases{
        {{QStringLiteral("a,b"), QStringLiteral("b,c")}, {QStringLiteral("a"), QStringLiteral("c")}},
        {{QStringLiteral("a,b")}, {QStringLiteral("c")}},
        // A tag written twice for one photo is still on that photo only.
        {{QStringLiteral("a,a"), QStringLiteral("b")}, ours},
        {{}, ours},
    };
    for (const Case &k : cases) {
        opener.applied = k.applied;
        TagManagementController *c = open(ours);
        EXPECT_EQ(c->selectedCategory(), localized("AllTagsGlimmora"));
        EXPECT_EQ(shownTags(*c), k.offered) << k.applied.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(TagManagerTest, TheSearchFieldIgnoresCaseButTheCategoryChoiceDoesNot)
{
    TagManagementController *c = open({QStringLiteral("beach"), QStringLiteral("Beach house"), QStringLiteral("city")});
    c->filterField()->setText(QStringLiteral("BEACH"));
    // The new text filters the list at once, without another call; "city" is the only tag without
    // a match.
    EXPECT_EQ(shownTags(*c), (QStringList{QStringLiteral("beach"), QStringLiteral("Beach house")}));

    // Choosing the category again with that text tests the letter case.
    c->categoryChoiceChanged(false);
    EXPECT_TRUE(shownTags(*c).isEmpty());
    c->filterField()->setText(QStringLiteral("Beach"));
    c->categoryChoiceChanged(false);
    // "beach" is left out now because its first letter is small.
    EXPECT_EQ(shownTags(*c), QStringList{QStringLiteral("Beach house")});
    // The list was down to one tag, yet clearing the text brings back all three: the field filters
    // the category's full tags, not what the last filter left over.
    c->filterField()->setText(QString());
    EXPECT_EQ(shownTags(*c).size(), 3);
}

TEST_F(TagManagerTest, TheCountSaysOneTagOrSeveral)
{
    struct Case {
        QString filter;
        qsizetype shown;
    };
    TagManagementController *c = open({QStringLiteral("beach"), QStringLiteral("bear"), QStringLiteral("city")});
    // "be" matches beach and bear but not city. An empty filter lets all three through.
    for (const Case &k : {Case{QStringLiteral("zzz"), 0}, Case{QStringLiteral("city"), 1}, Case{QStringLiteral("be"), 2},
                          Case{QString(), 3}}) {
        c->filterField()->setText(k.filter);
        ASSERT_EQ(shownTags(*c).size(), k.shown);
        // Only exactly one tag takes the singular text; zero is worded like several.
        const char *key = k.shown == 1 ? "NumberOfTagsSingle" : "NumberOfTagsMultiple";
        EXPECT_EQ(c->numberOfTagsField()->stringValue(), localized(key, {QString::number(k.shown)}))
            << k.filter.toStdString();
    }
    // Keeps the check above meaningful: with equal texts, a wrong choice of key would go
    // unnoticed.
    EXPECT_NE(localized("NumberOfTagsSingle", {QStringLiteral("1")}),
              localized("NumberOfTagsMultiple", {QStringLiteral("1")}));
}

TEST_F(TagManagerTest, QuotesAreShownWithoutButHandedOverAsStored)
{
    TagManagementController *c = open({QStringLiteral("\"new york\""), QStringLiteral("paris")});
    EXPECT_EQ(shownTags(*c), (QStringList{QStringLiteral("new york"), QStringLiteral("paris")}));
    // The row shows the tag without its quotes, so what is handed over must come from the stored
    // tag and not from the text of the row.
    c->tagsTableView()->selectRow(0);
    c->done();
    ASSERT_EQ(opener.handedOver.size(), 1);
    EXPECT_EQ(opener.handedOver[0], QStringList{QStringLiteral("\"new york\"")});
}

TEST_F(TagManagerTest, DoneHandsOverTheSelectedRowsInRowOrderAndCloses)
{
    TagManagementController *c = open({QStringLiteral("t0"), QStringLiteral("t1"), QStringLiteral("t2")});
    // Taken before done(), since c may be dangling once the controller has closed. The window is
    // watched on its own so that neither of the two can be left behind.
    QPointer<TagManagementController> alive(c);
    QPointer<QWidget> window(c->window());
    QItemSelectionModel *selection = c->tagsTableView()->selectionModel();
    // Row 2 is selected before row 0, so a hand-over in the order of selection would give t2, t0
    // and fail.
    selection->select(c->tagsTableView()->model()->index(2, 0), QItemSelectionModel::Select);
    selection->select(c->tagsTableView()->model()->index(0, 0), QItemSelectionModel::Select);
    c->done();
    ASSERT_EQ(opener.handedOver.size(), 1);
    EXPECT_EQ(opener.handedOver[0], (QStringList{QStringLiteral("t0"), QStringLiteral("t2")}));
    EXPECT_TRUE(organisetest::waitForDeletion([&] { return alive.isNull() && window.isNull(); }));

    // Nothing selected: nothing handed over; cancel never hands over.
    c = open({QStringLiteral("t0")});
    c->done();
    c = open({QStringLiteral("t0")});
    c->tagsTableView()->selectRow(0);
    c->cancel();
    // Still the one hand-over from the first part of the test.
    EXPECT_EQ(opener.handedOver.size(), 1);
}

// Escape cancels and Return hands over, from the filter field and the list.
TEST_F(TagManagerTest, EscapeCancelsAndReturnAddsTheTags)
{
    for (const bool fromList : {false, true}) {
        SCOPED_TRACE(fromList ? "list" : "filter field");
        const auto keyTarget = [fromList](TagManagementController *c) -> QWidget * {
            // The cast gives both branches of the conditional the common type QWidget *.
            return fromList ? static_cast<QWidget *>(c->tagsTableView()) : c->filterField();
        };
        TagManagementController *c = open({QStringLiteral("t0")});
        EXPECT_EQ(organisetest::buttonsPressedByKey(keyTarget(c), Qt::Key_Escape), QStringList{"cancelButton"});
        c = open({QStringLiteral("t0")});
        c->tagsTableView()->selectRow(0);
        EXPECT_EQ(organisetest::buttonsPressedByKey(keyTarget(c), Qt::Key_Return), QStringList{"doneButton"});
    }
    // One from each round's Return, so the key press led to a real hand-over and not just to a
    // pressed button.
    EXPECT_EQ(opener.handedOver.size(), 2);
}

TEST_F(TagManagerTest, ACategoryOfTheUserWithoutTagsIsEmptyAndCanBeRemoved)
{
    // The built-in category is stored under its key, the user's own under its plain name.
    setDefault("categoryArray", QVariantList{QStringLiteral("AllTagsGlimmora"), QStringLiteral("Holidays")});
    TagManagementController *c = open({QStringLiteral("beach")});
    // The first row is selected at the start, and that built-in category cannot be removed.
    EXPECT_FALSE(c->minusButton()->isEnabled());
    c->categoryTableView()->selectRow(1);
    EXPECT_EQ(c->selectedCategory(), QStringLiteral("Holidays"));
    EXPECT_TRUE(shownTags(*c).isEmpty());
    EXPECT_EQ(c->numberOfTagsField()->stringValue(), localized("NumberOfTagsMultiple", {QStringLiteral("0")}));
    EXPECT_TRUE(c->minusButton()->isEnabled());

    // The user's own dictionary of categories replaces the built-in one.
    setDefault("tagsDictionary", QVariantMap{{QStringLiteral("Holidays"), QVariantList{QStringLiteral("alps")}}});
    c = open({QStringLiteral("beach")});
    // The new dictionary has no entry for the first category, so it is empty although "beach" is
    // still among the user's tags.
    EXPECT_TRUE(shownTags(*c).isEmpty());
    c->categoryTableView()->selectRow(1);
    EXPECT_EQ(shownTags(*c), QStringList{QStringLiteral("alps")});
    organisetest::keepGrab(c->window(), QStringLiteral("tagmanager-holidays"));
}

// ---- the popular tags, from the fake service -------------------------------

class PopularTagsTest : public liststest::ListsFixture {
protected:
    void SetUp() override
    {
        ListsFixture::SetUp();
        organisetest::registerTagDefaults();
        // The service's popular tags: the public photos' tags by use.
        library->edit([](fakeflickr::PhotoLibrary &lib) {
            // The first three public photos get "sunset" and the next two "harbour". Three uses
            // against two leave no tie, so the order of the popular tags is certain. Every other
            // photo loses its tags, so none of them can compete.
            int n = 0;
            for (fakeflickr::LibraryPhoto &p : lib.photos()) {
                p.tags.clear();
                p.rawTags.clear();
                if (p.isPublic && n < 5) {
                    p.tags.push_back(n < 3 ? "sunset" : "harbour");
                    // Keeps rawTags as long as tags, one entry for each tag.
                    p.rawTags.push_back("");
                    ++n;
                }
            }
        });
    }
    // Counts what reached the server; a list the client answers from its cache does not appear
    // here.
    size_t hotListRequests() const { return server.requestsFor("flickr.tags.getHotList").size(); }

    Opener opener;
};

TEST_F(PopularTagsTest, EveryChoiceOfThePopularCategoryAsksTheServiceAgain)
{
    auto *c = new TagManagementController(&opener, 0);
    QPointer<TagManagementController> alive(c);
    const int popular = int(c->categoryArray().indexOf(localized("flickrsPopularTagsGlimmora")));
    c->categoryTableView()->selectRow(popular);
    // Checked straight after the selection, before the test waits for anything, so the loading
    // signs must already be up when selectRow returns.
    EXPECT_FALSE(c->loadingTagsField()->isHidden());
    EXPECT_TRUE(c->spinningInd()->isAnimating());
    ASSERT_TRUE(testsupport::waitFor([&] { return !c->displayedTagsArray().isEmpty(); }, 20000));
    EXPECT_EQ(c->displayedTagsArray(), (QStringList{QStringLiteral("sunset"), QStringLiteral("harbour")}));
    EXPECT_TRUE(c->loadingTagsField()->isHidden());
    EXPECT_TRUE(c->spinningInd()->isHidden());
    EXPECT_FALSE(c->spinningInd()->isAnimating());

    // The client keeps the list a week; empty it so that the service sees
    // the second request too.
    client->withCaches([](GRVReplyCaches &caches) { caches.empty(GRVCache::hotTagsResponse); });
    // Another row has to be selected in between, since selecting the row that is already selected
    // changes nothing and would start no request.
    c->categoryTableView()->selectRow(0);
    c->categoryTableView()->selectRow(popular);
    ASSERT_TRUE(testsupport::waitFor([&] { return hotListRequests() == 2 && c->spinningInd()->isHidden(); }, 20000));
    // The refresh after each answer asks for nothing more.
    ASSERT_TRUE(client->waitForWorkers(20000));
    // Lets calls still queued for the main thread run, so that a third request would have the
    // chance to show itself before the count.
    testsupport::spin(50);
    EXPECT_EQ(hotListRequests(), 2u);
    c->cancel();
    EXPECT_TRUE(organisetest::waitForDeletion([&] { return alive.isNull(); }));
}

TEST_F(PopularTagsTest, AnAnswerAfterTheSheetClosedReachesNothing)
{
    // Delays the answer so that it arrives only after the sheet has closed.
    server.injectFault("flickr.tags.getHotList", fakeflickr::Fault::delay(300), 1);
    auto *c = new TagManagementController(&opener, 0);
    QPointer<TagManagementController> alive(c);
    c->categoryTableView()->selectRow(int(c->categoryArray().indexOf(localized("flickrsPopularTagsGlimmora"))));
    c->cancel();
    ASSERT_TRUE(organisetest::waitForDeletion([&] { return alive.isNull(); }));
    // The request is still sent although its controller is gone. The test waits for it, for the
    // workers and then for queued calls, so that the late answer has come in before the last
    // check.
    ASSERT_TRUE(testsupport::waitFor([&] { return hotListRequests() == 1; }, 20000));
    ASSERT_TRUE(client->waitForWorkers(20000));
    testsupport::spin(50);
    EXPECT_TRUE(opener.handedOver.isEmpty());
}

} // namespace
