// The source list's rows and lookups: every row has a typed identity, so a
// record titled like a section is still that record.
#include "tests/app/AppFixture.h"
#include "app/GRVOutlineView.h"
#include "organise/PastSearch.h"
#include "client/GRVflickrGroup.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <functional>

using namespace apptest;

namespace {

std::shared_ptr<GRVflickrPhotoSet> makeSet(const QString &id, const QString &title)
{
    auto set = GRVflickrPhotoSet::photoSetWithSetID(id);
    set->setTitle(title);
    return set;
}

std::shared_ptr<GRVflickrGallery> makeGallery(const QString &id, const QString &title)
{
    auto gallery = GRVflickrGallery::gallery();
    gallery->setGalleryID(id);
    gallery->setTitle(title);
    return gallery;
}

// Once both kinds of contact are present, isFriend and isFamily decide the header: a true isFamily
// lists the person below "Family", a true isFriend below "Friends". Either name may be empty; with
// both empty the row shows the identifier, as for 3@N01.
std::shared_ptr<GRVflickrUser> makePerson(const QString &id, const QString &username, const QString &realname,
                                          bool isFriend, bool isFamily)
{
    return GRVflickrUser::userWithUsername(username, realname, QString(), id, false, false, isFriend, isFamily,
                                           QString());
}

// Runs a controller and feeds it records by hand. signedIn() brings it to a settled state,
// deliver() plays the part of a finished read, and the tests then look at the rows through the
// outline view and the controller's lookups. A row exists only while its parent is expanded, so
// tests expand first and ask for row numbers afterwards.
class SourceList : public AppFixture {
protected:
    // Signed in with a stored token; the lists arrive as their reads deliver them.
    void signedIn()
    {
        // The stored sign-in and the default must be in place before launch(), so that the
        // controller starts with them. The wait at the end lets startup finish before a test
        // delivers records or selects rows.
        storeSignIn();
        platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        launch();
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
    }
    void deliver(const QString &name, const QVariantList &records)
    {
        // Goes straight to the handler for finished reads, which picks the list to fill by the
        // method name. The test sends no request for these records and can expand and look up rows
        // on the next line.
        controller->flickrMethodReturnedResults(name, records);
    }
    void select(qsizetype row) { controller->tableView()->selectRowIndexes({row}, false); }
    qsizetype rowOfText(const QString &text) const { return rowTexts().indexOf(text); }
};

TEST_F(SourceList, RecordsTitledLikeSectionsAreTheRecordsTheyAre)
{
    signedIn();
    const auto impostorSet = makeSet(QStringLiteral("72157001"), QStringLiteral("Groups"));
    const auto secondSet = makeSet(QStringLiteral("72157002"), QStringLiteral("Holidays"));
    // Section items are strings and records are shared pointers, both wrapped in QVariant. The set
    // titled "Groups" and the contact named "Family" therefore differ from the section keys by
    // type, however alike their rows read; a lookup by row text would confuse them.
    deliver(QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID"),
            {QVariant::fromValue(impostorSet), QVariant::fromValue(secondSet)});
    // A family member and friends are delivered together, because a single kind of contact would
    // be listed right under "Contacts", without a "Family" or "Friends" header to look for. The
    // three also cover a row named by real name, by username and by identifier.
    const auto family = makePerson(QStringLiteral("1@N01"), QStringLiteral("family"), QStringLiteral("Family"), false,
                                   true);
    const auto friendly = makePerson(QStringLiteral("2@N01"), QStringLiteral("pal"), QString(), true, false);
    const auto nameless = makePerson(QStringLiteral("3@N01"), QString(), QString(), true, false);
    deliver(QStringLiteral("flickrRetrieveContacts"),
            {QVariant::fromValue(family), QVariant::fromValue(friendly), QVariant::fromValue(nameless)});

    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Sets);
    list->expandItem(MainController::Contacts);
    list->expandItem(QVariant::fromValue(impostorSet)); // not expandable: nothing happens
    list->expandItem(MainController::Family);

    // The set named "Groups" is a set: no children, found and selected as the set.
    const qsizetype impostorRow = controller->rowForSet(impostorSet);
    EXPECT_EQ(list->itemAtRow(impostorRow), QVariant::fromValue(impostorSet));
    EXPECT_FALSE(controller->outlineViewIsItemExpandable(list, list->itemAtRow(impostorRow)));
    select(impostorRow);
    EXPECT_EQ(controller->currentlySelectedPhotoset(), impostorSet);
    EXPECT_FALSE(controller->currentlySelectedGroup());
    EXPECT_EQ(controller->rowForSet(secondSet), impostorRow + 1);

