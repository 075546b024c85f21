// The upload page's layout as the window grows and as the page goes into the
// after-upload mode and back: the grid fills the width up to the filter's
// column at the right edge (or the edge itself after an upload) above the
// bottom bar, and the panels' controls keep their places at the top. At a
// scale factor of 2 on a small screen every window fits and the page's
// fields scroll.
#include "tests/app/AppFixture.h"
#include "app/PreferencesController.h"
#include "app/SplashScreenController.h"
#include "platform/ui/Controls.h"
#include "share/DownloadsWindowController.h"
#include "upload/UploadImagesViewController.h"
#include "viewer/InfoViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <optional>

using namespace apptest;

namespace {

class PageLayout : public LibraryFixture {};

TEST_F(PageLayout, TheUploadGridFillsTheWidthAndThePanelsKeepToTheTop)
{
    signedInLaunch();
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Upload)}, false);
    auto *upload = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(upload && upload->view());
    auto *page = upload->view();
    auto *area = upload->property("browserArea").value<platform::ui::View *>();
    auto *search = upload->property("searchView").value<platform::ui::View *>();
    ASSERT_TRUE(area && search);
    QWidget *title = page->findChild<QWidget *>(QStringLiteral("titleField"));
    QWidget *filter = search->findChild<QWidget *>(QStringLiteral("searchField"));
    ASSERT_TRUE(title && filter);

    for (const QSize size : {QSize(1100, 700), QSize(800, 600), QSize(1400, 900)}) {
        controller->mainWindow()->resize(size);
        ASSERT_TRUE(waitFor([&] { return page->width() > 0 && page->height() > 0; }));
        testsupport::spin(50);
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // The filter's column sits at the page's right edge, the grid's area
        // right beside it, neither covering the other.
        EXPECT_EQ(search->geometry().right(), page->width() - 1) << at.toStdString();
        EXPECT_EQ(area->geometry().right() + 1, search->geometry().left()) << at.toStdString();
        // The title field and the filter are near the top of their panels.
        EXPECT_LT(title->mapTo(page, QPoint()).y(), 40) << at.toStdString();
        EXPECT_LT(filter->mapTo(page, QPoint()).y(), 40) << at.toStdString();
    }
}

