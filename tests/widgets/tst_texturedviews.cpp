// The program's textured views: the hover and focus frame of the textured
// fields, token fields and scroll views and when they start following the
// pointer, the title field's
// placeholder, the gradient view's top line and modifier keys, and the pop-up
// button that reports its clicks.
#include "platform/foundation/Localized.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "widgets/TexturedViews.h"
#include "widgets/WidgetClasses.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

// Its grey value of 60 is written out in the veil calculations below, so changing the colour means
// changing those numbers too.
const QColor kBackground(60, 60, 60);

// A dark window for the fields.
std::unique_ptr<Window> darkWindow()
{
    // The dark colour goes on the content view, which paints it only because filling its
    // background is switched on.
    auto window = std::make_unique<Window>();
    window->setContentRect(QRectF(100, 100, 300, 100));
    QPalette palette = window->contentView()->palette();
    palette.setColor(QPalette::Window, kBackground);
    window->contentView()->setPalette(palette);
    window->contentView()->setAutoFillBackground(true);
    return window;
}

// Sends the enter or leave event straight to the widget, so the tests do not depend on where the
// real pointer is and can check the result on return.
void hover(QWidget *widget, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

// The field's left edge (the white frame when drawn) and a point inside it
// (veiled when drawn), as grabbed from its window.
struct Probe {
    int edge;
    int inside;
};
Probe probe(Window *window, QWidget *field)
{
    // The window is grabbed rather than the field, because the veil is translucent and its final
    // colour includes the background under it.
    const QImage image = window->grab().toImage();
    const QPoint origin = field->mapTo(window, QPoint(0, 0));
    // Both points lie at half the field's height, one on its left edge and one 4 points short of
    // its right end, clear of short text. A field at x 20 and 200 wide is read at 20 and 216.
    const int y = origin.y() + field->height() / 2;
    return {qGray(image.pixel(origin.x(), y)), qGray(image.pixel(origin.x() + field->width() - 4, y))};
}

// Has no interface class in common with the views: its methods are marked invokable so that they
// can be found by name at run time. Renaming one would cut it off without a compile error.
class ModifierDelegate : public QObject {
    Q_OBJECT
public:
    int changes = 0;
    Q_INVOKABLE void modifierKeysChanged(QKeyEvent *) { ++changes; }
    Q_INVOKABLE void popUpButtonWasClicked(QObject *sender)
    {
        clickedBy = sender;
        // Looks for an open pop-up at the moment of the call, which is what tells before from
        // after.
        menuWasShown = QApplication::activePopupWidget() != nullptr;
    }
    QObject *clickedBy = nullptr;
    // Starts as true, so a delegate that is never called cannot pass for one that was called in
    // time.
    bool menuWasShown = true;
};

} // namespace

TEST(TexturedTextField, HoverDrawsTheFrameAndVeilOnlyWhenEditable)
{
    registerWidgetClasses();
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable);
        auto window = darkWindow();
        auto *field = new TexturedTextField;
        window->contentView()->addSubview(field);
        setFrameOf(field, QRectF(20, 40, 200, 22));
        field->setEditable(editable);
        field->awakeFromNib();
        window->show();
        ASSERT_TRUE(waitFor([&] { return field->isVisible(); }));
        // Tracking starts for fields that cannot be edited too; whether they can be edited matters
        // only when the pointer enters.
        EXPECT_TRUE(field->isTracking());

        const Probe plain = probe(window.get(), field);
        EXPECT_NEAR(plain.edge, qGray(kBackground.rgb()), 2);
        hover(field, true);
        EXPECT_EQ(field->shouldDraw(), editable);
        const Probe hovered = probe(window.get(), field);
        // Black at 0.45 leaves 0.55 of the background's 60, which is about 33.
        if (editable) {
            EXPECT_GT(hovered.edge, 200);                            // the white frame
            EXPECT_NEAR(hovered.inside, int(60 * 0.55), 3);          // black 0.45 over the background
        } else {
            // No tolerance is needed, since nothing may have been painted differently between the
            // two grabs.
            EXPECT_EQ(hovered.edge, plain.edge);
            EXPECT_EQ(hovered.inside, plain.inside);
        }
        hover(field, false);
        EXPECT_FALSE(field->shouldDraw());
        const Probe left = probe(window.get(), field);
        EXPECT_EQ(left.edge, plain.edge);
        EXPECT_EQ(left.inside, plain.inside);
    }
}