    // The contact named "Family" is found as the person, under the real "Family" header.
    const qsizetype familyHeader = list->rowForItem(MainController::Family);
    // Fatal, because the next checks count from this row: with -1 for an absent header,
    // familyHeader + 1 would be 0 and point at the top row.
    ASSERT_NE(familyHeader, -1);
    EXPECT_TRUE(list->isItemExpanded(MainController::Family));
    const qsizetype familyPerson = list->rowForItem(QVariant::fromValue(family));
    EXPECT_EQ(familyPerson, familyHeader + 1);
    EXPECT_EQ(rowTexts().at(familyPerson), QStringLiteral("Family"));
    select(familyPerson);
    EXPECT_EQ(controller->currentlySelectedContact(), family);
    EXPECT_FALSE(controller->contactAtRow(familyHeader));

    // A person without names is shown by the identifier.
    list->expandItem(MainController::Friends);
    EXPECT_TRUE(rowTexts().contains(QStringLiteral("3@N01")));
    EXPECT_TRUE(rowTexts().contains(QStringLiteral("pal")));
}

TEST_F(SourceList, WebAddressesOfTheSelection)
{
    signedIn();
    const auto set = makeSet(QStringLiteral("72157001"), QStringLiteral("Holidays"));
    deliver(QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID"), {QVariant::fromValue(set)});
    const auto gallery = makeGallery(QStringLiteral("5704-72157622637971865"), QStringLiteral("Blue"));
    const auto odd = makeGallery(QStringLiteral("72157622637971866"), QStringLiteral("No dash"));
    deliver(QStringLiteral("flickrRetrieveGalleriesForUserID"), {QVariant::fromValue(gallery), QVariant::fromValue(odd)});
    GRVOutlineView *list = controller->tableView();
    // The sections are opened before the cases are built. The cases keep row numbers, so a section
    // opened later would shift the rows below it, and a row inside a closed section would be
    // looked up as -1.
    list->expandItem(MainController::MyFlickr);
    list->expandItem(MainController::Sets);
    list->expandItem(MainController::Galleries);
    list->expandItem(MainController::Groups);
    const QString me = peopletest::kMe;
    const QString web = service::webURL(QString());

    struct Case {
        qsizetype row;
        std::optional<QString> path;
    };
    const auto groups = controller->currentGroups();
    ASSERT_FALSE(groups.isEmpty());
    const QList<Case> cases = {
        {controller->rowOfKey(MainController::Photos), "/photos/" + me},
        {controller->rowOfKey(MainController::Favorites), "/photos/" + me + "/favorites/"},
        {controller->rowOfKey(MainController::Interesting), QStringLiteral("/explore")},
        {controller->rowForSet(set), "/photos/" + me + "/sets/72157001/"},
        {controller->rowForGalleries(gallery), "/photos/" + me + "/galleries/72157622637971865/"},
        {controller->rowForGalleries(odd), std::nullopt},
        {list->rowForItem(QVariant::fromValue(groups.first())), "/groups/" + groups.first()->groupID()},
        {controller->rowOfKey(MainController::MostRecent), std::nullopt},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.row, -1);
        select(c.row);
        const auto url = controller->URLForCurrentSelection();
        if (!c.path) {
            EXPECT_FALSE(url) << c.row;
        } else {
            ASSERT_TRUE(url) << c.row;
            EXPECT_EQ(*url, web + *c.path);
        }
    }
    select(controller->rowForGalleries(gallery));
    EXPECT_EQ(controller->currentlySelectedGallery(), gallery);
}

