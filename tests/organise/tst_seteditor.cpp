// The set and gallery editors: where the callout stands, its bounce and its
// timing, moving to another row, accepting, refusing, deleting, and closing
// when the user clicks elsewhere.
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhotoSet.h"
#include "organise/SetEditorWindowController.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/OutlineView.h"
#include "tests/organise/OrganiseFixture.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace organise;
using platform::localized;

namespace {

// A flat source list of plain rows.
struct Rows : platform::ui::OutlineViewDataSource {
    // Tests address rows by position: row(1) is Favorites, row(2) Holidays, row(5) Sea. The names
    // need not match the set being edited, but there must be at least six for the highest index
    // used.
    QStringList names{"Photos", "Favorites", "Holidays", "Cats", "Mountains", "Sea"};
    qsizetype outlineViewNumberOfChildrenOfItem(platform::ui::OutlineView *, const QVariant &item) override
    {
        // A null item stands for the root. Every name reports zero children, which keeps the list
        // one level deep.
        return item.isNull() ? names.size() : 0;
    }
    QVariant outlineViewChildOfItem(platform::ui::OutlineView *, qsizetype index, const QVariant &) override
    {
        // The name itself serves as the item. value() gives an empty string for an index out of
        // range instead of asserting.
        return names.value(index);
    }
    bool outlineViewIsItemExpandable(platform::ui::OutlineView *, const QVariant &) override { return false; }
};

// The application controller's stand-in: records every report in order.
class Recorder : public SetEditorWindowControllerDelegate, public GalleryEditorWindowControllerDelegate {
public:
    // Reports and queries share one list, so a single comparison checks their content, their order
    // and that nothing else was called.
    QStringList calls;
    // The answer to rowForSet. 7 lies past the six rows of the list, so meeting it again in
    // itemRow shows that the editor passed this answer on.
    qint64 row = 7;
    PhotoSet acceptedSet;
    Gallery acceptedGallery;
    QVariant itemRow;
    PhotoSet itemSet;

    void setEditorDidAcceptTitle(SetEditorWindowController *, const QString &title, const QString &description,
                                 const PhotoSet &set) override
    {
        // Both values go into one arg() call, which replaces the markers in a single pass; a "%2"
        // inside a title would stay as it is.
        calls << QStringLiteral("accept %1|%2").arg(title, description);
        acceptedSet = set;
    }
    void setEditorDidCancel(SetEditorWindowController *) override { calls << QStringLiteral("cancel"); }
    qint64 rowForSet(const PhotoSet &) override
    {
        calls << QStringLiteral("rowForSet");
        return row;
    }
    void deleteSet(QAction *item) override
    {
        calls << QStringLiteral("deleteSet ") + item->text();
        // The row travels in the action's data and the set in its dynamic property "set". Both are
        // copied out during the call, so the recorder never needs the action afterwards.
        itemRow = item->data();
        itemSet = item->property("set").value<PhotoSet>();
    }
    void galleryEditorDidAcceptTitle(GalleryEditorWindowController *, const QString &title, const QString &,
                                     const Gallery &gallery) override
    {
        calls << QStringLiteral("acceptGallery ") + title;
        acceptedGallery = gallery;
    }
    void galleryEditorDidCancel(GalleryEditorWindowController *) override { calls << QStringLiteral("cancelGallery"); }
};

PhotoSet makeSet(const QString &id, const QString &title, const QString &description)
{
    PhotoSet set = GRVflickrPhotoSet::photoSetWithSetID(id);
    set->setTitle(title);
    set->setSetDescription(description);
    return set;
}

// Each test gets a fresh fixture. The recorder and the rows are members, so they outlive the
// editors and the window, which TearDown deletes before the members are destroyed.
class SetEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = new QWidget;
        window->resize(800, 600);
        outline = new platform::ui::OutlineView(window);
        outline->setGeometry(0, 0, 220, 600);
        // The data source has to be set before reloadData, because row rectangles are computed
        // from the rows loaded here.
        outline->setDataSource(&rows);
        outline->reloadData();
        window->show();
        // The refusal test checks hasFocus(), which is true only for a widget in the active
        // window.
        QApplication::setActiveWindow(window);
        editor = SetEditorWindowController::sharedController();
        ASSERT_TRUE(editor->isLoaded());
        // The shared editor is deleted after every test, so the delegate must be set again on the
        // new one.
        editor->setDelegate(&recorder);
    }
    void TearDown() override
    {
        // The editors outlast a single test unless deleted here, and would then keep a pointer to
        // a recorder that is gone. They go before the window they were shown in.
        delete SetEditorWindowController::sharedController();
        delete GalleryEditorWindowController::sharedController();
        delete window;
        // Objects released with deleteLater wait for an event loop that does not run between
        // tests; asking for DeferredDelete events by type destroys them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The rectangle is in window coordinates with y counted upwards from the bottom, as the
    // callout's frame is; the pixel lookup in the first test turns y over for that reason.
    QRectF row(int index) const { return QRectF(outline->rectOfRowInWindow(index)); }
    bool shown() const
    {
        // Two conditions are needed: during the bounce a separate bouncy window stands in for the
        // real one, and the callout is settled only when the first is gone and the second visible.
        return testsupport::waitFor([&] { return editor->window()->isVisible() && !editor->bouncyWindow(); });
    }
    bool hidden(EditorWindowController *e) const
    {
        return testsupport::waitFor([&] { return !e->window()->isVisible() && !e->bouncyWindow(); });
    }
    void open(int index, const PhotoSet &set)
    {
        // Waits for the bounce to finish, so tests that look at the bounce itself call
        // showEditorAtRect directly.
        editor->showEditorAtRect(row(index), window, set);
        ASSERT_TRUE(shown());
    }

    QWidget *window = nullptr;
    platform::ui::OutlineView *outline = nullptr;
    Rows rows;
    Recorder recorder;
    SetEditorWindowController *editor = nullptr;
    PhotoSet holidays = makeSet("s1", "Holidays", "Summer by the sea");
};

