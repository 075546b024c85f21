// The information panel against the fake service: which view a selection
// shows, the details of another user's photo, editing own photos (one or
// several, placeholders never stored), EXIF pages, comments, tags and places.
#include "platform/foundation/Folders.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Beep.h"
#include "tests/viewer/PanelFixture.h"
#include "viewer/PlaceholderTextViews.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

using namespace paneltest;
using platform::localized;
using testsupport::waitFor;

namespace {

class InfoPanelTest : public PanelFixture {
protected:
    // Shows the photos and waits until every details request was answered.
    void show(const Photos &photos)
    {
        const int before = owner.count(QStringLiteral("wantsInfo"));
        panel->setRepresentedPhotos(photos);
        if (owner.count(QStringLiteral("wantsInfo")) > before)
            settle();
    }
    // The replies are in once the workers are done and the main thread has
    // run every call they queued: a call queued after them runs after them
    // (a busy machine may leave some waiting past any fixed time).
    void settle()
    {
        ASSERT_TRUE(client->waitForWorkers(20000));
        auto reached = std::make_shared<bool>(false);
        platform::runOnMain([reached] { *reached = true; });
        ASSERT_TRUE(testsupport::waitFor([&] { return *reached; }, 20000));
        testsupport::spin(30);
    }
    void clickSegment(int segment)
    {
        panel->selectionButtons()->clickSegment(segment);
        settle();
    }
    // A foreign photo record with its fields changed.
    Photo foreignPhoto(const std::function<void(GRVflickrPhoto::Fields &)> &edit)
    {
        GRVflickrPhoto::Fields f;
        f.photoID = QStringLiteral("4242");
        f.owner = QStringLiteral("Ann");
        f.ownerID = QStringLiteral("11@N01");
        f.secret = QStringLiteral("abc");
        f.server = QStringLiteral("65535");
        f.farm = QStringLiteral("5");
        f.title = QStringLiteral("Harbour");
        f.media = QStringLiteral("photo");
        f.isPublic = true;
        f.views = 1234;
        f.license = 4;
        edit(f);
        return GRVflickrPhoto::photoWithFields(std::move(f));
    }
    // Waits until the edits of the photos are confirmed (the save's end).
    bool waitForSave() { return waitFor([&] { return !panel->isSaving(); }, 60000); }
};

} // namespace

// ---- selections -------------------------------------------------------------------

TEST_F(InfoPanelTest, TheSelectionChoosesTheViewAndAsksOncePerSegment)
{
    openPanel();
    panel->setRepresentedPhotos({});
    EXPECT_EQ(panel->shownView(), panel->noSelectionView());

    const Photo a = recordOf(othersPhoto(0).id);
    const Photo b = recordOf(othersPhoto(1).id);
    panel->setRepresentedPhotos({a, b});
    EXPECT_EQ(panel->shownView(), panel->multipleSelectionView());
    EXPECT_EQ(owner.count(QStringLiteral("wantsInfo")), 0);

    show({a});
    EXPECT_EQ(panel->shownView(), panel->entireContainerView());
    EXPECT_EQ(owner.count(QStringLiteral("wantsInfo")), 1);
    EXPECT_EQ(panel->shownPage(), panel->infoView());
    panel->switchShownInformation(); // the same segment again
    EXPECT_EQ(owner.count(QStringLiteral("wantsInfo")), 1);
    // Each view placed fills its container from (0, 0).
    EXPECT_EQ(panel->infoView()->geometry(), QRect(QPoint(0, 0), panel->insertView()->size()));
}

