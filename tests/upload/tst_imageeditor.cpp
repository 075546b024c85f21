// The image editor of a queued picture: scaling, turning, mirroring and
// cropping, the staging files it writes, and accepting and cancelling.
#include "client/metadata/Metadata.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Modifiers.h"
#include "tests/upload/IntakeFixture.h"
#include "upload/ImageEditorViewController.h"

#include <QApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTest>

namespace {

using upload::ImageEditorViewController;
using uploadtest::IntakeFixture;

// Drives the page's image editor end to end: a picture is queued, selected and opened, the
// editor's actions are called directly, and the outcome is read from the editor's own picture,
// from the record's paths and from the file on disk. Turns, mirrors and crops are told apart by a
// picture with one red corner, whose place after an edit shows what was done to it. A record holds
// a current path and an original path, and the tests follow which of them an edit moves to a
// staging file. Accepting or cancelling then decides what the record keeps, including its version
// number.
enum class Corner { None, TopLeft, TopRight, BottomLeft, BottomRight };

// Where the red block of the picture is.
Corner redCorner(const QImage &image)
{
    // A file that could not be read gives a null image, which ends here as None instead of being
    // sampled.
    if (image.isNull())
        return Corner::None;
    const int w = image.width(), h = image.height();
    // Points lie two pixels inside the edges, so they still hit the block after a halving: a 15 x
    // 20 picture is sampled at (12, 2), inside a block then 5 x 5. For 40 x 30 the points are (2,
    // 2), (37, 2), (2, 27) and (37, 27).
    const std::pair<Corner, QPoint> corners[] = {{Corner::TopLeft, {2, 2}},
                                                 {Corner::TopRight, {w - 3, 2}},
                                                 {Corner::BottomLeft, {2, h - 3}},
                                                 {Corner::BottomRight, {w - 3, h - 3}}};
    for (const auto &[corner, at] : corners) {
        const QColor c = image.pixelColor(at);
        // JPEG shifts colours a little, so wide limits stand in for equality: the block is written
        // as red 230, blue 20, the ground as red 20, blue 200.
        if (c.red() > 180 && c.blue() < 100)
            return corner;
    }
    return Corner::None;
}

class ImageEditor : public IntakeFixture {
public:
    // A 40 x 30 JPEG, blue with a red 10 x 10 block at its top left, taken on
    // 1 May 2010 according to its EXIF.
    QString redCornerPicture(const QString &name, int orientation = 1)
    {
        const QString file = path(name);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(20, 40, 200));
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                image.setPixelColor(x, y, QColor(230, 20, 20));
        EXPECT_TRUE(image.save(file, "JPEG", 95));
        // Taken before exiv2 touches the file and held until the function returns, so the whole
        // read and write is covered.
        const metadata::ExclusiveAccess exclusive;
        auto out = Exiv2::ImageFactory::open(std::string(QFile::encodeName(file).constData()));
        out->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Photo.DateTimeOriginal"] = "2010:05:01 10:00:00";
        // The cast makes exiv2 store an unsigned short, the type EXIF gives this tag. Only the tag
        // is written; the pixels stay 40 x 30 with the red block at the top left whatever the
        // orientation.
        exif["Exif.Image.Orientation"] = uint16_t(orientation);
        out->setExifData(exif);
        out->writeMetadata();
        return file;
    }
    // Goes the way a user would: queue, select the newest record, edit. The result may be null, so
    // callers assert on it before use.
    ImageEditorViewController *openEditor(const QVariant &entry)
    {
        page->addImages({entry});
        page->browserView()->setSelectionIndexes({page->allImages().size() - 1}, false);
        page->edit();
        return page->imageEditor();
    }
    // The newest record, the one openEditor selects. The list must not be empty.
    GRVUploadImage &record() const { return *page->allImages().last(); }

    // Path of the picture the test queued, compared with the record's paths to see whether a
    // staging file has taken its place.
    QString opening;
};

