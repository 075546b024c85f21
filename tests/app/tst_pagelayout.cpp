// The upload page's layout as the window grows and as the page goes into the
// after-upload mode and back: the grid fills the width up to the filter's
// column at the right edge (or the edge itself after an upload) above the
// bottom bar, and the panels' controls keep their places at the top.
#include "tests/app/AppFixture.h"
#include "upload/UploadImagesViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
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
                if (button->isVisible())
                    EXPECT_FALSE(grid.intersects(inPage(button)))
                        << where << ": the grid lies under " << button->text().toStdString();
            EXPECT_EQ(grid.left(), inPage(afterUpload ? after : panel).right() + 1) << where;
            EXPECT_FALSE((afterUpload ? panel : after)->isVisible()) << where;
            if (afterUpload) {
                EXPECT_EQ(grid.right(), page->width() - 1) << where;
                EXPECT_GE(filter.left(), page->width()) << where;
            } else {
                EXPECT_EQ(grid.right() + 1, filter.left()) << where;
                EXPECT_EQ(filter.right(), page->width() - 1) << where;
            }
            if (places)
                EXPECT_EQ(*places, std::make_pair(grid, filter)) << where << ": the layout follows the selection";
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

} // namespace