// Others' photos selected together are not shown; the line names their one
// owner when they have one, and says "several people" otherwise.
TEST_F(InfoPanelTest, SeveralPhotosOfOthersNameTheirOneOwner)
{
    openPanel();
    const auto photoOf = [&](const char *id, const char *name, const char *ownerID) {
        return foreignPhoto([&](GRVflickrPhoto::Fields &f) {
            f.photoID = QString::fromLatin1(id);
            f.owner = QString::fromLatin1(name);
            f.ownerID = QString::fromLatin1(ownerID);
        });
    };
    const struct {
        const char *name;
        Photos photos;
        QString line;
    } cases[] = {
        {"six of one contact",
         {photoOf("1", "Ann", "11@N01"), photoOf("2", "Ann", "11@N01"), photoOf("3", "Ann", "11@N01"),
          photoOf("4", "Ann", "11@N01"), photoOf("5", "Ann", "11@N01"), photoOf("6", "Ann", "11@N01")},
         localized("PhotosOfOneOwnerSelected", {QStringLiteral("Ann")})},
        {"two owners", {photoOf("1", "Ann", "11@N01"), photoOf("7", "Bo", "12@N01")},
         localized("PhotosOfSeveralOwnersSelected")},
        {"two people of one name", {photoOf("1", "Ann", "11@N01"), photoOf("8", "Ann", "13@N01")},
         localized("PhotosOfSeveralOwnersSelected")},
        {"one owner back again", {photoOf("2", "Ann", "11@N01"), photoOf("3", "Ann", "11@N01")},
         localized("PhotosOfOneOwnerSelected", {QStringLiteral("Ann")})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel->setRepresentedPhotos(c.photos);
        EXPECT_EQ(panel->shownView(), panel->multipleSelectionView());
        ASSERT_TRUE(panel->multipleSelectionField());
        EXPECT_EQ(panel->multipleSelectionField()->stringValue(), c.line);
    }
}

// ---- another user's photo -----------------------------------------------------------

TEST_F(InfoPanelTest, AnotherUsersPhotoShowsItsDetailsAndPlaceholders)
{
    openPanel();
    struct Case {
        const char *name;
        std::function<void(GRVflickrPhoto::Fields &)> edit;
        std::function<void(viewer::InfoViewController &)> check;
    };
    const Case cases[] = {
        {"filled", [](auto &f) { f.description = QStringLiteral("<b>Nice</b> shot"); f.tags = QStringList{"sea", "sky"}; },
         [](viewer::InfoViewController &p) {
             EXPECT_EQ(p.titleField()->stringValue(), QStringLiteral("Harbour"));
             EXPECT_EQ(p.titleField()->toolTip(), QStringLiteral("Harbour"));
             EXPECT_EQ(p.userField()->stringValue(), localized("UploadedBy", {QStringLiteral("Ann")}));
             EXPECT_EQ(p.userField()->toolTip(), p.userField()->stringValue());
             EXPECT_EQ(p.licenseField()->stringValue(), localized("License4"));
             EXPECT_EQ(p.viewsField()->stringValue(), QStringLiteral("1,234"));
             EXPECT_EQ(p.descriptionTextView()->string(), QStringLiteral("Nice shot"));
             EXPECT_EQ(p.dateTakenField()->stringValue(), localized("NoTakenDate"));
             EXPECT_EQ(p.tagsTokenField()->stringValue(), QStringLiteral("sea,sky"));
             EXPECT_EQ(p.tagsTokenField()->placeholderString(), QString());
             EXPECT_EQ(p.addCommentTextView()->string(), localized("yourcommenthere..."));
             EXPECT_TRUE(p.addCommentTextView()->isEditable());
             EXPECT_TRUE(p.addCommentButton()->isEnabled());
         }},
        {"bare", [](auto &f) { f.title.clear(); f.views = 999999; f.description = QStringLiteral("a < b"); },
         [](viewer::InfoViewController &p) {
             EXPECT_EQ(p.titleField()->stringValue(), localized("NoTitle"));
             EXPECT_EQ(p.viewsField()->stringValue(), localized("Unknown"));
             EXPECT_EQ(p.descriptionTextView()->string(), QStringLiteral("a < b"));
             EXPECT_EQ(p.tagsTokenField()->stringValue(), QString());
             EXPECT_EQ(p.tagsTokenField()->placeholderString(), localized("no tags"));
         }},
        {"blank description, dated", [](auto &f) {
             f.description = QStringLiteral("  \n");
             f.dateTaken = QDateTime(QDate(2024, 3, 9), QTime(14, 5), Qt::LocalTime);
         },
         [](viewer::InfoViewController &p) {
             EXPECT_EQ(p.descriptionTextView()->string(), localized("no description"));
             // The medium date and the short time.
             EXPECT_EQ(p.dateTakenField()->stringValue(),
                       QStringLiteral("Mar 9, 2024 ") + QLocale().toString(QTime(14, 5), QLocale::ShortFormat));
         }},
        {"uncommentable", [](auto &f) { f.title = QStringLiteral("Closed"); },
         [](viewer::InfoViewController &p) {
             EXPECT_EQ(p.addCommentTextView()->string(), localized("commentingdisabled"));
             EXPECT_FALSE(p.addCommentTextView()->isEditable());
             EXPECT_FALSE(p.addCommentButton()->isEnabled());
         }},
        // A commentable photo after the uncommentable one: the field gets the
        // placeholder, never the status text as an editable comment.
        {"commentable again", [](auto &) {},
         [](viewer::InfoViewController &p) {
             EXPECT_EQ(p.addCommentTextView()->string(), localized("yourcommenthere..."));
             EXPECT_TRUE(p.addCommentTextView()->isEditable());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Photo photo = foreignPhoto(c.edit);
        photo->setCanComment(QByteArray(c.name) != "uncommentable");
        show({photo});
        EXPECT_EQ(panel->shownPage(), panel->infoView());
        c.check(*panel);
    }

    // A late reply for a photo no longer shown changes nothing.
    const Photo old = foreignPhoto([](auto &f) { f.photoID = QStringLiteral("1"); f.title = QStringLiteral("Old"); });
    panel->setInfo(old);
    EXPECT_NE(panel->titleField()->stringValue(), QStringLiteral("Old"));

    // Signed out, the comment field says so.
    client->deAuthorize();
    show({foreignPhoto([](auto &) {})});
    EXPECT_EQ(panel->addCommentTextView()->string(), localized("commentingnotauthorized"));
    EXPECT_FALSE(panel->addCommentButton()->isEnabled());
}

// ---- own photos ----------------------------------------------------------------------

TEST_F(InfoPanelTest, TwoOwnPhotosAreEditedTogether)
{
    const fakeflickr::LibraryPhoto first = ownPhoto(0);
    const fakeflickr::LibraryPhoto second = ownPhoto(1);
    editLibraryPhoto(first.id, [](auto &p) { p.title = "Dawn"; p.isPublic = true; p.license = 1; p.description = "one"; });
    editLibraryPhoto(second.id, [](auto &p) { p.title = "Dusk"; p.isPublic = false; p.license = 4; p.description = "one"; });
    const Photo a = recordOf(first.id);
    const Photo b = recordOf(second.id);
    openPanel();

    // Filled only once both replies came; the last one is the reference.
    owner.answers = false;
    panel->setRepresentedPhotos({a, b});
    panel->setInfo(a);
    EXPECT_EQ(panel->ownTitleField()->placeholderString(), QString());
    EXPECT_NE(panel->shownPage(), panel->ownInfoView());
    panel->setInfo(b);
    EXPECT_EQ(panel->shownPage(), panel->ownInfoView());
    EXPECT_EQ(panel->ownTitleField()->stringValue(), QString());
    EXPECT_EQ(panel->ownTitleField()->placeholderString(), localized("multiplevalues"));
    EXPECT_EQ(panel->ownDescriptionTextView()->string(), QStringLiteral("one"));
    EXPECT_EQ(panel->ownPublicButton()->state(), platform::ui::Checkbox::MixedState);
    EXPECT_EQ(panel->ownLicensesButton()->selectedTag(), -1);
    EXPECT_EQ(panel->ownViewsField()->stringValue(), QStringLiteral("-"));
    EXPECT_EQ(panel->ownDateTakenField()->stringValue(), QStringLiteral("-"));
    EXPECT_EQ(panel->addCommentTextView()->string(), localized("nocommentonmultipleitems"));
    owner.answers = true;

    // Saved untouched: nothing changes, so nothing is sent; each keeps its values.
    server.clearLog();
    panel->saveChanges();
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    EXPECT_FALSE(panel->revertButton()->isEnabled());
    EXPECT_TRUE(panel->ownProgInd()->isAnimating());
    ASSERT_TRUE(waitForSave());
    EXPECT_TRUE(panel->saveButton()->isEnabled());
    EXPECT_TRUE(panel->revertButton()->isEnabled());
    EXPECT_FALSE(panel->ownProgInd()->isAnimating());
    EXPECT_EQ(owner.count(QStringLiteral("reload")), 2);
    EXPECT_EQ(sent("flickr.photos.setMeta"), 0u);
    EXPECT_EQ(sent("flickr.photos.setPerms"), 0u);
    EXPECT_EQ(sent("flickr.photos.licenses.setLicense"), 0u);
    EXPECT_EQ(details->photo(first.id)->title, "Dawn");
    EXPECT_EQ(details->photo(second.id)->isPublic, false);
    EXPECT_EQ(details->photo(second.id)->license, 4);

    // A click turns the mixed box on; revert brings back the first photo's values.
    QTest::mouseClick(panel->ownPublicButton(), Qt::LeftButton);
    EXPECT_EQ(panel->ownPublicButton()->state(), platform::ui::Checkbox::OnState);
    panel->setRepresentedPhotos({a});
    settle();
    panel->ownTitleField()->setStringValue(QStringLiteral("typed"));
    panel->ownPublicButton()->setState(0);
    panel->revertChanges();
    EXPECT_EQ(panel->ownTitleField()->stringValue(), QStringLiteral("Dawn"));
    EXPECT_EQ(panel->ownPublicButton()->state(), platform::ui::Checkbox::OnState);

    // A typed title reaches both; each keeps its own licence and visibility.
    show({a, b});
    panel->ownTitleField()->setStringValue(QStringLiteral("Both"));
    panel->saveChanges();
    ASSERT_TRUE(waitForSave());
    EXPECT_EQ(details->photo(first.id)->title, "Both");
    EXPECT_EQ(details->photo(second.id)->title, "Both");
    EXPECT_EQ(details->photo(first.id)->license, 1);
    EXPECT_EQ(details->photo(second.id)->license, 4);
    EXPECT_TRUE(details->photo(first.id)->isPublic);
    EXPECT_FALSE(details->photo(second.id)->isPublic);
}

// Records older than the service (two photos it made public again since
// they were read): the Public box shows mixed from them. Ticking Friends
// alone changes the friends of each photo, and every photo stays as public
// as the service holds it.
TEST_F(InfoPanelTest, ABatchEditChangesOnlyWhatWasTypedWhateverTheRecordsSay)
{
    std::vector<fakeflickr::LibraryPhoto> photos;
    for (int i = 0; i < 4; ++i)
        photos.push_back(ownPhoto(i));
    for (size_t i = 0; i < photos.size(); ++i)
        editLibraryPhoto(photos[i].id, [&](auto &p) { p.isPublic = i >= 2; p.isFriend = false; p.isFamily = false; });
    Photos records;
    for (const auto &p : photos)
        records.append(recordOf(p.id));
    for (const auto &p : photos)
        editLibraryPhoto(p.id, [](auto &x) { x.isPublic = true; });
    openPanel();
    show(records);
    ASSERT_EQ(panel->shownPage(), panel->ownInfoView());
    EXPECT_EQ(panel->ownPublicButton()->state(), platform::ui::Checkbox::MixedState);

    QTest::mouseClick(panel->ownFriendsButton(), Qt::LeftButton);
    ASSERT_EQ(panel->ownFriendsButton()->state(), platform::ui::Checkbox::OnState);
    panel->saveChanges();
    ASSERT_TRUE(waitForSave());
    for (const auto &p : photos) {
        SCOPED_TRACE(p.id);
        EXPECT_TRUE(details->photo(p.id)->isPublic);
        EXPECT_TRUE(details->photo(p.id)->isFriend);
        EXPECT_FALSE(details->photo(p.id)->isFamily);
    }
    for (const Photo &record : records)
        EXPECT_TRUE(record->isPublic() && record->isFriend()) << record->photoID().toStdString();
}

// Photos whose tags differ show an empty Tags field marked as of several
// values: what is typed there is added to each photo's own tags, none of
// which goes; left empty, each photo keeps its own.
TEST_F(InfoPanelTest, TagsTypedIntoAFieldOfSeveralValuesAreAddedToEachPhotosOwn)
{
    const std::vector<std::vector<std::string>> own = {{"harbour"}, {"river", "sunset"}, {}};
    struct Case {
        const char *name;
        QString typed;
        std::vector<std::vector<std::string>> expected;
    };
    const Case cases[] = {
        {"typed", QStringLiteral("sunset,gold"), {{"harbour", "sunset", "gold"}, {"river", "sunset", "gold"}, {"sunset", "gold"}}},
        {"left empty", QString(), own},
    };
    int first = 0;
    openPanel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Photos records;
        std::vector<std::string> ids;
        for (size_t i = 0; i < own.size(); ++i) {
            const std::string id = ownPhoto(first++).id;
            editLibraryPhoto(id, [&](auto &p) { p.tags = own[i]; p.rawTags.clear(); });
            ids.push_back(id);
            records.append(recordOf(id));
        }
        show(records);
        ASSERT_EQ(panel->shownPage(), panel->ownInfoView());
        ASSERT_EQ(panel->ownTagsField()->placeholderString(), platform::localized("multiplevalues"));
        ASSERT_TRUE(panel->ownTagsField()->stringValue().isEmpty());
        panel->ownTitleField()->setStringValue(QStringLiteral("Batch ") + QString::fromLatin1(c.name));
        panel->ownTagsField()->setStringValue(c.typed);
        panel->saveChanges();
        ASSERT_TRUE(waitForSave());
        for (size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(ids[i]);
            EXPECT_EQ(details->photo(ids[i])->tags, c.expected[i]);
        }
    }
}

TEST_F(InfoPanelTest, ANewSelectionEndsTheWaitForASave)
{
    const Photo a = recordOf(ownPhoto(0).id);
    openPanel();
    show({a});
    panel->ownTitleField()->setStringValue(QStringLiteral("Renamed"));
    panel->saveChanges();
    ASSERT_TRUE(panel->isSaving());
    show({recordOf(ownPhoto(1).id)});
    EXPECT_FALSE(panel->isSaving());
    EXPECT_TRUE(panel->saveButton()->isEnabled());
    settle();
    EXPECT_EQ(owner.count(QStringLiteral("reload")), 1); // the late confirmation only reloads

    // One own photo shows its count, even the one that stands for none.
    const Photo counted = recordOf(ownPhoto(2).id);
    counted->setViews(999999);
    show({counted});
    EXPECT_EQ(panel->ownViewsField()->stringValue(), QStringLiteral("999,999"));

    // A late reply for another own photo fills nothing: a save would write
    // its values onto the photo shown.
    const Photo late = recordOf(ownPhoto(3).id);
    ASSERT_NE(late->title(), counted->title());
    const QString shown = panel->ownTitleField()->stringValue();
    panel->setInfo(late);
    EXPECT_EQ(panel->ownTitleField()->stringValue(), shown);
}

// While a new selection's details are on their way the own page still holds
// the previous photos' values: neither a click, a key nor a call may save
// them onto the new photos, and a late reply of the earlier selection does
// not count for the new one. Once the details are in, a save writes the new
// photos' own values.
TEST_F(InfoPanelTest, SaveWaitsForTheNewSelectionsDetails)
{
    struct Case {
        const char *name;
        bool fullscreen;
        int before; // photos of the earlier selection
        int after;  // photos of the new one
    };
    const Case cases[] = {
        {"one photo, then another", false, 1, 1},
        {"two photos, then two others", false, 2, 2},
        {"one photo, then two", false, 1, 2},
        {"full screen: one photo, then another", true, 1, 1},
    };
    const auto sentEdits = [&] {
        return sent("flickr.photos.setMeta") + sent("flickr.photos.setPerms")
            + sent("flickr.photos.licenses.setLicense");
    };
    int skip = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fullscreen)
            openPanel<viewer::FullscreenInfoViewController>();
        else
            openPanel();
        // The earlier photos public under licence 1, the new ones private
        // under licence 4, each with a title of its own.
        Photos before, after;
        std::vector<std::string> afterIds;
        for (int i = 0; i < c.before + c.after; ++i) {
            const fakeflickr::LibraryPhoto p = ownPhoto(skip++);
            const bool isAfter = i >= c.before;
            editLibraryPhoto(p.id, [&](auto &lp) {
                lp.title = (isAfter ? "New " : "Old ") + std::to_string(i);
                lp.description = isAfter ? "new words" : "old words";
                lp.isPublic = !isAfter;
                lp.license = isAfter ? 4 : 1;
            });
            (isAfter ? after : before).append(recordOf(p.id));
            if (isAfter)
                afterIds.push_back(p.id);
        }
        panel->setRepresentedPhotos(before);
        settle();
        ASSERT_TRUE(panel->saveButton()->isEnabled());

        // The owner holds the new selection's details back.
        owner.answers = false;
        panel->setRepresentedPhotos(after);
        ASSERT_EQ(owner.count(c.fullscreen ? QStringLiteral("fullscreen wantsInfo") : QStringLiteral("wantsInfo")), 2);
        client->flickrInfoForPhoto(before.first()); // a late reply of the earlier selection
        settle();
        EXPECT_FALSE(panel->hasCompleteInfo());
        EXPECT_FALSE(panel->saveButton()->isEnabled());
        EXPECT_FALSE(panel->revertButton()->isEnabled());
        // The fields still hold the earlier photos' values, which the details
        // will replace: nothing can be typed into them meanwhile.
        const std::vector<QWidget *> ownFields{panel->ownTitleField(), panel->ownDescriptionTextView(),
                                               panel->ownTagsField(), panel->ownLicensesButton(),
                                               panel->ownPublicButton(), panel->ownFriendsButton(),
                                               panel->ownFamilyButton()};
        for (QWidget *field : ownFields)
            EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();

        server.clearLog();
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        panel->saveButton()->setFocus();
        QTest::keyClick(panel->saveButton(), Qt::Key_Space);
        QTest::keyClick(panel->saveButton(), Qt::Key_Return);
        panel->saveChanges();
        panel->revertChanges();
        EXPECT_FALSE(panel->isSaving());
        EXPECT_FALSE(panel->saveButton()->isEnabled());

        // The details come (and anything sent meanwhile has arrived): nothing
        // was edited. Save comes on, and a click saves the typed title with
        // each new photo's own visibility and licence.
        owner.answers = true;
        for (const Photo &p : std::as_const(after))
            client->flickrInfoForPhoto(p);
        settle();
        EXPECT_EQ(sentEdits(), 0u);
        EXPECT_EQ(owner.count(QStringLiteral("reload")), 0);
        EXPECT_TRUE(panel->hasCompleteInfo());
        ASSERT_TRUE(panel->saveButton()->isEnabled());
        EXPECT_TRUE(panel->revertButton()->isEnabled());
        for (QWidget *field : ownFields)
            EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
        if (c.after == 1) {
            EXPECT_EQ(panel->ownTitleField()->stringValue(), after.first()->title());
        }
        panel->ownTitleField()->setStringValue(QStringLiteral("Typed"));
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(panel->isSaving());
        ASSERT_TRUE(waitForSave());
        for (const std::string &id : afterIds) {
            const auto stored = details->photo(id);
            EXPECT_EQ(stored->title, "Typed");
            EXPECT_EQ(stored->description, "new words");
            EXPECT_FALSE(stored->isPublic);
            EXPECT_EQ(stored->license, 4);
        }
        for (const Photo &p : std::as_const(before)) {
            const auto stored = details->photo(p->photoID().toStdString());
            EXPECT_EQ(QString::fromStdString(stored->title), p->title());
            EXPECT_TRUE(stored->isPublic);
        }
        closePanel();
        owner.heard.clear();
    }
}

