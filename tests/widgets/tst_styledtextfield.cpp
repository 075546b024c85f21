// Styled text fields (solid and gradient letters, the gradient rebuilt for a
// new font, the shadow above or below), the inset field and the link button,
// with their keyed settings.
#include "platform/system/Workspace.h"
#include "platform/ui/KeyedClass.h"
#include "platform/ui/View.h"
#include "tests/support/TestSupport.h"
#include "widgets/BWStyledTextField.h"
#include "widgets/WidgetClasses.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

// Writes the keys of the object's whole class chain, inherited ones included, into a fresh
// archive. Two results can therefore be compared directly.
KeyedArchive encode(const QObject *object)
{
    ClassRegistry &registry = ClassRegistry::shared();
    KeyedEncoder encoder;
    encodeKeyedObject(object, registry.chain(registry.classOf(object)), encoder);
    return encoder.archive();
}

// No function for looking up objects by name is passed, so this suits archives that hold plain
// settings rather than references to other objects.
void decode(QObject *object, const KeyedArchive &archive)
{
    ClassRegistry &registry = ClassRegistry::shared();
    decodeKeyedObject(object, registry.chain(registry.classOf(object)), KeyedDecoder(archive));
}

// A styled label of big letters in a window.
struct LabelFixture {
    View window;
    BWStyledTextField *field;
    explicit LabelFixture(const KeyedArchive &archive = {})
    {
        registerWidgetClasses();
        window.resize(320, 120);
        field = new BWStyledTextField;
        // The keyed settings go in before the text, the font size and awakeFromNib(), so the later
        // steps already see them. An empty archive leaves the field with its defaults.
        decode(field, archive);
        field->setEditable(false);
        // A bezel would be drawn in pixels that differ from the background, and lettersOf() would
        // count them as letters.
        field->setBezeled(false);
        field->setStringValue(QStringLiteral("HHHH"));
        field->setFontSize(48);
        window.addSubview(field);
        field->setGeometry(10, 20, 300, 80);
        field->awakeFromNib();
        window.show();
        // Lets pending layout and paint events run before a test looks at the field.
        testsupport::spin(20);
    }
    // RGB32 has a fixed alpha, so comparing a pixel with the background compares colours only.
    QImage grab() const { return field->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The limits accept nearly pure green, (0, 255, 0), and leave out the blended pixels at the
// letters' edges.
bool isGreen(QRgb p)
{
    return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60;
}

// The rows that hold letters, with the mean brightness of their letter pixels.
struct Letters {
    // -1 in both means that no row differs from the background.
    int top = -1;
    int bottom = -1;
    // Takes the mean over the pixels that differ from the background, softened edges included. A
    // row without any gives -1, which no real brightness from 0 to 255 can be mistaken for.
    double meanAt(const QImage &image, int row, QRgb background) const
    {
        double sum = 0;
        int count = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, row);
            if (p != background) {
                sum += qGray(p);
                ++count;
            }
        }
        return count ? sum / count : -1;
    }
};

// The first row with a letter pixel sets top, and each later one moves bottom down. With letters
// in rows 12 to 45 the result is top 12 and bottom 45.
Letters lettersOf(const QImage &image, QRgb background)
{
    Letters letters;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                if (letters.top < 0)
                    letters.top = y;
                letters.bottom = y;
                break;
            }
        }
    }
    return letters;
}

} // namespace

TEST(StyledTextField, WithoutKeysTheLettersAreGreen)
{
    LabelFixture f;
    EXPECT_EQ(f.field->solidColor(), QColor(Qt::green));
    const QImage image = f.grab();
    // The corner lies clear of the letters, so its pixel serves as the background colour.
    const QRgb background = image.pixel(0, 0);
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            green += isGreen(image.pixel(x, y));
    EXPECT_GT(green, 200);
    EXPECT_NE(lettersOf(image, background).top, -1);
}