// The upload page in the editing and the after-upload modes, with and
// without a selection, and with the window resized while the page slides
// from one mode to the other: the grid lies between the panel and the
// filter's column (the page's right edge after an upload, the filter gone
// beyond it), above the bottom bar and clear of its buttons; the filter
// keeps to the right edge.
TEST_F(PageLayout, TheUploadGridKeepsClearOfTheButtonsInEitherMode)
{
    signedInLaunch();
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Upload)}, false);
    auto *upload = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(upload && upload->view() && upload->browserView());
    auto *page = upload->view();
    auto *area = upload->property("browserArea").value<platform::ui::View *>();
    auto *search = upload->property("searchView").value<platform::ui::View *>();
    auto *bar = page->findChild<QWidget *>(QStringLiteral("bottomBar"));
    QWidget *panel = upload->mainSelectionView();
    QWidget *after = upload->addToSetsView();
    ASSERT_TRUE(area && search && bar && panel && after);
    QTemporaryDir pictures;
    QVariantList files;
    for (int i = 0; i < 3; ++i) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = pictures.filePath(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(picture.save(path));
        files << path;
    }
    upload->addImages(files);
    ASSERT_EQ(upload->allImages().size(), 3);

    const QSize normal(960, 640);
    const QSize larger(1100, 700);
    const auto inPage = [&](const QWidget *widget) { return QRect(widget->mapTo(page, QPoint()), widget->size()); };
    // The places of the grid and the filter; the same with and without a selection.
    const auto expectLayout = [&](bool afterUpload, const std::string &at) {
        std::optional<std::pair<QRect, QRect>> places;
        for (const QList<qsizetype> &selection : {QList<qsizetype>{1}, QList<qsizetype>{}}) {
            upload->browserView()->setSelectionIndexes(selection, false);
            testsupport::spin(20);
            const std::string where = at + (selection.isEmpty() ? ", nothing selected" : ", one selected");
            const QRect grid = inPage(upload->browserView());
            const QRect filter = inPage(search);
            EXPECT_EQ(grid.top(), 0) << where;
            EXPECT_EQ(grid.bottom() + 1, inPage(bar).top()) << where;
            for (const QAbstractButton *button : bar->findChildren<QAbstractButton *>())
                if (button->isVisible()) {
                    EXPECT_FALSE(grid.intersects(inPage(button)))
                        << where << ": the grid lies under " << button->text().toStdString();
                }
            EXPECT_EQ(grid.left(), inPage(afterUpload ? after : panel).right() + 1) << where;
            EXPECT_FALSE((afterUpload ? panel : after)->isVisible()) << where;
            if (afterUpload) {
                EXPECT_EQ(grid.right(), page->width() - 1) << where;
                EXPECT_GE(filter.left(), page->width()) << where;
            } else {
                EXPECT_EQ(grid.right() + 1, filter.left()) << where;
                EXPECT_EQ(filter.right(), page->width() - 1) << where;
            }
            if (places) {
                EXPECT_EQ(*places, std::make_pair(grid, filter)) << where << ": the layout follows the selection";
            }
            places = std::make_pair(grid, filter);
        }
    };
    const auto resizeTo = [&](QSize size) {
        controller->mainWindow()->resize(size);
        ASSERT_TRUE(waitFor([&] { return controller->mainWindow()->size() == size; }));
        testsupport::spin(50);
    };

    const struct {
        const char *name;
        bool resizedWhileSliding;
    } cases[] = {{"the window as it is", false}, {"the window resized while the page slides", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resizeTo(normal);
        expectLayout(false, "editing");

        upload->setUploadingDoneMode();
        if (c.resizedWhileSliding) {
            testsupport::spin(100);
            resizeTo(larger);
        }
        ASSERT_TRUE(waitFor([&] { return panel->isHidden(); }));
        testsupport::spin(50);
        expectLayout(true, "after the upload");
        if (const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !folder.isEmpty())
            controller->mainWindow()->grab().save(folder + QStringLiteral("/upload-after-%1.png").arg(int(c.resizedWhileSliding)));

        upload->doneAddingToSetsAndGroups();
        if (c.resizedWhileSliding) {
            testsupport::spin(100);
            resizeTo(normal);
        }
        ASSERT_TRUE(waitFor([&] { return after->isHidden(); }));
        testsupport::spin(50);
        expectLayout(false, "editing again");
        if (const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !folder.isEmpty())
            controller->mainWindow()->grab().save(folder + QStringLiteral("/upload-back-%1.png").arg(int(c.resizedWhileSliding)));
    }
}

// The information panel is the photo pages' own: turned on in Photos, it is
// not shown over the upload page (whose filter stays in view), nor does the
// window's Info command show it there; back in Photos it is there again.
TEST_F(PageLayout, TheUploadPageShowsNoInformationPanel)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::Photos));
    controller->showDetails();
    ASSERT_TRUE(waitFor([&] { return !browser()->isAnimatingInfoView(); }, 60000));
    ASSERT_TRUE(browser()->infoIsVisible() && browser()->infoView() && browser()->infoView()->isVisible());
    const auto shownPanels = [this] {
        QList<QWidget *> shown;
        for (QWidget *panel : controller->mainWindow()->findChildren<QWidget *>(QStringLiteral("infoView")))
            if (panel->isVisible())
                shown << panel;
        return shown;
    };

    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Upload)}, false);
    auto *upload = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(upload && upload->view());
    auto *search = upload->property("searchView").value<platform::ui::View *>();
    QWidget *filter = search ? search->findChild<QWidget *>(QStringLiteral("searchField")) : nullptr;
    ASSERT_TRUE(filter);
    const auto expectNoPanel = [&](const char *step) {
        testsupport::spin(50);
        EXPECT_EQ(upload->infoView(), nullptr) << step;
        EXPECT_TRUE(shownPanels().isEmpty()) << step;
        EXPECT_TRUE(filter->isVisible()) << step;
        const QWidget *window = controller->mainWindow();
        const QRect filterRect(filter->mapTo(window, QPoint()), filter->size());
        EXPECT_TRUE(window->rect().contains(filterRect)) << step;
        const QWidget *atFilter = window->childAt(filterRect.center());
        EXPECT_TRUE(atFilter == filter || filter->isAncestorOf(atFilter)) << step << ": the filter is covered";
    };
    expectNoPanel("the upload page shown");
    controller->showDetails();
    ASSERT_TRUE(waitFor([&] { return !upload->isAnimatingInfoView(); }, 60000));
    expectNoPanel("the Info command on the upload page");

    ASSERT_TRUE(showRow(MainController::Photos));
    ASSERT_TRUE(waitFor([&] { return browser()->infoView() != nullptr; }, 60000));
    EXPECT_TRUE(browser()->infoIsVisible());
    EXPECT_TRUE(browser()->infoView()->isVisible());
    EXPECT_EQ(shownPanels(), QList<QWidget *>{browser()->infoView()});
}