TEST(TexturedTextField, StartsTrackingOnceItsViewIsShownInAWindow)
{
    registerWidgetClasses();
    auto window = darkWindow();
    window->show();
    // The holder has no parent yet, so a field awakened inside it finds no shown window to track
    // the pointer in.
    auto *holder = new View;
    holder->setFrame(QRectF(0, 0, 300, 100));
    auto *field = new TexturedTextField;
    holder->addSubview(field);
    setFrameOf(field, QRectF(20, 40, 200, 22));
    field->awakeFromNib();
    EXPECT_FALSE(field->isTracking());
    EXPECT_EQ(field->trackTag(), TexturedTextField::kNoTrackingTag);
    // The event does reach the field, but without tracking it has no effect, although the field
    // has not been made read-only.
    hover(field, true);
    EXPECT_FALSE(field->shouldDraw()); // no tracking yet

    // The view joins the window later.
    // The token field and the scroll view of the same view follow it too.
    auto *tokens = new TexturedTokenField;
    holder->addSubview(tokens);
    setFrameOf(tokens, QRectF(20, 70, 200, 22));
    // Awakened while still outside the window, as is the scroll view below, so both must notice by
    // themselves when the holder joins it.
    tokens->awakeFromNib();
    auto *scrollView = new TexturedScrollView;
    scrollView->setDocumentView(new TexturedTextView);
    holder->addSubview(scrollView);
    setFrameOf(scrollView, QRectF(230, 10, 60, 80));
    scrollView->awakeFromNib();
    EXPECT_FALSE(tokens->isTracking());
    EXPECT_FALSE(scrollView->isTracking());

    // The holder is added from the event loop while waitFor() is running. The window is the
    // timer's context, so the call is dropped if the window goes away first.
    QTimer::singleShot(50, window.get(), [&] { window->contentView()->addSubview(holder); });
    ASSERT_TRUE(waitFor([&] { return field->isTracking(); }));
    // Checked without another wait: all three join with the same holder, so they must be tracking
    // by the same time.
    EXPECT_TRUE(tokens->isTracking());
    EXPECT_TRUE(scrollView->isTracking());
    hover(field, true);
    EXPECT_TRUE(field->shouldDraw());
}

// Hovering draws the frame and the light veil only over an editable token
// field; the focus draws them over any.
TEST(TexturedTokenField, HoverWhenEditableAndFocusAlwaysDrawTheLightVeil)
{
    registerWidgetClasses();
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable);
        auto window = darkWindow();
        auto *field = new TexturedTokenField;
        window->contentView()->addSubview(field);
        setFrameOf(field, QRectF(20, 40, 200, 22));
        field->setStringValue(QStringLiteral("dusk, harbour"));
        field->setEditable(editable);
        field->awakeFromNib();
        window->show();
        // Waits for tracking rather than mere visibility, because hovering is ignored before it.
        ASSERT_TRUE(waitFor([&] { return field->isTracking(); }));

        const Probe plain = probe(window.get(), field);
        EXPECT_NEAR(plain.inside, qGray(kBackground.rgb()), 2);
        hover(field, true);
        EXPECT_EQ(field->shouldDraw(), editable);
        const Probe hovered = probe(window.get(), field);
        // The comparison gives a bool, so this asks for a white edge on an editable field and for
        // none on the other.
        EXPECT_EQ(hovered.edge > 200, editable);
        // White at 0.9 over the background's 60 gives 229.5 + 6, cut to 235. The text field's veil
        // is black instead.
        EXPECT_NEAR(hovered.inside, editable ? int(255 * 0.9 + 60 * 0.1) : plain.inside, 3);
        hover(field, false);
        EXPECT_FALSE(field->shouldDraw());

        // The focus event is sent directly, so the window does not have to become active for this
        // test.
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(field, &in);
        EXPECT_TRUE(field->shouldDraw());
        // Unlike hovering, the focus draws the frame in both rounds of the loop.
        EXPECT_GT(probe(window.get(), field).edge, 200);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(field, &out);
        EXPECT_FALSE(field->shouldDraw());
        EXPECT_EQ(probe(window.get(), field).inside, plain.inside);
    }
}