TEST_F(SetEditorTest, TheCalloutStandsBesideTheRowAndPointsAtItsEnd)
{
    const QRectF r = row(2);
    ASSERT_FALSE(r.isEmpty());
    open(2, holidays);
    const QRectF frame = editor->windowFrame();
    const QSizeF size = editor->view()->frame().size();
    EXPECT_DOUBLE_EQ(frame.x(), r.width() - 20);
    // The callout's middle stands 14.5 above the row's middle. For a row at y 500 with height 20
    // and a callout 200 high: 500 + 10 - 100 + 14.5 = 424.5, which puts its middle at 524.5.
    EXPECT_DOUBLE_EQ(frame.y(), r.y() + r.height() / 2 - size.height() / 2 + 14.5);
    EXPECT_EQ(frame.size(), size);
    EXPECT_EQ(editor->titleField()->stringValue(), QStringLiteral("Holidays"));
    EXPECT_EQ(editor->descView()->toPlainText(), QStringLiteral("Summer by the sea"));

    // The arrow's dark tip lies over the row's right end; left of the tip
    // the source list shows.
    const QImage grab = organisetest::keepGrab(window, QStringLiteral("seteditor-open"));
    // The tip is the middle of the callout's left edge, 20 short of the row's width, so the arrow
    // overlaps the row.
    const double tipX = r.width() - 20;
    const double tipY = frame.y() + size.height() / 2;
    auto pixel = [&](double x, double y) { return grab.pixelColor(int(x), int(window->height() - y)); };
    EXPECT_LT(pixel(tipX + 6, tipY).lightness(), 60);
    EXPECT_GT(pixel(tipX - 4, tipY).lightness(), 150);
    EXPECT_GT(pixel(tipX + 6, tipY + 12).lightness(), 150); // outside the arrow, above its upper edge
}

