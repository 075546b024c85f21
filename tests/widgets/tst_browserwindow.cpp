// A browser window from an interface file: a split view holding a source list
// and a thumbnail grid, connected to its owner and laid out as the file says.
#include "platform/ui/ImageBrowserView.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "widgets/BWSplitView.h"
#include "widgets/WidgetClasses.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

const QColor kSidebar = QColor::fromRgbF(0.82f, 0.86f, 0.91f, 1); // the file's colours
const QColor kGridBackground = QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1);
const QList<QColor> kPictures = {QColor(220, 40, 40), QColor(40, 160, 60), QColor(40, 80, 220), QColor(230, 200, 30)};

class Swatch : public ImageBrowserItem {
public:
    Swatch(int index, const QColor &color)
        : m_index(index)
        , m_image(64, 64, QImage::Format_RGB32)
    {
        m_image.fill(color);
    }
    QString imageUID() const override { return QStringLiteral("swatch-%1").arg(m_index); }
    RepresentationType imageRepresentationType() const override { return RepresentationType::Image; }
    QVariant imageRepresentation() const override { return m_image; }
    QString imageTitle() const override { return QStringLiteral("Photo %1").arg(m_index + 1); }

private:
    int m_index;
    QImage m_image;
};

// The owner of the file: it gets the views through its outlets, hears the
// actions, and serves the grid and the source list once the file is loaded.
class BrowserOwner : public QObject,
                     public InterfaceObject,
                     public ImageBrowserDataSource,
                     public ImageBrowserDelegate,
                     public OutlineViewDataSource {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER window)
    Q_PROPERTY(BWSplitView *splitView MEMBER splitView)
    Q_PROPERTY(platform::ui::OutlineView *sourceList MEMBER sourceList)
    Q_PROPERTY(platform::ui::ImageBrowserView *browserView MEMBER browserView)
public:
    Window *window = nullptr;
    BWSplitView *splitView = nullptr;
    OutlineView *sourceList = nullptr;
    ImageBrowserView *browserView = nullptr;

    QList<QObject *> opened;       // senders of the source list's double clicks
    QList<qsizetype> openedRows;   // the row each double click was on
    QList<qsizetype> openedPhotos; // cells double-clicked in the grid
    int reloads = 0;

    void awakeFromNib() override
    {
        // The outlets are set by now: wire the views to this owner.
        sourceList->setDataSource(this);
        browserView->setDataSource(this);
        browserView->setDelegate(this);
        sourceList->reloadData();
        sourceList->expandItem(QStringLiteral("Sets"));
        browserView->reloadData();
    }

    Q_INVOKABLE void openSource(QObject *sender)
    {
        opened.append(sender);
        openedRows.append(sourceList->clickedRow());
    }
    Q_INVOKABLE void reload()
    {
        ++reloads;
        browserView->reloadData();
    }

    // The grid.
    qsizetype numberOfItemsInImageBrowser(ImageBrowserView *) override { return kPictures.size(); }
    std::shared_ptr<const ImageBrowserItem> imageBrowserItemAtIndex(ImageBrowserView *, qsizetype index) override
    {
        return std::make_shared<Swatch>(int(index), kPictures.at(index));
    }
    void imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserView *, qsizetype index) override
    {
        openedPhotos.append(index);
    }

    // The source list: "Photos", and "Sets" holding two sets.
    qsizetype outlineViewNumberOfChildrenOfItem(OutlineView *, const QVariant &item) override
    {
        if (!item.isValid())
            return 2;
        return item == QStringLiteral("Sets") ? 2 : 0;
    }
    QVariant outlineViewChildOfItem(OutlineView *, qsizetype index, const QVariant &item) override
    {
        if (!item.isValid())
            return index == 0 ? QStringLiteral("Photos") : QStringLiteral("Sets");
        return index == 0 ? QStringLiteral("Holiday") : QStringLiteral("Garden");
    }
    bool outlineViewIsItemExpandable(OutlineView *, const QVariant &item) override
    {
        return item == QStringLiteral("Sets");
    }
};

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Compares as the screen shows colours: 8 bits a channel.
::testing::AssertionResult showsColor(const QImage &image, const QPoint &point, const QColor &expected)
{
    const QRgb seen = image.pixel(point);
    if (seen == expected.rgb())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at (" << point.x() << ", " << point.y() << "): #" << std::hex << seen
                                         << " instead of #" << expected.rgb();
}

QPoint centerOf(const QRect &rect)
{
    return QPoint(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2);
}

} // namespace

