// The browsers' own actions in the signed-in main window, against the fake
// service: adding to favourites, and the add-to dialogs, which list the
// user's own sets, galleries and groups as the source list shows them and
// send the additions once accepted.
#include "tests/app/AppFixture.h"

#include "app/MainBrowserHandOver.h"
#include "browser/MyPhotosImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "organise/AddToGroupsWindowController.h"
#include "organise/AddToSetsWindowController.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Window.h"
#include "widgets/BWSplitView.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>

using namespace apptest;

namespace {

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The record behind an add-to dialog's row.
const void *recordOfRow(const organise::AddToRow &row)
{
    if (const auto *set = dynamic_cast<const organise::AddToSetsSet *>(&row))
        return set->set ? static_cast<const void *>(set->set.get()) : set->gallery.get();
    if (const auto *group = dynamic_cast<const organise::AddToGroupsGroup *>(&row))
        return group->group.get();
    return nullptr;
}

// The service-side identifier of a row's record, as the addition names it.
QString idOfRow(const organise::AddToRow &row)
{
    if (const auto *set = dynamic_cast<const organise::AddToSetsSet *>(&row))
        return set->set ? set->set->setID() : set->gallery ? set->gallery->galleryID() : QString();
    if (const auto *group = dynamic_cast<const organise::AddToGroupsGroup *>(&row))
        return group->group ? group->group->groupID() : QString();
    return {};
}

} // namespace

class BrowserActions : public LibraryFixture {
protected:
    // The records the source list shows under a section's header, in order.
    QList<const void *> sourceListRecords(const QString &section) const
    {
        GRVOutlineView *list = controller->tableView();
        list->expandItem(section);
        QList<const void *> records;
        for (qsizetype row = list->rowForItem(section) + 1; row < list->numberOfRows(); ++row) {
            const QVariant item = list->itemAtRow(row);
            if (item.metaType().id() == QMetaType::QString)
                break; // the next header
            const void *record = nullptr;
            if (auto set = item.value<std::shared_ptr<GRVflickrPhotoSet>>())
                record = set.get();
            else if (auto gallery = item.value<std::shared_ptr<GRVflickrGallery>>())
                record = gallery.get();
            else if (auto group = item.value<std::shared_ptr<GRVflickrGroup>>())
                record = group.get();
            records.append(record);
        }
        return records;
    }

    bool isFavourite(const QString &photoID) const
    {
        const auto lock = library->readLock();
        for (const auto &[id, date] : library->favorites(peopletest::kMe.toStdString()))
            if (id == photoID.toStdString())
                return true;
        return false;
    }

    // The (identifier, photo) pairs of the additions the fake received.
    QStringList additions(const std::string &method, const std::string &idParam) const
    {
        QStringList pairs;
        for (const auto &request : server.requestsFor(method))
            pairs << QString::fromStdString(request.param(idParam) + " " + request.param("photo_id"));
        return sorted(pairs);
    }
};

TEST_F(BrowserActions, TheFavouritesButtonAddsTheSelectedPhotosOfOthers)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    auto *recent = qobject_cast<browser::RecentImagesViewController *>(browser());
    ASSERT_TRUE(recent);
    const QStringList chosen = selectPhotos(2, [this](const browser::Photo &p) {
        return p->ownerID() != peopletest::kMe && !isFavourite(p->photoID());
    });
    ASSERT_EQ(chosen.size(), 2);
    ASSERT_TRUE(recent->addToFavoritesButton()->isEnabled());
    recent->addToFavoritesButton()->click();

    ASSERT_TRUE(waitFor([this] { return countOf("flickr.favorites.add") == 2; }, 30000));
    QStringList sent;
    for (const auto &request : server.requestsFor("flickr.favorites.add"))
        sent << QString::fromStdString(request.param("photo_id"));
    EXPECT_EQ(sorted(sent), sorted(chosen));
    ASSERT_TRUE(waitFor([&] { return isFavourite(chosen[0]) && isFavourite(chosen[1]); }, 30000));
}