// The scroll view draws the frame and the dark veil while hovered (when its
// text view is editable) and while its text view has the focus.
TEST(TexturedScrollView, HoverAndTheTextViewsFocusDrawTheFrame)
{
    registerWidgetClasses();
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable);
        auto window = darkWindow();
        auto *scrollView = new TexturedScrollView;
        auto *text = new TexturedTextView;
        text->setString(QStringLiteral("Dusk"));
        // The scroll view has no such setting of its own here; it goes by the text view it holds.
        text->setEditable(editable);
        scrollView->setDocumentView(text);
        window->contentView()->addSubview(scrollView);
        setFrameOf(scrollView, QRectF(20, 10, 200, 80));
        scrollView->awakeFromNib();
        window->show();
        ASSERT_TRUE(waitFor([&] { return scrollView->isTracking(); }));
        EXPECT_EQ(text->enclosingScrollView(), scrollView);

        // Below the text, left of the scroller.
        const auto inside = [&] {
            // Grabs the window anew at each call, so every check sees the current painting. The
            // point (100, 70) is relative to the scroll view, which is 200 by 80.
            const QImage image = window->grab().toImage();
            return qGray(image.pixel(scrollView->mapTo(window.get(), QPoint(100, 70))));
        };
        const int plain = inside();
        EXPECT_NEAR(plain, qGray(kBackground.rgb()), 2); // no background of its own
        hover(scrollView, true);
        // The flag alone already depends on whether the text can be edited when the pointer
        // enters.
        EXPECT_EQ(scrollView->shouldDraw(), editable);
        EXPECT_NEAR(inside(), editable ? int(60 * 0.55) : plain, 3);
        hover(scrollView, false);
        EXPECT_FALSE(scrollView->shouldDraw());
        EXPECT_EQ(inside(), plain);

        // Real keyboard focus is used here, which needs an active window and may arrive late,
        // hence the wait that follows.
        window->activateWindow();
        text->setFocus();
        ASSERT_TRUE(waitFor([&] { return scrollView->shouldDraw(); }));
        // With the focus the flag is true in both rounds, so it does not say by itself whether
        // anything is painted: over text that cannot be edited, the pixel stays plain.
        EXPECT_NEAR(inside(), editable ? int(60 * 0.55) : plain, 3); // drawn only over editable text
        // Hovering and focus share the one flag, so a leave event must not clear it while the text
        // still has the focus.
        hover(scrollView, false);
        EXPECT_TRUE(scrollView->shouldDraw()) << "leaving keeps the frame of the focused text";
        text->clearFocus();
        EXPECT_FALSE(scrollView->shouldDraw());
    }
}

TEST(TitleTexturedTextField, PlaceholderComesBackWhenLeftEmpty)
{
    registerWidgetClasses();
    // The placeholder is the localized "yourtitlehere...".
    const QString placeholder = platform::localized("yourtitlehere...");
    EXPECT_FALSE(placeholder.isEmpty());
    TitleTexturedTextField field;
    // The placeholder is ordinary text in the field, and gaining the focus clears it only because
    // the text equals it. "Harbour" below goes through the same events and stays.
    field.setText(placeholder);

    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&field, &in);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(field.shouldDraw());
    QApplication::sendEvent(&field, &out);
    EXPECT_EQ(field.text(), placeholder);
    EXPECT_FALSE(field.shouldDraw());

    // A real title stays; a field that cannot be edited is left alone.
    field.setText(QStringLiteral("Harbour"));
    QApplication::sendEvent(&field, &in);
    QApplication::sendEvent(&field, &out);
    EXPECT_EQ(field.text(), QStringLiteral("Harbour"));
    // Empty text would normally bring the placeholder back when the focus leaves; here the field
    // being read-only prevents it.
    field.setText(QString());
    field.setEditable(false);
    QApplication::sendEvent(&field, &out);
    EXPECT_TRUE(field.text().isEmpty());
}

