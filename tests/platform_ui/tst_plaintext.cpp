// Outside words as the widgets get them: shown as written and bounded, so
// that a title of a megabyte, thousands of lines, markup, bad bytes, direction
// marks or an "&" neither hold the window nor change what is shown.
#include "platform/ui/Controls.h"
#include "platform/ui/PlainText.h"
#include "platform/ui/Sheets.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QWidget>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

struct Hostile {
    const char *name;
    QString text;
    QString written; // as it reads, its line breaks kept; empty: the text itself
};

std::vector<Hostile> hostileTexts()
{
    QString lines;
    while (lines.size() < 1024 * 1024)
        lines += QStringLiteral("A line of a description\n");
    QString markup;
    while (markup.size() < 1024 * 1024)
        markup += QStringLiteral("<b>bold</b><img src=\"/tmp/fifo\"><img src=\"file:///dev/zero\">");
    return {
        {"a megabyte on one line", QString(1024 * 1024, u'W')},
        {"a megabyte of lines", lines},
        {"a megabyte of markup", markup},
        {"markup", QStringLiteral("Sunset <img src=\"file:///dev/zero\"> & <b>more</b>")},
        {"bad bytes, read", QString::fromUtf8("Caf\xe9 \xff\xfe ok")},
        {"a right-to-left override", QStringLiteral("photo\u202Egpj.exe"), QStringLiteral("photogpj.exe")},
        {"a left-to-right override of Hebrew", QStringLiteral("\u202D\u05E9\u05DC\u05D5\u05DD\u202C.jpg"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD.jpg")},
        {"embeddings and their ends", QStringLiteral("a\u202Bb\u202Cc\u202Ad\u202C\u202Ce"), QStringLiteral("abcde")},
        {"isolates, one left open", QStringLiteral("\u2067abc\u2069 \u2066def"), QStringLiteral("abc def")},
        {"an override across lines", QStringLiteral("one\u202E two\nthree"), QStringLiteral("one two\nthree")},
        {"Arabic as written", QStringLiteral("\u0635\u0648\u0631\u0629 \u0627\u0644\u0628\u062D\u0631")},
        {"Hebrew as written", QStringLiteral("\u05E9\u05DC\u05D5\u05DD.jpg")},
        {"an ampersand", QStringLiteral("R&B Sessions")},
        {"line breaks of every kind", QStringLiteral("one\ntwo\r\nthree\u2028four\tfive")},
    };
}

// What a tip shows: its text, or the text of its rich form.
QString shownByTip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The text without the isolates put around a line that sets direction.
QString withoutIsolates(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        if (line.size() >= 2 && line.front() == QChar(0x2068) && line.back() == QChar(0x2069))
            line = line.mid(1, line.size() - 2);
    return lines.join(u'\n');
}

QString withoutBreaks(QString text)
{
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator)
            c = u' ';
    return text;
}

} // namespace

TEST(PlainText, OutsideWordsAreBoundedWhereShownAndReadAsWritten)
{
    for (const Hostile &h : hostileTexts()) {
        SCOPED_TRACE(h.name);
        const bool small = h.text.size() < 100;

        // A tip: a bounded number of bounded lines, the text's own start.
        const QString tip = withoutIsolates(shownByTip(plainToolTip(h.text)));
        const QStringList lines = tip.split(u'\n');
        EXPECT_LE(lines.size(), kMaxTipLines + 1);
        for (const QString &line : lines)
            EXPECT_LE(line.size(), kMaxTipLineCharacters);
        const QString asWritten = h.written.isEmpty() ? h.text : h.written;
        if (small) {
            QStringList written = asWritten.split(u'\n');
            for (QString &l : written)
                l = withoutBreaks(l); // a tip's lines are its text's
            EXPECT_EQ(tip, written.join(u'\n'));
            EXPECT_EQ(withoutIsolates(isolatedLines(h.text)), asWritten);
        } else {
            EXPECT_TRUE(tip.startsWith(h.text.left(20))) << tip.left(40).toStdString();
        }

        // One line of a menu item, a button, a field.
        const QString line = withoutIsolates(lineOfWords(h.text));
        EXPECT_LE(line.size(), kMaxLineCharacters);
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r') || line.contains(QChar::LineSeparator));
        EXPECT_TRUE(line.startsWith(withoutBreaks(asWritten.left(20)).left(line.size() - 1)));
        if (small)
            EXPECT_EQ(line, withoutBreaks(asWritten));

        // A menu item's text: as written, no letter marked, one bounded line.
        const QString item = literalMenuText(h.text);
        EXPECT_TRUE(QKeySequence::mnemonic(item).isEmpty()) << item.left(40).toStdString();
        const QString written = withoutIsolates(writtenMenuText(item));
        EXPECT_LE(written.size(), kMaxMenuItemCharacters);
        EXPECT_FALSE(written.contains(u'\n'));
        if (small) {
            EXPECT_EQ(written, withoutBreaks(asWritten));
        }
    }
}

