/*
 * Turns characters into HTML references and references back into characters, driven by two
 * constant tables that pair a sequence with a UTF-16 code unit. Escaping walks the text one code
 * unit at a time and finds each unit's row by binary search, with a numeric form as an optional
 * fallback. Unescaping cuts out each candidate between "&" and ";" and resolves it by name or as a
 * number. Both directions copy the untouched stretches in pieces and return the input itself when
 * nothing was replaced. Apart from the constant tables, calls share only a name index of the
 * larger table, which is built on first use and then just read.
 */
#include "client/HTMLEntities.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

// Rows are sorted by code unit; lookups by code unit are binary searches.
constexpr HTMLEscapeMap gUnicodeHTMLEscapeMap[33] = {
    {"&quot;", 34},     {"&amp;", 38},      {"&apos;", 39},     {"&lt;", 60},       {"&gt;", 62},
    {"&OElig;", 338},   {"&oelig;", 339},   {"&Scaron;", 352},  {"&scaron;", 353},  {"&Yuml;", 376},
    {"&circ;", 710},    {"&tilde;", 732},   {"&ensp;", 8194},   {"&emsp;", 8195},   {"&thinsp;", 8201},
    {"&zwnj;", 8204},   {"&zwj;", 8205},    {"&lrm;", 8206},    {"&rlm;", 8207},    {"&ndash;", 8211},
    {"&mdash;", 8212},  {"&lsquo;", 8216},  {"&rsquo;", 8217},  {"&sbquo;", 8218},  {"&ldquo;", 8220},
    {"&rdquo;", 8221},  {"&bdquo;", 8222},  {"&dagger;", 8224}, {"&Dagger;", 8225}, {"&permil;", 8240},
    {"&lsaquo;", 8249}, {"&rsaquo;", 8250}, {"&euro;", 8364},
};