TEST(GradientView, TopLineExceptAtTheBottomBarHeights)
{
    registerWidgetClasses();
    // The neighbours 37, 39 and 41 show that exactly 38 and 40 are left out, not a range around
    // them.
    for (const int height : {37, 38, 39, 40, 41}) {
        SCOPED_TRACE(height);
        GradientView view;
        view.setFrame(QRectF(0, 0, 120, height));
        const QImage image = view.grab().toImage();
        const bool line = height != 38 && height != 40;
        EXPECT_EQ(view.drawsTopLine(), line);
        // Top row: the line's grey 0.655, or the gradient's light top 0.929.
        EXPECT_NEAR(qGray(image.pixel(60, 0)), line ? 167 : 236, 3);
        // The greys are fractions of 255: 0.655 gives 167, 0.929 gives just under 237 and 0.812
        // gives 207, each allowed to be off by 3.
        EXPECT_NEAR(qGray(image.pixel(60, height - 1)), 207, 3); // the dark bottom 0.812
    }
}

TEST(GradientView, ModifierKeysReachTheDelegate)
{
    registerWidgetClasses();
    ModifierDelegate delegate;
    GradientView view;
    view.setDelegate(&delegate);
    // As with real keys, the press already carries the Shift modifier and the release no longer
    // does.
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&view, &shiftDown);
    QApplication::sendEvent(&view, &shiftUp);
    QApplication::sendEvent(&view, &letter);
    // Pressing and releasing Shift count once each; the letter changes no modifier and is not
    // reported.
    EXPECT_EQ(delegate.changes, 2);
}

TEST(GRVPopUpButton, TellsItsDelegateBeforeTheMenuOpens)
{
    registerWidgetClasses();
    ModifierDelegate delegate;
    GRVPopUpButton button;
    button.setItemTitles({QStringLiteral("One"), QStringLiteral("Two")});
    button.setDelegate(&delegate);
    button.resize(120, 24);
    button.show();
    ASSERT_TRUE(waitFor([&] { return button.isVisible(); }));
    // Queued before the press, because the press may not return while the menu is open. The timer
    // then fires inside the menu's own event loop and closes it, without which the test could
    // hang.
    QTimer::singleShot(0, &button, [&] { button.itemMenu()->close(); });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), button.mapToGlobal(QPointF(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &press);
    EXPECT_EQ(delegate.clickedBy, &button);
    EXPECT_FALSE(delegate.menuWasShown);
}

TEST(GRVButtonCell, ImageFollowsStateAndEnabledState)
{
    registerWidgetClasses();
    struct Case {
        int state;
        bool enabled;
        const char *image;
    };
    // The on and mixed states have a separate picture for a disabled box, while the off state uses
    // the same one for both.
    const QList<Case> cases = {
        {GRVButtonCell::OnState, true, "tools-checkboxOn-N.tiff"},
        {GRVButtonCell::OnState, false, "tools-checkboxOn-D.tiff"},
        {GRVButtonCell::OffState, true, "tools-checkboxOff-N.tiff"},
        {GRVButtonCell::OffState, false, "tools-checkboxOff-N.tiff"},
        {GRVButtonCell::MixedState, true, "checkbox-line-active.png"},
        {GRVButtonCell::MixedState, false, "checkbox-line-inactive.png"},
    };
    for (const Case &c : cases) {
        GRVButtonCell cell;
        cell.setState(c.state);
        cell.setEnabled(c.enabled);
        EXPECT_EQ(cell.imageName(), QString::fromLatin1(c.image)) << c.state << c.enabled;
    }
    // A click takes a mixed box to on, then off.
    GRVButtonCell cell;
    cell.resize(80, 18);
    // Clicking resolves the mixed state to on first; from there the box switches like an ordinary
    // one.
    cell.setState(GRVButtonCell::MixedState);
    cell.click();
    EXPECT_EQ(cell.state(), GRVButtonCell::OnState);
    cell.click();
    EXPECT_EQ(cell.state(), GRVButtonCell::OffState);
}

#include "tst_texturedviews.moc"