// A mark that sets direction in outside words ends with the line it is in:
// each such line, in a tip, a comment or a line of a menu, stands between
// isolates, so that what follows keeps its order. Lines without one, the
// direction controls dropped, are left as they are.
TEST(PlainText, DirectionMarksEndWithTheirLine)
{
    const QChar open(0x2068), close(0x2069);
    const struct {
        const char *name;
        QString text;
        QString isolated;
    } cases[] = {
        {"an override", QStringLiteral("photo\u202Egpj.exe\nnext line"), QStringLiteral("photogpj.exe\nnext line")},
        {"an embedding left open", QStringLiteral("a\u202Bb\nc\u202Dd"), QStringLiteral("ab\ncd")},
        {"an isolate left open", QStringLiteral("\u2067abc"), QStringLiteral("abc")},
        {"a mark", QStringLiteral("x\u200F"), open + QStringLiteral("x\u200F") + close},
        {"a mark and an override", QStringLiteral("x\u200F\u202Ey\nz"), open + QStringLiteral("x\u200Fy") + close + QStringLiteral("\nz")},
        {"none", QStringLiteral("Plain words\nand more"), QStringLiteral("Plain words\nand more")},
        {"right-to-left letters alone", QStringLiteral("\u05E9\u05DC\u05D5\u05DD"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isolatedLines(c.text), c.isolated);
        EXPECT_EQ(shownByTip(plainToolTip(c.text)), c.isolated);
        const QString first = c.text.section(u'\n', 0, 0);
        EXPECT_EQ(lineOfWords(first), c.isolated.section(u'\n', 0, 0));
    }
}

// A pop-up button titled with outside words and the buttons of an alert that
// name an account take no "&" for the mark of a letter: Alt and the letter
// after it neither open the menu nor press the button.
TEST(PlainText, ButtonsTitledWithOutsideWordsReadNoAccessLetter)
{
    QWidget window;
    auto *popUp = new PopUpButton(&window);
    popUp->setText(QStringLiteral("R&B Sessions"));
    EXPECT_TRUE(popUp->shortcut().isEmpty()) << popUp->shortcut().toString().toStdString();
    window.show();
    int pressed = 0;
    QObject::connect(popUp, &QPushButton::pressed, [&] { ++pressed; });
    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    testsupport::spin(50);
    EXPECT_EQ(pressed, 0);

    AlertTexts texts;
    texts.title = QStringLiteral("Photos of Tom & Jerry");
    texts.defaultButton = QStringLiteral("Keep Them for Tom & Jerry");
    texts.alternateButton = QStringLiteral("Send Them as R&B");
    texts.otherButton = QStringLiteral("Remove");
    QMessageBox *box = beginAlertSheet(texts, &window, [](int) {});
    ASSERT_TRUE(box);
    QStringList shown;
    for (QAbstractButton *button : box->buttons()) {
        EXPECT_TRUE(button->shortcut().isEmpty()) << button->text().toStdString();
        shown << writtenMenuText(button->text());
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Keep Them for Tom & Jerry"), QStringLiteral("Remove"),
                                  QStringLiteral("Send Them as R&B")}));
    box->done(0);
}
