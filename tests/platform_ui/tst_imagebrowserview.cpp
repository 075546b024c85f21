#include "platform/ui/ImageBrowserView.h"
#include "platform/foundation/Workers.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <set>

using namespace platform::ui;

namespace {

using Type = ImageBrowserItem::RepresentationType;

struct TestItem : ImageBrowserItem {
    QString uid;
    Type type = Type::Image;
    QVariant representation;
    QString title;
    QString subtitle;
    quint64 version = 0;
    platform::files::FileIdentity identity;

    QString imageUID() const override { return uid; }
    platform::files::FileIdentity imageFileIdentity() const override { return identity; }
    Type imageRepresentationType() const override { return type; }
    QVariant imageRepresentation() const override { return representation; }
    QString imageTitle() const override { return title; }
    QString imageSubtitle() const override { return subtitle; }
    quint64 imageVersion() const override { return version; }
};

QColor colorOf(int n)
{
    return QColor::fromHsv((n * 37) % 360, 200, 220);
}

// Colours equal but for what JPEG coding changes.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12;
}

QImage solidImage(int n, QSize size = QSize(160, 120))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colorOf(n));
    return image;
}

// The threads of this process that read pictures for grids.
int gridReaderThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "grid reader")
            ++count;
    }
    return count;
}

// A list of items in the grid's order, answering as data source and delegate,
// with a record of what the grid asked and reported.
struct Photos : ImageBrowserDataSource, ImageBrowserDelegate {
    std::vector<std::shared_ptr<TestItem>> items;
    std::map<qsizetype, int> fetched; // index -> times asked for its item
    int selectionChanges = 0;
    QList<qsizetype> doubleClicked;
    QList<qsizetype> rightClicked;
    QList<qsizetype> rightClickSelection; // the selection when the right click arrived
    QList<QList<qsizetype>> removed;
    QList<QList<qsizetype>> written;
    QList<std::pair<QList<qsizetype>, qsizetype>> moves;
    qsizetype writeAnswer = -1; // -1: the number of indexes
    bool reloadsAfterMove = true;
    std::function<void(qsizetype)> whileAsked; // called while the item at an index is asked for
    ImageBrowserView *grid = nullptr;

    explicit Photos(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto item = std::make_shared<TestItem>();
            item->uid = QStringLiteral("photo-%1").arg(i);
            item->representation = solidImage(i);
            item->title = QStringLiteral("Photo %1").arg(i);
            item->subtitle = QStringLiteral("by someone");
            items.push_back(item);
        }
    }

    QString uidAt(qsizetype i) const { return items[size_t(i)]->uid; }

    qsizetype numberOfItemsInImageBrowser(ImageBrowserView *) override { return qsizetype(items.size()); }
    std::shared_ptr<const ImageBrowserItem> imageBrowserItemAtIndex(ImageBrowserView *, qsizetype index) override
    {
        ++fetched[index];
        if (whileAsked)
            whileAsked(index);
        return index >= 0 && index < qsizetype(items.size()) ? items[size_t(index)] : nullptr;
    }
    bool imageBrowserMoveItemsAtIndexesToIndex(ImageBrowserView *browser, const QList<qsizetype> &indexes,
                                               qsizetype destination) override
    {
        moves.append({indexes, destination});
        // Take the moved items out, then put them back, in their order, where the
        // gap was.
        std::vector<std::shared_ptr<TestItem>> moved;
        qsizetype before = 0;
        for (qsizetype i : indexes) {
            moved.push_back(items[size_t(i)]);
            if (i < destination)
                ++before;
        }
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
            items.erase(items.begin() + *it);
        items.insert(items.begin() + (destination - before), moved.begin(), moved.end());
        if (reloadsAfterMove)
            browser->reloadData();
        return true;
    }
    void imageBrowserRemoveItemsAtIndexes(ImageBrowserView *, const QList<qsizetype> &indexes) override
    {
        removed.append(indexes);
    }
    qsizetype imageBrowserWriteItemsAtIndexesToPasteboard(ImageBrowserView *, const QList<qsizetype> &indexes,
                                                          QMimeData *pasteboard) override
    {
        written.append(indexes);
        QStringList uids;
        for (qsizetype i : indexes)
            uids.append(uidAt(i));
        pasteboard->setText(uids.join(QLatin1Char(',')));
        return writeAnswer < 0 ? indexes.size() : writeAnswer;
    }

    void imageBrowserSelectionDidChange(ImageBrowserView *) override { ++selectionChanges; }
    void imageBrowserCellWasDoubleClickedAtIndex(ImageBrowserView *, qsizetype index) override
    {
        doubleClicked.append(index);
    }
    void imageBrowserCellWasRightClickedAtIndex(ImageBrowserView *browser, qsizetype index, QContextMenuEvent *) override
    {
        rightClicked.append(index);
        rightClickSelection = browser->selectionIndexes();
    }
};

// The grid with a record of what it painted, and drags that are delivered
// straight back to a target widget instead of going through the platform.
class TestGrid : public ImageBrowserView {
public:
    QRegion painted;
    int dragsStarted = 0;
    std::function<Qt::DropAction(QDrag *)> deliverDrag;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        painted += event->region();
        ImageBrowserView::paintEvent(event);
    }
    Qt::DropAction executeDrag(QDrag *drag, Qt::DropActions) override
    {
        ++dragsStarted;
        return deliverDrag ? deliverDrag(drag) : Qt::IgnoreAction;
    }
};

QList<qsizetype> indexes(std::initializer_list<qsizetype> list)
{
    return QList<qsizetype>(list);
}

// ---- event helpers -----------------------------------------------------------------

void mouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = {})
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, mods);
    QApplication::sendEvent(target, &event);
}

void key(QWidget *target, int keyCode, Qt::KeyboardModifiers mods = {})
{
    QKeyEvent press(QEvent::KeyPress, keyCode, mods);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, keyCode, mods);
    QApplication::sendEvent(target, &release);
}

class GridTest : public ::testing::Test {
protected:
    Photos photos{500};
    TestGrid grid;

    void SetUp() override
    {
        photos.grid = &grid;
        grid.setCellSize(QSize(100, 100));
        grid.setIntercellSpacing(QSize(10, 10));
        grid.setCellsStyleMask(ImageBrowserView::CellsStyleTitled);
        grid.setDataSource(&photos);
        grid.setDelegate(&photos);
        grid.resize(600, 400);
        grid.reloadData();
        grid.show();
        ASSERT_TRUE(testsupport::waitFor([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }));
        ASSERT_TRUE(testsupport::waitFor([&] { return !grid.painted.isEmpty(); }));
        ASSERT_GE(grid.numberOfColumns(), 3);
    }

    QWidget *viewport() { return grid.viewport(); }

    // The centre of an item's cell, in viewport coordinates (scrolled into view).
    QPoint centreOf(qsizetype index)
    {
        grid.scrollIndexToVisible(index);
        return grid.itemFrameAtIndex(index).center() - grid.visibleRect().topLeft();
    }

