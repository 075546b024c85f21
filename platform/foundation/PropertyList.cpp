#include "platform/foundation/PropertyList.h"

#include "platform/foundation/Files.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>
#include <plist/plist.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::plist {
namespace {

using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, void (*)(plist_t)>;

// libplist counts dates from 2001-01-01 UTC.
constexpr qint64 kReferenceDateMSecs = 978307200LL * 1000;

// XML 1.0 cannot carry most control characters, U+FFFE and U+FFFF (and the
// library's C strings end at a NUL): written as they are, they would make the
// whole file unreadable. Each becomes U+FFFD.
bool isXmlCharacter(char16_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

QByteArray xmlSafeUtf8(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isXmlCharacter(text.at(i).unicode()))
            continue;
        QString safe = text;
        for (qsizetype j = i; j < safe.size(); ++j) {
            if (!isXmlCharacter(safe.at(j).unicode()))
                safe[j] = QChar(QChar::ReplacementCharacter);
        }
        return safe.toUtf8();
    }
    return text.toUtf8();
}

// libplist takes a date as 32-bit seconds from its reference date, which
// reach only from December 1932 to January 2069. A date outside that range
// goes in as a string holding a marker that no stored string can hold (U+FFFF
// becomes U+FFFD above) and the number of its text in `dates`; the written
// XML then has each marked string element replaced by the date element, in
// the form libplist writes.
struct Build {
    QString *error = nullptr;
    QList<QByteArray> dates; // "<date>...</date>" of the marked dates, in order
};

constexpr char16_t kDateMarker = 0xFFFF;

QByteArray dateMarker(qsizetype index)
{
    return (QString(QChar(kDateMarker)) + QString::number(index) + QChar(kDateMarker)).toUtf8();
}

// The date element of a date, in whole seconds, as libplist writes it. The
// form has four digits for the year: a date outside the years 1 to 9999 is
// written as the nearest one inside them.
QByteArray dateElement(const QDateTime &date)
{
    static const QDateTime first(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    static const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    const QDateTime utc = std::clamp(date.toUTC(), first, last);
    return "<date>" + utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")).toLatin1() + "</date>";
}

// The XML with every marked string element replaced by its date element.
QByteArray withDates(const char *xml, qsizetype length, const QList<QByteArray> &dates)
{
    QByteArray out;
    out.reserve(length + dates.size() * 8);
    const QByteArray open = "<string>" + QString(QChar(kDateMarker)).toUtf8();
    const QByteArrayView text(xml, length);
    qsizetype from = 0;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        const QByteArray marked = "<string>" + dateMarker(i) + "</string>";
        const qsizetype at = text.indexOf(QByteArrayView(marked), from);
        if (at < 0)
            return {};
        out.append(text.sliced(from, at - from));
        out.append(dates.at(i));
        from = at + marked.size();
    }
    out.append(text.sliced(from));
    return out.contains(open) ? QByteArray() : out;
}

plist_t build(const QVariant &v, Build &b)
{
    QString *const error = b.error;
    switch (v.typeId()) {
    case QMetaType::QString:
        return plist_new_string(xmlSafeUtf8(v.toString()).constData());
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(uint64_t(v.toLongLong())); // libplist keeps the sign in two's complement
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kReferenceDateMSecs;
        qint64 sec = ms / 1000;
        qint64 rem = ms % 1000;
        if (rem < 0) {
            rem += 1000;
            sec -= 1;
        }
        if (sec >= std::numeric_limits<int32_t>::min() && sec <= std::numeric_limits<int32_t>::max())
            return plist_new_date(int32_t(sec), int32_t(rem * 1000));
        b.dates.append(dateElement(v.toDateTime()));
        return plist_new_string(dateMarker(b.dates.size() - 1).constData());
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t arr = plist_new_array();
        for (const QVariant &item : v.toList()) {
            plist_t child = build(item, b);
            if (!child) {
                plist_free(arr);
                return nullptr;
            }
            plist_array_append_item(arr, child);
        }
        return arr;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = build(it.value(), b);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, xmlSafeUtf8(it.key()).constData(), child);
        }
        return dict;
    }
    default:
        if (error)
            *error = QStringLiteral("a value of type %1 cannot be stored in a property list")
                         .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "null"));
        return nullptr;
    }
}

// Our own reader for the XML property lists the program writes (libplist's
// writer): string, integer, real, true, false, date, data, array and dict
// under one plist root, with the XML around them (declaration, document type,
// comments, character references, CDATA). It reads in one pass, so the time
// is proportional to the size whatever the text holds (libplist's reader slows
// with the square of escaped text), and it keeps text exactly as written: line
// ends are not rewritten. Anything that is not well-formed, or not of this
// shape, is refused.
class Reader {
public:
    Reader(const char *begin, const char *end)
        : m_begin(begin)
        , m_p(begin)
        , m_end(end)
    {
    }