// The size slider under the source list zooms the shown browser, its range
// starting at the floor of 0.45 (a value stored below it still means the
// floor), and the zoom goes on to the next browser shown; a pinch in a
// browser moves the slider.
TEST_F(BrowserActions, TheSizeSliderZoomsTheShownBrowser)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    auto *slider = controller->property("sizeSlider").value<platform::ui::Slider *>();
    ASSERT_TRUE(slider);
    const QSize before = browser()->browserView()->cellSize();
    struct Case {
        double slider, zoom;
    } cases[] = {{80, 0.80}, {20, 0.45}, {45, 0.45}, {100, 1.0}, {60, 0.60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slider);
        slider->setDoubleValue(c.slider);
        EXPECT_DOUBLE_EQ(browser()->browserView()->zoomValue(), c.zoom);
    }
    // The knob's whole travel zooms: its left end is the floor, a quarter of
    // the way along is a quarter of the way from the floor to 1.
    EXPECT_DOUBLE_EQ(slider->minValue(), 45);
    slider->setValue(slider->minimum() + (slider->maximum() - slider->minimum()) / 4);
    EXPECT_NEAR(browser()->browserView()->zoomValue(), 0.45 + 0.55 / 4, 0.001);
    slider->setValue(slider->minimum());
    EXPECT_DOUBLE_EQ(browser()->browserView()->zoomValue(), 0.45);
    slider->setDoubleValue(60);
    const QSize zoomed = browser()->browserView()->cellSize();
    EXPECT_GT(zoomed.width(), before.width());

    ASSERT_TRUE(showRow(MainController::Favorites));
    EXPECT_EQ(browser()->browserView()->cellSize(), zoomed);

    browser()->delegate()->setSizeSliderToDoubleValue(70);
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 70);
}

// Typing in the toolbar's filter field narrows the shown browser to the
// photos that match; emptying the field shows them all again.
TEST_F(BrowserActions, TheFilterFieldNarrowsTheShownBrowser)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    platform::ui::SearchField *field = controller->searchField();
    ASSERT_TRUE(field);
    const qsizetype all = browser()->allImages().size();
    const QString word = QStringLiteral("harbour");
    qsizetype matching = 0;
    for (const browser::Photo &p : browser()->allImages())
        matching += (p->title() + p->picDescription() + p->tags().join(' ') + p->owner()).contains(word, Qt::CaseInsensitive);
    ASSERT_GT(matching, 0);
    ASSERT_LT(matching, all);

    field->setFocus();
    field->insert(word.toUpper());
    EXPECT_EQ(browser()->filterText(), word.toUpper());
    EXPECT_EQ(browser()->filteredImages().size(), matching);
    field->clear();
    EXPECT_EQ(browser()->filteredImages().size(), all);
}

// The interesting list's "Yesterday" asks the service for that day's list
// and shows it in place of today's.
TEST_F(BrowserActions, TheInterestingDayChooserShowsTheChosenDay)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::Interesting));
    auto *interesting = qobject_cast<browser::InterestingImagesViewController *>(browser());
    ASSERT_TRUE(interesting);
    const size_t asked = countOf("flickr.interestingness.getList");
    auto *yesterday = interesting->property("yesterdayButton").value<QPushButton *>();
    ASSERT_TRUE(yesterday);
    yesterday->click();

    ASSERT_TRUE(waitFor([&] { return countOf("flickr.interestingness.getList") == asked + 1; }, 30000));
    const auto request = server.requestsFor("flickr.interestingness.getList").back();
    EXPECT_EQ(QString::fromStdString(request.param("date")),
              QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(request.param("page"), "1");
    EXPECT_TRUE(waitFor([this] { return !browser()->allImages().isEmpty(); }, 30000));
}

