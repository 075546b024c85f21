// Words from the service are shown as they were written, never as markup:
// photo titles, owners' and commenters' names, descriptions, EXIF values,
// comments, set and gallery titles and descriptions, contacts' names and
// the service's error texts, in every view that shows them and in their tool
// tips. A picture that such markup names (a named pipe here, which a reader
// would wait on forever) is never opened, and no link in it opens.
#include "tests/app/AppFixture.h"

#include "browser/ContactsImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/HTMLEntities.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/Sheets.h"
#include "share/DownloadsView.h"
#include "share/DownloadsWindowController.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/PeopleMethods.h"
#include "viewer/InfoViewController.h"
#include "widgets/TexturedViews.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDirIterator>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <cerrno>
#include <set>
#include <sys/stat.h>

using namespace apptest;

namespace {

// The hostile texts; "%1" is the trap's path.
QStringList hostileTexts(const QString &fifo)
{
    return {
        QStringLiteral("Sunset <img src=\"%1\">").arg(fifo),
        QStringLiteral("<img src=\"/dev/zero\">"),
        QStringLiteral("<a href=\"file:///etc/passwd\">x</a>"),
        QStringLiteral("<b>bold</b>"),
        QStringLiteral("&lt;b&gt;"),
        QStringLiteral("<i>") + QString(100 * 1024, u'W') + QStringLiteral("</i> <img src=\"%1\">").arg(fifo),
        QStringLiteral("photo\u202Egpj.exe"),
        QStringLiteral("R&B Sessions"),
    };
}

// The text without the isolates a view puts around a line that sets direction.
QString withoutIsolates(QString text)
{
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}

// The text as it reads: its characters in the order written, without the
// controls of direction that would reorder them (a right-to-left override).
QString asRead(const QString &written)
{
    QString text = written;
    text.removeIf([](QChar c) { return c.unicode() >= 0x202A && c.unicode() <= 0x202E; });
    return text;
}

// Whether a view shows the text as written: whole, or, where views bound
// outside words, its start cut with an ellipsis.
bool showsAsWritten(const QString &shown, const QString &written)
{
    const QString s = withoutIsolates(shown);
    const QString text = asRead(written);
    if (s == text)
        return true;
    return s.size() > 1 && s.endsWith(u'\u2026') && s.size() < text.size() && text.startsWith(s.chopped(1));
}

// Whether a view's text (a tip of several parts) holds the text as written,
// or the start of a long one.
bool holdsAsWritten(const QString &shown, const QString &written)
{
    const QString s = withoutIsolates(shown);
    const QString text = asRead(written);
    return s.contains(text) || (text.size() > 200 && s.contains(text.left(200)));
}

// What a text shows in a label of the format, as Qt draws it: the text, or
// the text of its rich text.
QString shownText(const QString &text, Qt::TextFormat format)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString shownBy(const QLabel *label)
{
    return shownText(label->text(), label->textFormat());
}

// The tool tip a hover at `pos` shows over the widget, as the tip draws it
// (Qt lays it out, loading what it names, as it shows it); empty when none shows.
QString hoveredTip(QWidget *widget, QPoint pos)
{
    // Stands in for "no tip": a hover that shows none leaves it or hides it.
    const QString none = QStringLiteral("no tip shown");
    QToolTip::showText(widget->mapToGlobal(pos), none, widget);
    QHelpEvent hover(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &hover);
    const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return tip == none ? QString() : shownText(tip, Qt::AutoText);
}

QString hoveredTip(QWidget *widget)
{
    return hoveredTip(widget, widget->rect().center());
}

} // namespace