TEST_F(ImageEditor, ScalingAppliesToThePictureAsOpenedAnd100PercentUndoesIt)
{
    opening = redCornerPicture("scaled.jpg");
    ImageEditorViewController *editor = openEditor(opening);
    ASSERT_NE(editor, nullptr);
    // Choice 2 is 50 % and choice 1 is 75 %. The second call must start from the opened 40 x 30
    // and give 30 x 23 (22.5 rounded up); starting from the halved 20 x 15 it would end far
    // smaller.
    editor->doResize(2);
    editor->doResize(1);
    EXPECT_EQ(editor->finalImage().size(), QSize(30, 23));
    EXPECT_EQ(QImageReader(record().filePath()).size(), QSize(30, 23));
    // Scaling alone moves only the current path; the original still names the queued file, which
    // is what lets 100 % go back to it.
    EXPECT_EQ(record().originalPath(), opening);

    editor->doResize(0);
    EXPECT_EQ(editor->finalImage().size(), QSize(40, 30));
    editor->acceptEditor(); // nothing else was edited: as a cancel
    EXPECT_EQ(record().filePath(), opening);
    EXPECT_EQ(record().originalPath(), opening);
    EXPECT_EQ(record().imageVersion(), 0);
}

// The editor opens the file the record queued: another picture put under
// its name since (a link to it) is not what it shows or stages.
TEST_F(ImageEditor, AnotherPictureUnderTheQueuedNameIsNotOpened)
{
    opening = redCornerPicture("queued.jpg");
    page->addImages({opening});
    ASSERT_EQ(page->allImages().size(), 1);
    QImage green(40, 30, QImage::Format_RGB32);
    green.fill(QColor(20, 200, 40));
    const QString other = path("other.jpg");
    ASSERT_TRUE(green.save(other, "JPEG", 95));
    // Swapped only after queueing, so the record has already taken in the first file when the name
    // begins to lead elsewhere.
    ASSERT_TRUE(QFile::remove(opening) && QFile::link(other, opening));
    page->browserView()->setSelectionIndexes({0}, false);
    page->edit();
    ImageEditorViewController *editor = page->imageEditor();
    ASSERT_NE(editor, nullptr);
    const QImage shown = editor->finalImage();
    // Showing no picture at all passes too. The centre (20, 15) lies outside the red block, where
    // the queued picture has green 40 and the other one 200.
    EXPECT_FALSE(!shown.isNull() && shown.pixelColor(20, 15).green() > 150) << "the other picture is shown";
}

TEST_F(ImageEditor, TurnsAndMirrorsMoveTheRedCorner)
{
    opening = redCornerPicture("turned.jpg");
    struct Case {
        const char *name;
        std::function<void(ImageEditorViewController &)> act;
        Corner corner;
    };
    const std::vector<Case> cases{
        {"rotate with Alt: counter-clockwise",
         [](ImageEditorViewController &e) {
             // Lives to the end of the lambda, so Alt counts as held for this one turn and not for
             // the cases after it.
             platform::ui::ScopedKeyboardModifiers alt(Qt::AltModifier);
             e.doRotate();
         },
         Corner::BottomLeft},
        {"rotate: clockwise", [](ImageEditorViewController &e) { e.doRotate(); }, Corner::TopRight},
        {"flip horizontal: top and bottom", [](ImageEditorViewController &e) { e.flipHorizontal(); },
         Corner::BottomLeft},
        {"flip vertical: left and right", [](ImageEditorViewController &e) { e.flipVertical(); }, Corner::TopRight},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's record, so each case starts again from the untouched file with
        // red at the top left.
        page->removeAllImages();
        ImageEditorViewController *editor = openEditor(opening);
        ASSERT_NE(editor, nullptr);
        c.act(*editor);
        EXPECT_EQ(redCorner(editor->finalImage()), c.corner);
        EXPECT_EQ(redCorner(QImage(record().filePath())), c.corner);
        // Unlike scaling, a turn moves the original path as well, so later scaling starts from the
        // turned picture.
        EXPECT_EQ(record().originalPath(), record().filePath());
        editor->acceptEditor();
        // Accepting must not apply the edit a second time: another clockwise turn would put red at
        // the bottom right.
        EXPECT_EQ(redCorner(QImage(record().filePath())), c.corner);
        testsupport::spin(0);
    }
}