// The day chooser: a day confirmed in its field asks for that day at once;
// the field offers no day after the service's today (UTC); with "Yesterday"
// or "Today" pressed it shows the day the grid shows.
TEST_F(BrowserActions, TheDayChooserAsksForAChosenDayAndShowsTheDayShown)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::Interesting));
    auto *interesting = qobject_cast<browser::InterestingImagesViewController *>(browser());
    ASSERT_TRUE(interesting);
    QDateEdit *field = interesting->datePicker();
    ASSERT_TRUE(field);
    const QDate today = QDateTime::currentDateTimeUtc().date();
    EXPECT_EQ(field->maximumDate(), today);
    field->setDate(today.addDays(3));
    EXPECT_EQ(field->date(), today);

    const QDate day = today.addDays(-5);
    field->setDate(day);
    const size_t asked = countOf("flickr.interestingness.getList");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.interestingness.getList") == asked + 1; }, 30000));
    EXPECT_EQ(QString::fromStdString(server.requestsFor("flickr.interestingness.getList").back().param("date")),
              day.toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_TRUE(interesting->customButton()->isChecked());
    QTest::keyClick(field, Qt::Key_Return); // the day shown: nothing more is asked
    testsupport::spin(200);
    EXPECT_EQ(countOf("flickr.interestingness.getList"), asked + 1);

    interesting->yesterdayButton()->click();
    EXPECT_EQ(field->date(), today.addDays(-1));
    interesting->todayButton()->click();
    EXPECT_EQ(field->date(), today);
}

// Each add-to dialog opens as a sheet on the main window with the user's own
// lists in source-list order, and accepting one chosen row sends one addition
// per selected photo to that row's set, gallery or group.
TEST_F(BrowserActions, EachAddToDialogListsTheOwnListsAndSendsTheAdditions)
{
    signedInLaunch();
    struct Case {
        const char *name;
        QString row;     // the source-list row whose browser opens the dialog
        bool ownPhotos;  // which photos are selected
        QString section; // the source-list section the dialog lists
        std::function<QPushButton *()> button;
        std::function<organise::AddToDialogController *()> dialog;
        std::function<void(organise::AddToDialogController *)> accept;
        std::string method, idParam;
    };
    const auto mine = [this] { return qobject_cast<browser::MyPhotosImagesViewController *>(browser()); };
    const auto recent = [this] { return qobject_cast<browser::RecentImagesViewController *>(browser()); };
    const auto handOver = [this] { return dynamic_cast<MainBrowserHandOver *>(browser()->handOver()); };
    const Case cases[] = {
        {"sets", MainController::Photos, true, MainController::Sets,
         [&] { return mine()->addToSetButton(); },
         [&]() -> organise::AddToDialogController * { return mine()->setsDialog(); },
         [](organise::AddToDialogController *d) { static_cast<organise::AddToSetsWindowController *>(d)->acceptAddToSet(); },
         "flickr.photosets.addPhoto", "photoset_id"},
        {"groups", MainController::Photos, true, MainController::Groups,
         [&] { return mine()->addToGroupsButton(); },
         [&]() -> organise::AddToDialogController * { return mine()->groupsDialog(); },
         [](organise::AddToDialogController *d) { static_cast<organise::AddToGroupsWindowController *>(d)->acceptAddToGroup(); },
         "flickr.groups.pools.add", "group_id"},
        {"galleries", MainController::MostRecent, false, MainController::Galleries,
         [&] { return recent()->addToGalleryButton(); },
         [&]() -> organise::AddToDialogController * { return handOver() ? handOver()->galleryDialog() : nullptr; },
         [](organise::AddToDialogController *d) { static_cast<organise::AddToGalleryWindowController *>(d)->acceptAddToGallery(); },
         "flickr.galleries.addPhoto", "gallery_id"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(showRow(c.row));
        ASSERT_TRUE(browser()->handOver());
        const bool own = c.ownPhotos;
        const QStringList photos = selectPhotos(2, [own](const browser::Photo &p) {
            return (p->ownerID() == peopletest::kMe) == own;
        });
        ASSERT_EQ(photos.size(), 2);
        ASSERT_TRUE(c.button()->isEnabled());
        c.button()->click();

        QPointer<organise::AddToDialogController> dialog = c.dialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(platform::ui::isSheet(dialog->window()));
        EXPECT_EQ(platform::ui::sheetParentWindow(dialog->window()), controller->mainWindow());
        const QList<const void *> expected = sourceListRecords(c.section);
        ASSERT_GE(expected.size(), 2);
        QList<const void *> listed;
        for (const organise::AddToRowRef &row : dialog->availableRows())
            listed.append(recordOfRow(*row));
        ASSERT_EQ(listed, expected);

        // The last row, so that the order is not what picks it.
        const organise::AddToRowRef target = dialog->availableRows().last();
        const QString targetID = idOfRow(*target);
        ASSERT_FALSE(targetID.isEmpty());
        target->setChosen(true);
        c.accept(dialog);
        EXPECT_FALSE(platform::ui::isSheet(dialog->window()));

        ASSERT_TRUE(waitFor([&] { return countOf(c.method) == 2; }, 30000));
        EXPECT_EQ(additions(c.method, c.idParam),
                  sorted({targetID + " " + photos[0], targetID + " " + photos[1]}));
        // The dialog goes once its work is done.
        EXPECT_TRUE(waitFor([&dialog] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !dialog;
        }));
    }
}