// A selection whose details do not come (the reply carries no photo) keeps
// Save off; the next one that gets its details turns it on again.
TEST_F(InfoPanelTest, MissingDetailsLeaveSaveOff)
{
    const fakeflickr::LibraryPhoto first = ownPhoto(0);
    const fakeflickr::LibraryPhoto second = ownPhoto(1);
    const Photo a = recordOf(first.id);
    const Photo b = recordOf(second.id);
    openPanel();
    show({a});
    ASSERT_TRUE(panel->saveButton()->isEnabled());

    owner.answers = false;
    show({b});
    panel->setInfo(nullptr);
    EXPECT_FALSE(panel->saveButton()->isEnabled());
    EXPECT_FALSE(panel->revertButton()->isEnabled());
    server.clearLog();
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    panel->saveChanges();
    settle();
    EXPECT_EQ(sent("flickr.photos.setMeta"), 0u);
    EXPECT_EQ(sent("flickr.photos.setPerms"), 0u);
    EXPECT_EQ(details->photo(second.id)->title, second.title);

    owner.answers = true;
    show({a});
    EXPECT_TRUE(panel->saveButton()->isEnabled());
}

TEST_F(InfoPanelTest, PlaceholdersAreNeverStored)
{
    // Each case: the library photos' titles and descriptions, what the user
    // does, and what the fake then holds for the first photo.
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> photos; // title, description
        std::function<void(viewer::InfoViewController &)> act;
        std::string title;
        std::string description;
    };
    const Case cases[] = {
        {"untitled, privacy changed", {{"", "kept"}},
         [](viewer::InfoViewController &p) { p.ownFamilyButton()->setState(1); }, "", "kept"},
        {"no description, title changed", {{"Old", ""}},
         [](viewer::InfoViewController &p) { p.ownTitleField()->setStringValue(QStringLiteral("New")); }, "New", ""},
    };
    int skip = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openPanel();
        Photos photos;
        for (const auto &[title, description] : c.photos) {
            const fakeflickr::LibraryPhoto p = ownPhoto(skip++);
            editLibraryPhoto(p.id, [&title = title, &description = description](auto &lp) { lp.title = title; lp.description = description; lp.isFamily = false; });
            photos.append(recordOf(p.id));
        }
        show(photos);
        if (c.photos.front().first.empty()) {
            EXPECT_EQ(panel->ownTitleField()->stringValue(), localized("yourtitlehere..."));
        }
        if (c.photos.front().second.empty()) {
            EXPECT_EQ(panel->ownDescriptionTextView()->string(), localized("yourdescriptionhere..."));
        }
        c.act(*panel);
        panel->saveChanges();
        ASSERT_TRUE(waitForSave());
        const auto stored = details->photo(photos.first()->photoID().toStdString());
        EXPECT_EQ(stored->title, c.title);
        EXPECT_EQ(stored->description, c.description);
        closePanel();
    }

    // Differing descriptions, then one photo of them whose description is
    // cleared: the empty description is stored.
    const fakeflickr::LibraryPhoto x = ownPhoto(skip++);
    const fakeflickr::LibraryPhoto y = ownPhoto(skip++);
    editLibraryPhoto(x.id, [](auto &p) { p.description = "first"; });
    editLibraryPhoto(y.id, [](auto &p) { p.description = "second"; });
    const Photo px = recordOf(x.id);
    openPanel();
    show({px, recordOf(y.id)});
    EXPECT_TRUE(panel->descrWasChanged());
    show({px});
    EXPECT_EQ(panel->ownDescriptionTextView()->string(), QStringLiteral("first"));
    panel->ownDescriptionTextView()->setString(QString());
    panel->saveChanges();
    ASSERT_TRUE(waitForSave());
    EXPECT_EQ(details->photo(x.id)->description, "");
}