    std::optional<QVariant> read(QString *error)
    {
        std::optional<QVariant> out = document();
        if (!out && error)
            *error = m_error.isEmpty() ? QStringLiteral("not a property list") : m_error;
        return out;
    }

private:
    static constexpr int kMaxDepth = 512;

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    QString m_error;

    bool fail(const char *why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at byte %2").arg(QString::fromLatin1(why)).arg(qint64(m_p - m_begin));
        return false;
    }

    bool startsWith(const char *text) const
    {
        const size_t n = std::strlen(text);
        return size_t(m_end - m_p) >= n && std::memcmp(m_p, text, n) == 0;
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }
    // Moves past the next occurrence of text; false when there is none.
    bool skipPast(const char *text)
    {
        const size_t n = std::strlen(text);
        for (;;) {
            const void *at = std::memchr(m_p, text[0], size_t(m_end - m_p));
            if (!at) {
                m_p = m_end;
                return false;
            }
            m_p = static_cast<const char *>(at);
            if (startsWith(text)) {
                m_p += n;
                return true;
            }
            ++m_p;
        }
    }

    // Blanks, comments and processing instructions between elements.
    bool skipMisc()
    {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                m_p += 4;
                if (!skipPast("-->"))
                    return fail("unclosed comment");
            } else if (startsWith("<?")) {
                m_p += 2;
                if (!skipPast("?>"))
                    return fail("unclosed processing instruction");
            } else {
                return true;
            }
        }
    }

    bool skipDoctype()
    {
        m_p += 9; // "<!DOCTYPE"
        char quote = 0;
        int brackets = 0;
        for (; m_p < m_end; ++m_p) {
            const char c = *m_p;
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                ++m_p;
                return true;
            }
        }
        return fail("unclosed document type");
    }

    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == '.' || c == ':';
    }
    QByteArray name()
    {
        const char *from = m_p;
        while (m_p < m_end && isNameChar(*m_p))
            ++m_p;
        return QByteArray(from, m_p - from);
    }

    // After "<name": the attributes, then ">" or "/>". Sets empty for "/>".
    bool tagEnd(bool *empty)
    {
        for (;;) {
            const char *before = m_p;
            skipSpace();
            if (m_p >= m_end)
                return fail("unclosed tag");
            if (*m_p == '>') {
                ++m_p;
                *empty = false;
                return true;
            }
            if (startsWith("/>")) {
                m_p += 2;
                *empty = true;
                return true;
            }
            if (m_p == before || name().isEmpty())
                return fail("malformed attribute");
            skipSpace();
            if (m_p >= m_end || *m_p++ != '=')
                return fail("malformed attribute");
            skipSpace();
            if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
                return fail("malformed attribute");
            const char quote = *m_p++;
            const void *close = std::memchr(m_p, quote, size_t(m_end - m_p));
            if (!close)
                return fail("unclosed attribute");
            if (std::memchr(m_p, '<', size_t(static_cast<const char *>(close) - m_p)))
                return fail("malformed attribute");
            m_p = static_cast<const char *>(close) + 1;
        }
    }

    // At "<": reads a start tag and returns its name (empty on failure).
    QByteArray startTag(bool *empty)
    {
        if (m_p >= m_end || *m_p != '<')
            return fail("expected an element"), QByteArray();
        ++m_p;
        QByteArray tag = name();
        if (tag.isEmpty())
            return fail("expected an element"), QByteArray();
        if (!tagEnd(empty))
            return QByteArray();
        return tag;
    }

    bool endTag(const QByteArray &tag)
    {
        if (!startsWith("</"))
            return fail("expected an end tag");
        m_p += 2;
        if (name() != tag)
            return fail("mismatched end tag");
        skipSpace();
        if (m_p >= m_end || *m_p != '>')
            return fail("malformed end tag");
        ++m_p;
        return true;
    }

    // Whether a byte ends a run of plain text: the start of markup or of a
    // reference, or a control character XML cannot carry (tab, line feed and
    // carriage return it can).
    static bool endsPlainText(unsigned char c)
    {
        return c == '<' || c == '&' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r');
    }

    // The first byte from p on that ends a run of plain text, or end; `ascii`
    // tells whether every byte before it is ASCII. Sixteen bytes at a time
    // where the processor allows: most of a large file is such text.
    static const char *plainTextEnd(const char *p, const char *end, bool *ascii)
    {
        unsigned high = 0;
#if defined(__SSE2__)
        const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), lastControl = _mm_set1_epi8(0x1F);
        const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, lastControl), v); // bytes up to 0x1F
            const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)),
                                               _mm_cmpeq_epi8(v, cr));
            const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                              _mm_andnot_si128(blank, control));
            const unsigned bytesHigh = unsigned(_mm_movemask_epi8(v));
            if (const unsigned mask = unsigned(_mm_movemask_epi8(stop))) {
                const int at = __builtin_ctz(mask);
                *ascii = (high | (bytesHigh & ((1u << at) - 1))) == 0;
                return p + at;
            }
            high |= bytesHigh;
            p += 16;
        }