TEST(BrowserWindowFile, LoadsConnectsToItsOwnerAndShowsTheFilesLayout)
{
    registerWidgetClasses();
    BrowserOwner owner;
    QString error;
    std::unique_ptr<Interface> file = loadInterface(fixture("browserwindow.json"), &owner, &error);
    ASSERT_TRUE(file) << error.toStdString();

    // Outlets: the owner reaches every view of the file; the views carry the
    // file's settings.
    ASSERT_NE(owner.window, nullptr);
    ASSERT_EQ(owner.splitView, file->object("splitView"));
    ASSERT_EQ(owner.sourceList, file->object("sourceList"));
    ASSERT_EQ(owner.browserView, file->object("browserView"));
    EXPECT_EQ(owner.splitView->subviews(), (QList<QWidget *>{owner.sourceList, owner.browserView}));
    EXPECT_EQ(owner.sourceList->rowHeight(), 22);
    EXPECT_EQ(owner.sourceList->indentationPerLevel(), 14);
    EXPECT_EQ(owner.browserView->cellSize(), QSize(100, 100));
    EXPECT_EQ(owner.browserView->intercellSpacing(), QSize(20, 20));
    EXPECT_TRUE(owner.browserView->allowsReordering());
    EXPECT_EQ(owner.browserView->backgroundColor(), kGridBackground);
    // awakeFromNib wired the data sources: "Photos", "Sets", "Holiday", "Garden".
    EXPECT_EQ(owner.sourceList->numberOfRows(), 4);
    EXPECT_EQ(owner.sourceList->levelForRow(2), 1);

    Window *window = owner.window;
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    const QImage grab = window->grab().toImage();
    // GLIMMORA_SCREENSHOTS names a folder that keeps the picture for a look by eye.
    const QString shots = qEnvironmentVariable("GLIMMORA_SCREENSHOTS", testsupport::scratchFolder());
    grab.save(shots + QStringLiteral("/browserwindow.png"));
    ASSERT_EQ(grab.size(), QSize(640, 400));

    // Window coordinates point up: the split view (0, 30, 640, 370) leaves a
    // 30-point strip at the bottom for the button; inside it the source list is
    // 180 points wide, a one-point divider follows, then the grid.
    EXPECT_EQ(frameOf(owner.sourceList), QRectF(0, 0, 180, 370));
    EXPECT_EQ(frameOf(owner.browserView), QRectF(181, 0, 459, 370));
    EXPECT_TRUE(showsColor(grab, QPoint(90, 300), kSidebar));         // below the source list's rows
    EXPECT_TRUE(showsColor(grab, QPoint(179, 10), kSidebar));         // its top right corner
    EXPECT_TRUE(showsColor(grab, QPoint(182, 10), kGridBackground));  // the grid's top left corner
    EXPECT_TRUE(showsColor(grab, QPoint(600, 360), kGridBackground)); // its bottom right, below the cells
    EXPECT_FALSE(showsColor(grab, QPoint(300, 385), kGridBackground)); // the strip under the split view
    EXPECT_FALSE(showsColor(grab, QPoint(90, 385), kSidebar));

    // Three 100-point cells with 20 points between them fit in 459 points and
    // are centred: the first starts at (459 - 340) / 2 = 59, 20 points down.
    EXPECT_EQ(owner.browserView->numberOfColumns(), 3);
    EXPECT_EQ(owner.browserView->itemFrameAtIndex(0), QRect(59, 20, 100, 100));
    EXPECT_EQ(owner.browserView->itemFrameAtIndex(3), QRect(59, 140, 100, 100));
    // Each cell shows its picture above the title: probe the picture's middle,
    // 30 points into the cell, where the file puts the grid (x from 181).
    for (int index = 0; index < kPictures.size(); ++index) {
        SCOPED_TRACE(index);
        const QRect cell = owner.browserView->itemFrameAtIndex(index);
        const QPoint probe(181 + cell.center().x(), cell.top() + 30);
        EXPECT_TRUE(showsColor(grab, probe, kPictures.at(index)));
    }
    EXPECT_TRUE(showsColor(grab, QPoint(181 + 59 + 100 + 10, 50), kGridBackground)); // between the first two cells

    // Actions: a double click on a source row reaches the owner with the source
    // list as sender; the button's click reaches it too. The grid reports its
    // double clicks to the owner as its delegate.
    const QRect holiday = owner.sourceList->rectOfRow(2);
    QTest::mouseDClick(owner.sourceList->viewport(), Qt::LeftButton, Qt::NoModifier, centerOf(holiday));
    ASSERT_EQ(owner.opened, (QList<QObject *>{owner.sourceList}));
    EXPECT_EQ(owner.openedRows, (QList<qsizetype>{2}));

    QTest::mouseDClick(owner.browserView->viewport(), Qt::LeftButton, Qt::NoModifier,
                       centerOf(owner.browserView->itemFrameAtIndex(1)));
    EXPECT_EQ(owner.openedPhotos, (QList<qsizetype>{1}));

    auto *reloadButton = file->object<QPushButton>("reloadButton");
    ASSERT_NE(reloadButton, nullptr);
    EXPECT_EQ(reloadButton->geometry(), QRect(10, 400 - 4 - 22, 90, 22));
    reloadButton->click();
    EXPECT_EQ(owner.reloads, 1);
}

#include "tst_browserwindow.moc"
