// A window from an interface file with one of each drawn control, shown and
// grabbed for a look by eye (GLIMMORA_SCREENSHOTS names the folder that keeps
// the picture).
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "widgets/BWAnchoredButtonBar.h"
#include "widgets/BWGradientBox.h"
#include "widgets/BWSplitView.h"
#include "widgets/BWTexturedSlider.h"
#include "widgets/BWTransparentControls.h"
#include "widgets/TexturedViews.h"
#include "widgets/WidgetClasses.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

// Serves as the owner passed to loadInterface. MEMBER lets the property system write the field
// without a setter, and the test checks after loading that the pointer was filled in. Q_OBJECT in
// a .cpp file needs the .moc include at the end of the file.
class DrawnOwner : public QObject, public InterfaceObject {
    Q_OBJECT
    Q_PROPERTY(platform::ui::Window *window MEMBER window)
public:
    Window *window = nullptr;
};

// A file that cannot be opened comes back as an empty array, not as a failure here, so the caller
// has to check what loadInterface makes of it.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(FIXTURES "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DrawnControlsWindow, LoadsEveryControlAndDrawsIt)
{
    registerWidgetClasses();
    DrawnOwner owner;
    QString error;
    std::unique_ptr<Interface> file = loadInterface(fixture("drawncontrols.json"), &owner, &error);
    // ASSERT and not EXPECT, because the lines below dereference the interface and the window. The
    // loader's error text is printed on failure.
    ASSERT_TRUE(file) << error.toStdString();
    ASSERT_NE(owner.window, nullptr);

    // The bars joined the split view's chain, the second after the first.
    auto *split = qobject_cast<BWSplitView *>(file->object("splitView"));
    auto *leftBar = qobject_cast<BWAnchoredButtonBar *>(file->object("leftBar"));
    auto *rightBar = qobject_cast<BWAnchoredButtonBar *>(file->object("rightBar"));
    ASSERT_TRUE(split && leftBar && rightBar);
    EXPECT_EQ(split->secondaryDelegate(), leftBar);
    EXPECT_EQ(leftBar->splitViewDelegate(), rightBar);
    EXPECT_TRUE(rightBar->handleIsRightAligned());
    auto *bordered = qobject_cast<BWAnchoredButtonBar *>(file->object("borderedBar"));
    ASSERT_TRUE(bordered);
    EXPECT_FALSE(bordered->isAtBottom());
    EXPECT_EQ(frameOf(qobject_cast<QWidget *>(file->object("plain"))).height(), 22);
    auto *well = qobject_cast<BWGradientWell *>(file->object("well"));
    ASSERT_TRUE(well);
    // Compares pointers: the well must refer to the very object the file calls startWell, not to
    // an equal one.
    EXPECT_EQ(well->startingColorWell(), file->object("startWell"));
    auto *slider = qobject_cast<BWTexturedSlider *>(file->object("slider"));
    ASSERT_TRUE(slider);
    slider->setIndicatorIndex(BWTexturedSlider::PhotoIndicator);

    // The dark panel's table and scroll view get their contents.
    auto *table = qobject_cast<BWTransparentTableView *>(file->object("hudTable"));
    auto *scroll = qobject_cast<BWTransparentScrollView *>(file->object("hudScroll"));
    ASSERT_TRUE(table && scroll);
    // The table does not take ownership of the model. The model owns the items set on it, and
    // being declared after the interface it is destroyed first, which a Qt item view copes with.
    QStandardItemModel model(4, 1);
    const QStringList tags = {"harbour", "dusk", "boats", "winter"};
    for (int row = 0; row < tags.size(); ++row) {
        auto *item = new QStandardItem(tags.at(row));
        item->setCheckable(true);
        // Row 1, "dusk", is the one checked and row 2, "boats", is selected below, so the picture
        // shows the two states on different rows.
        item->setCheckState(row == 1 ? Qt::Checked : Qt::Unchecked);
        model.setItem(row, 0, item);
    }
    table->setModel(&model);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->selectRow(2);
    auto *text = new QLabel(QStringLiteral("Taken at dusk from the\nharbour wall.\n\nThe boats came in\nlate that day,\none after another."));
    text->setStyleSheet(QStringLiteral("color: rgb(198, 198, 198); background: transparent;"));
    scroll->setWidget(text);
    qobject_cast<QWidget *>(file->object("hudDisabled"))->setEnabled(false);

    Window *window = owner.window;
    window->show();
    auto *field = qobject_cast<TexturedTextField *>(file->object("field"));
    ASSERT_TRUE(field);
    // Tracking begins some time after the window is shown. The enter event is sent only once it is
    // on, since the hover check below relies on it.
    ASSERT_TRUE(waitFor([&] { return field->isTracking(); }));
    // The three points are the local, window and global positions. The event is made by hand and
    // the real pointer stays where it is; sendEvent delivers it before returning, so shouldDraw
    // can be read at once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(field, &enter);
    EXPECT_TRUE(field->shouldDraw());

    // The token field hovered; the description's text view has the focus.
    auto *tagField = qobject_cast<TexturedTokenField *>(file->object("tags"));
    auto *description = qobject_cast<TexturedScrollView *>(file->object("description"));
    ASSERT_TRUE(tagField && description);
    // Both fields are awaited together, as the hover and the focus checks below each need a
    // tracking view.
    ASSERT_TRUE(waitFor([&] { return tagField->isTracking() && description->isTracking(); }));
    QEnterEvent enterTags(QPointF(5, 5), QPointF(5, 5), tagField->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(tagField, &enterTags);
    EXPECT_TRUE(tagField->shouldDraw());
    auto *descriptionText = qobject_cast<TexturedTextView *>(file->object("descriptionText"));
    ASSERT_TRUE(descriptionText);
    EXPECT_EQ(description->documentView(), descriptionText);
    // Activation is only a request to the window system and focus counts only in an active window,
    // so the result is awaited and not read straight away.
    window->activateWindow();
    descriptionText->setFocus();
    ASSERT_TRUE(waitFor([&] { return description->shouldDraw(); }));

    // grab renders the widget tree into a pixmap, so windows lying over this one do not appear in
    // the picture.
    const QImage grab = window->grab().toImage();
    // Without the environment variable the picture goes to the tests' scratch folder. The folder
    // has to exist, because save does not create it and its false result fails the test.
    const QString shots = qEnvironmentVariable("GLIMMORA_SCREENSHOTS", testsupport::scratchFolder());
    EXPECT_TRUE(grab.save(shots + QStringLiteral("/drawncontrols.png")));
    // The image is measured in device pixels, so this size holds at a device pixel ratio of 1.
    EXPECT_EQ(grab.size(), QSize(560, 520));
    // The pattern's dark weave, and the bottom bar's gradient below it.
    EXPECT_LT(qGray(grab.pixel(500, 410)), 70);
    // qGray runs from 0 to 255. Row 510 lies within the last ten of the 520 rows, so this samples
    // the bar at the window's lower edge.
    EXPECT_GT(qGray(grab.pixel(280, 510)), 200);
}

#include "tst_drawncontrols.moc"
