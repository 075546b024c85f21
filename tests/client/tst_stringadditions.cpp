/*
 * Checks the text helpers that classify, count and replace characters, and the pair that turns
 * text into HTML references and back. Most tests walk a local array of inputs and expected
 * results, so a new case is usually a new row. The entity tables are tested first for size, order
 * and known codes, and the later tests lean on them: the full table drives a round trip through
 * the ASCII escaper and the unescaper. The tests share no state and can run in any order.
 */
#include "client/HTMLEntities.h"
#include "client/StringAdditions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace {

struct TextCase {
    const char16_t *input;
    const char16_t *expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TextCase. PrintToString then shows the input text of a failing row instead of its raw bytes.
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << QString::fromUtf16(c.input).toStdString();
}

// The length is found by scanning for the terminating zero, so a case text cannot hold U+0000
// itself.
QString q(const char16_t *text)
{
    return QStringView(text).toString();
}

} // namespace

// --- character classes ---------------------------------------------------------

TEST(StringAdditions, ClassifiesUppercaseAndWhitespace)
{
    EXPECT_FALSE(containsUppercaseElements(QString()));
    // The sharp s is a lower-case letter, so it must not count, nor may digits and blanks.
    EXPECT_FALSE(containsUppercaseElements(u"sunset 2009 \u00df"_qs));
    EXPECT_TRUE(containsUppercaseElements(u"sunSet"_qs));
    EXPECT_TRUE(containsUppercaseElements(u"\u01C5ungla"_qs));     // title-case letter
    // This letter is stored as two surrogates, neither of which is upper case alone, so a test of
    // single UTF-16 units would miss it.
    EXPECT_TRUE(containsUppercaseElements(u"math \U0001D400"_qs)); // upper case outside the BMP

    EXPECT_FALSE(containsWhitespaceElements(QString()));
    EXPECT_FALSE(containsWhitespaceElements(u"one-word"_qs));
    EXPECT_TRUE(containsWhitespaceElements(u"two words"_qs));
    EXPECT_TRUE(containsWhitespaceElements(u"tab\there"_qs));
    EXPECT_TRUE(containsWhitespaceElements(u"no\u00A0break"_qs));
    // A line feed is not in this class, although tab and no-break space are.
    EXPECT_FALSE(containsWhitespaceElements(u"line\nbreak"_qs));
}

TEST(StringAdditions, CountsNonOverlappingOccurrences)
{
    // A match uses up its characters: "aa" is found in "aaaa" at 0 and 2, which gives 2, while in
    // "aaa" the match at 0 leaves a single "a", which gives 1.
    const struct {
        const char16_t *text;
        const char16_t *needle;
        Qt::CaseSensitivity cs;
        qsizetype count;
    } cases[] = {
        {u"<PHOTO id=1><photo id=2>", u"<photo ", Qt::CaseInsensitive, 2},
        {u"<PHOTO id=1><photo id=2>", u"<photo ", Qt::CaseSensitive, 1},
        {u"", u"<photo ", Qt::CaseInsensitive, 0},
        {u"aaaa", u"aa", Qt::CaseSensitive, 2},
        {u"aaa", u"aa", Qt::CaseSensitive, 1},
        {u"ab", u"abc", Qt::CaseSensitive, 0},
        {u"anything", u"", Qt::CaseSensitive, 0}, // an empty needle must not spin
    };
    for (const auto &c : cases)
        EXPECT_EQ(numberOfOccurrencesOfString(q(c.text), q(c.needle), c.cs), c.count)
            << QString::fromUtf16(c.text).toStdString() << " / " << QString::fromUtf16(c.needle).toStdString();
}