class UntrustedText : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        ASSERT_TRUE(trap.isValid());
        // Tips shown at once, not rolled or faded in.
        QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
        QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
        hostile = hostileTexts(trap.path());
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("numberOfItemsInBrowser")); // 25 a page

        // Each text is a title, a description, an owner's name and a
        // comment's author and text of a photo of the browsed contact; the
        // title and description of an own set and gallery and of one of the
        // contact's; a contact's name.
        const auto lib = std::const_pointer_cast<fakeflickr::PhotoLibrary>(library);
        lib->edit([&](fakeflickr::PhotoLibrary &l) {
            auto &comments = const_cast<std::vector<fakeflickr::LibraryComment> &>(std::as_const(l).comments());
            int n = 0;
            for (fakeflickr::LibraryPhoto &p : l.photos()) {
                if (p.owner != kContact || !p.isPublic || n == hostile.size())
                    continue;
                const std::string text = hostile[n].toStdString();
                p.title = p.description = p.ownerName = text;
                hostilePhotos << QString::fromStdString(p.id);
                comments.push_back(
                    {p.id + "-72157999" + std::to_string(n), p.id, "36140977@N01", text, 1600000000LL, text});
                ++n;
            }
            std::vector<std::string> own, theirs;
            for (const fakeflickr::LibraryPhoto &p : l.photos())
                (p.owner == kContact ? theirs : own).push_back(p.id);
            for (int i = 0; i < hostile.size(); ++i) {
                const std::string text = hostile[i].toStdString();
                for (const std::string &owner : {peopletest::kMe.toStdString(), std::string(kContact)}) {
                    const std::vector<std::string> &photos = owner == kContact ? theirs : own;
                    const std::string id = std::to_string(i) + (owner == kContact ? "1" : "2");
                    l.sets().push_back({"7215769" + id, owner, "", text, text, {photos.at(size_t(i)), photos.at(0)}});
                    l.galleries().push_back({"7215779" + id, owner, text, text, {{photos.at(size_t(i)), ""}}});
                }
            }
        });
        ASSERT_EQ(hostilePhotos.size(), hostile.size());
        details = fakeflickr::installPhotoDetails(server, lib);
        details->setHidesExif(kContact, false);
        fakeflickr::PeopleDirectory people = fakeflickr::PeopleDirectory::demo();
        const char *const contacts[] = {"36140000@N00", "36140977@N01", "36141954@N02", "36142931@N03"};
        for (fakeflickr::DirectoryPerson &person : people.people)
            for (int i = 0; i < 4; ++i)
                if (person.nsid == contacts[i]) {
                    person.username = hostile[i].toStdString();
                    person.realname = i < 2 ? hostile[4 + i].toStdString() : std::string();
                }
        installDirectory(people);
    }
    void TearDown() override
    {
        QToolTip::hideText();
        LibraryFixture::TearDown();
    }

    // Every text was met in the view at least once: as written, or as the
    // program reads the service's entities in it ("&lt;b&gt;" is "<b>").
    void expectAllMet(const std::set<QString> &met, const char *view) const
    {
        for (const QString &text : hostile) {
            const QString unescaped = gtm_stringByUnescapingFromHTML(text);
            EXPECT_TRUE(std::any_of(met.begin(), met.end(), [&](const QString &m) {
                return showsAsWritten(m, text) || showsAsWritten(m, unescaped);
            })) << view << ": " << text.left(40).toStdString();
        }
    }

    static constexpr const char *kContact = "36140000@N00";
    testsupport::FifoTrap trap;
    QStringList hostile;
    QStringList hostilePhotos;
    std::shared_ptr<fakeflickr::PhotoDetails> details;
};