TEST_F(ImageEditor, RotateButtonFollowsTheAltKeyOfTheBar)
{
    opening = redCornerPicture("button.jpg");
    ImageEditorViewController *editor = openEditor(opening);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->rotateButtonImageName(), QStringLiteral("rotateright"));
    ASSERT_NE(editor->bar(), nullptr);
    ASSERT_STREQ(editor->bar()->metaObject()->className(), "GradientView");
    // As the windowing system sends them: the state before the key.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    // The press carries no Alt modifier yet and the release still does, so the button has to
    // follow the key itself; going by the modifiers would give the opposite image both times.
    QApplication::sendEvent(editor->bar(), &press);
    EXPECT_EQ(editor->rotateButtonImageName(), QStringLiteral("rotateleft"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(editor->bar(), &release);
    EXPECT_EQ(editor->rotateButtonImageName(), QStringLiteral("rotateright"));
}

TEST_F(ImageEditor, AcceptedCropStaysACancelledOneShowsTheOpeningPicture)
{
    opening = redCornerPicture("cropped.jpg");
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "cancelled");
        page->removeAllImages();
        ImageEditorViewController *editor = openEditor(opening);
        ASSERT_NE(editor, nullptr);
        editor->doCrop();
        ASSERT_TRUE(editor->cropWindow()->isVisible());
        upload::EditorImageView *view = editor->imageView();
        // A rubber band over the picture's left half.
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, view->viewPointOfImagePoint(QPoint(0, 0)));
        // The view may show the picture at another scale, so image points are converted. Dragging
        // from (0, 0) to (20, 30) must select exactly 20 x 30 of the 40 x 30 picture.
        QTest::mouseMove(view, view->viewPointOfImagePoint(QPoint(10, 10)));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, view->viewPointOfImagePoint(QPoint(20, 30)));
        ASSERT_EQ(view->selection(), QRect(0, 0, 20, 30));
        if (accept)
            editor->acceptCrop();
        else
            editor->cancelCrop();
        EXPECT_EQ(editor->finalImage().size(), accept ? QSize(20, 30) : QSize(40, 30));
        EXPECT_EQ(view->image().size(), editor->finalImage().size());
        EXPECT_EQ(QImageReader(record().filePath()).size(), accept ? QSize(20, 30) : QSize(40, 30));
        // The crop window may take a moment to go, so its closing is waited for, not checked at
        // once.
        EXPECT_TRUE(testsupport::waitFor([&] { return !editor->cropWindow()->isVisible(); }));
        editor->cancelEditor();
        testsupport::spin(0);
    }
}

