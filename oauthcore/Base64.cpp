/*
 * Turns bytes into Base64 text and back by regrouping three 8-bit bytes as four 6-bit values. One
 * pair of tables serves both the buffer functions and the Qt functions. A buffer caller first asks
 * the matching estimate function for the capacity, because the encoder and decoder check it once
 * up front and then write without further bounds tests. The two decoders differ on a cut-off last
 * group: the buffer one keeps the whole bytes it holds, while the QString one throws.
 */
#include "oauthcore/Base64.h"

#include <cstdint>
#include <cstring>

namespace {

const char kBase64EncodeTable[64] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
    'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f',
    'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
    'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '+', '/',
};

// Values of the buffer decoder, indexed by ASCII code: 0-63 for the alphabet.
constexpr uint8_t xx = 253; // not in the alphabet: skipped
constexpr uint8_t ws = 254; // white space: skipped
constexpr uint8_t eq = 255; // "=": ends decoding
constexpr uint8_t nl = 251; // NUL: skipped

// The markers all lie above 63, so one comparison separates data from everything else. The table
// has only 128 entries, so larger bytes must be turned away before indexing.
const uint8_t kBase64DecodeTable[128] = {
    nl, xx, xx, xx, xx, xx, xx, xx, xx, ws, ws, ws, ws, ws, xx, xx,
    xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx,
    ws, xx, xx, xx, xx, xx, xx, xx, xx, xx, xx, 62, xx, xx, xx, 63,
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, xx, xx, xx, eq, xx, xx,
    xx, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, xx, xx, xx, xx, xx,
    xx, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, xx, xx, xx, xx, xx,
};

// A multiple of four, so a line break never falls inside a group.
constexpr size_t kCharsPerLine = 72;
// Doubles as the "does not fit" result of the size estimate, which the encoder refuses.
constexpr size_t kMaxSize = SIZE_MAX;

// The alphabet value of an ASCII character, or -1.
int alphabetValue(char c)
{
    // Plain char may be signed; without the cast a byte above 127 could become a negative index.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 128)
        return -1;
    const uint8_t v = kBase64DecodeTable[u];
    // "=" gives -1 as well, so callers that care about padding test for it themselves.
    return v < 64 ? int(v) : -1;
}

} // namespace

// For 55 bytes: 19 groups, 76 characters, one full line and 4 left over, so 4 + 74 = 78. For 54
// bytes the only line is full and still gets its CR LF, giving 74.
size_t EstimateBas64EncodedDataSize(size_t inDataSize)
{
    const size_t groups = inDataSize / 3 + (inDataSize % 3 ? 1 : 0);
    if (groups > kMaxSize / 4)
        return kMaxSize;
    const size_t chars = groups * 4;
    const size_t lines = chars / kCharsPerLine;
    const size_t rest = chars % kCharsPerLine;
    // The limit is divided rather than the line count multiplied, so the test itself cannot
    // overflow.
    if (lines > (kMaxSize - rest) / (kCharsPerLine + 2))
        return kMaxSize;
    return rest + lines * (kCharsPerLine + 2);
}

// Dividing before rounding up avoids the overflow that adding 3 first could cause; 5 characters
// give (1 + 1) * 3 = 6.
size_t EstimateBas64DecodedDataSize(size_t inDataSize)
{
    return (inDataSize / 4 + (inDataSize % 4 ? 1 : 0)) * 3;
}

bool Base64EncodeData(const void *inInputData, size_t inInputDataSize, char *outOutputData, size_t *ioOutputDataSize)
{
    const size_t needed = EstimateBas64EncodedDataSize(inInputDataSize);
    if (*ioOutputDataSize < needed || needed == kMaxSize)
        return false;

    const auto *in = static_cast<const unsigned char *>(inInputData);
    char *out = outOutputData;
    size_t lineLength = 0;
    auto put = [&](char c) {
        *out++ = c;
        // The break follows the 72nd character at once, even at the end of the text, which is what
        // the estimate counts.
        if (++lineLength == kCharsPerLine) {
            *out++ = '\r';
            *out++ = '\n';
            lineLength = 0;
        }
    };

    size_t i = 0;
    // "Man" is 77, 97, 110, which regroups as 19, 22, 5, 46 and is written as "TWFu".
    for (; i + 3 <= inInputDataSize; i += 3) {
        put(kBase64EncodeTable[in[i] >> 2]);
        put(kBase64EncodeTable[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)]);
        put(kBase64EncodeTable[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)]);
        put(kBase64EncodeTable[in[i + 2] & 0x3F]);
    }
    const size_t rest = inInputDataSize - i;
    // Two bytes are 16 bits: three characters, the last filled up with two zero bits. One byte
    // takes two characters with four zero bits, so "M" becomes "TQ==".
    if (rest == 2) {
        put(kBase64EncodeTable[in[i] >> 2]);
        put(kBase64EncodeTable[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)]);
        put(kBase64EncodeTable[(in[i + 1] & 0x0F) << 2]);
        put('=');
    } else if (rest == 1) {
        put(kBase64EncodeTable[in[i] >> 2]);
        put(kBase64EncodeTable[(in[i] & 0x03) << 4]);
        put('=');
        put('=');
    }

    *ioOutputDataSize = size_t(out - outOutputData);
    return true;
}