// A description and title of a megabyte, own and another's: the panel lays
// out the start of each (the description a bounded number of times however
// often its layouts ask its height), and reads them whole. The user asks for
// the whole text by the link under another's description, or by going into
// the own fields to edit them; a save before that keeps both whole, and one
// after an edit sends them whole with the edit.
TEST_F(InfoPanelTest, AMegabyteDescriptionIsShownBoundedAndSavedWhole)
{
    std::string huge;
    const std::string line = std::string("a long description of a harbour at dusk, boats and gulls ") + "\n";
    while (huge.size() < 1'000'000)
        huge += line;
    const QString whole = QString::fromStdString(huge);
    const fakeflickr::LibraryPhoto own = ownPhoto(0);
    const fakeflickr::LibraryPhoto others = othersPhoto(0);
    for (const std::string &id : {own.id, others.id})
        editLibraryPhoto(id, [&](auto &p) { p.description = huge; p.title = huge; });
    openPanel();

    const struct {
        const char *name;
        std::string id;
        platform::ui::TextView *(viewer::InfoViewController::*field)() const;
        platform::ui::TextField *(viewer::InfoViewController::*title)() const;
    } cases[] = {
        {"own", own.id, &viewer::InfoViewController::ownDescriptionTextView,
         &viewer::InfoViewController::ownTitleField},
        {"another's", others.id, &viewer::InfoViewController::descriptionTextView,
         &viewer::InfoViewController::titleField},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::ui::TextView *field = (panel.get()->*c.field)();
        platform::ui::TextField *title = (panel.get()->*c.title)();
        const int atStart = field->heightMeasurements();
        show({recordOf(c.id)});
        EXPECT_EQ(field->string(), whole);
        EXPECT_LT(field->document()->characterCount(), 20'000);
        EXPECT_EQ(title->stringValue(), whole);
        EXPECT_LT(title->text().size(), 20'000);
        // Its first guess of a width, and with and without the scroller.
        const int measured = field->heightMeasurements();
        EXPECT_LE(measured - atStart, 3);
        for (int i = 0; i < 3; ++i) {
            window->resize(window->size());
            panel->view()->updateGeometry();
            field->updateGeometry();
            testsupport::spin(20);
        }
        EXPECT_EQ(field->heightMeasurements(), measured);
    }

    // Another's description: the link shows the whole text.
    platform::ui::TextView *foreign = panel->descriptionTextView();
    ASSERT_TRUE(foreign->isAbridged());
    panel->infoView()->findChild<QScrollArea *>()->ensureWidgetVisible(foreign, 0, foreign->height());
    testsupport::spin(20);
    QTest::mouseClick(foreign->viewport(), Qt::LeftButton, Qt::NoModifier, foreign->wholeTextLinkRect().center());
    EXPECT_EQ(foreign->toPlainText(), whole);

    // The own photo saved with only its tags changed keeps its description and title.
    show({recordOf(own.id)});
    platform::ui::TextView *description = panel->ownDescriptionTextView();
    panel->ownTagsField()->setStringValue(QStringLiteral("harbour"));
    panel->saveChanges();
    ASSERT_TRUE(waitForSave());
    EXPECT_EQ(details->photo(own.id)->description, huge);
    EXPECT_EQ(details->photo(own.id)->title, huge);

    // Clicked into, the own title and description show their whole text to
    // be edited; edited at their end, they are sent and stored whole.
    QTest::mouseClick(description->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(description->toPlainText(), whole);
    EXPECT_FALSE(description->isReadOnly());
    QTest::keyClick(description, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(description, QStringLiteral(" and the tide"));
    platform::ui::TextField *title = panel->ownTitleField();
    QTest::mouseClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(title->text(), whole);
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClick(title, Qt::Key_Exclam);
    panel->saveChanges();
    ASSERT_TRUE(waitForSave());
    EXPECT_EQ(details->photo(own.id)->description, huge + " and the tide");
    EXPECT_EQ(details->photo(own.id)->title, huge + "!");
}

// Another's description is shown with its markup taken out, whatever the
// number of its tags: a megabyte of tags that all differ is read once.
TEST_F(InfoPanelTest, AnotherUsersDescriptionIsShownWithoutItsTags)
{
    std::string manyTags;
    std::string manyWords;
    for (int i = 0; manyTags.size() < 1'000'000; ++i) {
        manyTags += "<span id=\"t" + std::to_string(i) + "\">word</span> ";
        manyWords += "word ";
    }
    const struct {
        const char *name;
        std::string description;
        std::string shown;
    } cases[] = {
        {"a tag repeated", "<b>Nice</b> and <b>calm</b>", "Nice and calm"},
        {"a \">\" before any tag", "a > b <i>c</i>", "a > b c"},
        {"a \"<\" never closed", "<b>x</b> y < z", "x y < z"},
        {"a megabyte of tags that differ", manyTags, manyWords},
    };
    const fakeflickr::LibraryPhoto others = othersPhoto(0);
    openPanel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editLibraryPhoto(others.id, [&](auto &p) { p.description = c.description; });
        show({recordOf(others.id)});
        EXPECT_EQ(panel->descriptionTextView()->string(), QString::fromStdString(c.shown));
    }
}

// Whoever holds the panel's view may delete it before the panel (the
// full-screen window's panel goes later than its window): the panel then goes
// without touching the fields that went with the view.
TEST_F(InfoPanelTest, ThePanelGoesAfterItsView)
{
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "full screen" : "main window");
        if (fullscreen)
            openPanel<viewer::FullscreenInfoViewController>();
        else
            openPanel();
        show({recordOf(ownPhoto(0).id)});
        panel->ownTagsField()->setStringValue(QStringLiteral("harbour"));
        ASSERT_TRUE(client->waitForWorkers(20000));
        window.reset();
        panel.reset();
    }
}

// ---- EXIF -------------------------------------------------------------------------------

TEST_F(InfoPanelTest, ExifPagesFollowTheSelection)
{
    openPanel();
    // A video asks nothing and says it has no data.
    const Photo video = recordOf(ownPhoto(0).id);
    video->setMedia(QStringLiteral("video"));
    show({video});
    clickSegment(1);
    EXPECT_EQ(owner.count(QStringLiteral("wantsEXIF")), 0);
    EXPECT_EQ(panel->shownPage(), panel->exifView());
    EXPECT_FALSE(panel->noExifDataField()->isHidden());
    EXPECT_EQ(panel->exifTabView()->count(), 0);

    // Two own photos: the own-multiple page.
    show({recordOf(ownPhoto(1).id), recordOf(ownPhoto(2).id)});
    EXPECT_EQ(panel->shownPage(), panel->ownItemsMultipleSelectionView());

    // One photo: a page per group, in the map's order; three entries give
    // three rows, the first at the foot of the (flipped) page, one above the
    // other without overlapping, inside the page.
    show({recordOf(othersPhoto(0).id)});
    ASSERT_EQ(owner.count(QStringLiteral("wantsEXIF")), 1);
    ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->exifView(); }, 20000));
    EXPECT_EQ(panel->exifTabView()->identifiers(), (QStringList{"ExifIFD", "IFD0"}));
    EXPECT_EQ(panel->exifPopupButton()->itemTitles(), (QVariantList{"ExifIFD", "IFD0"}));
    QScrollArea *scroll = panel->exifScrollViewOf(QStringLiteral("IFD0"));
    ASSERT_NE(scroll, nullptr);
    QWidget *document = scroll->widget();
    QList<QRect> keyRows;
    for (auto *label : document->findChildren<platform::ui::TextField *>())
        if (label->alignment() & Qt::AlignRight) {
            keyRows.append(label->geometry());
            EXPECT_EQ(label->toolTip(), label->stringValue());
        }
    ASSERT_EQ(keyRows.size(), 3);
    std::sort(keyRows.begin(), keyRows.end(), [](const QRect &a, const QRect &b) { return a.y() > b.y(); });
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(document->rect().contains(keyRows[i])) << i;
        if (i > 0) {
            EXPECT_LT(keyRows[i].bottom(), keyRows[i - 1].top()) << i;
        }
    }

    // The pop-up chooses the page, scrolled to its top.
    panel->exifPopupButton()->selectItemAtIndex(1);
    panel->selectExifDisplay();
    EXPECT_EQ(panel->exifTabView()->selectedIdentifier(), QStringLiteral("IFD0"));

    panel->setNoPermissionForExif();
    EXPECT_FALSE(panel->noExifPermissionTextField()->isHidden());
    EXPECT_TRUE(panel->exifTabView()->isHidden());
    EXPECT_TRUE(panel->exifPopupButton()->isHidden());
}