TEST_F(SetEditorTest, TheBounceTakesATenthOfASecondOrEightTimesThatWithShift)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int milliseconds;
    };
    // The Alt case shows that only Shift slows the bounce, not just any modifier.
    for (const Case &k : {Case{Qt::NoModifier, 100}, Case{Qt::ShiftModifier, 800}, Case{Qt::AltModifier, 100}}) {
        // Held until the end of the loop body, since the duration is checked again when the
        // callout hides.
        platform::ui::ScopedKeyboardModifiers held(k.modifiers);
        editor->showEditorAtRect(row(1), window, holidays);
        // No events have run since the call, so the bounce is caught at its start, with the real
        // window still hidden.
        ASSERT_TRUE(editor->bouncyWindow());
        EXPECT_EQ(editor->bouncyWindow()->animation()->state(), QAbstractAnimation::Running);
        EXPECT_EQ(editor->bouncyWindow()->animation()->duration(), k.milliseconds);
        EXPECT_FALSE(editor->window()->isVisible());
        ASSERT_TRUE(shown());

        // Hiding bounces back to the tip with the same timing.
        editor->cancel(editor);
        ASSERT_TRUE(editor->bouncyWindow());
        EXPECT_EQ(editor->bouncyWindow()->animation()->duration(), k.milliseconds);
        // An empty end size means the callout shrinks to a point.
        EXPECT_EQ(editor->bouncyWindow()->animation()->endValue().toRectF().size(), QSizeF(0, 0));
        ASSERT_TRUE(hidden(editor));
    }
}

TEST_F(SetEditorTest, AnotherRowWhileOpenMovesTheCalloutWithoutASecondBounce)
{
    open(1, holidays);
    const QRectF before = editor->windowFrame();
    PhotoSet cats = makeSet("s2", "Cats", "Indoors");
    editor->showEditorAtRect(row(4), window, cats);
    EXPECT_FALSE(editor->bouncyWindow());
    EXPECT_TRUE(editor->window()->isVisible());
    // The texts change at once, while the frame still has to travel.
    EXPECT_EQ(editor->titleField()->stringValue(), QStringLiteral("Cats"));
    EXPECT_EQ(editor->descView()->toPlainText(), QStringLiteral("Indoors"));
    EXPECT_EQ(editor->windowFrame(), before); // moving, not jumping
    // The same placing rule as for a first opening, applied to the new row; the height is that of
    // the callout already open.
    const double wantedY = row(4).y() + row(4).height() / 2 - before.height() / 2 + 14.5;
    // The move is animated, so the position is polled, with a small tolerance for floating-point
    // rounding.
    EXPECT_TRUE(testsupport::waitFor([&] { return std::abs(editor->windowFrame().y() - wantedY) < 0.01; }));
    EXPECT_EQ(editor->set(), cats);
}

TEST_F(SetEditorTest, PlaceholdersAndAnEmptyTitleAreRefused)
{
    struct Case {
        QString title;
        QString description;
    };
    open(2, holidays);
    // An empty title, the title placeholder and the description placeholder are each enough for a
    // refusal, even when the other field holds real text.
    const std::vector<Case> refused{
        {QString(), QStringLiteral("A description")},
        {localized("yourtitlehere..."), QStringLiteral("A changed description")},
        {QStringLiteral("A real title"), localized("yourdescriptionhere...")},
    };
    for (const Case &k : refused) {
        editor->titleField()->setStringValue(k.title);
        // Cursor and focus are first put elsewhere, so that finding them at the start of the title
        // afterwards shows the refusal moved them. With the empty title the cursor is at 0 anyway.
        editor->titleField()->setCursorPosition(int(k.title.size()));
        editor->descView()->setPlainText(k.description);
        editor->descView()->setFocus();
        editor->acceptChanges();
        EXPECT_TRUE(recorder.calls.isEmpty()) << k.title.toStdString();
        EXPECT_TRUE(editor->titleField()->hasFocus());
        EXPECT_EQ(editor->titleField()->cursorPosition(), 0);
    }

    editor->titleField()->setStringValue(QStringLiteral("Summer"));
    editor->descView()->setPlainText(QStringLiteral("By the sea"));
    editor->acceptChanges();
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("accept Summer|By the sea")});
    EXPECT_EQ(recorder.acceptedSet, holidays);
    // Accepting only reports; the callout stays open until it is told to close.
    EXPECT_TRUE(editor->editorIsVisible());
    EXPECT_TRUE(editor->window()->isVisible());

    // The application controller closes it with the editor as sender: no report.
    editor->cancel(editor);
    EXPECT_TRUE(hidden(editor));
    EXPECT_FALSE(editor->editorIsVisible());
    // Still just the accept: cancel() given the editor itself as sender stays silent, while the
    // tests that pass nullptr expect a cancel report.
    EXPECT_EQ(recorder.calls.size(), 1);
}

