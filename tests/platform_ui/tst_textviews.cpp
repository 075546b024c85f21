// The text view, token field and scroll view of interface files: a scroll
// view's child is its document and a text view in it is as tall as its text;
// a scroll view without background lets its superview show; a token field
// splits its text into tokens at its tokenizing character.
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/TextViews.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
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

// A long text is laid out to measure its height once for each width, not at
// every size question of the layouts around it; the height follows edits and
// font changes, and the text is kept whole.
TEST(TextViews, ALongTextIsMeasuredOnceForEachWidth)
{
    QString error;
    auto loaded = loadInterface(kTextViewsFile, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *scroll = loaded->object<ScrollView>(QStringLiteral("scroll"));
    auto *text = loaded->object<TextView>(QStringLiteral("text"));
    auto *window = loaded->object<Window>(QStringLiteral("window"));
    ASSERT_TRUE(scroll && text && window);
    QString line = QStringLiteral("a long description of a harbour at dusk, boats and gulls ").repeated(20);
    line.append(QLatin1Char('\n'));
    const QString longText = line.repeated(200'000 / line.size());
    text->setEditable(true);
    text->setString(longText);
    const int atStart = text->heightMeasurements();
    window->show();
    ASSERT_TRUE(waitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
    QTest::qWait(50);

    const auto heightOf = [](const QString &string, int width, const QFont &font) {
        TextView fresh;
        fresh.setFont(font);
        fresh.setString(string);
        return fresh.heightForWidth(width);
    };
    const int width = text->width();
    // Shown, it was measured at its first guess, and with and without a scroller.
    const int measured = text->heightMeasurements();
    EXPECT_LE(measured - atStart, 3);
    EXPECT_EQ(text->height(), heightOf(longText, width, text->font()));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(text->heightForWidth(width), text->height());
        text->sizeHint();
        text->updateGeometry();
        scroll->updateGeometry();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(text->heightMeasurements(), measured);

    // Another width is measured once; going back costs nothing.
    scroll->resize(scroll->width() + 40, scroll->height());
    ASSERT_TRUE(waitFor([&] { return text->width() == scroll->viewport()->width(); }));
    QCoreApplication::processEvents();
    scroll->resize(scroll->width() - 40, scroll->height());
    ASSERT_TRUE(waitFor([&] { return text->width() == width; }));
    QCoreApplication::processEvents();
    EXPECT_LE(text->heightMeasurements(), measured + 2);
    EXPECT_EQ(text->height(), heightOf(longText, width, text->font()));

    // Typed lines and a larger font are measured again.
    const int before = text->heightForWidth(width);
    QTextCursor cursor(text->document());
    cursor.insertText(QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_GT(text->heightForWidth(width), before);
    QFont larger = text->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    text->setFont(larger);
    EXPECT_EQ(text->heightForWidth(width), heightOf(text->string(), width, larger));
    EXPECT_EQ(text->string(), QStringLiteral("one\ntwo\nthree\n") + longText);
}

// A view of bounded text lays out only the start of a long text, whatever
// its shape, and keeps the whole as its string; the whole is shown where the
// user asks for it: the link of a read-only view, going into an editable one,
// whose edit then keeps every character it did not touch.
TEST(TextViews, ABoundedViewShowsTheStartOfALongTextAndTheWholeWhenAsked)
{
    const QString line = QStringLiteral("boats and gulls at dusk\u00a0\u2014 the harbour\r\n");
    const struct {
        const char *name;
        QString text;
        bool abridged;
    } cases[] = {
        {"many lines", line.repeated(100'000 / line.size()), true},
        {"one long line", QStringLiteral("gulls\u00a0").repeated(10'000), true},
        {"line breaks only", QString(100'000, u'\n'), true},
        {"more lines than shown, few characters", QStringLiteral("a\n").repeated(TextView::kShownLines + 1), true},
        {"a surrogate pair across the cut", QString(TextView::kShownCharacters - 1, u'x') + QStringLiteral("\U0001F30A tide"), true},
        {"as long as shown", QString(TextView::kShownCharacters, u'y'), false},
        {"lines as many as shown", QStringLiteral("a\n").repeated(TextView::kShownLines - 1) + u'a', false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool editable : {false, true}) {
            SCOPED_TRACE(editable ? "editable" : "read-only");
            Window window;
            window.resize(300, 200);
            ScrollView scroll(&window);
            scroll.setGeometry(10, 10, 200, 150);
            auto *view = new TextView;
            view->setShowsBoundedText(true);
            view->setEditable(editable);
            scroll.setDocumentView(view);
            view->setString(c.text);
            window.show();
            QCoreApplication::processEvents();

            // What is laid out is bounded; what is read is the whole text, as given.
            EXPECT_EQ(view->string(), c.text);
            EXPECT_EQ(view->isAbridged(), c.abridged);
            EXPECT_EQ(view->isEditable(), editable);
            if (!c.abridged) {
                EXPECT_EQ(view->toPlainText(), QTextDocument(c.text).toPlainText());
                continue;
            }
            EXPECT_LE(view->document()->characterCount(), TextView::kShownCharacters + 100);
            EXPECT_LE(view->document()->blockCount(), TextView::kShownLines + 1);
            const QString shown = view->toPlainText();
            const QString start = shown.left(shown.lastIndexOf(u'\n'));
            EXPECT_TRUE(start.endsWith(QChar(0x2026)));
            EXPECT_FALSE(start.at(start.size() - 2).isHighSurrogate());
            EXPECT_TRUE(view->isReadOnly()); // nothing is typed or dropped into the start

            if (!editable) {
                // The link shows the whole text.
                const QRect link = view->wholeTextLinkRect();
                ASSERT_FALSE(link.isEmpty());
                scroll.ensureVisible(0, link.center().y() + view->y() + 10);
                QCoreApplication::processEvents();
                QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->wholeTextLinkRect().center());
            } else {
                // Focus the window gives it back is not the user's; going
                // into the view to edit it shows the whole text first.
                window.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
                view->setFocus(Qt::ActiveWindowFocusReason);
                EXPECT_TRUE(view->isAbridged());
                view->clearFocus();
                view->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
            }
            ASSERT_FALSE(view->isAbridged());
            EXPECT_EQ(view->toPlainText(), QTextDocument(c.text).toPlainText());
            EXPECT_EQ(view->string(), c.text);
            EXPECT_EQ(view->isReadOnly(), !editable);
            if (editable) {
                QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClick(view, Qt::Key_Exclam);
                EXPECT_EQ(view->string(), QTextDocument(c.text).toPlainText() + u'!');
                // A new text is bounded again.
                view->setString(c.text);
                EXPECT_TRUE(view->isAbridged());
                EXPECT_EQ(view->string(), c.text);
            }
        }
    }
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

// A scroll view is no stop of its own when Tab walks a form: Tab from the
// field before it goes into its text, where typing lands.
TEST(TextViews, TabGoesThroughAScrollViewIntoItsText)
{
    const QByteArray form = R"({
      "interface": 1,
      "objects": [
        {"class": "Window", "name": "window", "settings": {"contentRect": [100, 100, 300, 200]}, "children": [
          {"class": "TextField", "name": "title", "settings": {"frame": [10, 10, 200, 22]}},
          {"class": "ScrollView", "name": "scroll", "settings": {"frame": [10, 40, 200, 60]}, "children": [
            {"class": "TextView", "name": "desc", "settings": {"string": ""}}
          ]}
        ]}
      ]
    })";
    QString error;
    auto loaded = loadInterface(form, nullptr, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    auto *window = loaded->object<Window>(QStringLiteral("window"));
    auto *title = loaded->object<TextField>(QStringLiteral("title"));
    auto *desc = loaded->object<TextView>(QStringLiteral("desc"));
    ASSERT_TRUE(window && title && desc);
    window->show();
    window->activateWindow();
    title->setFocus();
    ASSERT_TRUE(waitFor([&] { return title->hasFocus(); }));
    QTest::keyClick(title, Qt::Key_Tab);
    EXPECT_TRUE(waitFor([&] { return desc->hasFocus(); })) << (QApplication::focusWidget()
        ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("dusk"));
    EXPECT_EQ(desc->string(), QStringLiteral("dusk"));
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

namespace {

// Answers a token field's questions from a list of known words, refusing
// "no", and writes each question down.
class WordsDelegate : public TokenFieldDelegate {
public:
    QStringList words{QStringLiteral("Beach"), QStringLiteral("beachball"), QStringLiteral("sea")};
    QStringList asked;

    QStringList tokenFieldCompletionsForSubstring(TokenField *, const QString &substring, int index) override
    {
        asked << QStringLiteral("complete %1 at %2").arg(substring).arg(index);
        QStringList found;
        for (const QString &word : words) {
            if (word.startsWith(substring, Qt::CaseInsensitive))
                found << word;
        }
        return found;
    }
    QStringList tokenFieldShouldAddObjects(TokenField *, const QStringList &tokens, int index) override
    {
        asked << QStringLiteral("add %1 at %2").arg(tokens.join(QLatin1Char('|'))).arg(index);
        QStringList kept = tokens;
        kept.removeAll(QStringLiteral("no"));
        return kept;
    }
    std::unique_ptr<QMenu> tokenFieldMenuForRepresentedObject(TokenField *, const QString &token) override
    {
        asked << QStringLiteral("menu %1").arg(token);
        auto menu = std::make_unique<QMenu>();
        menu->addAction(token)->setData(token);
        return menu;
    }
};

} // namespace

TEST(TextViews, TokenFieldAsksItsDelegateWhileTokensAreTyped)
{
    // What is typed, what the field then holds, and what its delegate heard.
    struct Case {
        const char *typed;
        const char *text;
        QStringList asked;
    };
    const Case cases[] = {
        {"sun,", "sun,", {"complete s at 0", "complete su at 0", "complete sun at 0", "add sun at 0"}},
        {"a,no,", "a,", {"complete a at 0", "add a at 0", "complete n at 1", "complete no at 1", "add no at 1"}},
        {"no", "", {"complete n at 0", "complete no at 0", "add no at 0"}}, // the Return at the end
        {"x, ", "x, ", {"complete x at 0", "add x at 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        WordsDelegate delegate;
        TokenField field;
        field.setDelegate(&delegate);
        field.show();
        QTest::keyClicks(&field, QString::fromLatin1(c.typed));
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_EQ(field.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(delegate.asked, c.asked);
    }
}

TEST(TextViews, TokenFieldListsCompletionsWithNonePreselected)
{
    WordsDelegate delegate;
    TokenField field;
    field.setDelegate(&delegate);
    field.resize(200, 22);
    field.show();
    field.setText(QStringLiteral("sea, "));
    field.setCursorPosition(5);
    QTest::keyClicks(&field, QStringLiteral("BEA"));
    EXPECT_EQ(field.shownCompletions(), (QStringList{"Beach", "beachball"}));
    auto *completer = field.findChild<QCompleter *>();
    ASSERT_NE(completer, nullptr);
    EXPECT_FALSE(completer->popup()->currentIndex().isValid());
    // Return with nothing chosen keeps the typed token.
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.text(), QStringLiteral("sea, BEA"));

    delegate.asked.clear();
    QTest::keyClicks(&field, QStringLiteral(",b"));
    ASSERT_EQ(field.shownCompletions(), (QStringList{"Beach", "beachball"}));
    field.chooseCompletion(QStringLiteral("beachball"));
    EXPECT_EQ(field.text(), QStringLiteral("sea, BEA, beachball,"));
    EXPECT_EQ(delegate.asked.last(), QStringLiteral("add beachball at 2"));
    EXPECT_TRUE(field.shownCompletions().isEmpty());

    // Nothing that matches: no list.
    QTest::keyClicks(&field, QStringLiteral("zz"));
    EXPECT_TRUE(field.shownCompletions().isEmpty());
}

TEST(TextViews, TokenFieldMenuIsTheDelegatesForTheTokenUnderThePointer)
{
    WordsDelegate delegate;
    TokenField field;
    field.resize(300, 22);
    field.setText(QStringLiteral("harbour, dusk"));
    const QList<QRectF> rects = field.tokenRects();
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(field.menuForTokenAt(rects.at(1).center().toPoint()), nullptr); // no delegate, no menu
    field.setDelegate(&delegate);
    std::unique_ptr<QMenu> menu = field.menuForTokenAt(rects.at(1).center().toPoint());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().value(0)->data().toString(), QStringLiteral("dusk"));
    EXPECT_EQ(field.menuForTokenAt(QPoint(295, 11)), nullptr); // past the tokens
    EXPECT_EQ(delegate.asked, QStringList{"menu dusk"});
}
