// The upload page's layout as the window grows: the grid fills the width up
// to the filter's column at the right edge, and the panels' controls keep
// their places at the top.
#include "tests/app/AppFixture.h"
#include "upload/UploadImagesViewController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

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

} // namespace
