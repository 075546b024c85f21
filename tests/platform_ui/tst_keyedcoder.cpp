// The keyed coder: JSON forms of typed values, malformed values, order.
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/KeyedCoder.h"
#include "tests/support/TestSupport.h"

#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {
// Checks the conversion between typed values and JSON, and the encoder and decoder built on it.
// Two small helpers turn a JSON value into text and back, so expected forms can be written as
// literal bytes. Good values are compared in both directions, while bad ones must yield an invalid
// variant together with a problem text. The last tests cover key order, missing keys and
// references to objects without a name.
QByteArray jsonText(const QJsonValue &value)
{
    QByteArray out;
    writeJsonValue(out, value, 0);
    return out;
}

// QJsonDocument is used here with an array around the text because a bare number, string or null
// is not a document to it. The wrapper is removed again by taking element 0.
QJsonValue parseValue(const QByteArray &text)
{
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}
} // namespace

TEST(KeyedCoderValues, TypedValuesAndTheirJsonForms)
{
    QObject target;
    // References are written by object name, so the target needs one before it is encoded.
    target.setObjectName(QStringLiteral("target"));
    // Stands in for the loader's name lookup. Returning null means that the name is unknown.
    auto resolve = [&](const QString &name) -> QObject * { return name == "target" ? &target : nullptr; };
    QFont boldSerif(QStringLiteral("Serif"));
    boldSerif.setPixelSize(13);
    boldSerif.setWeight(QFont::Bold);
    boldSerif.setItalic(true);
    struct Case {
        KeyType type;
        QVariant value;
        QByteArray json;
    };
    // The float 0.3f must print as 0.3, not with the extra digits it gains when widened to double.
    // A grey takes two numbers, level and alpha, other colours take four, and an invalid colour is
    // null. The rectangle with 1e7 lies exactly on the geometry limit and is still accepted. Bytes
    // are written in Base64: 01 02 ff becomes AQL/.
    const Case cases[] = {
        {KeyType::Bool, true, "true"},
        {KeyType::Int, -42, "-42"},
        {KeyType::Float, 0.3f, "0.3"},
        {KeyType::Double, 0.1, "0.1"},
        {KeyType::String, QStringLiteral("a \"quoted\" \u00e9"), "\"a \\\"quoted\\\" \xc3\xa9\""},
        {KeyType::Color, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1), "[0.5, 1]"},
        {KeyType::Color, QColor::fromRgbF(1, 0, 0, 0.25f), "[1, 0, 0, 0.25]"},
        {KeyType::Color, QColor(), "null"},
        {KeyType::Rect, QRectF(1, 2.5, 3, 4), "[1, 2.5, 3, 4]"},
        {KeyType::Size, QSizeF(640, 480), "[640, 480]"},
        {KeyType::Point, QPointF(-1, 2), "[-1, 2]"},
        {KeyType::Rect, QRectF(-1e7, 0, 1e7, 1), "[-1e+07, 0, 1e+07, 1]"},
        {KeyType::Dictionary, QVariantMap{{"0", 25.0}, {"2", 40.5}}, "{\"0\": 25, \"2\": 40.5}"},
        {KeyType::Array, QVariantList{1.0, QStringLiteral("x")}, "[1, \"x\"]"},
        {KeyType::Data, QByteArray("\x01\x02\xff", 3), "\"AQL/\""},
        {KeyType::Object, QVariant::fromValue<QObject *>(&target), "{\"ref\": \"target\"}"},
        {KeyType::Object, QVariant::fromValue<QObject *>(nullptr), "null"},
        {KeyType::ObjectDictionary, QVariantMap{{"pane", QVariant::fromValue<QObject *>(&target)}},
         "{\"pane\": {\"ref\": \"target\"}}"},
        {KeyType::Font, QVariant::fromValue(boldSerif), "[\"Serif\", 13, 700, true]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const QJsonValue json = keyedValueToJson(c.type, c.value, {});
        EXPECT_EQ(jsonText(json), c.json);
        QString problem;
        // Decodes the expected text and not the JSON made above, so an error shared by both
        // directions cannot cancel itself out.
        const QVariant back = keyedValueFromJson(c.type, parseValue(c.json), resolve, &problem);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        EXPECT_EQ(back, c.value);
    }
}