// The EXIF tab shows the table filled, in the browser's panel and in the
// full-screen one: each entry's name and value on one row as high as its
// text ("Aperture" whole, its "p" not cut at the foot), both inside the
// page and drawn (the value's text in the page's picture), for both groups.
TEST_F(InfoPanelTest, TheExifTabShowsItsTableFilled)
{
    struct Case {
        const char *name;
        bool fullScreen;
    };
    for (const Case c : {Case{"panel", false}, Case{"fullscreen", true}}) {
        closePanel();
        if (c.fullScreen)
            openPanel<viewer::FullscreenInfoViewController>();
        else
            openPanel();
        show({recordOf(othersPhoto(0).id)});
        clickSegment(1);
        ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->exifView(); }, 20000)) << c.name;
        ASSERT_TRUE(waitFor([&] { return panel->exifTabView()->count() == 2; }, 20000)) << c.name;
        for (int group = 0; group < 2; ++group) {
            panel->exifPopupButton()->selectItemAtIndex(group);
            panel->selectExifDisplay();
            testsupport::spin(50);
            const QString id = panel->exifTabView()->selectedIdentifier();
            QScrollArea *scroll = panel->exifScrollViewOf(id);
            ASSERT_NE(scroll, nullptr) << c.name;
            ASSERT_TRUE(scroll->isVisible()) << c.name << " " << id.toStdString();
            const QRect page = QRect(scroll->viewport()->mapTo(window.get(), QPoint(0, 0)), scroll->viewport()->size());
            EXPECT_GT(page.width(), 100) << c.name << " " << id.toStdString();
            EXPECT_GT(page.height(), 30) << c.name << " " << id.toStdString();
            const QImage grab = window->grab().toImage();
            if (const QString shots = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !shots.isEmpty())
                grab.save(QDir(shots).filePath(QStringLiteral("exif-%1-%2.png").arg(QLatin1String(c.name), id)));
            int values = 0;
            for (auto *label : scroll->widget()->findChildren<platform::ui::TextField *>()) {
                const QRect at(label->mapTo(window.get(), QPoint(0, 0)), label->size());
                EXPECT_TRUE(label->isVisible()) << c.name << " " << label->stringValue().toStdString();
                EXPECT_GT(at.width(), 20) << c.name << " " << label->stringValue().toStdString();
                EXPECT_TRUE(page.contains(at.center())) << c.name << " " << label->stringValue().toStdString();
                EXPECT_GE(label->height(), QFontMetrics(label->font()).height())
                    << c.name << " " << label->stringValue().toStdString();
                EXPECT_GE(label->height(), label->sizeHint().height())
                    << c.name << " " << label->stringValue().toStdString();
                if (label->alignment() & Qt::AlignRight)
                    continue;
                ++values;
                // The value is drawn: its box holds pixels unlike its first one.
                const QRect box = at.intersected(grab.rect());
                const QColor ground = grab.pixelColor(box.topLeft());
                int inked = 0;
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        inked += grab.pixelColor(x, y) != ground ? 1 : 0;
                EXPECT_GT(inked, 10) << c.name << ": no text drawn for " << label->stringValue().toStdString();
            }
            EXPECT_GT(values, 0) << c.name << " " << id.toStdString();
        }
    }
}