TEST_F(UntrustedText, EveryViewShowsTheServicesWordsAsWrittenAndOpensNothingTheyName)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Contacts);
    list->expandItem(MainController::Sets);
    list->expandItem(MainController::Galleries);
    for (const QString &section : {MainController::Family, MainController::Friends, MainController::Other})
        list->expandItem(section);
    QCoreApplication::processEvents();

    // The source list: each row's title and the tip it shows.
    {
        std::set<QString> titles, tips;
        list->verticalScrollBar()->setValue(0);
        for (qsizetype row = 0; row < list->numberOfRows(); ++row) {
            const QVariant item = list->itemAtRow(row);
            const QString title = controller->outlineViewObjectValueForItem(list, item).toString();
            const QString tip = controller->outlineViewToolTipForItem(list, item, QPoint());
            titles.insert(asRead(title));
            if (tip.isEmpty())
                continue;
            SCOPED_TRACE(title.left(40).toStdString());
            const QString shown = hoveredTip(list->viewport(), list->rectOfRow(row).center());
            EXPECT_TRUE(holdsAsWritten(shown, tip)) << shown.left(40).toStdString();
            for (const QString &text : hostile)
                if (holdsAsWritten(shown, text))
                    tips.insert(asRead(text));
        }
        expectAllMet(titles, "source-list rows");
        expectAllMet(tips, "source-list tips");
    }

    // The action pop-up's Reload Set submenu: each set's title as written, on
    // one line, and no item as wide as the screen.
    {
        QMenu *menu = controller->extraButton()->itemMenu();
        QAction *reloadSet = nullptr;
        for (QAction *action : menu->actions())
            if (action->menu() && action->text() == platform::localized("ReloadSetsContentsItem"))
                reloadSet = action;
        ASSERT_TRUE(reloadSet);
        QMenu *sets = reloadSet->menu();
        sets->popup(controller->mainWindow()->mapToGlobal(QPoint(40, 40)));
        std::set<QString> titles;
        for (QAction *action : sets->actions()) {
            titles.insert(platform::ui::writtenMenuText(action->text()));
            EXPECT_FALSE(action->text().contains(u'\n'));
        }
        EXPECT_LT(sets->sizeHint().width(), 1200);
        sets->hide();
        expectAllMet(titles, "Reload Set items");
    }

    // The contact's photos, each in the information panel: its details, EXIF
    // and comments, and the tips of their fields.
    qsizetype contactRow = -1;
    for (qsizetype row = 0; row < list->numberOfRows(); ++row)
        if (const auto person = controller->contactAtRow(row); person && person->personID() == QLatin1String(kContact))
            contactRow = row;
    ASSERT_GE(contactRow, 0);
    ASSERT_TRUE(showRowAt(contactRow));
    {
        std::set<QString> titles, exif, authors;
        const browser::Photos shown = browser()->allImages();
        for (const QString &id : std::as_const(hostilePhotos)) {
            const auto at = std::find_if(shown.begin(), shown.end(), [&](const browser::Photo &p) { return p->photoID() == id; });
            ASSERT_NE(at, shown.end());
            const QString text = (*at)->title();
            SCOPED_TRACE(text.left(40).toStdString());
            browser()->browserView()->setSelectionIndexes({at - shown.begin()}, false);
            if (!browser()->infoIsVisible())
                browser()->showDetails();
            ASSERT_TRUE(waitFor([&] { return browser()->infoViewController() && !browser()->isAnimatingInfoView(); },
                                60000));
            viewer::InfoViewController *panel = browser()->infoViewController();
            panel->selectionButtons()->setSelectedSegment(0);
            panel->switchShownInformation();
            // A field holds at most its maximum length: the start of a longer title.
            const QString start = text.left(panel->titleField()->maxLength());
            ASSERT_TRUE(waitFor([&] { return panel->titleField()->stringValue() == start; }, 30000));
            titles.insert(asRead(text));
            EXPECT_TRUE(showsAsWritten(hoveredTip(panel->titleField()), text));
            EXPECT_TRUE(holdsAsWritten(hoveredTip(panel->userField()), text));

            panel->selectionButtons()->setSelectedSegment(1);
            panel->switchShownInformation();
            ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->exifView(); }, 30000));
            // Each value as the service sent it, its text (bounded) as its tip.
            for (platform::ui::TextField *label : panel->exifTabView()->findChildren<platform::ui::TextField *>()) {
                const QString tip = hoveredTip(label);
                const QString value = asRead(label->stringValue());
                const QString shown = withoutIsolates(tip).endsWith(u'\u2026') ? withoutIsolates(tip).chopped(1)
                                                                              : withoutIsolates(tip);
                const qsizetype both = std::min(value.size(), shown.size());
                EXPECT_EQ(value.left(both), shown.left(both));
                exif.insert(tip);
            }

            panel->selectionButtons()->setSelectedSegment(2);
            panel->switchShownInformation();
            ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->commentsView(); }, 30000));
            auto *comments = panel->commentsView()->findChild<viewer::CommentsListView *>();
            ASSERT_TRUE(comments && comments->model());
            comments->resize(comments->width(), 10 * viewer::CommentsListView::kItemHeight);
            for (int row = 0; row < comments->model()->rowCount(); ++row) {
                const auto *model = qobject_cast<viewer::CommentsModel *>(comments->model());
                ASSERT_TRUE(model && model->commentAt(row));
                const QString author = model->commentAt(row)->author();
                authors.insert(asRead(author));
                authors.insert(asRead(model->commentAt(row)->content()));
                const QModelIndex index = model->index(row, 0);
                EXPECT_TRUE(showsAsWritten(hoveredTip(comments->viewport(), comments->visualRect(index).center()), author));
            }
        }
        expectAllMet(titles, "panel titles");
        expectAllMet(exif, "EXIF values");
        expectAllMet(authors, "comments");
    }

    // The downloads window: each photo's row and its tip.
    {
        const browser::Photos shown = browser()->allImages();
        QList<qsizetype> indexes;
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (hostilePhotos.contains(shown[i]->photoID()))
                indexes << i;
        browser()->browserView()->setSelectionIndexes(indexes, false);
        controller->toolbarDoDownload();
        share::DownloadsListView *rows = share::DownloadsWindowController::sharedController()->listView();
        ASSERT_TRUE(waitFor([&] { return rows->count() >= hostile.size(); }, 30000));
        std::set<QString> met;
        for (int row = 0; row < rows->count(); ++row) {
            share::ElidedLabel *title = rows->rowView(row)->titleLabel();
            met.insert(shownBy(title));
            EXPECT_TRUE(showsAsWritten(hoveredTip(title), title->text()));
        }
        expectAllMet(met, "download rows");
    }

    // The service's error texts in alerts.
    {
        auto *recent = qobject_cast<browser::RecentImagesViewController *>(browser());
        ASSERT_TRUE(recent);
        const browser::Photos shown = browser()->allImages();
        for (const QString &text : std::as_const(hostile)) {
            SCOPED_TRACE(text.left(40).toStdString());
            server.injectFault("flickr.favorites.add", fakeflickr::Fault::serviceError(99, text.toStdString()), 1);
            browser()->browserView()->setSelectionIndexes({0}, false);
            recent->addToFavoritesButton()->click();
            QMessageBox *alert = nullptr;
            ASSERT_TRUE(waitFor([&] { return (alert = shownAlert(QStringLiteral("criticalAlert"))) != nullptr; }, 30000));
            auto *message = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            ASSERT_TRUE(message);
            // Said in a sentence of the program's own, perhaps shortened.
            EXPECT_TRUE(shownBy(message).contains(text.left(200))) << shownBy(message).left(300).toStdString();
            platform::ui::endSheet(alert, 1);
            ASSERT_TRUE(waitFor([&] { return !shownAlert(QStringLiteral("criticalAlert")); }, 30000));
        }
    }

    // The contact's sets and galleries: their menus' tips and the pop-up's title.
    auto *contact = qobject_cast<browser::ContactsImagesViewController *>(browser());
    ASSERT_TRUE(contact);
    for (const bool sets : {true, false}) {
        SCOPED_TRACE(sets ? "sets" : "galleries");
        GRVPopUpButton *button = sets ? contact->photosetsPopButton() : contact->galleriesPopButton();
        ASSERT_TRUE(button);
        sets ? contact->loadSets() : contact->loadGalleries();
        const auto menu = [&] { return sets ? contact->setsMenu() : contact->galleryMenu(); };
        const auto records = [&] {
            qsizetype n = 0;
            for (QAction *action : menu()->actions())
                n += platform::ui::representedObject(action).isValid();
            return n;
        };
        ASSERT_TRUE(waitFor([&] { return menu() && records() >= hostile.size(); }, 30000));
        QMenu *shown = menu().get();
        std::set<QString> tips, titles;
        QList<QAction *> items;
        for (QAction *action : shown->actions())
            if (platform::ui::representedObject(action).isValid()) {
                items << action;
                // As the open menu shows an item's tip.
                QToolTip::showText(QPoint(1, 1), action->toolTip(), shown);
                tips.insert(QToolTip::isVisible() ? shownText(QToolTip::text(), Qt::AutoText) : QString());
                QToolTip::hideText();
            }
        expectAllMet(tips, "contact's menus' tips");
        // Chosen, each names the pop-up; one too long for it has its whole title as tip.
        for (QAction *action : std::as_const(items)) {
            QString title;
            if (const auto set = platform::ui::representedObject(action).value<std::shared_ptr<GRVflickrPhotoSet>>())
                title = set->title();
            else if (const auto gallery = platform::ui::representedObject(action).value<std::shared_ptr<GRVflickrGallery>>())
                title = gallery->title();
            action->trigger();
            ASSERT_TRUE(waitFor([&] { return showsAsWritten(button->text(), title); }, 30000));
            titles.insert(button->text());
            // No letter of it opens the pop-up ("R&B" and Alt+B).
            EXPECT_TRUE(button->shortcut().isEmpty()) << button->text().left(40).toStdString();
            const QString tip = hoveredTip(button);
            EXPECT_TRUE(tip.isEmpty() || showsAsWritten(tip, title)) << tip.left(40).toStdString();
        }
        expectAllMet(titles, "pop-up titles");
    }

    QCoreApplication::processEvents();
    EXPECT_EQ(trap.openings(), 0);
    EXPECT_TRUE(opened().isEmpty()) << opened().value(0).toString().toStdString();
}