// The gallery sheet is the main window's, not the browser's: a browser
// replaced while it is open hears nothing of it and nothing is added, and a
// sheet still open when the window closes goes with it.
TEST_F(BrowserActions, AGalleryDialogOutlivingItsBrowserAddsNothing)
{
    signedInLaunch();
    const auto others = [](const browser::Photo &p) { return p->ownerID() != peopletest::kMe; };
    const auto openGalleryDialog = [&] {
        auto *recent = qobject_cast<browser::RecentImagesViewController *>(browser());
        EXPECT_TRUE(recent);
        if (recent)
            recent->addToGalleryButton()->click();
        auto *handOver = dynamic_cast<MainBrowserHandOver *>(browser()->handOver());
        return handOver ? handOver->galleryDialog() : nullptr;
    };
    ASSERT_TRUE(showRow(MainController::MostRecent));
    ASSERT_EQ(selectPhotos(2, others).size(), 2);
    QPointer<organise::AddToGalleryWindowController> dialog = openGalleryDialog();
    ASSERT_TRUE(dialog);
    controller->switchToView(QStringLiteral("favorites"));
    dialog->availableRows().first()->setChosen(true);
    dialog->acceptAddToGallery();
    EXPECT_FALSE(platform::ui::isSheet(dialog->window()));

    ASSERT_TRUE(showRow(MainController::Favorites));
    ASSERT_EQ(selectPhotos(1, others).size(), 1);
    ASSERT_TRUE(openGalleryDialog()); // left open for the window's end
    testsupport::spin(700);
    EXPECT_EQ(countOf("flickr.galleries.addPhoto"), 0u);
}

namespace {

// Every shown child of a bar lies inside it and none lies over another.
void expectLaidOut(const QWidget *bar, const char *what)
{
    SCOPED_TRACE(what);
    QList<QWidget *> shown;
    for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(bar))
            shown.append(child);
    ASSERT_GE(shown.size(), 2);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QRect a = shown[i]->geometry();
        EXPECT_TRUE(bar->rect().contains(a)) << shown[i]->objectName().toStdString() << " outside a bar of width "
                                             << bar->width();
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(a.intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
    }
}

} // namespace