TEST_F(ImageEditor, AcceptRaisesTheVersionAndTheStagedFileKeepsTheDateUpright)
{
    // Stored turned a quarter (orientation 6): shown and staged upright.
    opening = redCornerPicture("phone.jpg", 6);
    ImageEditorViewController *editor = openEditor(opening);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->finalImage().size(), QSize(30, 40));
    // Orientation 6 is shown by a quarter turn clockwise: the stored 40 x 30 becomes 30 x 40 and
    // red moves from top left to top right. The left-right mirror then brings it back to the top
    // left.
    ASSERT_EQ(redCorner(editor->finalImage()), Corner::TopRight);
    editor->flipVertical();
    if (const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS"); !folder.isEmpty()) {
        // Waits well past the slide, so the grab shows the editor in place.
        testsupport::spin(3 * ImageEditorViewController::kSlideMs);
        QDir().mkpath(folder);
        window->grab().save(folder + QStringLiteral("/image-editor.png"));
    }
    editor->acceptEditor();
    EXPECT_EQ(record().imageVersion(), 1);
    page->browserView()->reloadData();
    EXPECT_EQ(page->imageBrowserItemAtIndex(page->browserView(), 0)->imageVersion(), 1u);

    const QString staged = record().filePath();
    EXPECT_EQ(QFileInfo(staged).absolutePath(), caches + QStringLiteral("/uploadingTemp"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^phone\\d+\\.\\d{6}\\.jpeg$")).match(QFileInfo(staged).fileName()).hasMatch())
        << QFileInfo(staged).fileName().toStdString();
    EXPECT_EQ(uploadtest::exifString(staged, "Exif.Photo.DateTimeOriginal"), QStringLiteral("2010:05:01 10:00:00"));
    // The staged pixels are already upright, so the tag has to be 1; a 6 left in place would make
    // readers turn the picture again.
    EXPECT_EQ(uploadtest::exifString(staged, "Exif.Image.Orientation"), QStringLiteral("1"));
    QImageReader raw(staged);
    // Reads the pixels as stored, so a leftover orientation could not hide pixels that were staged
    // unturned.
    raw.setAutoTransform(false);
    const QImage pixels = raw.read();
    EXPECT_EQ(pixels.size(), QSize(30, 40));
    EXPECT_EQ(redCorner(pixels), Corner::TopLeft);
}

// Scaling after a turn scales the turned picture; 100 % then keeps the turn.
TEST_F(ImageEditor, ScalingKeepsEarlierEdits)
{
    opening = redCornerPicture("kept.jpg");
    ImageEditorViewController *editor = openEditor(opening);
    ASSERT_NE(editor, nullptr);
    editor->doRotate();
    editor->doResize(2);
    // The turn gives 30 x 40, and half of that is 15 x 20; scaling the picture as first opened
    // would give 20 x 15.
    EXPECT_EQ(editor->finalImage().size(), QSize(15, 20));
    EXPECT_EQ(redCorner(QImage(record().filePath())), Corner::TopRight);
    editor->doResize(0);
    editor->acceptEditor();
    EXPECT_EQ(QImageReader(record().filePath()).size(), QSize(30, 40));
    EXPECT_EQ(redCorner(QImage(record().filePath())), Corner::TopRight);
    // At 100 % the turn still counts as an edit, so accepting raises the version, where scaling
    // alone and back left it at 0.
    EXPECT_EQ(record().imageVersion(), 1);
}

TEST_F(ImageEditor, FailedStagingWriteBeepsAndLeavesThePaths)
{
    opening = redCornerPicture("stuck.jpg");
    // Puts a link to /proc where the staging folder belongs: the folder exists, but no file can be
    // created in it. It has to be there before the first edit writes.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc"), caches + QStringLiteral("/uploadingTemp")));
    ImageEditorViewController *editor = openEditor(opening);
    ASSERT_NE(editor, nullptr);
    const int beeps = platform::ui::beepCount();
    editor->doRotate();
    EXPECT_EQ(platform::ui::beepCount(), beeps + 1);
    EXPECT_EQ(record().filePath(), opening);
    EXPECT_EQ(record().originalPath(), opening);
    // The failed turn is not kept on screen either, so the editor and the record still agree.
    EXPECT_EQ(redCorner(editor->finalImage()), Corner::TopLeft);
}

TEST_F(ImageEditor, PictureInMemoryChangesOnlyOnAccept)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ImageEditorViewController *editor = openEditor(picture);
    ASSERT_NE(editor, nullptr);
    editor->doResize(2);
    // With no file behind the record, the scaled picture stays in the editor until it is accepted,
    // and no staging folder is made.
    EXPECT_EQ(record().image().size(), QSize(40, 30));
    editor->cancelEditor();
    EXPECT_EQ(record().image().size(), QSize(40, 30));
    EXPECT_FALSE(QDir(caches + QStringLiteral("/uploadingTemp")).exists());
    // Lets events left by the closed editor run before the same record is opened again.
    testsupport::spin(0);

    page->browserView()->setSelectionIndexes({0}, false);
    page->edit();
    editor = page->imageEditor();
    ASSERT_NE(editor, nullptr);
    editor->doResize(2);
    editor->acceptEditor();
    EXPECT_EQ(record().image().size(), QSize(20, 15));
}

} // namespace