// A set's title and description may be a megabyte each: the callout lays
// out their start, accepts them whole when they are not edited, and shows the
// whole description when the user goes into it to edit.
TEST_F(SetEditorTest, AMegabyteTitleAndDescriptionAreShownBoundedAndAcceptedWhole)
{
    const QString line = QStringLiteral("a long description of a harbour at dusk, boats and gulls\n");
    // The line has 57 characters; 1,000,000 / 57 gives 17,543, and one more repeat takes the text
    // just over a million, to 1,000,008.
    const QString description = line.repeated(1'000'000 / line.size() + 1);
    const QString title = QStringLiteral("the harbour at dusk ").repeated(50'000);
    open(2, makeSet("s9", title, description));
    platform::ui::TextView *descView = editor->descView();
    EXPECT_LT(descView->document()->characterCount(), 20'000);
    EXPECT_LT(editor->titleField()->text().size(), 20'000);
    // stringValue() and string() give the full texts, whereas text() and the document hold only
    // the bounded part being laid out.
    EXPECT_EQ(editor->titleField()->stringValue(), title);
    EXPECT_EQ(descView->string(), description);

    editor->acceptChanges();
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("accept %1|%2").arg(title, description)});

    QWidget *inside = descView->viewport();
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, inside->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The click is what brings the whole description into the document; until then toPlainText()
    // would give only its start.
    QApplication::sendEvent(inside, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, inside->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(inside, &release);
    EXPECT_EQ(descView->toPlainText(), description);
    // Ctrl+End puts the cursor behind the last character, so the typed words are appended. A
    // cursor left where the click fell would insert them near the start.
    QKeyEvent toEnd(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(descView, &toEnd);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral(" and the tide"));
    QApplication::sendEvent(descView, &typed);
    editor->acceptChanges();
    EXPECT_EQ(recorder.calls.last(), QStringLiteral("accept %1|%2 and the tide").arg(title, description));
}

TEST_F(SetEditorTest, DeleteAsksForTheRowHandsOverTheItemAndCancels)
{
    open(3, holidays);
    QPushButton button;
    editor->deleteSet(&button);
    // The order matters: the row is asked for first because the action handed to deleteSet carries
    // it, and the cancel report comes last.
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("rowForSet"), QStringLiteral("deleteSet aha"),
                                           QStringLiteral("cancel")}));
    EXPECT_EQ(recorder.itemRow, QVariant(qint64(7)));
    EXPECT_EQ(recorder.itemSet, holidays);
    EXPECT_TRUE(hidden(editor));
}

// In the callout Return saves and Escape cancels, from the title field.
TEST_F(SetEditorTest, ReturnSavesAndEscapeCancels)
{
    open(1, holidays);
    EXPECT_EQ(organisetest::buttonsPressedByKey(editor->titleField(), Qt::Key_Return),
              QStringList{"acceptButton"});
    // Return leaves the callout open, which is why Escape can be tried next without opening it
    // again.
    EXPECT_EQ(recorder.calls, QStringList{"accept Holidays|Summer by the sea"});
    EXPECT_EQ(organisetest::buttonsPressedByKey(editor->titleField(), Qt::Key_Escape),
              QStringList{"cancelButton"});
    EXPECT_EQ(recorder.calls.last(), QStringLiteral("cancel"));
    EXPECT_TRUE(hidden(editor));
}