bool Base64DecodeData(const void *inInputData, size_t inInputDataSize, void *ioOutputData, size_t *ioOutputDataSize)
{
    // The fill precedes the capacity test, so a refused call overwrites the buffer too.
    if (*ioOutputDataSize > 0)
        std::memset(ioOutputData, '.', *ioOutputDataSize);
    if (*ioOutputDataSize < EstimateBas64DecodedDataSize(inInputDataSize))
        return false;

    const auto *in = static_cast<const unsigned char *>(inInputData);
    auto *out = static_cast<unsigned char *>(ioOutputData);
    size_t written = 0;
    unsigned accumulator = 0;
    int position = 0; // alphabet characters seen in the current group of four

    for (size_t i = 0; i < inInputDataSize; ++i) {
        // Bytes of 128 and above lie outside the table and are skipped like any
        // other character outside the alphabet; so is NUL.
        if (in[i] >= 128)
            continue;
        const uint8_t value = kBase64DecodeTable[in[i]];
        // Tested before the range check below, which would otherwise skip "=" as an ordinary
        // foreign character.
        if (value == eq)
            break;
        if (value >= 64)
            continue;
        // The accumulator holds at most 12 bits: the previous character's six and the new six. For
        // "TWFu", 19 and 22 make 1238, and 1238 >> 4 is 77, "M"; then 22 and 5 make 1413, and 1413
        // >> 2 is 353, which the cast cuts to 97, "a".
        accumulator = (accumulator << 6) | value;
        switch (position) {
        case 0:
            // Six bits do not fill a byte, so a lone last character yields nothing.
            break;
        case 1:
            out[written++] = static_cast<unsigned char>(accumulator >> 4);
            break;
        case 2:
            out[written++] = static_cast<unsigned char>(accumulator >> 2);
            break;
        case 3:
            out[written++] = static_cast<unsigned char>(accumulator);
            break;
        }
        accumulator &= 0x3F;
        position = (position + 1) % 4;
    }

    *ioOutputDataSize = written;
    return true;
}

Base64Error::Base64Error()
    : std::runtime_error("Premature end of Base64 string")
{
}

QString base64EncodedString(const QByteArray &data)
{
    QString result;
    // The exact final length, padding included: 4 bytes give 6 / 3 * 4 = 8.
    result.reserve(qsizetype((data.size() + 2) / 3 * 4));
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype n = data.size();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        result += QLatin1Char(kBase64EncodeTable[in[i] >> 2]);
        result += QLatin1Char(kBase64EncodeTable[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)]);
        result += QLatin1Char(kBase64EncodeTable[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)]);
        result += QLatin1Char(kBase64EncodeTable[in[i + 2] & 0x3F]);
    }
    if (n - i == 2) {
        result += QLatin1Char(kBase64EncodeTable[in[i] >> 2]);
        result += QLatin1Char(kBase64EncodeTable[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)]);
        result += QLatin1Char(kBase64EncodeTable[(in[i + 1] & 0x0F) << 2]);
        result += QLatin1Char('=');
    } else if (n - i == 1) {
        result += QLatin1Char(kBase64EncodeTable[in[i] >> 2]);
        result += QLatin1Char(kBase64EncodeTable[(in[i] & 0x03) << 4]);
        result += QLatin1String("==");
    }
    return result;
}

QByteArray dataFromBase64String(const QString &string)
{
    // The whole text is checked before decoding, so a non-ASCII character throws even after the
    // closing "=".
    for (const QChar c : string) {
        if (c.unicode() >= 128)
            throw std::invalid_argument("Invalid parameter not satisfying: the Base64 string is ASCII");
    }
    const QByteArray ascii = string.toLatin1();
    const char *in = ascii.constData();
    const qsizetype n = ascii.size();
    qsizetype i = 0;

    // The next "=" or alphabet character, or 0 when the input runs out.
    auto next = [&]() -> char {
        // The position is shared between calls and moves past the character returned. A NUL in the
        // input is skipped, so 0 can only mean the end.
        for (; i < n; ++i) {
            const char c = in[i];
            if (c == '=' || alphabetValue(c) >= 0) {
                ++i;
                return c;
            }
        }
        return 0;
    };

    QByteArray result;
    result.reserve(n / 4 * 3 + 3);
    for (;;) {
        // The text may run out only here, between groups.
        const char c1 = next();
        if (!c1)
            break;
        const char c2 = next();
        const char c3 = c2 ? next() : 0;
        const char c4 = c3 ? next() : 0;
        // Once a character is missing the later ones are 0 too, so testing the fourth covers the
        // group.
        if (!c4)
            throw Base64Error();
        // Padding this early leaves less than one byte, so the group adds nothing and ends the
        // data.
        if (c1 == '=' || c2 == '=')
            break;
        const int a = alphabetValue(c1), b = alphabetValue(c2);
        result += char((a << 2) | (b >> 4));
        if (c3 == '=')
            break;
        const int c = alphabetValue(c3);
        result += char(((b & 0x0F) << 4) | (c >> 2));
        if (c4 == '=')
            break;
        // The fourth value cannot be -1 here, as next() returns only alphabet characters or "=",
        // and "=" has already left the loop.
        result += char(((c & 0x03) << 6) | alphabetValue(c4));
    }
    return result;
}