TEST(KeyedCoderValues, MalformedValuesDecodeAsNothing)
{
    struct Case {
        KeyType type;
        QByteArray json;
    };
    // Values are refused, not rounded, clamped or converted: 1.5 and "3" are no int, 1e12 does not
    // fit one, 1e300 does not fit a float, and a colour level of 2 is above 1. The rectangle at
    // -10000001 is one point past the limit. One unknown reference makes a whole object dictionary
    // invalid.
    const Case cases[] = {
        {KeyType::Bool, "1"},
        {KeyType::Int, "1.5"},
        {KeyType::Int, "\"3\""},
        {KeyType::Int, "1e12"},
        {KeyType::Float, "\"x\""},
        {KeyType::Float, "1e300"},
        {KeyType::Color, "[2, 1]"},
        {KeyType::Color, "[0.5]"},
        {KeyType::Color, "\"red\""},
        {KeyType::Rect, "[1, 2, 3]"},
        {KeyType::Rect, "[1, 2, 3, \"4\"]"},
        // Geometry beyond ten million points in either direction
        {KeyType::Rect, "[0, 0, 1e12, 10]"},
        {KeyType::Rect, "[-10000001, 0, 10, 10]"},
        {KeyType::Size, "[10, 1e39]"},
        {KeyType::Point, "[-1e300, 0]"},
        {KeyType::Object, "{\"ref\": \"missing\"}"},
        {KeyType::Object, "{\"ref\": \"target\", \"extra\": 1}"},
        {KeyType::Object, "\"target\""},
        {KeyType::Data, "\"!!!\""},
        {KeyType::Dictionary, "[]"},
        {KeyType::ObjectDictionary, "{\"a\": {\"ref\": \"missing\"}}"},
        {KeyType::ObjectDictionary, "[]"},
        {KeyType::Font, "[\"Serif\", 0, 400, false]"},
        {KeyType::Font, "[\"Serif\", 12, 400]"},
        {KeyType::Font, "[12, 12, 400, false]"},
    };
    QObject target;
    // Does resolve "target", so the case with the extra entry fails because of that entry and not
    // because of the name.
    auto resolve = [&](const QString &name) -> QObject * { return name == "target" ? &target : nullptr; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        QString problem;
        EXPECT_FALSE(keyedValueFromJson(c.type, parseValue(c.json), resolve, &problem).isValid());
        // An invalid result alone would not say why, so a reason is required as well.
        EXPECT_FALSE(problem.isEmpty());
    }
}

TEST(KeyedCoder, EncoderKeepsItsOrderAndDecoderReadsByKey)
{
    KeyedEncoder encoder;
    encoder.encodeInt(QStringLiteral("zeta"), 1);
    encoder.encodeBool(QStringLiteral("alpha"), true);
    encoder.encodeColor(QStringLiteral("mid"), Qt::white);
    encoder.encodeInt(QStringLiteral("zeta"), 2); // replaces in place
    // "zeta" is still first after its second write, so the order is that of first insertion,
    // neither sorted nor by last change.
    EXPECT_EQ(encoder.archive().keys(), (QStringList{"zeta", "alpha", "mid"}));

    const KeyedDecoder decoder(encoder.archive());
    EXPECT_EQ(decoder.decodeInt(QStringLiteral("zeta")), 2);
    EXPECT_TRUE(decoder.decodeBool(QStringLiteral("alpha")));
    // White is a grey, so this also passes through the two-number form.
    EXPECT_EQ(decoder.decodeColor(QStringLiteral("mid")), QColor(Qt::white));
    // Missing keys and keys of another type read as nothing.
    EXPECT_FALSE(decoder.containsValueForKey(QStringLiteral("absent")));
    // The generic call returns an invalid variant, which tells a missing key from a stored zero.
    // The typed calls below cannot, as they return 0 or null.
    EXPECT_FALSE(decoder.decode(QStringLiteral("absent"), KeyType::Int).isValid());
    EXPECT_EQ(decoder.decodeFloat(QStringLiteral("absent")), 0.0f);
    EXPECT_EQ(decoder.decodeObject(QStringLiteral("absent")), nullptr);
    // Asking for an absent key is normal and leaves no problem behind.
    EXPECT_TRUE(decoder.problems().isEmpty());
    EXPECT_EQ(decoder.decodeString(QStringLiteral("zeta")), QString());
    // The one problem comes from reading the int "zeta" as a string: a key that is present with
    // the wrong type is recorded, although the caller just gets an empty string.
    EXPECT_EQ(decoder.problems().size(), 1);
}

// With no name there is nothing to write as a reference, so the entry becomes null and the encoder
// records a problem instead of dropping the object silently.
TEST(KeyedCoder, AnUnnamedObjectCannotBeReferenced)
{
    QObject unnamed;
    KeyedEncoder encoder;
    encoder.encodeObject(QStringLiteral("helper"), &unnamed);
    EXPECT_TRUE(encoder.archive().value(QStringLiteral("helper")).isNull());
    EXPECT_EQ(encoder.problems().size(), 1);
}