// ---- comments ----------------------------------------------------------------------------

TEST_F(InfoPanelTest, CommentsAreListedAndPosted)
{
    std::string withThree, withNone;
    {
        const auto lock = library->readLock();
        for (const auto &p : std::as_const(*library).photos()) {
            const size_t n = details->commentsOf(p.id).size();
            if (n == 3 && withThree.empty())
                withThree = p.id;
            if (n == 0 && withNone.empty() && p.owner != peopletest::kMe.toStdString())
                withNone = p.id;
        }
    }
    ASSERT_FALSE(withThree.empty());
    openPanel();
    const Photo photo = recordOf(withThree);
    show({photo});
    clickSegment(2);
    ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->commentsView(); }, 20000));
    ASSERT_EQ(panel->arrayController()->rowCount(), 3);
    auto *list = panel->commentsCollectionView();
    EXPECT_TRUE(list->isVisibleTo(panel->view()));
    EXPECT_EQ(list->visualRect(panel->arrayController()->index(1)).height(), 130);
    viewertest::keep(panel->view()->grab().toImage(), QStringLiteral("infopanel-comments.png"));

    // A click on an author asks for that user's photos.
    const auto second = panel->arrayController()->commentAt(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->authorRect(1).center());
    EXPECT_EQ(owner.count(QStringLiteral("searchForUser %1 %2").arg(second->author(), second->authorID())), 1);

    // Blank text and the placeholder beep and send nothing.
    for (const QString &text : {QStringLiteral("  \n"), localized("yourcommenthere...")}) {
        const int beeps = platform::ui::beepCount();
        panel->addCommentTextView()->setString(text);
        panel->addComment();
        EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    }
    EXPECT_FALSE(owner.heard.join(u'\n').contains(QStringLiteral("addComment")));

    // A real one is sent, the button waits, the local comment shows at once
    // and the comments are asked again.
    panel->addCommentTextView()->setString(QStringLiteral("Lovely light"));
    panel->addComment();
    EXPECT_EQ(owner.count(QStringLiteral("addComment Lovely light")), 1);
    EXPECT_FALSE(panel->addCommentButton()->isEnabled());
    ASSERT_TRUE(waitToHear(QStringLiteral("wantsComments"), 2));
    EXPECT_EQ(panel->addCommentTextView()->string(), QString());
    EXPECT_TRUE(panel->addCommentButton()->isEnabled());
    settle();
    EXPECT_EQ(details->commentsOf(withThree).size(), 4u);
    EXPECT_EQ(panel->arrayController()->rowCount(), 4);

    // Without comments: the note instead of the list.
    if (!withNone.empty()) {
        show({recordOf(withNone)});
        clickSegment(2);
        ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->commentsView(); }, 20000));
        EXPECT_FALSE(panel->noCommentsTextField()->isHidden());
        EXPECT_TRUE(panel->commentsCollectionView()->isHidden());
    }
}