    void click(qsizetype index, Qt::KeyboardModifiers mods = {})
    {
        const QPoint at = centreOf(index);
        mouse(viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
        mouse(viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
    }

    // A point in the gap left of the first column, in viewport coordinates.
    QPoint background() { return QPoint(grid.itemFrameAtIndex(0).left() - 3, grid.itemFrameAtIndex(0).bottom() - grid.visibleRect().top()); }

    // The colour shown now in the middle of the picture box of a cell frame
    // (content coordinates).
    QRgb pictureColourIn(const QRect &frame)
    {
        const QImage shot = viewport()->grab().toImage().scaled(viewport()->size());
        const QRect shown = frame.translated(-grid.visibleRect().topLeft());
        return shot.pixelColor(shown.center().x(), shown.top() + 30).rgb();
    }

    QStringList firstUids(int n) const
    {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out.append(photos.uidAt(i));
        return out;
    }
};

} // namespace

// ---- layout ---------------------------------------------------------------------

TEST_F(GridTest, CellsFillRowsAndHitTestingFindsEveryItem)
{
    const int columns = grid.numberOfColumns();
    EXPECT_EQ(grid.numberOfRows(), (500 + columns - 1) / columns);
    for (qsizetype i = 0; i < 500; ++i) {
        const QRect frame = grid.itemFrameAtIndex(i);
        ASSERT_EQ(frame.size(), QSize(100, 100)) << i;
        EXPECT_EQ(frame.top(), grid.itemFrameAtIndex(i - i % columns).top()) << "same row as its row's first item";
        if (i % columns) {
            EXPECT_EQ(frame.left(), grid.itemFrameAtIndex(i - 1).right() + 1 + 10) << i;
        }
        EXPECT_EQ(grid.indexOfItemAtPoint(frame.center()), i);
        EXPECT_EQ(grid.indexOfItemAtPoint(frame.topLeft()), i);
        EXPECT_EQ(grid.indexOfItemAtPoint(frame.bottomRight()), i);
        EXPECT_EQ(grid.indexOfItemAtPoint(frame.topRight() + QPoint(5, 0)), -1) << "the gap after it";
        EXPECT_EQ(grid.indexOfItemAtPoint(frame.bottomLeft() + QPoint(0, 5)), -1) << "the gap below it";
    }
    EXPECT_TRUE(grid.itemFrameAtIndex(-1).isEmpty());
    EXPECT_TRUE(grid.itemFrameAtIndex(500).isEmpty());
    const QRect last = grid.itemFrameAtIndex(499);
    EXPECT_EQ(grid.indexOfItemAtPoint(last.center() + QPoint(0, 110)), -1) << "below the last row";

    // A larger cell gives fewer columns; zoom and cell size follow each other.
    grid.setZoomValue(0.45);
    EXPECT_EQ(grid.cellSize(), QSize(124, 124));
    EXPECT_DOUBLE_EQ(grid.zoomValue(), 0.45);
    grid.setCellSize(QSize(250, 250));
    EXPECT_DOUBLE_EQ(grid.zoomValue(), 1.0);
    EXPECT_LT(grid.numberOfColumns(), columns);
    grid.setZoomValue(7.0);
    EXPECT_DOUBLE_EQ(grid.zoomValue(), 1.0);
    EXPECT_EQ(grid.cellSize(), QSize(250, 250));
}

// ---- selection -------------------------------------------------------------------

TEST_F(GridTest, MouseSelectionFollowsTheUsualRules)
{
    struct Step {
        const char *what;
        std::function<void()> act;
        QList<qsizetype> selection;
        int changes; // selection changes reported by this step
    };
    const std::vector<Step> steps = {
        {"click selects one", [&] { click(7); }, indexes({7}), 1},
        {"clicking it again changes nothing", [&] { click(7); }, indexes({7}), 0},
        {"Ctrl-click adds", [&] { click(9, Qt::ControlModifier); }, indexes({7, 9}), 1},
        {"Ctrl-click on a selected one removes it", [&] { click(7, Qt::ControlModifier); }, indexes({9}), 1},
        {"Shift-click selects from the last clicked", [&] { click(12, Qt::ShiftModifier); }, indexes({7, 8, 9, 10, 11, 12}), 1},
        {"a click inside a selection selects that one alone on release", [&] { click(10); }, indexes({10}), 1},
        {"Shift-click upwards", [&] { click(4, Qt::ShiftModifier); }, indexes({4, 5, 6, 7, 8, 9, 10}), 1},
        {"a click on the background clears",
         [&] {
             mouse(viewport(), QEvent::MouseButtonPress, background(), Qt::LeftButton, Qt::LeftButton);
             mouse(viewport(), QEvent::MouseButtonRelease, background(), Qt::LeftButton, Qt::NoButton);
         },
         indexes({}), 1},
    };
    for (const Step &step : steps) {
        const int before = photos.selectionChanges;
        step.act();
        EXPECT_EQ(grid.selectionIndexes(), step.selection) << step.what;
        EXPECT_EQ(photos.selectionChanges - before, step.changes) << step.what;
    }

    // Without multiple selection, modifiers select one item.
    grid.setAllowsMultipleSelection(false);
    click(3);
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(grid.selectionIndexes(), indexes({6}));
    // Without an empty selection, the background keeps it.
    grid.setAllowsEmptySelection(false);
    mouse(viewport(), QEvent::MouseButtonPress, background(), Qt::LeftButton, Qt::LeftButton);
    mouse(viewport(), QEvent::MouseButtonRelease, background(), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(grid.selectionIndexes(), indexes({6}));
}

TEST_F(GridTest, RubberBandSelectsTheCellsItCovers)
{
    const int columns = grid.numberOfColumns();
    click(columns * 3); // something to replace
    const QPoint start = background();
    // Drag from the gap before the first cell to the middle of the second row's second cell.
    const QPoint end = centreOf(columns + 1);
    mouse(viewport(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport(), QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
    mouse(viewport(), QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(grid.selectionIndexes(), indexes({0, 1, qsizetype(columns), qsizetype(columns) + 1}));

    // With Ctrl the band toggles what it covers and keeps the rest.
    mouse(viewport(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(viewport(), QEvent::MouseMove, centreOf(0), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(viewport(), QEvent::MouseButtonRelease, centreOf(0), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(grid.selectionIndexes(), indexes({1, qsizetype(columns), qsizetype(columns) + 1}));
}

TEST_F(GridTest, ARubberBandCoversItemsAddedDuringTheDrag)
{
    const auto all = photos.items;
    struct Case {
        const char *what;
        Qt::KeyboardModifiers mods;
        bool keepsFirst; // the band toggles item 0, selected before the drag
    };
    for (const Case &c : {Case{"a plain band", {}, false}, Case{"a toggling band", Qt::ControlModifier, true}}) {
        SCOPED_TRACE(c.what);
        photos.items.assign(all.begin(), all.begin() + 3);
        grid.reloadData();
        grid.setSelectionIndexes(indexes({0}), false);
        mouse(viewport(), QEvent::MouseButtonPress, background(), Qt::LeftButton, Qt::LeftButton, c.mods);
        photos.items = all; // the data source grows while the band is out
        grid.reloadData();
        const qsizetype columns = grid.numberOfColumns();
        const QPoint end = centreOf(2 * columns + 1);
        mouse(viewport(), QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton, c.mods);
        mouse(viewport(), QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton, c.mods);
        QList<qsizetype> covered = indexes({1, columns, columns + 1, 2 * columns, 2 * columns + 1});
        if (!c.keepsFirst)
            covered.prepend(0);
        EXPECT_EQ(grid.selectionIndexes(), covered);
    }
}

TEST_F(GridTest, KeyboardMovesAndExtendsTheSelection)
{
    const qsizetype columns = grid.numberOfColumns();
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        QList<qsizetype> selection;
    };
    const std::vector<Step> steps = {
        {Qt::Key_Right, {}, indexes({0})}, // nothing selected: the first item
        {Qt::Key_Right, {}, indexes({1})},
        {Qt::Key_Down, {}, indexes({1 + columns})},
        {Qt::Key_Left, {}, indexes({columns})},
        {Qt::Key_Up, {}, indexes({0})},
        {Qt::Key_Up, {}, indexes({0})}, // top row: stays
        {Qt::Key_Left, {}, indexes({0})},
        {Qt::Key_Right, Qt::ShiftModifier, indexes({0, 1})},
        {Qt::Key_Right, Qt::ShiftModifier, indexes({0, 1, 2})},
        {Qt::Key_Left, Qt::ShiftModifier, indexes({0, 1})},
        {Qt::Key_End, {}, indexes({499})},
        {Qt::Key_Down, {}, indexes({499})}, // last row: stays
        {Qt::Key_Home, {}, indexes({0})},
    };
    for (const Step &step : steps) {
        key(&grid, step.key, step.mods);
        EXPECT_EQ(grid.selectionIndexes(), step.selection) << "key " << step.key;
    }

    // The moved-to item is scrolled into view.
    key(&grid, Qt::Key_End);
    EXPECT_TRUE(grid.visibleRect().contains(grid.itemFrameAtIndex(499)));
    key(&grid, Qt::Key_PageUp);
    const qsizetype paged = grid.selectionIndexes().value(0, -1);
    EXPECT_LT(paged, 499);
    EXPECT_EQ(paged % columns, 499 % columns) << "a page up stays in the column";
    EXPECT_TRUE(grid.visibleRect().contains(grid.itemFrameAtIndex(paged)));

    // From a short last row, Down goes to the last item.
    photos.items.resize(size_t(3 * columns + 1));
    grid.reloadData();
    grid.setSelectionIndexes(indexes({columns + 2}), false);
    key(&grid, Qt::Key_Down);
    key(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.selectionIndexes(), indexes({3 * columns}));

    // Select all, and Delete asks the data source to remove the selection.
    key(&grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(grid.selectionIndexes().size(), 3 * columns + 1);
    grid.setSelectionIndexes(indexes({2, 5}), false);
    key(&grid, Qt::Key_Delete);
    key(&grid, Qt::Key_Backspace);
    ASSERT_EQ(photos.removed.size(), 2);
    EXPECT_EQ(photos.removed[0], indexes({2, 5}));
}

TEST_F(GridTest, SelectionInCodeReportsOnlyRealChangesAndSurvivesReloads)
{
    const int start = photos.selectionChanges;
    grid.setSelectionIndexes(indexes({5, 3}), false);
    EXPECT_EQ(grid.selectionIndexes(), indexes({3, 5}));
    EXPECT_EQ(photos.selectionChanges - start, 1);
    grid.setSelectionIndexes(indexes({3, 5}), false);
    EXPECT_EQ(photos.selectionChanges - start, 1) << "the same selection is no change";
    grid.setSelectionIndexes(indexes({8, -1, 500, 10000}), true);
    EXPECT_EQ(grid.selectionIndexes(), indexes({3, 5, 8})) << "indexes outside the items are ignored";
    EXPECT_EQ(photos.selectionChanges - start, 2);

    grid.reloadData();
    EXPECT_EQ(grid.selectionIndexes(), indexes({3, 5, 8}));
    EXPECT_EQ(photos.selectionChanges - start, 2) << "a reload that keeps the indexes reports nothing";

    photos.items.resize(6);
    grid.reloadData();
    EXPECT_EQ(grid.selectionIndexes(), indexes({3, 5}));
    EXPECT_EQ(photos.selectionChanges - start, 3);

    grid.setSelectionIndexes({}, false);
    EXPECT_TRUE(grid.selectionIndexes().isEmpty());
    EXPECT_EQ(photos.selectionChanges - start, 4);
}

TEST_F(GridTest, DoubleAndRightClicksReachTheDelegate)
{
    click(4);
    const QPoint at = centreOf(4);
    mouse(viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    mouse(viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    mouse(viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(photos.doubleClicked, indexes({4}));

    // A right click on an unselected cell selects it first; on a selected one it
    // keeps the selection.
    grid.setSelectionIndexes(indexes({1, 2}), false);
    QContextMenuEvent outside(QContextMenuEvent::Mouse, centreOf(6), viewport()->mapToGlobal(centreOf(6)));
    QApplication::sendEvent(viewport(), &outside);
    QContextMenuEvent inside(QContextMenuEvent::Mouse, centreOf(2), viewport()->mapToGlobal(centreOf(2)));
    grid.setSelectionIndexes(indexes({1, 2}), false);
    QApplication::sendEvent(viewport(), &inside);
    EXPECT_EQ(photos.rightClicked, indexes({6, 2}));
    EXPECT_EQ(photos.rightClickSelection, indexes({1, 2}));
    QContextMenuEvent onBackground(QContextMenuEvent::Mouse, background(), viewport()->mapToGlobal(background()));
    QApplication::sendEvent(viewport(), &onBackground);
    EXPECT_EQ(photos.rightClicked.size(), 2);
}

// ---- pictures --------------------------------------------------------------------

TEST_F(GridTest, OnlyDrawnCellsAskForTheirItemsAndPictures)
{
    // Painted so far: the cells of the first screen.
    const QRect visible = grid.visibleRect();
    for (const auto &[index, times] : photos.fetched) {
        EXPECT_TRUE(grid.itemFrameAtIndex(index).intersects(visible)) << index << " was fetched but is not shown";
        EXPECT_EQ(times, 1) << "an item is fetched once until the next reload";
    }
    EXPECT_FALSE(photos.fetched.empty());
    EXPECT_LT(photos.fetched.size(), 60u);

    // Scrolling to the end fetches the last screen, not what lies between.
    photos.fetched.clear();
    grid.scrollIndexToVisible(499);
    ASSERT_TRUE(testsupport::waitFor([&] { return photos.fetched.count(499) == 1; }));
    for (const auto &[index, times] : photos.fetched)
        EXPECT_TRUE(grid.itemFrameAtIndex(index).intersects(grid.visibleRect())) << index;
    EXPECT_EQ(photos.fetched.count(250), 0u);
}

TEST_F(GridTest, PicturesAreDecodedForTheCellAndCachedByIdentifierAndVersion)
{
    // Movie cells get their poster frame from the provider: count what is asked.
    QList<QSize> asked;
    grid.setMoviePosterProvider([&](const QString &, const QSize &size) {
        asked.append(size);
        return solidImage(1, QSize(1920, 1080)); // larger than asked: the grid fits it
    });
    photos.items.resize(3);
    for (auto &item : photos.items) {
        item->type = Type::MoviePath;
        item->representation = QStringLiteral("/movies/%1.mov").arg(item->uid);
    }
    grid.reloadData();
    grid.repaint();
    ASSERT_EQ(asked.size(), 3);
    const QFontMetrics metrics(grid.titleFont());
    for (const QSize &size : asked) {
        EXPECT_LE(size.width(), 100 * grid.devicePixelRatioF());
        EXPECT_LE(size.height(), (100 - metrics.height()) * grid.devicePixelRatioF()) << "the box leaves room for the title";
    }

    // A reload with the same identifier, version and file reuses the picture; a
    // new version decodes it again.
    grid.reloadData();
    grid.repaint();
    EXPECT_EQ(asked.size(), 3);
    photos.items[1]->version = 2;
    grid.reloadData();
    grid.repaint();
    EXPECT_EQ(asked.size(), 4);

    // A larger cell draws the old picture at once and decodes a fitting one shortly.
    grid.setCellSize(QSize(200, 200));
    grid.repaint();
    EXPECT_EQ(asked.size(), 4);
    ASSERT_TRUE(testsupport::waitFor([&] { return asked.size() == 7; }));
    EXPECT_GT(asked.last().width(), 100);
}

TEST_F(GridTest, PicturesFromFilesAreReadOffThePaintAndDrawnInTheirCells)
{
    // The first paint shows the placeholder while the files are read; the cells
    // are repainted once their pictures arrive, centred. A file that cannot be
    // read keeps the placeholder, and the background stays between cells.
    const QString folder = testsupport::scratchFolder();
    photos.items.resize(3);
    for (int i = 0; i < 2; ++i) {
        const QString path = folder + QStringLiteral("/grid-%1.jpg").arg(i);
        ASSERT_TRUE(solidImage(i, QSize(1600, 1200)).save(path, "JPEG", 95));
        photos.items[size_t(i)]->type = Type::Path;
        photos.items[size_t(i)]->representation = path;
    }
    photos.items[2]->type = Type::Path;
    photos.items[2]->representation = folder + QStringLiteral("/missing.jpg");
    grid.setBackgroundColor(QColor(51, 51, 51));
    grid.reloadData();
    const auto middleOf = [&](int i) {
        const QRect frame = grid.itemFrameAtIndex(i);
        return QPoint(frame.center().x(), frame.top() + 4 + (100 - 8 - QFontMetrics(grid.titleFont()).height() - 4) / 2);
    };
    QImage shot = grid.viewport()->grab().toImage().scaled(grid.viewport()->size());
    EXPECT_TRUE(grid.isReadingPictures());
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(near(shot.pixelColor(middleOf(i)), colorOf(i))) << i << ": the placeholder, not the picture";

    grid.painted = QRegion();
    ASSERT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
    ASSERT_TRUE(testsupport::waitFor([&] {
        return grid.painted.contains(grid.itemFrameAtIndex(0)) && grid.painted.contains(grid.itemFrameAtIndex(1));
    })) << "the cells are repainted when their pictures arrive";
    shot = grid.viewport()->grab().toImage().scaled(grid.viewport()->size());
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(near(shot.pixelColor(middleOf(i)), colorOf(i))) << i << " " << shot.pixelColor(middleOf(i)).name().toStdString();
    const QRect missing = grid.itemFrameAtIndex(2);
    EXPECT_FALSE(near(shot.pixelColor(missing.center().x(), missing.top() + 30), colorOf(2)));
    EXPECT_EQ(shot.pixelColor(grid.itemFrameAtIndex(0).right() + 5, grid.itemFrameAtIndex(0).center().y()), QColor(51, 51, 51));
}

TEST_F(GridTest, AReadThatNoLongerFitsItsCellIsDropped)
{
    const QString folder = testsupport::scratchFolder();
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files.append(folder + QStringLiteral("/stale-%1.jpg").arg(i));
        ASSERT_TRUE(solidImage(i, QSize(1200, 900)).save(files.last(), "JPEG", 95));
    }
    photos.items.resize(1);
    const auto show = [&](int file) {
        photos.items[0] = std::make_shared<TestItem>();
        photos.items[0]->uid = QStringLiteral("stale-%1").arg(file);
        photos.items[0]->type = Type::Path;
        photos.items[0]->representation = files[file];
        grid.reloadData();
        grid.repaint();
    };
    const QRect frame = grid.itemFrameAtIndex(0);

    // The item is replaced while its picture is read: the cell shows the new
    // one, and the old answer is not kept (showing it again reads it again).
    show(0);
    ASSERT_TRUE(grid.isReadingPictures());
    show(1);
    ASSERT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
    EXPECT_TRUE(near(pictureColourIn(frame), colorOf(1)));
    show(0);
    EXPECT_TRUE(grid.isReadingPictures());
    ASSERT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
    EXPECT_TRUE(near(pictureColourIn(frame), colorOf(0)));

    // The cells change size while a picture is read for the old size, with no
    // paint in between: that answer is dropped and the next paint reads anew.
    show(2);
    ASSERT_TRUE(grid.isReadingPictures());
    grid.viewport()->setUpdatesEnabled(false);
    grid.setCellSize(QSize(180, 180));
    ASSERT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
    grid.viewport()->setUpdatesEnabled(true);
    grid.viewport()->repaint();
    EXPECT_TRUE(grid.isReadingPictures()) << "the picture made for the old size was kept";
    ASSERT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
    EXPECT_TRUE(near(pictureColourIn(grid.itemFrameAtIndex(0)), colorOf(2)));
}

TEST_F(GridTest, APictureFileWrittenAgainUnderItsNameIsReadAgain)
{
    // The cache knows a file by its size and time as well as its name: after a
    // reload the cell shows what the file holds now, also when only the time
    // changed, and a file that was missing is read once it is there.
    const QString path = testsupport::scratchFolder() + QStringLiteral("/again.jpg");
    photos.items.resize(1);
    photos.items[0]->type = Type::Path;
    photos.items[0]->representation = path;
    const QRect frame = grid.itemFrameAtIndex(0);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);

    struct Step {
        const char *what;
        int colour; // -1: no file
        QSize size;
        int minutes; // the file's time after `start`
    };
    const Step steps[] = {
        {"missing", -1, {}, 0},
        {"written", 1, QSize(640, 480), 1},
        {"written again, another size", 2, QSize(800, 600), 2},
        {"written again, same size, later", 3, QSize(800, 600), 3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        QFile::remove(path);
        if (step.colour >= 0) {
            ASSERT_TRUE(solidImage(step.colour, step.size).save(path, "JPEG", 95));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(start.addSecs(60 * step.minutes), QFileDevice::FileModificationTime));
        }
        grid.reloadData();
        grid.viewport()->repaint();
        ASSERT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
        grid.viewport()->repaint();
        if (step.colour >= 0) {
            EXPECT_TRUE(near(pictureColourIn(frame), colorOf(step.colour)));
        } else {
            for (int colour : {1, 2, 3})
                EXPECT_FALSE(near(pictureColourIn(frame), colorOf(colour)));
        }
    }
}

TEST_F(GridTest, AnotherFileUnderTheNameOfTheFileToDrawIsNotDrawn)
{
    // An item that names the file its picture must come from (the file an
    // upload record queued): another file put under that name, by a link
    // or by a rename over it, shows the placeholder, not its picture.
    const QString folder = testsupport::scratchFolder();
    const QString shown = folder + QStringLiteral("/queued.jpg");
    const QString other = folder + QStringLiteral("/other.jpg");
    photos.items.resize(1);
    photos.items[0]->type = Type::Path;
    photos.items[0]->representation = shown;
    const QRect frame = grid.itemFrameAtIndex(0);
    const auto draw = [&] {
        grid.reloadData();
        grid.viewport()->repaint();
        EXPECT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
        grid.viewport()->repaint();
        return pictureColourIn(frame);
    };
    struct Case {
        const char *what;
        std::function<bool()> replace;
    };
    const Case cases[] = {
        {"a link to another picture", [&] { return QFile::remove(shown) && QFile::link(other, shown); }},
        {"another picture renamed over it",
         [&] { return ::rename(QFile::encodeName(other).constData(), QFile::encodeName(shown).constData()) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(shown);
        QFile::remove(other);
        ASSERT_TRUE(solidImage(1, QSize(640, 480)).save(shown, "JPEG", 95));
        ASSERT_TRUE(solidImage(2, QSize(640, 480)).save(other, "JPEG", 95));
        photos.items[0]->identity = platform::files::identityOfPath(shown);
        photos.items[0]->version++;
        EXPECT_TRUE(near(draw(), colorOf(1)));
        ASSERT_TRUE(c.replace());
        const QColor drawn = draw();
        EXPECT_FALSE(near(drawn, colorOf(2))) << drawn.name().toStdString();
        EXPECT_FALSE(near(drawn, colorOf(1)));
    }
}

TEST(GridReading, EveryCellOfAScrolledGridGetsItsPicture)
{
    // Many reads at once while the grid scrolls by rows: each cell ends with
    // its own picture (readers and painting share nothing unguarded).
    const QString folder = testsupport::scratchFolder();
    Photos photos(100);
    for (int i = 0; i < 100; ++i) {
        const QString path = folder + QStringLiteral("/scrolled-%1.jpg").arg(i);
        ASSERT_TRUE(solidImage(i, QSize(400, 300)).save(path, "JPEG", 90));
        photos.items[size_t(i)]->type = Type::Path;
        photos.items[size_t(i)]->representation = path;
    }
    TestGrid grid;
    grid.setCellSize(QSize(100, 100));
    grid.setCellsStyleMask(ImageBrowserView::CellsStyleNone);
    grid.setDataSource(&photos);
    grid.resize(560, 300);
    grid.reloadData();
    grid.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }));
    QScrollBar *bar = grid.verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += 37) {
        bar->setValue(value);
        grid.viewport()->repaint();
    }
    bar->setValue(bar->maximum());
    grid.viewport()->repaint();
    EXPECT_TRUE(grid.isReadingPictures());
    ASSERT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
    EXPECT_GE(gridReaderThreads(), 1);
    EXPECT_LE(gridReaderThreads(), 2) << "the reads share the grid's few threads";
    const QImage shot = grid.viewport()->grab().toImage().scaled(grid.viewport()->size());
    int checked = 0;
    for (qsizetype i = 0; i < 100; ++i) {
        const QRect frame = grid.itemFrameAtIndex(i).translated(-grid.visibleRect().topLeft());
        if (!grid.viewport()->rect().contains(frame))
            continue;
        const QColor shown = shot.pixelColor(frame.center());
        EXPECT_TRUE(near(shown, colorOf(int(i)))) << i << " shows " << shown.name().toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

TEST(GridReading, DecodedPicturesStayBoundedAndComeBackFromTheirFiles)
{
    // Scrolling through many screens keeps only a few screens of decoded
    // pictures; cells scrolled back into view read theirs again and show them.
    constexpr int kItems = 600;
    const QString folder = testsupport::scratchFolder();
    Photos photos(kItems);
    for (int i = 0; i < kItems; ++i) {
        const QString path = folder + QStringLiteral("/bounded-%1.jpg").arg(i);
        ASSERT_TRUE(solidImage(i, QSize(160, 120)).save(path, "JPEG", 90));
        photos.items[size_t(i)]->type = Type::Path;
        photos.items[size_t(i)]->representation = path;
    }
    TestGrid grid;
    grid.setCellSize(QSize(100, 100));
    grid.setCellsStyleMask(ImageBrowserView::CellsStyleNone);
    grid.setDataSource(&photos);
    grid.resize(560, 300);
    grid.reloadData();
    grid.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }));

    const auto showAndWait = [&](int value) {
        grid.verticalScrollBar()->setValue(value);
        grid.viewport()->repaint();
        return testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000);
    };
    const auto cellsShownCorrectly = [&] {
        const QImage shot = grid.viewport()->grab().toImage().scaled(grid.viewport()->size());
        int shown = 0;
        for (qsizetype i = 0; i < kItems; ++i) {
            const QRect frame = grid.itemFrameAtIndex(i).translated(-grid.visibleRect().topLeft());
            if (!grid.viewport()->rect().contains(frame))
                continue;
            const QColor color = shot.pixelColor(frame.center());
            EXPECT_TRUE(near(color, colorOf(int(i)))) << i << " shows " << color.name().toStdString();
            ++shown;
        }
        return shown;
    };
    ASSERT_TRUE(showAndWait(0));
    const int firstScreen = cellsShownCorrectly();
    ASSERT_GE(firstScreen, 5);
    const qint64 oneScreen = grid.keptPictureBytes();
    ASSERT_GT(oneScreen, 0);

    QScrollBar *bar = grid.verticalScrollBar();
    const int step = grid.viewport()->height();
    for (int value = step; value < bar->maximum() + step; value += step)
        ASSERT_TRUE(showAndWait(std::min(value, bar->maximum())));
    EXPECT_GE(cellsShownCorrectly(), 5);
    // 600 pictures are some 40 screens: far fewer of them are kept.
    EXPECT_LE(grid.keptPictureBytes(), 8 * oneScreen);
    EXPECT_GE(grid.keptPictureBytes(), oneScreen) << "what is shown is kept";

    // The top screen's pictures were dropped: they are read from their files again.
    grid.verticalScrollBar()->setValue(0);
    grid.viewport()->repaint();
    EXPECT_TRUE(grid.isReadingPictures());
    ASSERT_TRUE(testsupport::waitFor([&] { return !grid.isReadingPictures(); }, 30000));
    EXPECT_EQ(cellsShownCorrectly(), firstScreen);

    // A grid that shows nothing any more (another row's empty list) keeps none.
    photos.items.clear();
    grid.reloadData();
    EXPECT_EQ(grid.keptPictureBytes(), 0);
}

TEST(GridReading, AGridDestroyedWhileReadingDropsTheAnswers)
{
    const QString path = testsupport::scratchFolder() + QStringLiteral("/large.jpg");
    ASSERT_TRUE(solidImage(3, QSize(3000, 2000)).save(path, "JPEG", 90));
    Photos photos(40);
    for (auto &item : photos.items) {
        item->type = Type::Path;
        item->representation = path;
    }
    auto grid = std::make_unique<ImageBrowserView>();
    grid->setCellSize(QSize(100, 100));
    grid->setDataSource(&photos);
    grid->resize(600, 600);
    grid->reloadData();
    grid->show();
    ASSERT_TRUE(testsupport::waitFor([&] { return grid->windowHandle() && grid->windowHandle()->isExposed(); }));
    grid->viewport()->repaint();
    ASSERT_TRUE(grid->isReadingPictures());
    grid.reset(); // waits for the reads under way; their answers find no grid
    EXPECT_EQ(platform::runningWorkers(), 0);
    EXPECT_EQ(gridReaderThreads(), 0) << "a reading thread outlived its grid";
    testsupport::spin(50);
}

TEST_F(GridTest, ADataSourceMayReloadWhileAnItemIsAskedFor)
{
    // The grid draws the items the data source has once it answered, whatever
    // the count was when the cell was first asked for.
    grid.setBackgroundColor(QColor(51, 51, 51));
    const auto all = Photos(2000).items; // more than the grid ever held
    struct Case {
        const char *what;
        qsizetype askedIndex; // the item whose question triggers the reload
        qsizetype countAfter;
    };
    for (const Case &c : {Case{"more items", 0, 2000}, Case{"fewer items", 2, 1}}) {
        SCOPED_TRACE(c.what);
        photos.items.assign(all.begin(), all.begin() + 3);
        grid.reloadData();
        const QRect frames[] = {grid.itemFrameAtIndex(0), grid.itemFrameAtIndex(1), grid.itemFrameAtIndex(2)};
        bool reloaded = false;
        photos.whileAsked = [&](qsizetype index) {
            if (reloaded || index != c.askedIndex)
                return;
            reloaded = true;
            photos.items.assign(all.begin(), all.begin() + c.countAfter);
            grid.reloadData();
        };
        grid.repaint();
        photos.whileAsked = nullptr;
        ASSERT_TRUE(reloaded);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pictureColourIn(frames[i]), (i < c.countAfter ? colorOf(i) : QColor(51, 51, 51)).rgb()) << i;
    }
}

// ---- scrolling -------------------------------------------------------------------

TEST_F(GridTest, ScrollingByOneRowRepaintsOnlyTheUncoveredStrip)
{
    ASSERT_TRUE(testsupport::waitFor([&] { return grid.painted.boundingRect() == viewport()->rect(); }));
    testsupport::spin(20);
    grid.painted = QRegion();
    photos.fetched.clear();
    const int row = grid.itemFrameAtIndex(grid.numberOfColumns()).top() - grid.itemFrameAtIndex(0).top();
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + row);
    ASSERT_TRUE(testsupport::waitFor([&] { return !grid.painted.isEmpty(); }));
    testsupport::spin(20);
    const QRect strip(0, viewport()->height() - row, viewport()->width(), row);
    EXPECT_EQ(grid.painted, QRegion(strip)) << "painted " << grid.painted.boundingRect().y() << "+"
                                            << grid.painted.boundingRect().height();
    // Only the cells of the new row (and any cut by the strip's edge) are fetched.
    for (const auto &[index, times] : photos.fetched)
        EXPECT_TRUE(grid.itemFrameAtIndex(index).intersects(strip.translated(grid.visibleRect().topLeft()))) << index;
}

// ---- dragging ----------------------------------------------------------------------

namespace {

struct Destination : ImageBrowserDraggingDestination {
    Qt::DropAction answer = Qt::CopyAction;
    bool take = true;
    QList<qsizetype> dropIndexDuringPerform;
    int exits = 0;
    ImageBrowserView *grid = nullptr;

    Qt::DropAction draggingEntered(ImageBrowserView *, const QMimeData *) override { return answer; }
    Qt::DropAction draggingUpdated(ImageBrowserView *, const QMimeData *) override { return answer; }
    void draggingExited(ImageBrowserView *) override { ++exits; }
    bool performDragOperation(ImageBrowserView *browser, const QMimeData *) override
    {
        dropIndexDuringPerform.append(browser->dropIndex());
        return take;
    }
};

// Delivers a drag to the grid's viewport at a point, the way the platform would.
Qt::DropAction dropAt(QWidget *target, const QMimeData *data, QPoint at)
{
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(move.dropAction());
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

} // namespace

TEST_F(GridTest, TheDropIndexIsTheGapUnderThePointer)
{
    Destination destination;
    grid.setDraggingDestinationDelegate(&destination);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});

    const int columns = grid.numberOfColumns();
    const auto gapAt = [&](QPoint viewportPoint) {
        QDragMoveEvent move(viewportPoint, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        return grid.dropIndex();
    };
    QDragEnterEvent enter(centreOf(0), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    const QRect cell = grid.itemFrameAtIndex(columns + 2).translated(-grid.visibleRect().topLeft());
    struct Case {
        const char *where;
        QPoint at;
        qsizetype gap;
    };
    const std::vector<Case> cases = {
        {"left half of a cell", QPoint(cell.left() + 10, cell.center().y()), columns + 2},
        {"right half of a cell", QPoint(cell.right() - 10, cell.center().y()), columns + 3},
        {"the gap before a cell", QPoint(cell.left() - 4, cell.center().y()), columns + 2},
        {"the right end of a row", QPoint(viewport()->width() - 2, cell.center().y()), 2 * columns},
        {"the left end of a row", QPoint(1, cell.center().y()), columns},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gapAt(c.at), c.gap) << c.where;
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_EQ(grid.dropIndex(), -1);
    EXPECT_EQ(destination.exits, 1);

    // Below the last item: the end of the list. The destination reads the index
    // while it performs the drop.
    photos.items.resize(7);
    grid.reloadData();
    const QRect lastCell = grid.itemFrameAtIndex(6).translated(-grid.visibleRect().topLeft());
    EXPECT_EQ(dropAt(viewport(), &files, QPoint(lastCell.center().x(), lastCell.bottom() + 40)), Qt::CopyAction);
    EXPECT_EQ(dropAt(viewport(), &files, QPoint(lastCell.left() + 5, lastCell.center().y())), Qt::CopyAction);
    EXPECT_EQ(destination.dropIndexDuringPerform, indexes({7, 6}));
    EXPECT_EQ(grid.dropIndex(), -1);
    EXPECT_TRUE(photos.moves.isEmpty()) << "a drop from outside moves nothing";

    // Refused by the destination: not taken.
    destination.answer = Qt::IgnoreAction;
    EXPECT_EQ(dropAt(viewport(), &files, centreOf(1)), Qt::IgnoreAction);
    destination.answer = Qt::CopyAction;
    destination.take = false;
    EXPECT_EQ(dropAt(viewport(), &files, centreOf(1)), Qt::IgnoreAction);

    // Without a destination, drops from outside are refused.
    grid.setDraggingDestinationDelegate(nullptr);
    EXPECT_EQ(dropAt(viewport(), &files, centreOf(1)), Qt::IgnoreAction);
}

TEST_F(GridTest, DraggingItemsWithinTheGridReordersThem)
{
    // The drag goes out through the data source and comes back to a gap.
    QPoint target;
    grid.deliverDrag = [&](QDrag *drag) { return dropAt(viewport(), drag->mimeData(), target); };
    const auto dragFrom = [&](qsizetype index, QPoint to) {
        target = to;
        const QPoint at = centreOf(index);
        mouse(viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(viewport(), QEvent::MouseMove, at + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        mouse(viewport(), QEvent::MouseButtonRelease, at + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    };
    const auto gapBefore = [&](qsizetype index) {
        const QRect cell = grid.itemFrameAtIndex(index).translated(-grid.visibleRect().topLeft());
        return QPoint(cell.left() + 5, cell.center().y());
    };

    // Not allowed to reorder: the items go out, nothing moves back in.
    grid.setSelectionIndexes(indexes({0, 1}), false);
    dragFrom(1, gapBefore(4));
    EXPECT_EQ(grid.dragsStarted, 1);
    ASSERT_EQ(photos.written.size(), 1);
    EXPECT_EQ(photos.written[0], indexes({0, 1})) << "the whole selection is dragged";
    EXPECT_TRUE(photos.moves.isEmpty());
    EXPECT_EQ(grid.selectionIndexes(), indexes({0, 1})) << "a drag keeps the selection";

    // Reordering: items 0 and 1 of five dropped before item 4 give 2, 3, 0, 1, 4,
    // and stay selected at their new places.
    grid.setAllowsReordering(true);
    const QStringList before = firstUids(6);
    dragFrom(1, gapBefore(4));
    ASSERT_EQ(photos.moves.size(), 1);
    EXPECT_EQ(photos.moves[0].first, indexes({0, 1}));
    EXPECT_EQ(photos.moves[0].second, 4);
    EXPECT_EQ(firstUids(6), (QStringList{before[2], before[3], before[0], before[1], before[4], before[5]}));
    EXPECT_EQ(grid.selectionIndexes(), indexes({2, 3}));

    // Moving one item forward and one backward.
    grid.setSelectionIndexes(indexes({0}), false);
    const QStringList now = firstUids(6);
    dragFrom(0, gapBefore(3));
    EXPECT_EQ(firstUids(6), (QStringList{now[1], now[2], now[0], now[3], now[4], now[5]}));
    grid.setSelectionIndexes(indexes({5}), false);
    const QStringList then = firstUids(6);
    dragFrom(5, gapBefore(1));
    EXPECT_EQ(firstUids(6), (QStringList{then[0], then[5], then[1], then[2], then[3], then[4]}));
    EXPECT_EQ(grid.selectionIndexes(), indexes({1}));

    // A data source that does not reload after moving still sees its new order
    // drawn: no cell keeps the item of its old index.
    photos.reloadsAfterMove = false;
    grid.setSelectionIndexes(indexes({0}), false);
    dragFrom(0, gapBefore(3));
    ASSERT_EQ(photos.moves.size(), 4);
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_EQ(pictureColourIn(grid.itemFrameAtIndex(i)),
                  photos.items[size_t(i)]->representation.value<QImage>().pixelColor(0, 0).rgb())
            << i;

    // Nothing written and no reordering: no drag at all.
    grid.setAllowsReordering(false);
    photos.writeAnswer = 0;
    const int drags = grid.dragsStarted;
    dragFrom(1, gapBefore(4));
    EXPECT_EQ(grid.dragsStarted, drags);
}

TEST_F(GridTest, ADropFromAnotherGridIsNotAMove)
{
    Photos otherPhotos(5);
    TestGrid other;
    other.setDataSource(&otherPhotos);
    other.setAllowsReordering(true);
    other.reloadData();
    other.setSelectionIndexes(indexes({0}), false);
    grid.setAllowsReordering(true);

    // The other grid's drag is delivered to this one.
    Qt::DropAction result = Qt::CopyAction;
    other.deliverDrag = [&](QDrag *drag) {
        return result = dropAt(viewport(), drag->mimeData(), centreOf(2));
    };
    other.resize(300, 300);
    other.show();
    const QPoint at = other.itemFrameAtIndex(0).center();
    mouse(other.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(other.viewport(), QEvent::MouseMove, at + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    mouse(other.viewport(), QEvent::MouseButtonRelease, at + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(other.dragsStarted, 1);
    EXPECT_EQ(result, Qt::IgnoreAction);
    EXPECT_TRUE(photos.moves.isEmpty());
    EXPECT_TRUE(otherPhotos.moves.isEmpty());
}

// ---- the look ------------------------------------------------------------------------

TEST(GridLook, TwentyItemsWithTitlesMoviesAndPlaceholders)
{
    Photos photos(20);
    photos.items[3]->type = Type::MoviePath;
    photos.items[3]->representation = QStringLiteral("/movies/clip.mov");
    photos.items[7]->type = Type::MoviePath;
    photos.items[7]->representation = QStringLiteral("/movies/poster.mov");
    photos.items[11]->representation = QVariant(); // no picture yet
    photos.items[14]->representation = solidImage(14, QSize(90, 160)); // portrait
    photos.items[5]->title = QStringLiteral("A title far too long to fit under its thumbnail");
    TestGrid grid;
    grid.setCellsStyleMask(ImageBrowserView::CellsStyleTitled | ImageBrowserView::CellsStyleSubtitled |
                           ImageBrowserView::CellsStyleOutlined | ImageBrowserView::CellsStyleShadowed);
    grid.setBackgroundColor(QColor(51, 51, 51));
    grid.setTitleColor(Qt::white);
    grid.setSubtitleColor(QColor(204, 204, 204));
    grid.setCellSize(QSize(124, 124));
    grid.setMoviePosterProvider([](const QString &path, const QSize &size) {
        return path.contains(QStringLiteral("poster")) ? solidImage(40, size) : QImage();
    });
    grid.setDataSource(&photos);
    grid.resize(5 * 134 + 10, 4 * 134 + 10);
    grid.reloadData();
    grid.show();
    testsupport::spin(50); // the scroll bar hides itself through a queued call
    ASSERT_FALSE(grid.verticalScrollBar()->isVisible()) << "four rows fit";
    ASSERT_EQ(grid.numberOfColumns(), 5);
    grid.setSelectionIndexes(indexes({1, 2, 7}), false);
    const QImage shot = grid.grab().toImage();
    const QString out = qEnvironmentVariable("GLIMMORA_SCREENSHOTS");
    if (!out.isEmpty())
        shot.save(out + QStringLiteral("/imagebrowserview.png"));

    // The picture of an item fills the middle of its cell; an item without a picture
    // shows neither its colour nor the bare background there.
    const auto middleOf = [&](qsizetype i) {
        const QRect frame = grid.itemFrameAtIndex(i);
        return QPoint(frame.center().x(), frame.top() + 30);
    };
    const qreal ratio = shot.devicePixelRatio();
    EXPECT_EQ(shot.pixelColor(middleOf(0) * ratio).rgb(), colorOf(0).rgb());
    EXPECT_EQ(shot.pixelColor(middleOf(14) * ratio).rgb(), colorOf(14).rgb());
    EXPECT_NE(shot.pixelColor(middleOf(11) * ratio), QColor(51, 51, 51));
    EXPECT_EQ(shot.pixelColor(QPoint(2, 2) * ratio), QColor(51, 51, 51));
}

TEST(GridLook, TallPicturesOutlinesAndPlaceholdersAreWhole)
{
    // Cells far taller than the bands they are painted in, painted whole and
    // through a region of two cells apart: down and across each picture lie the
    // outline pixel, the picture without a seam, the outline pixel; across each
    // placeholder its border, an even fill, its border; the region's paint
    // matches the whole one and touches nothing outside the region.
    Photos photos(6);
    photos.items[1]->representation = QVariant(); // a placeholder
    photos.items[4]->representation = QVariant();
    for (size_t i : {0, 2, 3, 5})
        photos.items[i]->representation = solidImage(int(i), QSize(300, 400)); // portrait: tall in its cell
    TestGrid grid;
    grid.setCellsStyleMask(ImageBrowserView::CellsStyleOutlined);
    grid.setBackgroundColor(QColor(51, 51, 51));
    grid.setDataSource(&photos);
    grid.reloadData();
    grid.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }));

    // The runs of equal colours down (or across) a line of pixels.
    using Runs = std::vector<std::pair<QRgb, int>>;
    const auto runsAlong = [](const QImage &image, QPoint from, QPoint step, int count) {
        Runs runs;
        for (int i = 0; i < count; ++i, from += step) {
            const QRgb pixel = image.pixel(from);
            if (runs.empty() || runs.back().first != pixel)
                runs.push_back({pixel, 0});
            ++runs.back().second;
        }
        return runs;
    };
    const QRgb background = QColor(51, 51, 51).rgb();

    for (const int side : {250, 90, 180}) {
        SCOPED_TRACE(testing::Message() << "cells of " << side);
        grid.setCellSize(QSize(side, side));
        grid.resize(3 * (side + 10) + 10, 2 * (side + 10) + 10);
        testsupport::spin(20);
        ASSERT_EQ(grid.numberOfColumns(), 3);
        const QSize pixels = grid.viewport()->size();
        const auto render = [&](const QRegion &region) {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::magenta);
            grid.viewport()->render(&image, region.boundingRect().topLeft(), region);
            return image;
        };
        const QImage whole = render(QRegion(grid.viewport()->rect()));

        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "cell " << i);
            const QRect frame = grid.itemFrameAtIndex(i).translated(-grid.visibleRect().topLeft());
            const Runs down = runsAlong(whole, QPoint(frame.center().x(), frame.top()), QPoint(0, 1), frame.height());
            const Runs across = runsAlong(whole, QPoint(frame.left(), frame.center().y()), QPoint(1, 0), frame.width());
            const bool placeholder = photos.items[size_t(i)]->representation.isNull();
            for (const Runs &runs : {down, across}) {
                ASSERT_EQ(runs.size(), 5u);
                EXPECT_EQ(runs[0].first, background);
                EXPECT_EQ(runs[4].first, background);
                EXPECT_EQ(runs[1].second, 1) << "a frame one pixel wide";
                EXPECT_EQ(runs[3].second, 1);
                EXPECT_NE(runs[1].first, runs[2].first);
                EXPECT_NE(runs[3].first, runs[2].first);
                if (!placeholder) {
                    EXPECT_EQ(runs[1].first, runs[3].first) << "the outline is the same all round";
                }
            }
            if (placeholder) {
                EXPECT_NE(down[2].first, background) << "the placeholder is filled";
                EXPECT_EQ(down[2].second, across[2].second) << "the placeholder is square";
            } else {
                EXPECT_EQ(down[2].first, colorOf(i).rgb());
                EXPECT_GT(down[2].second, across[2].second) << "a portrait picture";
                EXPECT_GE(down[2].second, (side - 10) * 0.9);
                // The outline is blended once everywhere, also where bands meet.
                const int left = frame.left() + across[0].second;
                const Runs edge = runsAlong(whole, QPoint(left, frame.top() + down[0].second), QPoint(0, 1),
                                            down[1].second + down[2].second + down[3].second);
                EXPECT_EQ(edge.size(), 1u);
                EXPECT_EQ(edge[0].first, down[1].first);
            }
        }

        const QRegion region = QRegion(grid.itemFrameAtIndex(0)) + QRegion(grid.itemFrameAtIndex(4));
        const QImage part = render(region);
        int differing = 0;
        int outside = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                if (region.contains(QPoint(x, y)))
                    differing += part.pixel(x, y) != whole.pixel(x, y);
                else
                    outside += part.pixel(x, y) != QColor(Qt::magenta).rgb();
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(outside, 0);
    }
}

TEST(GridLook, TheScrollBarLooksAsAPlainOne)
{
    // The grid draws its scroll bar in bands; what it shows is the plain bar's
    // picture, pixel for pixel, at the top, in the middle and at the end.
    Photos photos(300);
    TestGrid grid;
    grid.setCellSize(QSize(100, 100));
    grid.setDataSource(&photos);
    grid.resize(560, 700);
    grid.reloadData();
    grid.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }));
    testsupport::spin(50);
    QScrollBar *bar = grid.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->height(), 4 * 64);

    QScrollBar plain(Qt::Vertical, bar->parentWidget()); // in the same window: active alike
    plain.hide();
    plain.resize(bar->size());
    plain.setRange(bar->minimum(), bar->maximum());
    plain.setPageStep(bar->pageStep());
    plain.setSingleStep(bar->singleStep());
    const auto picture = [](QScrollBar &of) {
        QImage image(of.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        of.render(&image);
        return image;
    };
    for (const int value : {0, bar->maximum() / 2, bar->maximum()}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        plain.setValue(value);
        EXPECT_TRUE(picture(*bar) == picture(plain));
    }
}

namespace {

// The part of an image that differs from its background, cut to its bounds.
QImage inkOf(const QImage &image, const QColor &background)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() != background.rgb())
                bounds |= QRect(x, y, 1, 1);
    return image.copy(bounds).convertToFormat(QImage::Format_RGB32);
}

// A line of text as a painter draws it by itself, its ink cut out. It is
// drawn in a box as wide as its advance, as a caption is, so that its glyphs
// fall on the same fractions of a pixel.
QImage inkOfText(const QString &text, const QFont &font, const QColor &color, const QColor &background)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() + 8, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(10, 4, metrics.horizontalAdvance(text), metrics.height()), Qt::AlignCenter | Qt::TextSingleLine,
                     text);
    painter.end();
    return inkOf(image, background);
}

} // namespace

