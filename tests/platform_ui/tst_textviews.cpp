// The text view, token field and scroll view of interface files: a scroll
// view's child is its document and a text view in it is as tall as its text;
// a scroll view without background lets its superview show; a token field
// splits its text into tokens at its tokenizing character.
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QScrollBar>
#include <gtest/gtest.h>

using namespace platform::ui;
using testsupport::waitFor;

namespace {

const QByteArray kTextViewsFile = R"({
  "interface": 1,
  "objects": [
    {"class": "Window", "name": "window", "settings": {"contentRect": [100, 100, 300, 200]}, "children": [
      {"class": "ScrollView", "name": "scroll", "settings": {"frame": [10, 10, 200, 60]}, "children": [
        {"class": "TextView", "name": "text", "settings": {"string": "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen twenty", "editable": false}}
      ]},
      {"class": "ScrollView", "name": "bare", "settings": {"frame": [10, 100, 100, 60], "drawsBackground": false,
                                                           "hasVerticalScroller": false}, "children": [
        {"class": "TextView", "name": "bareText", "settings": {"string": "x"}}
      ]},
      {"class": "TokenField", "name": "tokens", "settings": {"frame": [120, 100, 170, 22], "stringValue": "dusk; harbour, boats;",
                                                             "tokenizingCharacter": ";"}}
    ]}
  ]
})";

} // namespace

TEST(TextViews, AScrollViewScrollsItsTextViewAndFilesRoundTrip)
{
    QString error;
    auto loaded = loadInterface(kTextViewsFile, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *scroll = loaded->object<ScrollView>(QStringLiteral("scroll"));
    auto *text = loaded->object<TextView>(QStringLiteral("text"));
    ASSERT_TRUE(scroll && text);
    EXPECT_EQ(scroll->documentView(), text);
    EXPECT_FALSE(text->isEditable());
    EXPECT_TRUE(scroll->hasVerticalScroller());
    EXPECT_FALSE(scroll->hasHorizontalScroller());

    auto *window = loaded->object<Window>(QStringLiteral("window"));
    window->show();
    // The text at the scroll view's width is taller than the scroll view: it scrolls.
    ASSERT_TRUE(waitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    EXPECT_EQ(text->width(), scroll->viewport()->width());
    EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
    EXPECT_GT(text->height(), scroll->viewport()->height());

    // A shorter text gives a shorter document, down to the scroll view's height.
    int changes = 0;
    QObject::connect(text, &TextView::stringChanged, [&] { ++changes; });
    text->setString(QStringLiteral("short"));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(waitFor([&] { return scroll->verticalScrollBar()->maximum() == 0; }));

    const QByteArray first = writeInterface(encodeInterface(loaded->topLevelObjects()));
    auto again = loadInterface(first, nullptr, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->object<TokenField>(QStringLiteral("tokens"))->tokenizingCharacter(), QStringLiteral(";"));
    EXPECT_FALSE(again->object<ScrollView>(QStringLiteral("bare"))->drawsBackground());
    EXPECT_EQ(again->object<ScrollView>(QStringLiteral("scroll"))->documentView(), again->object("text"));
    const QByteArray second = writeInterface(encodeInterface(again->topLevelObjects()));
    EXPECT_EQ(QString::fromUtf8(second).split(QLatin1Char('\n')), QString::fromUtf8(first).split(QLatin1Char('\n')));
}

TEST(TextViews, AScrollViewWithoutBackgroundShowsWhatIsBehindIt)
{
    QString error;
    auto loaded = loadInterface(kTextViewsFile, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *window = loaded->object<Window>(QStringLiteral("window"));
    QPalette palette = window->contentView()->palette();
    palette.setColor(QPalette::Window, QColor(120, 0, 0));
    window->contentView()->setPalette(palette);
    window->contentView()->setAutoFillBackground(true);
    window->show();
    const QImage image = window->contentView()->grab().toImage();
    for (const char *name : {"bare", "scroll"}) {
        auto *scroll = loaded->object<ScrollView>(QString::fromLatin1(name));
        // Below the text's first line, inside the scroll view.
        const QPoint inside = scroll->mapTo(window->contentView(), QPoint(scroll->width() / 2, scroll->height() - 4));
        EXPECT_EQ(image.pixelColor(inside) == QColor(120, 0, 0), !scroll->drawsBackground()) << name;
    }
}

TEST(TextViews, TokenFieldSplitsAtItsCharacter)
{
    struct Case {
        const char *separator;
        const char *text;
        QStringList tokens;
    };
    const Case cases[] = {
        {",", "harbour, dusk,,boats ", {"harbour", "dusk", "boats"}},
        {",", "", {}},
        {",", " , ", {}},
        {";", "dusk; harbour, boats;", {"dusk", "harbour, boats"}},
        {"", "a,b", {"a", "b"}}, // no character: the comma
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TokenField field;
        field.setTokenizingCharacter(QString::fromLatin1(c.separator));
        field.setStringValue(QString::fromLatin1(c.text));
        EXPECT_EQ(field.tokens(), c.tokens);
        EXPECT_EQ(field.tokenRects().size(), c.tokens.size());
    }
    TokenField field;
    field.setTokens({QStringLiteral("a"), QStringLiteral("b c")});
    EXPECT_EQ(field.stringValue(), QStringLiteral("a, b c"));
    EXPECT_EQ(field.tokens(), (QStringList{"a", "b c"}));
}