// The browser's button bar follows its pane: at the window's least size, with
// the divider dragged as far right as it goes, and in a wide window, its
// buttons stay inside it without overlapping, the right-hand ones at the
// bar's right edge; the window's own bottom band likewise.
TEST_F(BrowserActions, TheButtonBarFollowsItsPanesWidth)
{
    signedInLaunch();
    for (const QString &row : {QString(MainController::MostRecent), QString(MainController::Photos)}) {
        SCOPED_TRACE(row.toStdString());
        ASSERT_TRUE(showRow(row));
        platform::ui::Window *window = controller->mainWindow();
        auto *bar = browser()->property("bottomBar").value<platform::ui::View *>();
        ASSERT_TRUE(bar);
        QWidget *details = bar->findChild<QWidget *>(QStringLiteral("details"));
        ASSERT_TRUE(details);
        const auto rightMargin = [&] { return bar->width() - details->geometry().right(); };
        const int margin = rightMargin();

        window->resize(200, 150); // the least size holds
        EXPECT_EQ(window->size(), window->minimumSize());
        expectLaidOut(bar, "least size");
        expectLaidOut(controller->mainWindow()->contentView(), "window's band at the least size");
        EXPECT_EQ(rightMargin(), margin);

        // The divider dragged to the right edge: the pane keeps its least width.
        BWSplitView *split = controller->splitView();
        const int dividerX = controller->tableView()->mapTo(split, QPoint(controller->tableView()->width(), 0)).x() + 1;
        const QPointF from(dividerX, split->height() / 2.0);
        const QPointF to(split->width() - 2, split->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, from, split->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(split, &press);
        QMouseEvent move(QEvent::MouseMove, to, split->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(split, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, split->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(split, &release);
        expectLaidOut(bar, "divider at the right");
        EXPECT_EQ(rightMargin(), margin);

        window->resize(1600, 900);
        expectLaidOut(bar, "wide");
        EXPECT_EQ(rightMargin(), margin);
        expectLaidOut(controller->mainWindow()->contentView(), "window's band when wide");
        window->resize(960, 640);
    }
}

// "Send by Mail..." hands the mail to the desktop's mail program; where the
// desktop names none, the user is told so and finds the mail's text on the
// clipboard, to paste.
TEST_F(BrowserActions, MailWithoutAMailProgramIsToldAndCopied)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    auto *recent = qobject_cast<browser::RecentImagesViewController *>(browser());
    ASSERT_TRUE(recent);
    ASSERT_EQ(selectPhotos(1, [](const browser::Photo &) { return true; }).size(), 1);
    const auto texts = recent->mailTexts();
    ASSERT_FALSE(texts.plainBody.isEmpty());

    // The desktop's folders hold nothing but what a case puts there.
    const QString desktop = testsupport::scratchFolder() + QStringLiteral("/mail-desktop");
    QDir(desktop).removeRecursively();
    QDir().mkpath(desktop + QStringLiteral("/data/applications"));
    QDir().mkpath(desktop + QStringLiteral("/config"));
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS"), dataHome = qgetenv("XDG_DATA_HOME"),
                     configHome = qgetenv("XDG_CONFIG_HOME"), configDirs = qgetenv("XDG_CONFIG_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(desktop + QStringLiteral("/none")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(desktop + QStringLiteral("/none")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(desktop + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(desktop + QStringLiteral("/config")));
    QList<QUrl> opened;
    const auto previous = platform::workspace::setOpenerForTesting([&](const QUrl &url) {
        opened << url;
        return true;
    });
    const auto alert = [this] {
        return controller->mainWindow()->findChild<QMessageBox *>(QStringLiteral("noMailProgramAlert"));
    };

    const struct {
        const char *name;
        bool registered;
    } cases[] = {{"no mail program", false}, {"a mail program", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.registered) {
            QFile entry(desktop + QStringLiteral("/data/applications/standin-mail.desktop"));
            ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
            entry.write("[Desktop Entry]\nType=Application\nName=Stand-in mail\nExec=true %u\n"
                        "MimeType=x-scheme-handler/mailto;\nNoDisplay=true\n");
            entry.close();
            ASSERT_EQ(QProcess::execute(QStringLiteral("xdg-mime"),
                                        {QStringLiteral("default"), QStringLiteral("standin-mail.desktop"),
                                         QStringLiteral("x-scheme-handler/mailto")}),
                      0);
        }
        opened.clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        recent->mail();
        if (c.registered) {
            ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); }, 60000));
            EXPECT_EQ(opened.front().scheme(), QStringLiteral("mailto"));
            EXPECT_FALSE(alert() && alert()->isVisible());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 60000));
        EXPECT_TRUE(opened.isEmpty());
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied, QStringLiteral("Subject: ") + texts.subject + QStringLiteral("\n\n") + texts.plainBody);
        EXPECT_EQ(alert()->detailedText(), copied);
        QTest::keyClick(alert(), Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !alert() || !alert()->isVisible(); }, 10000));
    }
    platform::workspace::setOpenerForTesting(previous);
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_CONFIG_DIRS", configDirs);
    qputenv("XDG_DATA_HOME", dataHome);
    qputenv("XDG_CONFIG_HOME", configHome);
}