namespace {

const char kScaleTwoChild[] = "GLIMMORA_SCALE_TWO_CHILD";

// Where a widget lies in its window.
QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

// The window's own drawing shows the widget at its centre: nothing covers it.
void expectShownInGrab(QWidget *widget, const char *what)
{
    QWidget *window = widget->window();
    const QImage shown = window->grab().toImage();
    const QImage drawn = widget->grab().toImage();
    const QRect at = inWindow(widget);
    ASSERT_TRUE(window->rect().contains(at)) << what << " lies outside its window";
    const QPoint probe(at.width() / 2, at.height() / 2);
    EXPECT_EQ(shown.pixelColor((at.topLeft() + probe) * shown.devicePixelRatio()),
              drawn.pixelColor(probe * drawn.devicePixelRatio()))
        << what << " is covered";
}

} // namespace

// The program at a scale factor of 2 on a screen of 1600 by 1000 pixels (800
// by 500 points), run as a child of this test with that screen: see below.
TEST_F(PageLayout, AtScaleTwoEveryWindowAndPageFits)
{
    if (qEnvironmentVariableIsSet(kScaleTwoChild))
        GTEST_SKIP() << "the child's own run";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile screens(dir.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(screens.open(QIODevice::WriteOnly));
    screens.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1600, "height": 1000,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kScaleTwoChild), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens.fileName());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PageLayout.ScaleTwoChild")});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The child's checks: the screen is 800 by 500 points at twice the density;