#endif
        for (; p < end && !endsPlainText(static_cast<unsigned char>(*p)); ++p)
            high |= static_cast<unsigned char>(*p) & 0x80;
        *ascii = high == 0;
        return p;
    }

    // The number of "&" in the bytes.
    static qsizetype ampersandsIn(const char *p, const char *end)
    {
        qsizetype count = 0;
#if defined(__SSE2__)
        const __m128i amp = _mm_set1_epi8('&'), zero = _mm_setzero_si128();
        while (end - p >= 16) {
            // Up to 255 blocks counted in bytes, then summed.
            __m128i counts = zero;
            for (int block = 0; block < 255 && end - p >= 16; ++block, p += 16)
                counts = _mm_sub_epi8(counts,
                                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), amp));
            const __m128i sums = _mm_sad_epu8(counts, zero);
            count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
        }
#endif
        for (; p < end; ++p)
            count += *p == '&';
        return count;
    }

    // A text being decoded: the QString's units up to `used` are the text so
    // far, those after it room to write into (the string is never shared
    // meanwhile, so writing needs no copy).
    struct TextBuffer {
        QString &out;
        QStringDecoder decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
        qsizetype used = 0;

        // Room for `more` units at the end of the text. The string is given
        // exactly the capacity asked for (a text of many megabytes must not
        // take twice its room), growing by doubling only past the first
        // estimate.
        QChar *room(qsizetype more)
        {
            if (out.size() - used < more) {
                const qsizetype needed = used + more;
                if (out.capacity() < needed)
                    out.reserve(out.capacity() == 0 ? needed : std::max(needed, 2 * out.capacity()));
                out.resize(needed);
            }
            return out.data() + used;
        }
        // UTF-8 bytes, decoded. Runs end at ASCII bytes, so a sequence cut at
        // a run's end is one the text cuts itself: the decoder counts it as
        // an error like any other. UTF-16 never needs more units than UTF-8
        // has bytes.
        void appendUtf8(const char *from, qsizetype length)
        {
            if (length <= 0)
                return;
            QChar *const at = room(length);
            used += decoder.appendToBuffer(at, QByteArrayView(from, length)) - at;
        }
        // ASCII bytes, widened.
        void appendAscii(const char *from, qsizetype length)
        {
            if (length <= 0)
                return;
            char16_t *at = reinterpret_cast<char16_t *>(room(length));
            used += length;
            const char *const end = from + length;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            for (; end - from >= 16; from += 16, at += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(at), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 8), _mm_unpackhi_epi8(v, zero));
            }