// The full table, used for ASCII-only output and for all decoding by name. A new row must keep the
// code units ascending, needs the array bound raised, and must not repeat a sequence. A sequence
// longer than kLongestReference would also need that constant raised, or the decoder would never
// find it.
constexpr HTMLEscapeMap gAsciiHTMLEscapeMap[253] = {
    {"&quot;", 34},     {"&amp;", 38},      {"&apos;", 39},     {"&lt;", 60},       {"&gt;", 62},

    // Latin-1
    {"&nbsp;", 160},    {"&iexcl;", 161},   {"&cent;", 162},    {"&pound;", 163},   {"&curren;", 164},
    {"&yen;", 165},     {"&brvbar;", 166},  {"&sect;", 167},    {"&uml;", 168},     {"&copy;", 169},
    {"&ordf;", 170},    {"&laquo;", 171},   {"&not;", 172},     {"&shy;", 173},     {"&reg;", 174},
    {"&macr;", 175},    {"&deg;", 176},     {"&plusmn;", 177},  {"&sup2;", 178},    {"&sup3;", 179},
    {"&acute;", 180},   {"&micro;", 181},   {"&para;", 182},    {"&middot;", 183},  {"&cedil;", 184},
    {"&sup1;", 185},    {"&ordm;", 186},    {"&raquo;", 187},   {"&frac14;", 188},  {"&frac12;", 189},
    {"&frac34;", 190},  {"&iquest;", 191},  {"&Agrave;", 192},  {"&Aacute;", 193},  {"&Acirc;", 194},
    {"&Atilde;", 195},  {"&Auml;", 196},    {"&Aring;", 197},   {"&AElig;", 198},   {"&Ccedil;", 199},
    {"&Egrave;", 200},  {"&Eacute;", 201},  {"&Ecirc;", 202},   {"&Euml;", 203},    {"&Igrave;", 204},
    {"&Iacute;", 205},  {"&Icirc;", 206},   {"&Iuml;", 207},    {"&ETH;", 208},     {"&Ntilde;", 209},
    {"&Ograve;", 210},  {"&Oacute;", 211},  {"&Ocirc;", 212},   {"&Otilde;", 213},  {"&Ouml;", 214},
    {"&times;", 215},   {"&Oslash;", 216},  {"&Ugrave;", 217},  {"&Uacute;", 218},  {"&Ucirc;", 219},
    {"&Uuml;", 220},    {"&Yacute;", 221},  {"&THORN;", 222},   {"&szlig;", 223},   {"&agrave;", 224},
    {"&aacute;", 225},  {"&acirc;", 226},   {"&atilde;", 227},  {"&auml;", 228},    {"&aring;", 229},
    {"&aelig;", 230},   {"&ccedil;", 231},  {"&egrave;", 232},  {"&eacute;", 233},  {"&ecirc;", 234},
    {"&euml;", 235},    {"&igrave;", 236},  {"&iacute;", 237},  {"&icirc;", 238},   {"&iuml;", 239},
    {"&eth;", 240},     {"&ntilde;", 241},  {"&ograve;", 242},  {"&oacute;", 243},  {"&ocirc;", 244},
    {"&otilde;", 245},  {"&ouml;", 246},    {"&divide;", 247},  {"&oslash;", 248},  {"&ugrave;", 249},
    {"&uacute;", 250},  {"&ucirc;", 251},   {"&uuml;", 252},    {"&yacute;", 253},  {"&thorn;", 254},
    {"&yuml;", 255},

    // Latin Extended, spacing modifiers
    {"&OElig;", 338},   {"&oelig;", 339},   {"&Scaron;", 352},  {"&scaron;", 353},  {"&Yuml;", 376},
    {"&fnof;", 402},    {"&circ;", 710},    {"&tilde;", 732},

    // Greek
    {"&Alpha;", 913},   {"&Beta;", 914},    {"&Gamma;", 915},   {"&Delta;", 916},   {"&Epsilon;", 917},
    {"&Zeta;", 918},    {"&Eta;", 919},     {"&Theta;", 920},   {"&Iota;", 921},    {"&Kappa;", 922},
    {"&Lambda;", 923},  {"&Mu;", 924},      {"&Nu;", 925},      {"&Xi;", 926},      {"&Omicron;", 927},
    {"&Pi;", 928},      {"&Rho;", 929},     {"&Sigma;", 931},   {"&Tau;", 932},     {"&Upsilon;", 933},
    {"&Phi;", 934},     {"&Chi;", 935},     {"&Psi;", 936},     {"&Omega;", 937},   {"&alpha;", 945},
    {"&beta;", 946},    {"&gamma;", 947},   {"&delta;", 948},   {"&epsilon;", 949}, {"&zeta;", 950},
    {"&eta;", 951},     {"&theta;", 952},   {"&iota;", 953},    {"&kappa;", 954},   {"&lambda;", 955},
    {"&mu;", 956},      {"&nu;", 957},      {"&xi;", 958},      {"&omicron;", 959}, {"&pi;", 960},
    {"&rho;", 961},     {"&sigmaf;", 962},  {"&sigma;", 963},   {"&tau;", 964},     {"&upsilon;", 965},
    {"&phi;", 966},     {"&chi;", 967},     {"&psi;", 968},     {"&omega;", 969},   {"&thetasym;", 977},
    {"&upsih;", 978},   {"&piv;", 982},

    // General punctuation
    {"&ensp;", 8194},   {"&emsp;", 8195},   {"&thinsp;", 8201}, {"&zwnj;", 8204},   {"&zwj;", 8205},
    {"&lrm;", 8206},    {"&rlm;", 8207},    {"&ndash;", 8211},  {"&mdash;", 8212},  {"&lsquo;", 8216},
    {"&rsquo;", 8217},  {"&sbquo;", 8218},  {"&ldquo;", 8220},  {"&rdquo;", 8221},  {"&bdquo;", 8222},
    {"&dagger;", 8224}, {"&Dagger;", 8225}, {"&bull;", 8226},   {"&hellip;", 8230}, {"&permil;", 8240},
    {"&prime;", 8242},  {"&Prime;", 8243},  {"&lsaquo;", 8249}, {"&rsaquo;", 8250}, {"&oline;", 8254},
    {"&frasl;", 8260},  {"&euro;", 8364},

    // Letter-like symbols
    {"&image;", 8465},  {"&weierp;", 8472}, {"&real;", 8476},   {"&trade;", 8482},  {"&alefsym;", 8501},

    // Arrows
    {"&larr;", 8592},   {"&uarr;", 8593},   {"&rarr;", 8594},   {"&darr;", 8595},   {"&harr;", 8596},
    {"&crarr;", 8629},  {"&lArr;", 8656},   {"&uArr;", 8657},   {"&rArr;", 8658},   {"&dArr;", 8659},
    {"&hArr;", 8660},

    // Mathematical operators
    {"&forall;", 8704}, {"&part;", 8706},   {"&exist;", 8707},  {"&empty;", 8709},  {"&nabla;", 8711},
    {"&isin;", 8712},   {"&notin;", 8713},  {"&ni;", 8715},     {"&prod;", 8719},   {"&sum;", 8721},
    {"&minus;", 8722},  {"&lowast;", 8727}, {"&radic;", 8730},  {"&prop;", 8733},   {"&infin;", 8734},
    {"&ang;", 8736},    {"&and;", 8743},    {"&or;", 8744},     {"&cap;", 8745},    {"&cup;", 8746},
    {"&int;", 8747},    {"&there4;", 8756}, {"&sim;", 8764},    {"&cong;", 8773},   {"&asymp;", 8776},
    {"&ne;", 8800},     {"&equiv;", 8801},  {"&le;", 8804},     {"&ge;", 8805},     {"&sub;", 8834},
    {"&sup;", 8835},    {"&nsub;", 8836},   {"&sube;", 8838},   {"&supe;", 8839},   {"&oplus;", 8853},
    {"&otimes;", 8855}, {"&perp;", 8869},   {"&sdot;", 8901},

    // Miscellaneous technical, shapes and symbols
    {"&lceil;", 8968},  {"&rceil;", 8969},  {"&lfloor;", 8970}, {"&rfloor;", 8971}, {"&lang;", 9001},
    {"&rang;", 9002},   {"&loz;", 9674},    {"&spades;", 9824}, {"&clubs;", 9827},  {"&hearts;", 9829},
    {"&diams;", 9830},
};