// Any local program may hand the running one a sign-in callback. One that
// answers no sign-in under way (the user is signed in, or it names another
// request) changes nothing and says nothing; the genuine one still signs in.
class SignInCallbacks : public AppFixture {
protected:
    static void handOver(MainController *controller, const QString &url)
    {
        controller->handleURL(url);
        platform::drainMainQueue();
        QCoreApplication::processEvents();
    }
    inline static const QStringList kStrangers = {
        QStringLiteral("grvflickrauth://?oauth_token=72157000000000000-0123456789abcdef&oauth_verifier=abc"),
        QStringLiteral("grvflickrauth://?oauth_problem=user_refused"),
        QStringLiteral("grvflickrauth://"),
    };
};

TEST_F(SignInCallbacks, OneWhileSignedInChangesNothing)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList rows = rowTexts();
    testsupport::LogCapture log;
    for (const QString &url : kStrangers)
        handOver(controller.get(), url);
    EXPECT_TRUE(controller->hasAuthenticationFromFlickr());
    EXPECT_EQ(rowTexts(), rows);
    const AuthorizationPanelController *panel = AuthorizationPanelController::existing();
    EXPECT_FALSE(panel && panel->window() && panel->window()->isVisible());
    EXPECT_EQ(countOf("/services/oauth/access_token"), 0u);
    EXPECT_TRUE(log.contains(QStringLiteral("sign-in callback ignored")));
}