// the main window opens with its title bar on the screen; the upload page's
// fields scroll to Location... and Note, which the window then shows, and
// its date fields show their whole text; the panel's "No Selection" picture
// is drawn from its drawing for twice the density, clear of its label;
// Preferences, Downloads and the welcome window open on the screen.
TEST_F(PageLayout, ScaleTwoChild)
{
    if (!qEnvironmentVariableIsSet(kScaleTwoChild))
        GTEST_SKIP() << "run by AtScaleTwoEveryWindowAndPageFits";
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->geometry().size(), QSize(800, 500));
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    const QRect available = screen->availableGeometry();
    signedInLaunch();
    QWidget *window = controller->mainWindow();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    EXPECT_TRUE(available.contains(window->frameGeometry())) << "the main window lies off the screen: " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_GE(window->geometry().top(), available.top());

    // The upload page: its fields scroll to the last ones.
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Upload)}, false);
    auto *upload = qobject_cast<upload::UploadImagesViewController *>(browser());
    ASSERT_TRUE(upload && upload->mainSelectionView());
    testsupport::spin(50);
    for (const char *name : {"mapButton", "noteButton"}) {
        auto *field = upload->mainSelectionView()->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_TRUE(field) << name;
        auto *scroll = upload->mainSelectionView()->findChild<QScrollArea *>();
        ASSERT_TRUE(scroll) << "the fields do not scroll";
        scroll->ensureWidgetVisible(field);
        testsupport::spin(20);
        const QRect room = inWindow(scroll->viewport());
        EXPECT_TRUE(room.contains(inWindow(field))) << name << " cannot be scrolled to";
        EXPECT_TRUE(window->rect().contains(inWindow(field))) << name;
        expectShownInGrab(field, name);
    }
    // The date fields show their whole text.
    for (const char *name : {"dateTakenPicker", "datePostedPicker"}) {
        auto *picker = upload->mainSelectionView()->findChild<platform::ui::DatePicker *>(QString::fromLatin1(name));
        ASSERT_TRUE(picker) << name;
        picker->setDateValue(QDateTime(QDate(2026, 12, 15), QTime(23, 25)));
        auto *text = picker->findChild<QLineEdit *>();
        ASSERT_TRUE(text) << name;
        ASSERT_EQ(text->text(), QStringLiteral("2026-12-15 23:25")) << name;
        const QMargins margins = text->textMargins();
        EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()),
                  text->contentsRect().width() - margins.left() - margins.right() - 2)
            << name << " cuts its text";
        EXPECT_GE(picker->x(), 0) << name;
        EXPECT_LE(picker->x() + picker->width(), upload->mainSelectionView()->width()) << name;
    }

    // The panel's "No Selection".
    ASSERT_TRUE(showRow(MainController::Photos));
    browser()->browserView()->setSelectionIndexes({}, false);
    browser()->showDetails();
    ASSERT_TRUE(waitFor([&] { return !browser()->isAnimatingInfoView() && browser()->infoViewController(); }, 60000));
    viewer::InfoViewController *panel = browser()->infoViewController();
    ASSERT_EQ(panel->shownView(), panel->noSelectionView());
    testsupport::spin(50);
    platform::ui::ImageView *picture = panel->noneImageView();
    ASSERT_TRUE(picture);
    platform::ui::TextField *label = nullptr;
    for (auto *field : panel->noSelectionView()->findChildren<platform::ui::TextField *>())
        label = field;
    ASSERT_TRUE(label);
    const QRect pictureRect = picture->imageRect().toAlignedRect().translated(inWindow(picture).topLeft());
    EXPECT_FALSE(pictureRect.intersects(inWindow(label))) << "the picture lies over its label";
    // Drawn from the drawing of twice the size, not the small one enlarged.
    const QImage doubled(QStringLiteral(":/images/GenericQuestionMarkIcon@2x.png"));
    ASSERT_EQ(doubled.size(), QSize(128, 128));
    const QImage drawn = picture->grab(picture->imageRect().toAlignedRect()).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.size(), QSize(128, 128));
    int differing = 0, opaque = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const QColor want = doubled.pixelColor(x, y);
            if (want.alpha() < 255)
                continue;
            ++opaque;
            const QColor got = drawn.pixelColor(x, y);
            differing += std::abs(got.red() - want.red()) + std::abs(got.green() - want.green())
                             + std::abs(got.blue() - want.blue()) > 12;
        }
    ASSERT_GT(opaque, 0);
    EXPECT_LT(differing, opaque / 100) << differing << " of " << opaque << " pixels differ from the drawing";

    // Other windows open on the screen.
    PreferencesController *prefs = PreferencesController::sharedController();
    prefs->showWindow();
    ASSERT_TRUE(waitFor([&] { return prefs->window()->isVisible(); }));
    EXPECT_TRUE(available.contains(prefs->window()->frameGeometry())) << "Preferences lie off the screen";
    prefs->window()->close();
    platform::ui::Window *downloads = share::DownloadsWindowController::sharedController()->window();
    downloads->show();
    ASSERT_TRUE(waitFor([&] { return downloads->isVisible(); }));
    EXPECT_TRUE(available.contains(downloads->frameGeometry())) << "Downloads lie off the screen: " << downloads->frameGeometry().y() << " " << downloads->frameGeometry().height() << " " << downloads->geometry().y();
    downloads->close();
    PreferencesController::releaseSharedController();

    // The welcome window, wider than the screen, opens on it, its buttons
    // scrolled to.
    SplashScreenController splash(nullptr);
    ASSERT_TRUE(splash.window());
    splash.showWindow();
    ASSERT_TRUE(waitFor([&] { return splash.window()->isVisible(); }));
    EXPECT_TRUE(available.contains(splash.window()->frameGeometry()))
        << "the welcome window lies off the screen: " << splash.window()->frameGeometry().width();
    auto *scroller = splash.window()->findChild<QScrollArea *>();
    ASSERT_TRUE(scroller) << "the welcome window does not scroll";
    for (const char *name : {"screencastsButton", "closeButton"}) {
        auto *button = splash.window()->findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        scroller->ensureWidgetVisible(button);
        testsupport::spin(20);
        EXPECT_TRUE(inWindow(scroller->viewport()).contains(inWindow(button))) << name << " cannot be scrolled to";
        EXPECT_TRUE(splash.window()->rect().contains(inWindow(button))) << name;
    }
    splash.window()->hide();
}

} // namespace