namespace {

// Compares each row with the one before it at compile time. Equal neighbours fail as well as
// descending ones, so a code unit can have one sequence at most and the search result is
// unambiguous.
template <std::size_t N>
constexpr bool sortedByCodeUnit(const HTMLEscapeMap (&table)[N])
{
    for (std::size_t i = 1; i < N; ++i) {
        if (table[i - 1].uchar >= table[i].uchar)
            return false;
    }
    return true;
}
// A row put in the wrong place stops the build here instead of making some characters silently
// unfindable at run time.
static_assert(sortedByCodeUnit(gUnicodeHTMLEscapeMap), "the binary search needs ascending code units");
static_assert(sortedByCodeUnit(gAsciiHTMLEscapeMap), "the binary search needs ascending code units");

// Longest reference the decoder looks at, "&" and ";" included ("&thetasym;").
constexpr qsizetype kLongestReference = 10;
// Shorter candidates such as "&;" or "&#;" are never passed on, which is what lets decodeReference
// read indexes 1 and 2 without a length check.
constexpr qsizetype kShortestReference = 4; // "&lt;"

// Searches the half-open range [low, high) and returns null when the unit has no row. With zero
// rows the loop does not run, so a null table is never read. For "<" (60) in the 33-row table the
// middles are 16, 8, 4, 2 and 3, and row 3 is "&lt;".
const HTMLEscapeMap *findRow(char16_t unit, const HTMLEscapeMap *table, qsizetype rows)
{
    qsizetype low = 0;
    qsizetype high = rows;
    while (low < high) {
        // Halving the distance instead of the sum keeps the middle below high, so the index always
        // lies inside the table.
        const qsizetype middle = low + (high - low) / 2;
        const int order = EscapeMapCompare(unit, table[middle]);
        if (order == 0)
            return &table[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

// The rows of the full table ordered by escape sequence, for decoding. Every
// sequence occurs once, so the row found is the one a scan in table order
// would find first.
const HTMLEscapeMap *findRowByName(QStringView candidate)
{
    // Sorted once, on the first call; the language makes this initialisation of a local static
    // safe when several threads arrive together. The index holds pointers into the constant table,
    // so they stay valid for the whole run.
    static const auto byName = [] {
        std::array<const HTMLEscapeMap *, std::size(gAsciiHTMLEscapeMap)> rows{};
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = &gAsciiHTMLEscapeMap[i];
        std::sort(rows.begin(), rows.end(), [](const HTMLEscapeMap *a, const HTMLEscapeMap *b) {
            // Byte order is case-sensitive, which keeps "&Alpha;" and "&alpha;" apart. The lookup
            // below must use the same order.
            return std::strcmp(a->escapeSequence, b->escapeSequence) < 0;
        });
        return rows;
    }();

    // One element more than the longest reference, all zero, so the copied name is terminated
    // whatever its length. The size test must come before the copy loop, which would otherwise
    // write past the end.
    char name[kLongestReference + 1] = {};
    if (candidate.size() > kLongestReference)
        return nullptr;
    for (qsizetype i = 0; i < candidate.size(); ++i) {
        const char16_t unit = candidate[i].unicode();
        // Table names are plain ASCII, so other units cannot match. Without this test the
        // narrowing to char could fake a match: U+016C would become "l" and read as part of
        // "&lt;". A zero unit would end the name early for strcmp.
        if (unit == 0 || unit > 127)
            return nullptr;
        name[i] = char(unit);
    }
    const auto it = std::lower_bound(byName.begin(), byName.end(), name,
                                     [](const HTMLEscapeMap *row, const char *key) {
                                         return std::strcmp(row->escapeSequence, key) < 0;
                                     });
    // lower_bound gives the first name not less than the key, which may be a different name or the
    // end, so equality has to be checked separately.
    if (it != byName.end() && std::strcmp((*it)->escapeSequence, name) == 0)
        return *it;
    return nullptr;
}

// Blanks that may precede a number: space separators and the tab.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Gives 0 to 15, or -1 for anything that is not an ASCII hex digit. Decimal scanning uses it too
// and rejects 10 to 15 by comparing with its base.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Reads the whole of `digits` as a number: leading blanks, then (for hex) an
// optional "0x" or (for decimal) an optional sign, then at least one digit and
// nothing after them. The value saturates well above the largest code unit.
bool scanNumber(QStringView digits, bool hex, long long *value)
{
    constexpr long long kSaturated = 0x10000000;
    qsizetype i = 0;
    while (i < digits.size() && isBlank(digits[i]))
        ++i;
    bool negative = false;
    if (hex) {
        // The prefix is skipped only when a hex digit follows it. A bare "0x" is left in place, so
        // the scan reads the 0, stops at the "x" and the number is refused.
        if (i + 2 < digits.size() && digits[i] == u'0' && (digits[i + 1] == u'x' || digits[i + 1] == u'X')
            && hexDigitValue(digits[i + 2]) >= 0)
            i += 2;
    } else if (i < digits.size() && (digits[i] == u'+' || digits[i] == u'-')) {
        negative = digits[i] == u'-';
        ++i;
    }
    const int base = hex ? 16 : 10;
    const qsizetype first = i;
    long long result = 0;
    for (; i < digits.size(); ++i) {
        const int digit = hexDigitValue(digits[i]);
        if (digit < 0 || digit >= base)
            break;
        // Capping after each digit keeps the next multiplication far from overflow, however many
        // digits there are, while the capped value stays outside the range the caller accepts.
        result = std::min(result * base + digit, kSaturated);
    }
    // Refuses both an empty number and trailing characters: "12a" in decimal stops at index 2 of 3
    // and fails.
    if (i == first || i != digits.size())
        return false;
    *value = negative ? -result : result;
    return true;
}

// The character a reference candidate ("&...;") stands for, or nothing.
bool decodeReference(QStringView candidate, QChar *decoded)
{
    // Needs a candidate of at least three units; the caller guarantees four.
    if (candidate[1] != u'#') {
        const HTMLEscapeMap *row = findRowByName(candidate);
        if (!row)
            return false;
        *decoded = QChar(row->uchar);
        return true;
    }
    const bool hex = candidate[2] == u'x' || candidate[2] == u'X';
    // Drops "&#" or "&#x" at the front and ";" at the end. "&#65;" has 5 units and leaves the 2
    // from index 2, "65"; "&#x41;" has 6 and leaves the 2 from index 3, "41". Both decode to "A".
    // "&#x;" leaves nothing, which scanNumber refuses.
    const QStringView digits = candidate.mid(hex ? 3 : 2, candidate.size() - (hex ? 4 : 3));
    long long value = 0;
    // The accepted range is 1 to 65534, so the value fits one code unit and the cast below loses
    // nothing. Signed input such as "&#-65;" scans as a number but fails the lower bound.
    if (!scanNumber(digits, hex, &value) || value < 1 || value > 65534)
        return false;
    *decoded = QChar(char16_t(value));
    return true;
}

} // namespace

// The sign tells findRow which half to keep: negative when the unit sorts before the row, positive
// when after, 0 on a match.
int EscapeMapCompare(char16_t uchar, const HTMLEscapeMap &row)
{
    if (uchar < row.uchar)
        return -1;
    if (uchar > row.uchar)
        return 1;
    return 0;
}

// Replaces each unit that has a row by its sequence. With escapingUnicode set, units from 128 up
// without a row become decimal references, so U+0416 gives "&#1046;". References already in the
// text are not recognised: with either table here "&lt;" becomes "&amp;lt;", so escape a text only
// once.
QString gtm_stringByEscapingHTMLUsingTable(const QString &text, const HTMLEscapeMap *table, qsizetype rows,
                                           bool escapingUnicode)
{
    if (text.isEmpty())
        return text;
    // A missing table counts as an empty one; numeric escaping still works then.
    if (!table || rows < 0)
        rows = 0;

    QString result;
    // Everything before this index of the original is already in the result. For "a<b" the match
    // at 1 flushes "a", appends "&lt;" and sets this to 2, and the tail "b" is added after the
    // loop.
    qsizetype copied = 0;
    const auto flush = [&](qsizetype upTo) {
        // Reserves on the first replacement only, so text that needs none costs no allocation.
        if (result.isNull())
            result.reserve(text.size() + text.size() / 4 + 16);
        result.append(QStringView(text).mid(copied, upTo - copied));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // The table is asked first, so a named sequence wins over the numeric form.
        if (const HTMLEscapeMap *row = findRow(unit, table, rows)) {
            flush(i);
            result.append(QLatin1String(row->escapeSequence));
            copied = i + 1;
        } else if (escapingUnicode && unit >= 128) {
            flush(i);
            result.append(QLatin1String("&#")).append(QString::number(int(unit))).append(u';');
            copied = i + 1;
        }
    }
    // A replacement sets the index to at least 1, so 0 means that nothing was replaced.
    if (copied == 0)
        return text;
    result.append(QStringView(text).mid(copied));
    return result;
}

// Uses the small table and leaves other characters as they are: "é" stays "é".
QString gtm_stringByEscapingForHTML(const QString &text)
{
    return gtm_stringByEscapingHTMLUsingTable(text, gUnicodeHTMLEscapeMap,
                                              qsizetype(std::size(gUnicodeHTMLEscapeMap)), false);
}

// Uses the full table plus numeric references, so the output is pure ASCII: "é" becomes
// "&eacute;".
QString gtm_stringByEscapingForAsciiHTML(const QString &text)
{
    return gtm_stringByEscapingHTMLUsingTable(text, gAsciiHTMLEscapeMap, qsizetype(std::size(gAsciiHTMLEscapeMap)),
                                              true);
}

// Each "&" is judged on the original text, independently of the others: its
// reference ends at the first ";" before the next "&". Decoding one "&" never
// changes the text another "&" sees, so walking forwards and building the
// result from pieces gives the same text as replacing from the last "&" to the
// first, in linear time.
QString gtm_stringByUnescapingFromHTML(const QString &text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;

    const QStringView view(text);
    QString result;
    qsizetype copied = 0;
    while (amp >= 0) {
        const qsizetype nextAmp = text.indexOf(u'&', amp + 1);
        // The search stops at the next "&" or after ten units, whichever comes first, so a
        // candidate never exceeds kLongestReference and a stray "&" costs a bounded scan. In "AT&T
        // &lt; B" the first "&" finds no ";" before the second and stays as text.
        const qsizetype limit = std::min(nextAmp < 0 ? text.size() : nextAmp, amp + kLongestReference);
        qsizetype semicolon = -1;
        for (qsizetype i = amp + 1; i < limit; ++i) {
            if (view[i] == u';') {
                semicolon = i;
                break;
            }
        }
        QChar decoded;
        // A candidate that does not decode is left alone; its text is copied later with the
        // surrounding stretch.
        if (semicolon >= 0 && semicolon - amp + 1 >= kShortestReference
            && decodeReference(view.mid(amp, semicolon - amp + 1), &decoded)) {
            if (result.isNull())
                result.reserve(text.size());
            result.append(view.mid(copied, amp - copied)).append(decoded);
            // Moves past the ";" in the original text. Decoded output is not scanned again, so
            // "&amp;lt;" gives "&lt;" and not "<".
            copied = semicolon + 1;
        }
        amp = nextAmp;
    }
    if (copied == 0)
        return text;
    result.append(view.mid(copied));
    return result;
}
