#include "client/GRVRecordSupport.h"

#include "client/HTMLEntities.h"
#include "client/ServiceAddresses.h"
#ifdef __SSE2__
#include <emmintrin.h>
#endif

QString grvDecodedTwice(const QString &text)
{
    if (!text.contains(u'&'))
        return text; // nothing to decode (also null and empty)
    return gtm_stringByUnescapingFromHTML(gtm_stringByUnescapingFromHTML(text));
}

namespace {

bool hasLoneSurrogate(QStringView text)
{
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight code units at a time up to the first block with a surrogate half:
    // the test below then starts on a unit that is no second half.
    const __m128i highBits = _mm_set1_epi16(qint16(0xf800)), surrogate = _mm_set1_epi16(qint16(0xd800));
    for (; i + 8 <= text.size(); i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.utf16() + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, highBits), surrogate)) != 0)
            break;
    }
#endif
    for (; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i; // a pair
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

GRVCompactText::GRVCompactText(QStringView text)
{
    if (text.isEmpty()) {
        if (!text.isNull())
            m_text = QStringLiteral("");
        return;
    }
    // ASCII is its own UTF-8. Otherwise UTF-8 is exact unless a surrogate
    // half stands alone (the encoder replaces it) or the text starts with a
    // byte order mark (the decoder drops it).
    if (QtPrivate::isAscii(text)) {
        m_utf8 = text.toLatin1();
    } else if (grvUtf8IsExact(text)) {
        m_utf8 = text.toUtf8();
        m_utf8.squeeze(); // the encoder leaves room for three bytes a character
    } else {
        m_text = text.toString();
    }
}

GRVCompactText GRVCompactText::fromUtf8(const QByteArray &utf8)
{
    if (utf8.isEmpty())
        return GRVCompactText(utf8.isNull() ? QStringView() : QStringView(u""));
    GRVCompactText text;
    text.m_utf8 = utf8;
    return text;
}

bool grvUtf8IsExact(QStringView text)
{
    return text.isEmpty() || (text.front() != QChar(0xFEFF) && !hasLoneSurrogate(text));
}

QString GRVCompactText::toString() const
{
    return m_utf8.isNull() ? m_text : QString::fromUtf8(m_utf8);
}

QString grvFarmPictureURL(const QString &farm, const QString &path)
{
    if (farm.isEmpty() || farm.size() > 9)
        return {};
    for (const QChar c : farm) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    return service::staticFarmURL(farm.toInt()) + path;
}
