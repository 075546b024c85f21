/*
 * Checks two layers of Base64 code: raw buffer calls, whose length variable carries the capacity
 * in and the written size out, and calls on QString. Encoded results are compared with Qt's codec
 * and with a few fixed strings. The buffer encoder breaks its output after 72 characters while the
 * string encoder writes one line. On incomplete input the buffer decoder keeps the whole bytes,
 * but the string decoder throws.
 */
#include "oauthcore/Base64.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

// n bytes that use every bit pattern over a large enough input.
QByteArray sampleBytes(int n)
{
    QByteArray bytes;
    // 37 is odd, so values repeat only after 256 steps; the first are 11, 48 and 85.
    for (int i = 0; i < n; ++i)
        bytes += char((i * 37 + 11) & 0xFF);
    return bytes;
}

// Qt's own codec, cut into lines of 72 characters each followed by CR LF.
QByteArray expectedWithLineBreaks(const QByteArray &data)
{
    const QByteArray plain = data.toBase64();
    QByteArray result;
    for (qsizetype i = 0; i < plain.size(); i += 72) {
        const QByteArray line = plain.mid(i, 72);
        result += line;
        // A full last line is broken too: 54 bytes give 72 characters plus CR LF, 74 in all, and
        // 57 bytes give 72 + 2 + 4 = 78.
        if (line.size() == 72)
            result += "\r\n";
    }
    return result;
}

QByteArray encode(const QByteArray &data)
{
    // The byte beyond the estimate keeps a '#', which Base64 output cannot contain, so writing
    // past the reported length shows up.
    std::vector<char> buffer(EstimateBas64EncodedDataSize(size_t(data.size())) + 1, '#');
    size_t length = buffer.size();
    EXPECT_TRUE(Base64EncodeData(data.constData(), size_t(data.size()), buffer.data(), &length));
    EXPECT_EQ(buffer[length], '#') << "wrote past the reported length";
    return QByteArray(buffer.data(), qsizetype(length));
}

} // namespace

TEST(Base64Estimates, Sizes)
{
    // The two results are not inverses: 20 bytes encode to 7 groups of 4, so 28, while 20
    // characters hold 5 groups of 3 bytes, so 15.
    struct Case {
        size_t in, encoded, decoded;
    };
    const Case cases[] = {
        {0, 0, 0},   {1, 4, 3},   {2, 4, 3},    {3, 4, 3},     {4, 8, 3},   {5, 8, 6},
        {20, 28, 15}, {51, 68, 39}, {53, 74, 42}, {54, 74, 42}, {57, 78, 45}, {108, 148, 81},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EstimateBas64EncodedDataSize(c.in), c.encoded) << c.in;
        EXPECT_EQ(EstimateBas64DecodedDataSize(c.in), c.decoded) << c.in;
    }
    // Sizes whose encoding cannot be represented saturate instead of wrapping round.
    EXPECT_EQ(EstimateBas64EncodedDataSize(SIZE_MAX), SIZE_MAX);
    // The groups alone would still fit, at SIZE_MAX - 3 characters; adding the line breaks is what
    // overflows.
    EXPECT_EQ(EstimateBas64EncodedDataSize(SIZE_MAX / 4 * 3), SIZE_MAX);
}

TEST(Base64EncodeData, MatchesStandardEncodingWithLinesOf72)
{
    // The sizes straddle the line limit: 53 and 54 bytes both fill one line of 72 characters and
    // 55 starts a second; 107 to 109 do the same one line later.
    for (const int n : {0, 1, 2, 3, 20, 53, 54, 55, 56, 57, 107, 108, 109, 300}) {
        const QByteArray data = sampleBytes(n);
        const QByteArray encoded = encode(data);
        EXPECT_EQ(encoded, expectedWithLineBreaks(data)) << n;
        EXPECT_EQ(size_t(encoded.size()), EstimateBas64EncodedDataSize(size_t(n))) << n;
    }
    EXPECT_EQ(encode("A"), "QQ==");
    EXPECT_EQ(encode("AB"), "QUI=");
    EXPECT_EQ(encode("ABC"), "QUJD");

    const QByteArray digest = encode(sampleBytes(20));
    EXPECT_EQ(digest.size(), 28);
    EXPECT_TRUE(digest.endsWith("=") && !digest.endsWith("=="));

    const QByteArray oneLine = encode(sampleBytes(54));
    EXPECT_EQ(oneLine.size(), 74);
    EXPECT_TRUE(oneLine.endsWith("\r\n"));
    EXPECT_FALSE(oneLine.left(72).contains('\r'));

    const QByteArray longer = encode(sampleBytes(57));
    EXPECT_EQ(longer.size(), 78);
    EXPECT_EQ(longer.mid(72, 2), "\r\n");
}