#endif
            for (; from < end; ++from, ++at)
                *at = char16_t(static_cast<unsigned char>(*from));
        }
        void append(char32_t c)
        {
            QChar *const at = room(2);
            if (c < 0x10000) {
                at[0] = QChar(char16_t(c));
                used += 1;
            } else {
                at[0] = QChar(QChar::highSurrogate(c));
                at[1] = QChar(QChar::lowSurrogate(c));
                used += 2;
            }
        }
        void finish()
        {
            out.truncate(used);
            if (out.capacity() - used > used / 4 + 64)
                out.squeeze(); // the estimate was well above the text
        }
    };

    // At "&": the character the reference stands for, or 0 (which no
    // reference may name) when it is malformed.
    char32_t reference()
    {
        // The entities the writer uses, without a look-up.
        const qsizetype left = m_end - m_p;
        if (left >= 4 && m_p[2] == 't' && m_p[3] == ';' && (m_p[1] == 'l' || m_p[1] == 'g')) {
            const char32_t c = m_p[1] == 'l' ? U'<' : U'>';
            m_p += 4;
            return c;
        }
        if (left >= 5 && std::memcmp(m_p, "&amp;", 5) == 0) {
            m_p += 5;
            return U'&';
        }
        const char *semi = static_cast<const char *>(std::memchr(m_p, ';', size_t(std::min<qsizetype>(left, 12))));
        if (!semi)
            return fail("malformed reference"), 0;
        const QByteArrayView ref(m_p + 1, semi - m_p - 1);
        m_p = semi + 1;
        if (ref == "quot")
            return U'"';
        if (ref == "apos")
            return U'\'';
        if (ref.size() < 2 || ref[0] != '#')
            return fail("unknown entity"), 0;
        const bool hex = ref[1] == 'x';
        const QByteArrayView digits = ref.sliced(hex ? 2 : 1);
        if (digits.isEmpty())
            return fail("malformed reference"), 0;
        char32_t c = 0;
        for (const char d : digits) {
            int v;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            else
                return fail("malformed reference"), 0;
            c = c * (hex ? 16 : 10) + char32_t(v);
            if (c > 0x10FFFF)
                return fail("reference out of range"), 0;
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
            || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (!allowed)
            return fail("reference to a character XML cannot carry"), 0;
        return c;
    }

    // The character data up to the end tag of tag, references resolved and
    // UTF-8 decoded straight into out. Elements inside are refused; comments
    // are skipped.
    bool textUntilEnd(const QByteArray &tag, QString &out)
    {
        TextBuffer text{out};
        // The text ends at the next "<" unless CDATA or a comment follows:
        // room for that much at once, so long texts are not copied as they
        // grow. Each reference takes at least three bytes more than the
        // units it stands for.
        if (const void *lt = std::memchr(m_p, '<', size_t(m_end - m_p))) {
            const char *end = static_cast<const char *>(lt);
            text.room(std::max<qsizetype>(end - m_p - 3 * ampersandsIn(m_p, end), 0));
        }
        for (;;) {
            const char *run = m_p;
            bool ascii = true;
            m_p = plainTextEnd(m_p, m_end, &ascii);
            if (ascii)
                text.appendAscii(run, m_p - run);
            else
                text.appendUtf8(run, m_p - run);
            if (m_p >= m_end)
                return fail("unclosed element");
            if (*m_p == '&') {
                const char32_t c = reference();
                if (!c)
                    return false;
                text.append(c);
            } else if (*m_p != '<') {
                return fail("a character XML cannot carry");
            } else if (startsWith("</")) {
                text.finish();
                if (text.decoder.hasError())
                    return fail("text that is not UTF-8");
                return endTag(tag);
            } else if (startsWith("<![CDATA[")) {
                m_p += 9;
                const char *from = m_p;
                if (!skipPast("]]>"))
                    return fail("unclosed CDATA section");
                text.appendUtf8(from, m_p - 3 - from);
            } else if (startsWith("<!--")) {
                m_p += 4;
                if (!skipPast("-->"))
                    return fail("unclosed comment");
            } else {
                return fail("an element inside text");
            }
        }
    }

    bool text(const QByteArray &tag, bool empty, QString &out)
    {
        out = QStringLiteral(""); // an empty text is read as empty, not null
        return empty || textUntilEnd(tag, out);
    }

    std::optional<QVariant> scalar(const QByteArray &tag, bool empty)
    {
        QString s;
        if (!text(tag, empty, s))
            return std::nullopt;
        if (tag == "string")
            return QVariant(s);
        const QString t = s.trimmed();
        bool ok = false;
        if (tag == "integer") {
            // The writer keeps negative numbers, and unsigned ones past the
            // signed range, in two's complement.
            qint64 v = t.startsWith(QLatin1Char('-')) ? t.toLongLong(&ok) : qint64(t.toULongLong(&ok));
            if (!ok)
                return fail("not an integer"), std::nullopt;
            return QVariant(v);
        }
        if (tag == "real") {
            const QString lower = t.toLower();
            if (lower == QLatin1String("nan"))
                return QVariant(std::numeric_limits<double>::quiet_NaN());
            if (lower == QLatin1String("+infinity") || lower == QLatin1String("infinity") || lower == QLatin1String("inf"))
                return QVariant(std::numeric_limits<double>::infinity());
            if (lower == QLatin1String("-infinity") || lower == QLatin1String("-inf"))
                return QVariant(-std::numeric_limits<double>::infinity());
            const double v = t.toDouble(&ok);
            if (!ok)
                return fail("not a real number"), std::nullopt;
            return QVariant(v);
        }
        if (tag == "date") {
            QDateTime d = QDateTime::fromString(t, Qt::ISODate);
            if (!d.isValid() || !t.endsWith(QLatin1Char('Z')))
                return fail("not a date"), std::nullopt;
            return QVariant(d.toUTC());
        }
        // data: Base64 with line breaks and indentation.
        QByteArray compact;
        compact.reserve(t.size());
        for (const QChar c : t)
            if (!c.isSpace())
                compact.append(char(c.unicode()));
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail("not Base64 data"), std::nullopt;
        return QVariant(*decoded);
    }

    std::optional<QVariant> value(int depth)
    {
        if (depth > kMaxDepth)
            return fail("nested too deeply"), std::nullopt;
        bool empty = false;
        const QByteArray tag = startTag(&empty);
        if (tag.isEmpty())
            return std::nullopt;
        if (tag == "true" || tag == "false") {
            if (!empty && !endTag(tag))
                return std::nullopt;
            return QVariant(tag == "true");
        }
        if (tag == "string" || tag == "integer" || tag == "real" || tag == "date" || tag == "data") {
            if (empty && tag != "string" && tag != "data")
                return fail("an empty number or date"), std::nullopt;
            return scalar(tag, empty);
        }
        if (tag == "array") {
            QVariantList list;
            while (!empty) {
                if (!skipMisc())
                    return std::nullopt;
                if (startsWith("</")) {
                    if (!endTag(tag))
                        return std::nullopt;
                    break;
                }
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                list.append(std::move(*item));
            }
            return QVariant(list);
        }
        if (tag == "dict") {
            QVariantMap map;
            while (!empty) {
                if (!skipMisc())
                    return std::nullopt;
                if (startsWith("</")) {
                    if (!endTag(tag))
                        return std::nullopt;
                    break;
                }
                bool keyEmpty = false;
                const QByteArray keyTag = startTag(&keyEmpty);
                if (keyTag != "key")
                    return fail("a dictionary entry without a key"), std::nullopt;
                QString key;
                if (!text(keyTag, keyEmpty, key) || !skipMisc())
                    return std::nullopt;
                if (startsWith("</"))
                    return fail("a key without a value"), std::nullopt;
                auto item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                map.insert(key, std::move(*item));
            }
            return QVariant(map);
        }
        return fail("an element a property list cannot hold"), std::nullopt;
    }

    std::optional<QVariant> document()
    {
        if (startsWith("\xEF\xBB\xBF"))
            m_p += 3;
        for (;;) {
            if (!skipMisc())
                return std::nullopt;
            if (!startsWith("<!DOCTYPE"))
                break;
            if (!skipDoctype())
                return std::nullopt;
        }
        if (m_p >= m_end)
            return fail("empty property list"), std::nullopt;
        bool empty = false;
        if (startTag(&empty) != "plist")
            return fail("not a property list"), std::nullopt;
        if (empty)
            return fail("empty property list"), std::nullopt;
        if (!skipMisc())
            return std::nullopt;
        if (startsWith("</"))
            return fail("empty property list"), std::nullopt;
        auto root = value(1);
        if (!root || !skipMisc() || !endTag("plist") || !skipMisc())
            return std::nullopt;
        if (m_p != m_end)
            return fail("content after the property list"), std::nullopt;
        return root;
    }
};

} // namespace