TEST_F(SignInCallbacks, OneForAnotherRequestLeavesTheSignInWaiting)
{
    launch();
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    panel->acceptButton()->click();
    ASSERT_TRUE(waitFor([this] { return opened().size() == 1; }, 60000));
    for (const QString &url : kStrangers) {
        handOver(controller.get(), url);
        EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Waiting) << url.toStdString();
    }
    EXPECT_EQ(countOf("/services/oauth/access_token"), 0u);
    platform::net::HttpRequest request;
    request.url = opened().first().toString(QUrl::FullyEncoded);
    controller->handleURL(QString::fromUtf8(platform::net::send(request).header("Location")));
    ASSERT_TRUE(waitFor([this] { return controller->hasAuthenticationFromFlickr(); }, 60000));
}

// The program started by the desktop for a sign-in link: one that answers no
// sign-in under way was asked for by a run that has ended, and the user is
// told so, signed in or not; the account stays as it was.
TEST_F(SignInCallbacks, OneTheProgramWasStartedWithIsToldWhenItsSignInHasEnded)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    controller->handleURLOfStart(kStrangers.first());
    const auto alert = [this]() -> QMessageBox * {
        for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("signInLinkTooLateAlert")))
            if (box->isVisible())
                return box;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 10000));
    EXPECT_TRUE((alert()->text() + alert()->informativeText()).contains(platform::localized("SignInLinkTooLate")));
    EXPECT_TRUE(controller->hasAuthenticationFromFlickr());
    EXPECT_EQ(countOf("/services/oauth/access_token"), 0u);
}