// A title under a picture reads in the order it was written: a direction
// control in it reorders none of its characters ("photo", a right-to-left
// override and "gpj.exe" never reads "photoexe.jpg"), while a title in a
// right-to-left script still reads right to left, as the same letters drawn
// by themselves do.
TEST(GridLook, TitlesReadAsWritten)
{
    const QColor background(255, 255, 255), ink(0, 0, 0);
    const struct {
        const char *name;
        QString title;
        QString reads; // drawn by itself, it reads as the title must
    } cases[] = {
        {"a right-to-left override", QStringLiteral("photo\u202Egpj.exe"), QStringLiteral("photogpj.exe")},
        {"an embedding left open", QStringLiteral("photo\u202Bgpj.exe"), QStringLiteral("photogpj.exe")},
        {"an isolate left open", QStringLiteral("\u2067.jpg photo"), QStringLiteral(".jpg photo")},
        {"a left-to-right override of Hebrew", QStringLiteral("\u202D\u05E9\u05DC\u05D5\u05DD\u202C.jpg"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD.jpg")},
        {"Hebrew", QStringLiteral("\u05E9\u05DC\u05D5\u05DD.jpg"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD.jpg")},
        {"Arabic", QStringLiteral("\u0635\u0648\u0631\u0629 \u0627\u0644\u0628\u062D\u0631"),
         QStringLiteral("\u0635\u0648\u0631\u0629 \u0627\u0644\u0628\u062D\u0631")},
    };
    Photos photos(int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        photos.items[i]->title = cases[i].title;
    TestGrid grid;
    grid.setCellsStyleMask(ImageBrowserView::CellsStyleTitled);
    grid.setBackgroundColor(background);
    grid.setTitleColor(ink);
    grid.setCellSize(QSize(220, 120));
    grid.setDataSource(&photos);
    grid.resize(3 * 240, 3 * 140);
    grid.reloadData();
    grid.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return grid.windowHandle() && grid.windowHandle()->isExposed(); }));
    const QImage shot = grid.viewport()->grab().toImage().scaled(grid.viewport()->size());
    const QFont font = grid.titleFont();
    const int line = QFontMetrics(font).height();

    // The faulty reading and the sound one differ as drawn.
    ASSERT_NE(inkOfText(QStringLiteral("photogpj.exe"), font, ink, background),
              inkOfText(QStringLiteral("photoexe.jpg"), font, ink, background));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QRect frame = grid.itemFrameAtIndex(qsizetype(i)).translated(-grid.visibleRect().topLeft());
        const QRect caption(frame.left(), frame.bottom() + 1 - (line + 4), frame.width(), line + 4);
        const QImage shown = inkOf(shot.copy(caption), background);
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown, inkOfText(cases[i].reads, font, ink, background));
    }
}