TEST(Base64EncodeData, TooSmallBufferWritesNothing)
{
    const QByteArray data = sampleBytes(54);
    char buffer[80];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    size_t length = 73; // one short of 74
    EXPECT_FALSE(Base64EncodeData(data.constData(), size_t(data.size()), buffer, &length));
    EXPECT_EQ(length, 73u);
    EXPECT_EQ(QByteArray(buffer, 80), QByteArray(80, '#'));

    // An input size whose encoded size wraps round must not pass the capacity check.
    length = sizeof buffer;
    // The data holds just 54 bytes, so the refusal must rest on the size alone, before input is
    // read.
    EXPECT_FALSE(Base64EncodeData(data.constData(), SIZE_MAX / 4 * 3, buffer, &length));
    EXPECT_EQ(QByteArray(buffer, 80), QByteArray(80, '#'));
}

TEST(Base64DecodeData, DecodesSkippingEverythingOutsideTheAlphabet)
{
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    const Case cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QQ", "A"},   // unpadded: the whole bytes it holds
        {"QUI", "AB"}, // spare bits dropped
        {"QUJD", "ABC"},
        {"QU\r\nJ D\t", "ABC"},
        {"QQ==QUJD", "A"}, // the first "=" ends decoding
        {"Q*U!J-D", "ABC"},
        {QByteArray("Q\0Q", 3), "A"},          // NUL is skipped
        {"Q\xC3\xA9Q\x80\xFF==", "A"},         // bytes of 128 and above are skipped
        {expectedWithLineBreaks(sampleBytes(200)), sampleBytes(200)},
    };
    for (const Case &c : cases) {
        // The vector starts as zeros and its full size is passed as capacity, so the '.' bytes
        // expected after the output come from the decoder. The 4 extra bytes leave such a tail in
        // each case.
        std::vector<char> buffer(EstimateBas64DecodedDataSize(size_t(c.in.size())) + 4);
        size_t length = buffer.size();
        ASSERT_TRUE(Base64DecodeData(c.in.constData(), size_t(c.in.size()), buffer.data(), &length)) << c.in.toHex().constData();
        EXPECT_EQ(QByteArray(buffer.data(), qsizetype(length)), c.out) << c.in.toHex().constData();
        // The rest of the buffer keeps its filler.
        EXPECT_EQ(QByteArray(buffer.data() + length, qsizetype(buffer.size() - length)),
                  QByteArray(qsizetype(buffer.size() - length), '.'));
    }
}

TEST(Base64DecodeData, TooSmallBufferIsFilledAndRefused)
{
    char buffer[5] = {'#', '#', '#', '#', '#'};
    size_t length = 2; // "QUJD" needs 3
    // The filler is written although the call fails: the two bytes within the capacity become '.',
    // and the three beyond it stay '#'.
    EXPECT_FALSE(Base64DecodeData("QUJD", 4, buffer, &length));
    EXPECT_EQ(QByteArray(buffer, 5), "..###");
}

TEST(Base64String, EncodesOnOneLine)
{
    EXPECT_EQ(base64EncodedString(QByteArray()), QString());
    EXPECT_EQ(base64EncodedString("A"), QStringLiteral("QQ=="));
    EXPECT_EQ(base64EncodedString(sampleBytes(20)).size(), 28);
    for (const int n : {1, 2, 3, 54, 57, 300})
        EXPECT_EQ(base64EncodedString(sampleBytes(n)), QString::fromLatin1(sampleBytes(n).toBase64())) << n;
}

TEST(Base64String, Decodes)
{
    struct Case {
        const char *in;
        QByteArray out;
    };
    // Groups of four are decoded in turn: "QUJDRA==QUJD" yields ABC, then D from the padded group,
    // and stops there.
    const Case cases[] = {
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QU\r\nJ D\t", "ABC"},
        {" Q Q = = ", "A"},
        {"QQ==garbage after the padding", "A"},
        {"QUJDRA==QUJD", "ABCD"},
        {"==QQ", ""}, // padding first: nothing
        {"Q*U!J-D", "ABC"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dataFromBase64String(QString::fromLatin1(c.in)), c.out) << c.in;

    for (const int n : {0, 1, 2, 3, 20, 57, 300}) {
        const QByteArray data = sampleBytes(n);
        EXPECT_EQ(dataFromBase64String(base64EncodedString(data)), data) << n;
        EXPECT_EQ(dataFromBase64String(QString::fromLatin1(expectedWithLineBreaks(data))), data) << n;
    }
}

TEST(Base64String, IncompleteGroupThrows)
{
    // Skipped characters do not count towards a group, so "QUJD  QU\n" holds six and its second
    // group is short. Base64DecodeData accepts the same "QQ" that throws here.
    for (const char *in : {"QQ", "QQ=", "Q", "=", "QUJDR", "QUJD  QU\n"}) {
        try {
            dataFromBase64String(QString::fromLatin1(in));
            ADD_FAILURE() << "no exception for " << in;
        } catch (const Base64Error &error) {
            EXPECT_STREQ(error.what(), "Premature end of Base64 string");
        }
    }
    EXPECT_STREQ(Base64Error::name(), "Base64Error");
}

TEST(Base64String, NonAsciiIsRejected)
{
    try {
        // The bad character follows complete padding, where ASCII text is ignored, so the check
        // has to cover the whole string, not just the decoded part.
        dataFromBase64String(QStringLiteral("QQ==\u00e9"));
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument &error) {
        EXPECT_TRUE(QByteArray(error.what()).startsWith("Invalid parameter not satisfying: "));
    }
}