TEST(StyledTextField, GradientLettersRunFromWhiteAtTheTopToBlackAtTheBottom)
{
    KeyedArchive archive;
    // Only the flag is stored, so the white and black ends come from the field's default colours.
    archive.insert(QStringLiteral("BWSTFCHasGradient"), true);
    LabelFixture f(archive);
    // The window's background is neither white nor black at the letters' edges.
    f.window.setStyleSheet(QStringLiteral("background: rgb(255, 0, 0);"));
    // The gradient image need not exist yet when the fixture returns, so the event loop runs until
    // it does.
    ASSERT_TRUE(waitFor([&] { return !f.field->gradientImage().isNull(); }));
    const QImage image = f.grab();
    const QRgb background = image.pixel(0, 0);
    const Letters letters = lettersOf(image, background);
    ASSERT_GE(letters.bottom - letters.top, 20);
    // Two rows in from either edge, the letters are less mixed with the background than in their
    // outermost rows, where smoothing would blur the comparison.
    const double topMean = letters.meanAt(image, letters.top + 2, background);
    const double bottomMean = letters.meanAt(image, letters.bottom - 2, background);
    EXPECT_GT(topMean, bottomMean + 60) << topMean << " " << bottomMean;
    // The height is rounded up so that a fraction of a row is still covered: a text height of 56.3
    // needs an image 57 rows high.
    EXPECT_EQ(f.field->gradientImage().height(), int(std::ceil(f.field->textHeight())));
    EXPECT_EQ(f.field->gradientImage().width(), f.field->width());

    // A larger font rebuilds the gradient for the new letter height.
    const int before = f.field->gradientImage().height();
    f.field->setFontSize(72);
    EXPECT_TRUE(waitFor([&] { return f.field->gradientImage().height() > before; }));
    EXPECT_EQ(f.field->gradientImage().height(), int(std::ceil(f.field->textHeight())));

    // Switching the gradient off brings back the solid colour.
    f.field->setHasGradient(false);
    // Checked without waiting: the image must be gone as soon as the flag is cleared.
    EXPECT_TRUE(f.field->gradientImage().isNull());
}

TEST(StyledTextField, TheShadowLiesAboveOrBelowAndShowsOnlyWhenWanted)
{
    // The offset's y axis points up, while image rows count downwards. An offset of (0, 1)
    // therefore puts the shadow above the letters, and (0, -1) puts it below.
    struct Case {
        bool below;
        QPointF offset;
    };
    for (const Case &c : {Case{false, QPointF(0, 1)}, Case{true, QPointF(0, -1)}}) {
        KeyedArchive archive;
        archive.insert(QStringLiteral("BWSTFCShadowIsBelow"), c.below);
        // Colours are stored as red, green, blue and alpha from 0 to 1. A red shadow and blue
        // letters can be told apart by channel in the grabbed image.
        archive.insert(QStringLiteral("BWSTFCShadowColor"), QJsonArray{1, 0, 0, 1});
        archive.insert(QStringLiteral("BWSTFCSolidColor"), QJsonArray{0, 0, 1, 1});
        LabelFixture f(archive);
        EXPECT_EQ(f.field->shadowOffset(), c.offset);
        // Lists each row with a red pixel once, from top to bottom, so first() and last() are the
        // shadow's outermost rows.
        auto redRows = [&](const QImage &image) {
            QList<int> rows;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qRed(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) < 60) {
                        rows.append(y);
                        break;
                    }
            return rows;
        };
        // The colour and the side are already set here, which shows that neither of them switches
        // the shadow on.
        EXPECT_TRUE(redRows(f.grab()).isEmpty()) << "no shadow without BWSTFCHasShadow";
        f.field->setHasShadow(true);
        const QImage image = f.grab();
        const QList<int> rows = redRows(image);
        ASSERT_FALSE(rows.isEmpty());
        // Every pixel that differs from the background counts here, red ones too, so these are the
        // bounds of letters and shadow together. The checks below ask that the outermost row on
        // the wanted side holds red: with bottom at 60, rows.last() must be at least 60.
        const Letters blue = lettersOf(image, image.pixel(0, 0));
        // The shadow peeks out past the letters on its own side only.
        if (c.below)
            EXPECT_GT(rows.last(), blue.bottom - 1);
        else
            EXPECT_LT(rows.first(), blue.top + 1);
    }
}