TEST_F(SetEditorTest, AClickElsewhereInTheWindowHidesItWithoutAReport)
{
    open(2, holidays);
    QWidget *target = outline->viewport();
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The state changes with the click itself, whereas the window needs the bounce back before it
    // is gone; hence the wait that follows.
    EXPECT_FALSE(editor->editorIsVisible());
    EXPECT_TRUE(hidden(editor));
    EXPECT_TRUE(recorder.calls.isEmpty());

    // A click inside the callout keeps it.
    open(2, holidays);
    QWidget *inside = editor->descView()->viewport();
    QMouseEvent pressInside(QEvent::MouseButtonPress, at, inside->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(inside, &pressInside);
    EXPECT_TRUE(editor->editorIsVisible());
    EXPECT_TRUE(editor->window()->isVisible());

    // The window going inactive hides it too, without a report.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window, &deactivate);
    EXPECT_FALSE(editor->editorIsVisible());
    EXPECT_TRUE(hidden(editor));
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(SetEditorTest, ASetListReplacedWhileOpenLeavesTheEditorItsSet)
{
    PhotoSet set = makeSet("s9", "Trains", "Steam");
    // A weak pointer watches the set without keeping it alive. After the reset below the test owns
    // nothing, so the set survives only if something else, here the editor, holds it.
    std::weak_ptr<GRVflickrPhotoSet> watch = set;
    open(2, set);
    set.reset(); // the list the set came from is gone
    ASSERT_FALSE(watch.expired());
    editor->titleField()->setStringValue(QStringLiteral("Old trains"));
    editor->acceptChanges();
    ASSERT_TRUE(recorder.acceptedSet);
    EXPECT_EQ(recorder.acceptedSet->setID(), QStringLiteral("s9"));
    // The description was not touched, so the set's own text is accepted beside the new title.
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("accept Old trains|Steam")});
}

TEST_F(SetEditorTest, AMainWindowClosedWhileTheEditorBouncesTakesTheCalloutAlong)
{
    // open() would wait for the bounce to end, and the window has to be deleted in the middle of
    // it.
    editor->showEditorAtRect(row(2), window, holidays);
    ASSERT_TRUE(editor->bouncyWindow());
    delete window;
    // TearDown deletes this pointer again, which is harmless only when it is null.
    window = nullptr;
    // Longer than the 100 ms bounce, so its end falls within this wait.
    testsupport::spin(150); // the bounce ends with nothing left to show
    EXPECT_FALSE(editor->isLoaded());
    // The controller itself outlives its callout and still reports a cancel when it is no longer
    // loaded.
    editor->cancel(nullptr);
    EXPECT_EQ(recorder.calls, QStringList{QStringLiteral("cancel")});
}

TEST_F(SetEditorTest, TheGalleryEditorReportsItsGallery)
{
    GalleryEditorWindowController *galleries = GalleryEditorWindowController::sharedController();
    ASSERT_TRUE(galleries->isLoaded());
    EXPECT_EQ(GalleryEditorWindowController::sharedController(), galleries);
    // SetUp gives a delegate to the set editor only.
    galleries->setDelegate(&recorder);
    Gallery gallery = GRVflickrGallery::gallery();
    gallery->setTitle(QStringLiteral("Best of"));
    gallery->setGalleryDescription(QStringLiteral("Picked"));
    galleries->showEditorAtRect(row(5), window, gallery);
    ASSERT_TRUE(testsupport::waitFor([&] { return galleries->window()->isVisible(); }));
    EXPECT_EQ(galleries->descView()->toPlainText(), QStringLiteral("Picked"));
    galleries->acceptChanges();
    galleries->cancel(nullptr);
    EXPECT_EQ(recorder.calls, (QStringList{QStringLiteral("acceptGallery Best of"), QStringLiteral("cancelGallery")}));
    EXPECT_EQ(recorder.acceptedGallery, gallery);
    EXPECT_TRUE(hidden(galleries));
}

// The program ends with the shared editors made and one open: they go with
// the application object, once it has stopped being the application, and the
// program ends without a fault (it used to die there, leaving a crash report
// for the next start).
TEST(SetEditorEnd, TheSharedEditorsGoWithTheApplicationWithoutAFault)
{
    // The end of the application object can't be tried in the process running the tests, so a
    // separate program does it and is judged by how it exits.
    QProcess child;
    // What Qt leaves allocated at the end is not this test's matter.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Appended to the present value, so options set by the caller stay in force.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(EDITOR_END_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(120000));
    // Only the last 3000 bytes are kept, to bound the failure message while keeping the end of the
    // output.
    const std::string errors = child.readAllStandardError().right(3000).toStdString();
    // Both checks are needed: a crash shows in the exit status, while a program that stops itself
    // with an error ends normally with a code other than 0.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(child.exitCode(), 0) << errors;
}

} // namespace