TEST_F(InfoPanelTest, AddedCommentListsTheLocalOneAndShowsLoading)
{
    const Photo photo = recordOf(ownPhoto(0).id);
    openPanel();
    owner.answers = false;
    panel->setRepresentedPhotos({photo});
    panel->setInfo(photo);
    panel->selectionButtons()->clickSegment(2);
    ASSERT_EQ(owner.count(QStringLiteral("wantsComments")), 1);
    panel->setComments(photo);
    panel->addedComment(QStringLiteral("Mine"));
    EXPECT_EQ(panel->shownPage(), panel->loadingView());
    EXPECT_EQ(owner.count(QStringLiteral("wantsComments")), 2);
    ASSERT_FALSE(panel->commentsArray().isEmpty());
    const auto local = panel->commentsArray().last();
    EXPECT_EQ(local->commentID(), QStringLiteral("someID"));
    EXPECT_EQ(local->content(), QStringLiteral("Mine"));
    EXPECT_EQ(local->authorID(), client->userID());
}

// ---- tags --------------------------------------------------------------------------------

TEST_F(InfoPanelTest, TagFieldsCompleteRefuseAndOfferMenus)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setObject(QStringList{"Beach", "beachball", "sea"}, QStringLiteral("allTagsEver"));
    const fakeflickr::LibraryPhoto own = ownPhoto(0);
    editLibraryPhoto(own.id, [](auto &p) { p.tags = {"a", "b"}; p.rawTags = {}; });
    openPanel();
    show({recordOf(own.id)});
    auto *field = panel->ownTagsField();
    ASSERT_EQ(field->stringValue(), QStringLiteral("a,b"));

    struct Step {
        const char *name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Step steps[] = {
        {"completions skip present tokens",
         [&] { field->setStringValue(QStringLiteral("beachball,")); field->setCursorPosition(10); QTest::keyClicks(field, QStringLiteral("bea")); },
         [&] { EXPECT_EQ(field->shownCompletions(), QStringList{"Beach"}); }},
        {"a token typed twice is not added",
         [&] { field->setStringValue(QStringLiteral("sea,")); field->setCursorPosition(4); QTest::keyClicks(field, QStringLiteral("sea,")); },
         [&] { EXPECT_EQ(field->tokens(), QStringList{"sea"}); }},
        {"the standard-tags item writes the defaults at once",
         [&] {
             field->setStringValue(QStringLiteral("sea"));
             auto menu = panel->tokenFieldMenuForRepresentedObject(field, QStringLiteral("sea"));
             ASSERT_EQ(menu->actions().size(), 1);
             EXPECT_EQ(menu->actions().first()->text(), localized("AddToStandardTags"));
             EXPECT_EQ(menu->actions().first()->toolTip(), localized("DefaultTagsExplain"));
             menu->actions().first()->trigger();
         },
         [&] {
             const QVariant stored = platform::plist::readFile(platform::folders::defaultsFile())
                                         .value_or(QVariant()).toMap().value(QStringLiteral("standardTags"));
             EXPECT_EQ(stored.toStringList(), QStringList{"sea"});
             auto menu = panel->tokenFieldMenuForRepresentedObject(field, QStringLiteral("sea"));
             EXPECT_EQ(menu->actions().first()->text(), localized("RemoveFromStandardTags"));
         }},
        {"the tag manager's tags are appended without repeats",
         [&] {
             field->setStringValue(QStringLiteral("a,b"));
             panel->tagManagementControllerWantsToAddTagsToSelectedPhotos(nullptr, {"x", "b"});
         },
         [&] { EXPECT_EQ(field->stringValue(), QStringLiteral("a,b,x")); }},
        {"a foreign tag's menu searches for it",
         [&] {
             auto menu = panel->tokenFieldMenuForRepresentedObject(panel->tagsTokenField(), QStringLiteral("sky"));
             ASSERT_EQ(menu->actions().size(), 1);
             EXPECT_EQ(menu->actions().first()->text(), localized("SearchForThisTag"));
             menu->actions().first()->trigger();
         },
         [&] { EXPECT_EQ(owner.count(QStringLiteral("searchForTag sky")), 1); }},
        {"Tab in the description moves the focus on",
         [&] {
             window->activateWindow();
             panel->ownDescriptionTextView()->setFocus();
             QTest::keyClick(panel->ownDescriptionTextView(), Qt::Key_Tab);
         },
         [&] {
             EXPECT_FALSE(panel->ownDescriptionTextView()->hasFocus());
             EXPECT_FALSE(panel->ownDescriptionTextView()->string().contains(u'\t'));
         }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        s.check();
    }
    EXPECT_TRUE(panel->tokenFieldCompletionsForSubstring(panel->tagsTokenField(), QStringLiteral("b"), 0).isEmpty());
    defaults.removeObjectForKey(QStringLiteral("standardTags"));
    defaults.removeObjectForKey(QStringLiteral("allTagsEver"));
}

// ---- places -------------------------------------------------------------------------------

TEST_F(InfoPanelTest, ALocationIsChosenOnTheMapAndSetOnEveryPhoto)
{
    const fakeflickr::LibraryPhoto located = ownPhoto(0);
    const fakeflickr::LibraryPhoto bare = ownPhoto(1);
    editLibraryPhoto(located.id, [](auto &p) { p.latitude = "10.5"; p.longitude = "20.25"; p.title = "Here"; });
    editLibraryPhoto(bare.id, [](auto &p) { p.latitude = "0"; p.longitude = "0"; });
    openPanel();
    show({recordOf(located.id), recordOf(bare.id)});
    panel->changeLocation();
    ASSERT_EQ(maps.opened, 1);
    ASSERT_TRUE(maps.sheet);
    EXPECT_TRUE(maps.sheet->markers.isEmpty());
    ASSERT_TRUE(waitFor([&] { return maps.sheet && !maps.sheet->markers.isEmpty(); }, 5000));
    EXPECT_GE(maps.sheet->markersAfterMs, viewer::InfoViewController::kMarkersDelayMs - 20);
    EXPECT_EQ(maps.sheet->markers.first(), (organise::MapMarkers{{QStringLiteral("Here"), 10.5, 20.25, true}}));

    server.clearLog();
    maps.delegate->addLocationControllerReturnedLatitude(maps.sheet, QStringLiteral("48.8566"), QStringLiteral("2.3522"));
    settle();
    EXPECT_EQ(sent("flickr.photos.geo.setLocation"), 2u);
    EXPECT_EQ(details->photo(bare.id)->latitude, "48.8566");
    delete maps.sheet.data();
}

// ---- the placeholder text views -------------------------------------------------------------

TEST_F(InfoPanelTest, PlaceholderTextViewsEmptyOnFocusAndRefillWhenLeftEmpty)
{
    openPanel();
    show({recordOf(ownPhoto(0).id)});
    QWidget other(window.get());
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());

    struct Case {
        const char *name;
        platform::ui::TextView *view;
        QString placeholder;
    };
    viewer::CommentsTextView comments(window.get());
    comments.show();
    const Case cases[] = {
        {"description", panel->ownDescriptionTextView(), localized("yourdescriptionhere...")},
        {"comment", &comments, localized("yourcommenthere...")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.view->setString(c.placeholder);
        if (c.view == &comments)
            QTest::mouseClick(c.view->viewport(), Qt::LeftButton);
        else
            c.view->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(c.view->string(), QString());
        other.setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(c.view->string(), c.placeholder);
        c.view->setFocus(Qt::OtherFocusReason);
        c.view->setString(QStringLiteral("typed"));
        other.setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(c.view->string(), QStringLiteral("typed"));
    }
}

// ---- fitting the panel's width -------------------------------------------------------

namespace {

// Where a label's text is cut: empty when its whole text, or its start with
// an ellipsis, fits inside the field, and the field inside the panel.
QString cutOf(const platform::ui::TextField &field, const QRect &panelRect, QWidget *panelView)
{
    const QRect inPanel(field.mapTo(panelView, QPoint(0, 0)), field.size());
    if (!panelRect.contains(inPanel))
        return QStringLiteral("field %1,%2 %3x%4 outside the panel")
            .arg(inPanel.x()).arg(inPanel.y()).arg(inPanel.width()).arg(inPanel.height());
    // A frameless field lays its text out 2 pixels in from each side.
    const QMargins margins = field.textMargins();
    const int room = field.contentsRect().width() - margins.left() - margins.right() - 4;
    const QString shown = field.shownText();
    const int needed = field.fontMetrics().horizontalAdvance(shown);
    if (needed > room)
        return QStringLiteral("'%1' needs %2 of %3 pixels").arg(shown).arg(needed).arg(room);
    if (shown != field.stringValue()
        && !(shown.endsWith(QChar(0x2026)) && field.stringValue().startsWith(shown.chopped(1))))
        return QStringLiteral("'%1' is not the start of the text").arg(shown);
    return QString();
}

} // namespace

TEST_F(InfoPanelTest, EveryLabelOfTheDetailsFitsThePanel)
{
    // Long texts, and the widest dates of the format (September, two-digit
    // day, evening time).
    const QDateTime taken(QDate(2026, 9, 30), QTime(23, 58), Qt::LocalTime);
    const QDateTime posted(QDate(2026, 9, 29), QTime(22, 59), Qt::LocalTime);
    const std::string longTitle = "A very long title of a harbour at dusk, with boats and gulls and a lighthouse";
    const fakeflickr::LibraryPhoto own = ownPhoto(0);
    editLibraryPhoto(own.id, [&](auto &p) {
        p.title = longTitle;
        p.dateTaken = taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        p.dateUpload = posted.toSecsSinceEpoch();
        p.views = 1234567;
    });
    struct Case {
        const char *name;
        bool fullscreen;
        bool ownPhoto;
    };
    const Case cases[] = {
        {"browser, own photo", false, true},
        {"browser, another user's photo", false, false},
        {"full screen, own photo", true, true},
        {"full screen, another user's photo", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        closePanel();
        if (c.fullscreen)
            openPanel<viewer::FullscreenInfoViewController>();
        else
            openPanel();
        const Photo photo = c.ownPhoto ? recordOf(own.id) : foreignPhoto([&](GRVflickrPhoto::Fields &f) {
            f.title = QString::fromStdString(longTitle);
            f.owner = QStringLiteral("Annabelle Montgomery-Fitzwilliam of the Northern Harbours");
            f.views = 1234567;
            f.dateTaken = taken;
            f.datePosted = posted;
        });
        panel->setRepresentedPhotos({photo});
        settle();
        QWidget *page = c.ownPhoto ? panel->ownInfoView() : panel->infoView();
        ASSERT_EQ(panel->shownPage(), page);
        if (c.ownPhoto)
            EXPECT_EQ(panel->ownDateUploadedField()->stringValue(), QStringLiteral("Sep 29, 2026 ")
                                                                        + QLocale().toString(QTime(22, 59), QLocale::ShortFormat));
        else
            EXPECT_EQ(panel->datePostedField()->stringValue(), QStringLiteral("Sep 29, 2026 ")
                                                                     + QLocale().toString(QTime(22, 59), QLocale::ShortFormat));
        viewertest::keep(panel->view()->grab().toImage(),
                         QStringLiteral("infopanel-fit-%1%2.png").arg(c.fullscreen ? "fullscreen-" : "", c.ownPhoto ? "own" : "other"));
        const QRect panelRect = panel->view()->rect();
        int labels = 0;
        for (const auto *field : page->findChildren<platform::ui::TextField *>()) {
            // Editable fields scroll their text; labels must show theirs.
            if (!field->isVisibleTo(page) || !field->isLabel())
                continue;
            ++labels;
            SCOPED_TRACE(field->objectName().toStdString() + " '" + field->stringValue().toStdString() + "'");
            EXPECT_EQ(cutOf(*field, panelRect, panel->view()), QString());
            // The names of the rows are whole.
            if (field->textAlignment() == platform::ui::TextField::RightAlignment) {
                EXPECT_EQ(field->shownText(), field->stringValue());
            }
        }
        EXPECT_GT(labels, 0);
        // The dates, the widest of their format, show whole.
        const std::vector<platform::ui::TextField *> dates =
            c.ownPhoto ? std::vector{panel->ownDateTakenField(), panel->ownDateUploadedField()}
                       : std::vector{panel->dateTakenField(), panel->datePostedField()};
        for (const platform::ui::TextField *date : dates) {
            ASSERT_TRUE(date);
            EXPECT_EQ(date->shownText(), date->stringValue());
        }
    }
}