TEST(StyledTextFieldKeyed, EncodeThenDecodeGivesTheSameSettingsInTableOrder)
{
    registerWidgetClasses();
    BWStyledTextField original;
    original.setShadowIsBelow(true);
    original.setHasShadow(true);
    original.setHasGradient(true);
    original.setShadowColor(QColor(10, 20, 30));
    QFont font(QStringLiteral("Serif"));
    font.setPixelSize(15);
    original.setPreviousAttributes({{"NSFont", QVariant::fromValue(font)}});
    original.setStartingColor(QColor(200, 100, 0));
    // An alpha other than 255 shows that transparency survives the round trip.
    original.setEndingColor(QColor(0, 100, 200, 128));
    original.setSolidColor(Qt::red);
    const KeyedArchive archive = encode(&original);
    const QStringList keys = archive.keys();
    // Cutting the list at the class's first own key drops the inherited keys before it, and leaves
    // this class's keys to be compared in order.
    EXPECT_EQ(keys.mid(keys.indexOf("BWSTFCShadowIsBelow")),
              (QStringList{"BWSTFCShadowIsBelow", "BWSTFCHasShadow", "BWSTFCHasGradient", "BWSTFCShadowColor",
                           "BWSTFCPreviousAttributes", "BWSTFCStartingColor", "BWSTFCEndingColor",
                           "BWSTFCSolidColor"}));
    BWStyledTextField copy;
    decode(&copy, archive);
    // Comparing archives covers the written settings in one go. A value lost in the same way on
    // both sides would still match, so the font and the half-transparent colour are read back as
    // well.
    EXPECT_EQ(encode(&copy), archive);
    EXPECT_EQ(copy.previousAttributes().value("NSFont").value<QFont>(), font);
    EXPECT_EQ(copy.endingColor(), QColor(0, 100, 200, 128));

    BWHyperlinkButton link;
    link.setText(QStringLiteral("Site"));
    link.setUrlString(QStringLiteral("https://example.org/a?b=c"));
    const KeyedArchive linkArchive = encode(&link);
    // The button's own key comes after those of its base classes.
    EXPECT_EQ(linkArchive.keys().last(), "BWHBUrlString");
    BWHyperlinkButton linkCopy;
    decode(&linkCopy, linkArchive);
    EXPECT_EQ(encode(&linkCopy), linkArchive);
}

TEST(HyperlinkButton, AClickOpensItsAddressUnderThePointingHand)
{
    registerWidgetClasses();
    QList<QUrl> opened;
    // Takes the place of the real opener, so the click records the address and launches no
    // browser. Returning true reports the address as opened.
    auto previous = platform::workspace::setOpenerForTesting([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    View window;
    window.resize(200, 60);
    auto *link = qobject_cast<BWHyperlinkButton *>(ClassRegistry::shared().create(QStringLiteral("BWHyperlinkButton")));
    ASSERT_TRUE(link);
    KeyedArchive archive;
    archive.insert(QStringLiteral("title"), QStringLiteral("Screencasts"));
    archive.insert(QStringLiteral("BWHBUrlString"), QStringLiteral("https://example.org/casts.html"));
    // The title and the address arrive by their keys, as they would from an interface file, before
    // the button is awakened.
    decode(link, archive);
    window.addSubview(link);
    link->setGeometry(10, 10, 150, 30);
    link->awakeFromNib();
    window.show();
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/casts.html"))});
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // The flag stays true although no bezel is painted; the pixel count below checks the look
    // separately.
    EXPECT_TRUE(link->isBordered());
    // Blue letters and no bezel: every pixel that is not the background is blue.
    const QImage image = link->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(0, 0);
    int blue = 0;
    int other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A pixel is blue when that channel leads both others by more than 40. Smoothed letter
            // edges may miss this and land in other, which is why some are allowed: with 400 blue
            // pixels, up to 99 others pass.
            const QRgb p = image.pixel(x, y);
            if (p == background)
                continue;
            (qBlue(p) > qRed(p) + 40 && qBlue(p) > qGreen(p) + 40 ? blue : other) += 1;
        }
    EXPECT_GT(blue, 50);
    EXPECT_LT(other, blue / 4);
    // The replacement holds a reference to the local list, so it must not stay installed after the
    // test ends.
    platform::workspace::setOpenerForTesting(previous);
}

TEST(InsetTextField, TheTextIsRaisedWhateverTheFileSays)
{
    registerWidgetClasses();
    View window;
    window.resize(200, 60);
    auto *field = new BWInsetTextField;
    field->setEditable(false);
    field->setBezeled(false);
    field->setStringValue(QStringLiteral("HHH"));
    field->setFontSize(30);
    field->setTextColor(Qt::black);
    window.addSubview(field);
    field->setGeometry(0, 0, 200, 60);
    window.show();
    // Nothing has been decoded and awakeFromNib() has not been called, so the style is already set
    // by the field itself.
    EXPECT_EQ(field->backgroundStyle(), 2);
    QImage image(field->size(), QImage::Format_RGB32);
    // Mid grey is neither below 40 nor above 220, so the fill counts neither as letter nor as
    // light line.
    image.fill(QColor(128, 128, 128));
    field->render(&image);
    // Below the letters' bottom edge lies a light line.
    int lowestDark = -1;
    // Rows are scanned downwards and later hits overwrite earlier ones, so each variable ends up
    // with its lowest row.
    int lowestLight = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            if (grey < 40)
                lowestDark = y;
            if (grey > 220)
                lowestLight = y;
        }
    ASSERT_GE(lowestDark, 0);
    // The light line must be the very next row: letters that end in row 41 need it in row 42.
    EXPECT_EQ(lowestLight, lowestDark + 1);
}