TEST_F(SourceList, OnlyOneKindOfContactIsListedDirectly)
{
    // Replaces the fixture's controller by a bare one, without launch() or a service client, so
    // the contacts are just those this test delivers. The local reference on the next line hides
    // the member pointer of the same name.
    controller = std::make_unique<MainController>();
    MainController &controller = *this->controller;
    controller.flickrDidAuthorize(true, QVariant(), QVariant()); // signed in, no client
    GRVOutlineView *list = controller.tableView();
    EXPECT_EQ(controller.outlineViewNumberOfChildrenOfItem(list, QVariant()), 2); // no contacts: no section
    const auto a = makePerson(QStringLiteral("1@N01"), QStringLiteral("a"), QString(), true, false);
    const auto b = makePerson(QStringLiteral("2@N01"), QStringLiteral("b"), QString(), true, false);
    controller.flickrMethodReturnedResults(QStringLiteral("flickrRetrieveContacts"),
                                           QVariantList{QVariant::fromValue(a), QVariant::fromValue(b)});
    // The contacts add one top-level section, from 2 to 3. Since both are friends, no "Friends"
    // header is put between: its row is -1, and a and b sit at contacts + 1 and contacts + 2.
    EXPECT_EQ(controller.outlineViewNumberOfChildrenOfItem(list, QVariant()), 3);
    list->expandItem(MainController::Contacts);
    const qsizetype contacts = controller.rowOfKey(MainController::Contacts);
    EXPECT_EQ(controller.rowOfKey(MainController::Friends), -1);
    EXPECT_EQ(controller.contactAtRow(contacts + 1), a);
    EXPECT_EQ(controller.contactAtRow(contacts + 2), b);
    EXPECT_FALSE(controller.contactAtRow(contacts));
}

// A row's title is others' words (a set's title, a contact's name): the source
// list draws it, a row's and a section's alike, as one line read as written,
// whatever its size; a direction control reorders none of its characters.
TEST(SourceListLook, RowTitlesAreOneLineReadAsWritten)
{
    struct Drawn : GRVOutlineView {
        using GRVOutlineView::drawCell;
        using GRVOutlineView::groupFont;
    };
    Drawn view;
    QString megabyte;
    // Each line adds 28 characters, so the loop stops after 37450 lines with 1048600 characters,
    // just past 1048576. For the expected text ten lines with spaces for the breaks, 280
    // characters, suffice: both texts are far wider than the 180 pixel row and are cut at the same
    // early point.
    while (megabyte.size() < 1024 * 1024)
        megabyte += QStringLiteral("A line of a very long title\n");
    QString readsOfMegabyte;
    for (int i = 0; i < 10; ++i)
        readsOfMegabyte += QStringLiteral("A line of a very long title ");
    QImage icon(ImageAndTextCell::kIconSide, ImageAndTextCell::kIconSide, QImage::Format_ARGB32);
    icon.fill(Qt::darkGreen);
    // U+202E makes the text after it run from right to left, so the first title would look like
    // "photoexe.jpg" if the character took effect. Without it the letters stay in stored order. A
    // line break has to read as a space.
    const struct {
        const char *name;
        QString title;
        QString reads;
    } cases[] = {
        {"a right-to-left override", QStringLiteral("photo\u202Egpj.exe"), QStringLiteral("photogpj.exe")},
        {"lines", QStringLiteral("First line\nsecond line"), QStringLiteral("First line second line")},
        {"a megabyte of lines", megabyte, readsOfMegabyte},
    };
    const QRect bounds(0, 0, 180, 22);
    const QColor background(Qt::white);
    const auto drawn = [&](const std::function<void(QPainter &)> &draw) {
        QImage image(bounds.size(), QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        draw(painter);
        return image;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool section : {false, true}) {
            SCOPED_TRACE(section ? "a section" : "a row");
            platform::ui::OutlineViewCell cell;
            cell.title = c.title;
            // The image is all that tells the two cells apart here: a cell without one is expected
            // in the group font, starting 3 pixels from the left edge, with no room kept for an
            // icon.
            if (!section)
                cell.image = icon;
            const QImage shown = drawn([&](QPainter &p) { view.drawCell(p, bounds, cell, false); });
            // The line it must read as, drawn where and as the row draws its title.
            const QFont font = section ? view.groupFont() : view.font();
            const QFontMetrics metrics(font);
            // Centres a section's line by hand. With a font 16 pixels high in the 22 pixel row, d
            // is 3 and the text gets the rectangle (3, 3, 177, 16). A row takes its place from
            // ImageAndTextCell instead.
            const int d = (bounds.height() - metrics.height()) / 2;
            const QRect where = section ? QRect(bounds.x() + 3, bounds.y() + d, bounds.width() - 3, bounds.height() - 2 * d)
                                        : ImageAndTextCell::titleRectForBounds(bounds, true);
            const QImage expected = drawn([&](QPainter &p) {
                if (!section)
                    p.drawImage(ImageAndTextCell::imageRectForBounds(bounds), icon);
                p.setFont(font);
                p.setPen(view.palette().color(section ? QPalette::PlaceholderText : QPalette::Text));
                p.drawText(where, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                           metrics.elidedText(c.reads, Qt::ElideRight, where.width()));
            });
            EXPECT_TRUE(shown == expected);
        }
    }
}

} // namespace