std::optional<QByteArray> toXml(const QVariant &value, QString *error)
{
    Build b;
    b.error = error;
    PlistPtr root(build(value, b), plist_free);
    if (!root)
        return std::nullopt;
    char *xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root.get(), &xml, &len);
    if (!xml) {
        if (error)
            *error = QStringLiteral("cannot write the property list");
        return std::nullopt;
    }
    QByteArray out = b.dates.isEmpty() ? QByteArray(xml, qsizetype(len)) : withDates(xml, qsizetype(len), b.dates);
    plist_to_xml_free(xml);
    if (out.isEmpty()) {
        if (error)
            *error = QStringLiteral("cannot write the dates of the property list");
        return std::nullopt;
    }
    return out;
}

std::optional<QVariant> fromXml(const QByteArray &xml, QString *error)
{
    return Reader(xml.constData(), xml.constData() + xml.size()).read(error);
}

std::optional<QVariant> readFile(const QString &path, QString *error, qint64 maxBytes, files::Refusal *refusal)
{
    files::Refusal why = files::Refusal::None;
    const std::optional<QByteArray> bytes = files::readRegularFile(path, maxBytes, &why, error, files::Links::Follow);
    if (refusal)
        *refusal = why;
    if (!bytes)
        return std::nullopt;
    return fromXml(*bytes, error);
}

bool writeFile(const QString &path, const QVariant &value, mode_t mode, QString *error, files::Durability durability)
{
    const auto xml = toXml(value, error);
    return xml && files::writeAtomically(path, *xml, mode, error, durability);
}

} // namespace platform::plist