// The data and cache folders are the user's alone: what an earlier version
// left open to others is closed at the start (a link is neither followed nor
// changed), and what the program writes there is made so.
class PrivateFolders : public LibraryFixture {};

TEST_F(PrivateFolders, TheDataAndCacheFoldersAndTheirFilesAreTheUsersAlone)
{
    namespace folders = platform::folders;
    const QString data = folders::applicationSupport();
    const QString pictures = folders::pictureCache();
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Sets")) && QDir().mkpath(pictures));
    const QString earlier[] = {data + QStringLiteral("/Sets/Set of cats.plist"),
                               pictures + QStringLiteral("/123_abcdef0123_medium.jpg")};
    for (const QString &file : earlier) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QTemporaryDir outside;
    const QString theirs = outside.filePath(QStringLiteral("theirs"));
    QFile(theirs).open(QIODevice::WriteOnly);
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(theirs, data + QStringLiteral("/link")));
    for (const QString &path : {data, data + QStringLiteral("/Sets"), folders::cacheFolder(), pictures, earlier[0],
                                earlier[1]})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644), 0);

    const auto modeOf = [](const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    // Every folder 0700 and every file 0600 below the two folders (links left alone).
    const auto allPrivate = [&](QStringList *wrong) {
        for (const QString &root : {data, folders::cacheFolder()}) {
            if (modeOf(root) != 0700)
                wrong->append(root);
            QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo entry(it.next());
                if (entry.isSymLink())
                    continue;
                // An entry gone since it was listed (a download's file moved
                // into the cache by its worker) is not a wrong one.
                const int mode = modeOf(entry.filePath());
                if (mode == -1 && errno == ENOENT)
                    continue;
                if (mode != (entry.isDir() ? 0700 : 0600))
                    wrong->append(entry.filePath());
            }
        }
        return wrong->isEmpty();
    };
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    QStringList wrong;
    EXPECT_TRUE(waitFor([&] { return allPrivate(&(wrong = {})); }, 30000)) << wrong.join(u' ').toStdString();
    EXPECT_EQ(modeOf(theirs), 0644);

    // What it writes from then on: pictures, their notes and the lists' state.
    ASSERT_TRUE(showRow(MainController::Photos));
    ASSERT_TRUE(showRowAt(controller->rowOfKey(MainController::Favorites)));
    ASSERT_TRUE(waitFor([&] { return QDir(pictures).entryList(QDir::Files).size() > 2; }, 30000));
    ASSERT_TRUE(waitFor([&] { return !QDir(data + QStringLiteral("/Standard")).entryList(QDir::Files).isEmpty(); }, 30000));
    EXPECT_TRUE(allPrivate(&(wrong = {}))) << wrong.join(u' ').toStdString();
}