// A page the desktop could not open ("On Flickr" on a desktop without a
// browser, where the opener ends with status 3) is told in one alert that
// names the addresses, which are on the clipboard too; Return and Escape
// close it. A page that opened is not told.
TEST_F(BrowserActions, APageThatCouldNotBeOpenedIsToldWithItsAddress)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::MostRecent));
    StandInOpener opener;
    ASSERT_TRUE(opener.isValid());
    // The alerts shown (one that has ended is deleted on the event loop).
    const auto shownAlerts = [this] {
        QList<QMessageBox *> shown;
        for (auto *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("pageNotOpenedAlert")))
            if (box->isVisible())
                shown << box;
        return shown;
    };
    const auto alert = [&]() -> QMessageBox * { return shownAlerts().value(0); };
    const auto pagesOf = [](const QStringList &ids, const browser::Photos &shown) {
        QStringList pages;
        for (const auto &photo : shown)
            if (ids.contains(photo->photoID()))
                pages << QUrl(photo->photowebsite()).toString(QUrl::FullyEncoded);
        return pages;
    };

    const struct {
        const char *name;
        int status;
        int photos;
        Qt::Key key; // closes the alert
    } cases[] = {{"two pages not opened", 3, 2, Qt::Key_Escape},
                 {"one page not opened", 3, 1, Qt::Key_Return},
                 {"the page opened", 0, 1, Qt::Key_unknown}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        opener.endWith(c.status);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        const QStringList pages = pagesOf(selectPhotos(c.photos, [](const browser::Photo &p) {
            return !p->photowebsite().isEmpty();
        }), browser()->allImages());
        ASSERT_EQ(pages.size(), c.photos);
        controller->toolbarShowOnFlickr();
        if (c.status == 0) {
            ASSERT_TRUE(waitFor([&] { return opener.openedAddress() == pages.first(); }, 60000));
            ASSERT_TRUE(waitFor([&] { return opener.hasEnded(); }, 60000));
            testsupport::spin(50);
            EXPECT_EQ(alert(), nullptr);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            continue;
        }
        // Every page's failure told, in the one alert. The openers run side
        // by side: their failures come in any order.
        ASSERT_TRUE(waitFor([&] {
            return alert() && std::all_of(pages.cbegin(), pages.cend(), [&](const QString &page) {
                       return alert()->informativeText().contains(page);
                   });
        }, 60000));
        EXPECT_EQ(shownAlerts().size(), 1);
        EXPECT_EQ(alert()->text(), platform::localized("PageNotOpened"));
        for (const QString &page : pages)
            EXPECT_TRUE(alert()->informativeText().contains(page)) << page.toStdString();
        QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QStringList expected = pages;
        copied.sort();
        expected.sort();
        EXPECT_EQ(copied, expected);
        EXPECT_TRUE(alert()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QTest::keyClick(alert(), c.key);
        ASSERT_TRUE(waitFor([&] { return alert() == nullptr; }, 10000));
        EXPECT_EQ(controller->pageNotOpenedAlert(), nullptr);
    }
}