TEST(StringAdditions, ReplacesCharactersOfASet)
{
    // Each member of the set is replaced separately, so "a.b,c" with "--" gives "a--b--c". An
    // empty replacement deletes, as "it's-a_tag!" shows by losing four characters.
    const GRVCharacterSet punct = punctuationCharacterSet();
    const struct {
        const char16_t *text;
        const char16_t *replacement;
        const char16_t *expected;
    } cases[] = {
        {u"", u"", u""},
        {u"plain tag", u"", u"plain tag"},
        {u"it's-a_tag!", u"", u"itsatag"},
        {u"\u00BFqu\u00E9?", u"", u"qu\u00E9"},
        {u"a.b,c", u"--", u"a--b--c"},
        {u"...", u"", u""},
        // A replacement holding a member of the set is inserted as it is.
        {u"a.b", u".", u"a.b"},
        {u"a.b", u"[.]", u"a[.]b"},
        // Characters outside the BMP are judged whole: an Aegean word separator
        // is punctuation, an emoji is not.
        {u"a\U00010100b", u"", u"ab"},
        {u"a\U0001F600b", u"", u"a\U0001F600b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringByReplacingOccurrencesOfCharactersFromSet(q(c.text), punct, q(c.replacement)), q(c.expected))
            << QString::fromUtf16(c.text).toStdString();

    // A default-constructed set has no members, so the text must come back unchanged whatever the
    // replacement is.
    EXPECT_EQ(stringByReplacingOccurrencesOfCharactersFromSet(u"a.b"_qs, GRVCharacterSet(), u"x"_qs), u"a.b"_qs);
    EXPECT_EQ(stringByReplacingOccurrencesOfCharactersFromSet(u"a b\tc"_qs, whitespaceCharacterSet(), u"_"_qs),
              u"a_b_c"_qs);
}

// --- entity tables ---------------------------------------------------------------

TEST(HTMLEntities, TablesHoldTheStandardEntitiesInOrder)
{
    ASSERT_EQ(std::size(gUnicodeHTMLEscapeMap), 33u);
    ASSERT_EQ(std::size(gAsciiHTMLEscapeMap), 253u);

    // Taking the first element's address gives both arrays one pointer type, as their differing
    // lengths would otherwise prevent a common loop. The length is lost that way and is recovered
    // below by comparing addresses.
    for (const auto *table : {&gUnicodeHTMLEscapeMap[0], &gAsciiHTMLEscapeMap[0]}) {
        const std::size_t rows =
            table == gUnicodeHTMLEscapeMap ? std::size(gUnicodeHTMLEscapeMap) : std::size(gAsciiHTMLEscapeMap);
        for (std::size_t i = 0; i < rows; ++i) {
            const QLatin1String seq(table[i].escapeSequence);
            SCOPED_TRACE(table[i].escapeSequence);
            EXPECT_TRUE(seq.startsWith(u'&') && seq.endsWith(u';'));
            // The bounds are the shortest and longest sequences, "&lt;" with 4 characters and
            // "&thetasym;" with 10. The unescaping cases below rely on the same upper limit.
            EXPECT_GE(seq.size(), 4);
            EXPECT_LE(seq.size(), 10);
            if (i > 0) {
                // The comparison is strict, so a repeated code fails as well as a misplaced one.
                EXPECT_LT(table[i - 1].uchar, table[i].uchar);
            }
        }
    }

    // Every special-set row is also in the full table, with the same name.
    for (const HTMLEscapeMap &row : gUnicodeHTMLEscapeMap) {
        const auto *match = std::find_if(std::begin(gAsciiHTMLEscapeMap), std::end(gAsciiHTMLEscapeMap),
                                         [&](const HTMLEscapeMap &r) { return r.uchar == row.uchar; });
        // Must be an ASSERT: the next line dereferences the match, which would be invalid at the
        // end of the table.
        ASSERT_NE(match, std::end(gAsciiHTMLEscapeMap)) << row.escapeSequence;
        EXPECT_STREQ(match->escapeSequence, row.escapeSequence);
    }

    // The full table is the whole Latin-1 range from 160 to 255.
    qsizetype latin1 = 0;
    for (const HTMLEscapeMap &row : gAsciiHTMLEscapeMap)
        latin1 += row.uchar >= 160 && row.uchar <= 255;
    // 160 to 255 is 96 codes. As the rows strictly ascend, a count of 96 means that none is
    // missing.
    EXPECT_EQ(latin1, 96);

    // A few code points checked against the standard.
    const struct {
        const char *name;
        char16_t code;
    } known[] = {{"&apos;", 39},      {"&nbsp;", 160},   {"&yuml;", 255},  {"&Yuml;", 376},
                 {"&fnof;", 402},     {"&Sigma;", 931},  {"&sigmaf;", 962}, {"&thetasym;", 977},
                 {"&image;", 8465},   {"&weierp;", 8472}, {"&crarr;", 8629}, {"&lang;", 9001},
                 {"&diams;", 9830},   {"&euro;", 8364}};
    for (const auto &k : known) {
        // Searches by name, so a row that pairs a valid name with the wrong code is caught.
        const auto *match = std::find_if(std::begin(gAsciiHTMLEscapeMap), std::end(gAsciiHTMLEscapeMap),
                                         [&](const HTMLEscapeMap &r) { return std::strcmp(r.escapeSequence, k.name) == 0; });
        ASSERT_NE(match, std::end(gAsciiHTMLEscapeMap)) << k.name;
        EXPECT_EQ(match->uchar, k.code) << k.name;
    }
}

TEST(HTMLEntities, EveryTableRowRoundTrips)
{
    for (const HTMLEscapeMap &row : gAsciiHTMLEscapeMap) {
        const QString character(QChar(row.uchar));
        const QString sequence = QLatin1String(row.escapeSequence);
        EXPECT_EQ(gtm_stringByEscapingForAsciiHTML(character), sequence);
        // The letters on both sides show that only the reference is replaced and its neighbours
        // survive.
        EXPECT_EQ(gtm_stringByUnescapingFromHTML(u"x"_qs + sequence + u"y"_qs), u"x"_qs + character + u"y"_qs)
            << row.escapeSequence;
    }
}

// --- escaping --------------------------------------------------------------------

TEST(HTMLEntities, EscapesForHTML)
{
    const TextCase cases[] = {
        {u"", u""},
        {u"plain text", u"plain text"},
        {u"a < b & \"c\"", u"a &lt; b &amp; &quot;c&quot;"},
        {u"it's", u"it&apos;s"},
        {u"caf\u00E9 \u0101", u"caf\u00E9 \u0101"},   // no entity in the special set: kept
        {u"5 \u20AC \u2013 \u2014", u"5 &euro; &ndash; &mdash;"},
        {u"\U0001F600", u"\U0001F600"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(gtm_stringByEscapingForHTML(q(c.input)), q(c.expected)) << ::testing::PrintToString(c);
}

TEST(HTMLEntities, EscapesForAsciiHTML)
{
    // Named entities win; other characters above 127 become decimal references, so U+0101 turns
    // into "&#257;". U+007F and U+0080 mark the two sides of that limit.
    const TextCase cases[] = {
        {u"", u""},
        {u"plain text\x7F", u"plain text\x7F"},
        {u"a < b & \"c\"", u"a &lt; b &amp; &quot;c&quot;"},
        {u"caf\u00E9", u"caf&eacute;"},
        {u"\u20AC5", u"&euro;5"},
        {u"\u0101", u"&#257;"},
        {u"\u0080", u"&#128;"},
        {u"\u03D1\u2665", u"&thetasym;&hearts;"},
        // each half of a surrogate pair is written on its own
        {u"\U0001F600", u"&#55357;&#56832;"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(gtm_stringByEscapingForAsciiHTML(q(c.input)), q(c.expected)) << ::testing::PrintToString(c);
}

TEST(HTMLEntities, EscapingWithAnEmptyTableOnlyWritesNumbers)
{
    // With no rows to match, "<" stays because it is ASCII, and U+00E9 becomes its decimal value
    // 233.
    EXPECT_EQ(gtm_stringByEscapingHTMLUsingTable(u"<\u00E9>"_qs, nullptr, 0, true), u"<&#233;>"_qs);
    // A null table must not be read even when the count claims 5 rows. With the last argument
    // false, non-ASCII text is kept too.
    EXPECT_EQ(gtm_stringByEscapingHTMLUsingTable(u"<\u00E9>"_qs, nullptr, 5, false), u"<\u00E9>"_qs);
}

// --- unescaping ------------------------------------------------------------------

TEST(HTMLEntities, UnescapesReferences)
{
    // Accepted numbers run from 1 to 65534, so 0 and 65535 stay as text. The length limit counts
    // the whole reference: "&#x000041;" has 10 characters and decodes, while one more zero makes
    // 11 and leaves it alone.
    const TextCase cases[] = {
        {u"", u""},
        {u"no references", u"no references"},
        {u"&lt;b&gt;", u"<b>"},
        {u"&#65;&#x42;", u"AB"},
        {u"a&amp;b&amp;c", u"a&b&c"},
        {u"&eacute;&euro;&thetasym;", u"\u00E9\u20AC\u03D1"},
        {u"&#X41;&#x0x41;&#x 41;", u"AAA"},          // upper-case X, "0x" prefix, leading blank
        {u"&# 65;&#+65;&#0065;", u"AAA"},            // leading blank, sign, leading zeros
        {u"&#65534;&#xFFFE;&#1;", u"\uFFFE\uFFFE\u0001"},
        // left alone
        {u"&#0;", u"&#0;"},
        {u"&#65535;", u"&#65535;"},
        {u"&#x10000;", u"&#x10000;"},
        {u"&#-65;", u"&#-65;"},
        {u"&#x-41;", u"&#x-41;"},
        {u"&#65 ;", u"&#65 ;"},
        {u"&#6 5;", u"&#6 5;"},
        {u"&#x;&#;&#xg;", u"&#x;&#;&#xg;"},
        {u"&#x0x;", u"&#x0x;"},
        {u"&bogus;", u"&bogus;"},
        {u"&AMP;", u"&AMP;"},
        {u"&amp", u"&amp"},
        {u"&;&a;", u"&;&a;"},
        {u"&verylongname;", u"&verylongname;"},
        {u"&\u00E9;", u"&\u00E9;"},
        {u"tail &", u"tail &"},
        // a ";" counts only before the next "&"
        {u"&lt&gt;", u"&lt>"},
        {u"&&lt;", u"&<"},
        {u"&amp&lt;;", u"&amp<;"},
        // the longest name fits, one more character does not
        {u"&thetasym;", u"\u03D1"},
        {u"&#x000041;&#x0000041;", u"A&#x0000041;"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(gtm_stringByUnescapingFromHTML(q(c.input)), q(c.expected)) << ::testing::PrintToString(c);
}

TEST(HTMLEntities, DecodedTextIsNotDecodedAgainInTheSamePass)
{
    // The "&" produced from "&amp;" must not join the following "lt;" into a new reference. Only
    // the second call may turn "&lt;" into "<".
    const QString once = gtm_stringByUnescapingFromHTML(u"Tom &amp;lt;3 &amp;amp; Jerry"_qs);
    EXPECT_EQ(once, u"Tom &lt;3 &amp; Jerry"_qs);
    EXPECT_EQ(gtm_stringByUnescapingFromHTML(once), u"Tom <3 & Jerry"_qs);
}

TEST(HTMLEntities, LongTextsDecodeWhole)
{
    // Titles and descriptions of whole replies go through the decoder; a long
    // run of references must decode completely.
    QString input;
    QString expected;
    for (int i = 0; i < 50000; ++i) {
        // Each round adds 16 characters that decode to 4, so the input reaches 800,000. The bare
        // "&" right before "&amp;" must survive beside the decoded one.
        input += u"&lt;&#233;&&amp;"_qs;
        expected += u"<\u00E9&&"_qs;
    }
    EXPECT_EQ(gtm_stringByUnescapingFromHTML(input), expected);
    // Escaping writes "&eacute;" and "&amp;" where the input had a number and a bare "&", so this
    // decodes a different long text to the same result.
    EXPECT_EQ(gtm_stringByUnescapingFromHTML(gtm_stringByEscapingForAsciiHTML(expected)), expected);
}
