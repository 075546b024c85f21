/*
 * Converts typed setting values between QVariant and JSON, and keeps them by key in an ordered
 * archive. Encoding turns a value into JSON for its key type, with object pointers written as
 * names; decoding looks the key up, checks the shape and range of the JSON and resolves names back
 * to objects. A value that fails its check becomes an invalid QVariant with a problem text, which
 * the decoder collects under the key. A missing key gives an invalid QVariant as well, but no
 * problem, so callers can treat it as optional.
 */
#include "platform/ui/KeyedCoder.h"

#include <QFont>
#include <QFontInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform::ui {

namespace {

// A float as the double of its shortest decimal form, so that the file shows
// 0.3 and not 0.30000001192092896, and reading it back gives the same float.
double decimalFloat(float value)
{
    // Infinity and NaN skip the text step, because numberText would turn them into 0.
    if (!std::isfinite(value))
        return double(value);
    const QByteArray text = numberText(value);
    double result = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), result);
    return result;
}

// The shortest decimal that a colour channel of 16 bits reads back from, so
// that 0.5 stays 0.5 in a file although the colour keeps 32768 / 65535.
double shortestChannel(quint16 stored)
{
    // Adds digits until the decimal maps back to the stored channel. For 32768 one digit gives
    // 0.5, and 0.5 * 65535 = 32767.5 rounds to 32768, so 0.5 is returned.
    for (int digits = 1; digits <= 9; ++digits) {
        const double candidate = QByteArray::number(stored / 65535.0, 'g', digits).toDouble();
        // The test is done in float because decoding hands the channels to QColor as floats.
        if (qRound(float(candidate) * 65535.0f) == stored)
            return candidate;
    }
    return stored / 65535.0;
}

QJsonValue variantToJson(const QVariant &value);

// Walks maps and lists itself so that a float at any depth goes through decimalFloat;
// QJsonValue::fromVariant would widen it and show its long digits.
QJsonValue variantToJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Float:
        return decimalFloat(value.toFloat());
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), variantToJson(it.value()));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &item : value.toList())
            array.append(variantToJson(item));
        return array;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

// Geometry beyond this many points either way is malformed: frames end up in
// whole-pixel (int) coordinates, and sums of such values must stay far inside them.
constexpr double kLargestNumber = 1e7;

// Succeeds only for an array of exactly count numbers. On failure out may already hold the first
// few, so callers use it only after a true result.
bool numbersIn(const QJsonValue &json, int count, double *out)
{
    if (!json.isArray())
        return false;
    const QJsonArray array = json.toArray();
    if (array.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        // The limit itself is accepted. Writing the test as a negated <= also refuses NaN, which
        // fails every comparison.
        if (!array.at(i).isDouble() || !(std::abs(array.at(i).toDouble()) <= kLargestNumber))
            return false;
        out[i] = array.at(i).toDouble();
    }
    return true;
}

QJsonArray numbersArray(std::initializer_list<double> values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// Both ends count as inside, and NaN is outside.
bool unitInterval(double v)
{
    return v >= 0.0 && v <= 1.0;
}

} // namespace

// These names go into the "expected ..." problem texts of keyedValueFromJson.
QString keyTypeName(KeyType type)
{
    switch (type) {
    case KeyType::Bool: return QStringLiteral("bool");
    case KeyType::Int: return QStringLiteral("int");
    case KeyType::Float: return QStringLiteral("float");
    case KeyType::Double: return QStringLiteral("double");
    case KeyType::String: return QStringLiteral("string");
    case KeyType::Color: return QStringLiteral("color");
    case KeyType::Rect: return QStringLiteral("rect");
    case KeyType::Size: return QStringLiteral("size");
    case KeyType::Point: return QStringLiteral("point");
    case KeyType::Dictionary: return QStringLiteral("dictionary");
    case KeyType::Array: return QStringLiteral("array");
    case KeyType::Object: return QStringLiteral("object");
    case KeyType::Data: return QStringLiteral("data");
    case KeyType::ObjectDictionary: return QStringLiteral("object dictionary");
    case KeyType::Font: return QStringLiteral("font");
    }
    return QString();
}

QByteArray numberText(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("0"); // JSON has no infinities; never written by our tables
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // That takes at most 24 characters, so the buffer cannot run out. The text has no terminating
    // zero, hence the length taken from result.ptr.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

// A separate overload because the shortest text depends on the type: 0.1f gives "0.1" here, but
// widened to double it would give "0.10000000149011612".
QByteArray numberText(float value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("0");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

// --- archive ------------------------------------------------------------------

void KeyedArchive::insert(const QString &key, const QJsonValue &value)
{
    // A key that exists keeps its place and only its value changes: inserting a, b, a leaves the
    // order a, b with the second value for a. Keys therefore stay unique.
    for (Entry &entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

// A key stored with JSON null counts as present.
bool KeyedArchive::contains(const QString &key) const
{
    for (const Entry &entry : m_entries) {
        if (entry.first == key)
            return true;
    }
    return false;
}

QJsonValue KeyedArchive::value(const QString &key) const
{
    for (const Entry &entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    // Undefined marks a missing key and differs from a stored null, which is a real value for
    // colours, objects and fonts. KeyedDecoder::decode depends on the difference.
    return QJsonValue(QJsonValue::Undefined);
}

QStringList KeyedArchive::keys() const
{
    QStringList keys;
    for (const Entry &entry : m_entries)
        keys.append(entry.first);
    return keys;
}

// --- typed values -----------------------------------------------------------------

QJsonValue keyedValueToJson(KeyType type, const QVariant &value, const ObjectNamer &namer, QString *problem)
{
    switch (type) {
    case KeyType::Bool:
        return value.toBool();
    case KeyType::Int:
        return value.toInt();
    case KeyType::Float:
        return decimalFloat(value.toFloat());
    case KeyType::Double:
        return value.toDouble();
    case KeyType::String:
        return value.toString();
    case KeyType::Color: {
        const QColor color = value.value<QColor>();
        // An invalid colour is written as null, and decoding turns null back into an invalid
        // colour.
        if (!color.isValid())
            return QJsonValue(QJsonValue::Null);
        // The colour may be held in another model such as HSV, so it is converted to RGB before
        // its channels are read.
        const QRgba64 rgb = color.toRgb().rgba64();
        const double r = shortestChannel(rgb.red());
        const double g = shortestChannel(rgb.green());
        const double b = shortestChannel(rgb.blue());
        const double a = shortestChannel(rgb.alpha());
        // Equal channels use the short form [white, alpha]: opaque mid grey becomes [0.5, 1],
        // while opaque red stays [1, 0, 0, 1]. Comparing doubles exactly works here because equal
        // stored channels give the same decimal.
        if (r == g && g == b)
            return numbersArray({r, a});
        return numbersArray({r, g, b, a});
    }
    case KeyType::Rect: {
        const QRectF r = value.toRectF();
        return numbersArray({r.x(), r.y(), r.width(), r.height()});
    }
    case KeyType::Size: {
        const QSizeF s = value.toSizeF();
        return numbersArray({s.width(), s.height()});
    }
    case KeyType::Point: {
        const QPointF p = value.toPointF();
        return numbersArray({p.x(), p.y()});
    }
    case KeyType::Dictionary:
        return variantToJson(QVariant(value.toMap()));
    case KeyType::Array:
        return variantToJson(QVariant(value.toList()));
    case KeyType::Object: {
        auto *object = value.value<QObject *>();
        if (!object)
            return QJsonValue(QJsonValue::Null);
        // objectName() is used only when no namer is set; an empty name from the namer is not
        // replaced by it.
        const QString name = namer ? namer(object) : object->objectName();
        // The reference is lost in this case: null is written, and reading it back gives a null
        // pointer.
        if (name.isEmpty()) {
            if (problem)
                *problem = QStringLiteral("an object without a name cannot be referenced");
            return QJsonValue(QJsonValue::Null);
        }
        return QJsonObject{{QStringLiteral("ref"), name}};
    }
    case KeyType::Data:
        return QString::fromLatin1(value.toByteArray().toBase64());
    case KeyType::ObjectDictionary: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        // An entry whose object has no name stays in the dictionary as null. The entries share one
        // problem text, so the last such entry sets it.
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), keyedValueToJson(KeyType::Object, it.value(), namer, problem));
        return object;
    }
    case KeyType::Font: {
        // A null variant, or one that cannot become a font, is written as null, which decoding
        // reads as a default QFont.
        if (!value.canConvert<QFont>() || value.isNull())
            return QJsonValue(QJsonValue::Null);
        const QFont font = value.value<QFont>();
        return QJsonArray{font.family(), interfaceFontSize(font), int(font.weight()), font.italic()};
    }
    }
    return QJsonValue(QJsonValue::Null);
}

void setInterfaceFontSize(QFont &font, double pixels)
{
    // Pixel sizes are whole numbers of at least 1: 12.6 becomes 13 and 0.3 becomes 1.
    font.setPixelSize(int(std::max(1.0, std::round(pixels))));
}

double interfaceFontSize(const QFont &font)
{
    // pixelSize() is -1 for a font whose size was set in points; QFontInfo then gives the pixel
    // size of the font actually used.
    return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

QVariant keyedValueFromJson(KeyType type, const QJsonValue &json, const ObjectResolver &resolver, QString *problem)
{
    // Failure is an invalid QVariant. Legitimate null values below are wrapped in a valid
    // QVariant, so that decode() does not take them for errors.
    auto fail = [&](const QString &why) {
        if (problem)
            *problem = why;
        return QVariant();
    };
    const QString expected = QStringLiteral("expected %1").arg(keyTypeName(type));
    double n[4] = {0, 0, 0, 0};
    switch (type) {
    case KeyType::Bool:
        return json.isBool() ? QVariant(json.toBool()) : fail(expected);
    case KeyType::Int: {
        const double v = json.toDouble(std::numeric_limits<double>::quiet_NaN());
        // Only whole numbers within int pass, so 3.0 is accepted and 3.5 refused. The range has to
        // be checked before the cast, since converting a double that does not fit in an int is
        // undefined.
        if (!json.isDouble() || !std::isfinite(v) || v != std::floor(v) || v < std::numeric_limits<int>::min()
            || v > std::numeric_limits<int>::max())
            return fail(expected);
        return QVariant(int(v));
    }
    case KeyType::Float: {
        const double v = json.toDouble();
        // Finiteness is tested after narrowing, because a finite double can exceed float: 1e39
        // turns into infinity and is refused.
        if (!json.isDouble() || !std::isfinite(float(v)))
            return fail(expected);
        return QVariant(float(v));
    }
    case KeyType::Double:
        if (!json.isDouble() || !std::isfinite(json.toDouble()))
            return fail(expected);
        return QVariant(json.toDouble());
    case KeyType::String:
        return json.isString() ? QVariant(json.toString()) : fail(expected);
    case KeyType::Color:
        // This variant is valid although the colour in it is not, so an explicit null overrides a
        // row's default, while a missing key does not.
        if (json.isNull())
            return QVariant(QColor());
        // Two numbers are white and alpha, with white copied to the three channels: [0.5, 1] gives
        // opaque mid grey. The array's length alone tells this form from the four-number one.
        if (numbersIn(json, 2, n) && unitInterval(n[0]) && unitInterval(n[1]))
            return QVariant(QColor::fromRgbF(float(n[0]), float(n[0]), float(n[0]), float(n[1])));
        if (numbersIn(json, 4, n) && unitInterval(n[0]) && unitInterval(n[1]) && unitInterval(n[2])
            && unitInterval(n[3]))
            return QVariant(QColor::fromRgbF(float(n[0]), float(n[1]), float(n[2]), float(n[3])));
        return fail(QStringLiteral("expected color: [white, alpha] or [red, green, blue, alpha] from 0 to 1"));
    case KeyType::Rect:
        if (!numbersIn(json, 4, n))
            return fail(QStringLiteral("expected rect: [x, y, width, height]"));
        return QVariant(QRectF(n[0], n[1], n[2], n[3]));
    case KeyType::Size:
        if (!numbersIn(json, 2, n))
            return fail(QStringLiteral("expected size: [width, height]"));
        return QVariant(QSizeF(n[0], n[1]));
    case KeyType::Point:
        if (!numbersIn(json, 2, n))
            return fail(QStringLiteral("expected point: [x, y]"));
        return QVariant(QPointF(n[0], n[1]));
    case KeyType::Dictionary:
        // Only the outer container is checked here; the values inside become plain variants of
        // whatever JSON type they have.
        return json.isObject() ? QVariant(json.toObject().toVariantMap()) : fail(expected);
    case KeyType::Array:
        return json.isArray() ? QVariant(json.toArray().toVariantList()) : fail(expected);
    case KeyType::Object: {
        if (json.isNull())
            return QVariant::fromValue<QObject *>(nullptr);
        // toObject() gives an empty object for other JSON types, so ref can be read before the
        // check. The size test refuses a reference with extra keys.
        const QJsonValue ref = json.toObject().value(QStringLiteral("ref"));
        if (!json.isObject() || json.toObject().size() != 1 || !ref.isString())
            return fail(QStringLiteral("expected object: {\"ref\": \"name\"} or null"));
        // A reference needs a resolver, and the resolver has to know the name; otherwise this is
        // an error and not a null reference.
        QObject *object = resolver ? resolver(ref.toString()) : nullptr;
        if (!object)
            return fail(QStringLiteral("no object named \"%1\"").arg(ref.toString()));
        return QVariant::fromValue(object);
    }
    case KeyType::Data: {
        if (!json.isString())
            return fail(expected);
        // The abort option makes a character outside the Base64 alphabet an error; by default such
        // characters would be skipped and the data would come out different.
        auto decoded = QByteArray::fromBase64Encoding(json.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail(QStringLiteral("expected data: a Base64 string"));
        return QVariant(*decoded);
    }
    case KeyType::ObjectDictionary: {
        if (!json.isObject())
            return fail(expected);
        QVariantMap map;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // One bad entry fails the whole dictionary. The inner call has already written the
            // reason, so an empty variant is returned without calling fail(), which would replace
            // that text. A null entry is valid and stays in the map as a null pointer.
            QVariant entry = keyedValueFromJson(KeyType::Object, it.value(), resolver, problem);
            if (!entry.isValid())
                return QVariant();
            map.insert(it.key(), entry);
        }
        return map;
    }
    case KeyType::Font: {
        if (json.isNull())
            return QVariant::fromValue(QFont());
        const QJsonArray array = json.toArray();
        const double size = array.at(1).toDouble();
        const double weight = array.at(2).toDouble();
        if (!json.isArray() || array.size() != 4 || !array.at(0).isString() || !array.at(1).isDouble()
            || !(size > 0 && size <= 1000) || !array.at(2).isDouble() || !(weight >= 1 && weight <= 1000)
            || !array.at(3).isBool())
            return fail(QStringLiteral("expected font: [family, pixel size, weight, italic]"));
        QFont font(array.at(0).toString());
        // The size is rounded while the weight is cut to a whole number: 12.5 pixels becomes 13,
        // but a weight of 400.5 becomes 400.
        setInterfaceFontSize(font, size);
        font.setWeight(QFont::Weight(int(weight)));
        font.setItalic(array.at(3).toBool());
        return QVariant::fromValue(font);
    }
    }
    return QVariant();
}

// --- decoder ------------------------------------------------------------------------

KeyedDecoder::KeyedDecoder(KeyedArchive archive, ObjectResolver resolver)
    : m_archive(std::move(archive))
    , m_resolver(std::move(resolver))
{
}

// Problems pile up across calls, so decoding the same malformed key twice records it twice.
QVariant KeyedDecoder::decode(const QString &key, KeyType type) const
{
    const QJsonValue json = m_archive.value(key);
    if (json.isUndefined())
        return QVariant();
    QString problem;
    QVariant value = keyedValueFromJson(type, json, m_resolver, &problem);
    if (!value.isValid())
        m_problems.append(QStringLiteral("\"%1\": %2").arg(key, problem));
    return value;
}

// Like the typed methods after it, returns the type's empty value for both a missing and a
// malformed key, here false. A caller that has to tell a stored false from a missing key needs
// decode() and isValid().
bool KeyedDecoder::decodeBool(const QString &key) const
{
    return decode(key, KeyType::Bool).toBool();
}

int KeyedDecoder::decodeInt(const QString &key) const
{
    return decode(key, KeyType::Int).toInt();
}

float KeyedDecoder::decodeFloat(const QString &key) const
{
    return decode(key, KeyType::Float).toFloat();
}

double KeyedDecoder::decodeDouble(const QString &key) const
{
    return decode(key, KeyType::Double).toDouble();
}

QString KeyedDecoder::decodeString(const QString &key) const
{
    return decode(key, KeyType::String).toString();
}

QColor KeyedDecoder::decodeColor(const QString &key) const
{
    return decode(key, KeyType::Color).value<QColor>();
}

QRectF KeyedDecoder::decodeRect(const QString &key) const
{
    return decode(key, KeyType::Rect).toRectF();
}

QSizeF KeyedDecoder::decodeSize(const QString &key) const
{
    return decode(key, KeyType::Size).toSizeF();
}

QPointF KeyedDecoder::decodePoint(const QString &key) const
{
    return decode(key, KeyType::Point).toPointF();
}

QVariantMap KeyedDecoder::decodeDictionary(const QString &key) const
{
    return decode(key, KeyType::Dictionary).toMap();
}

QVariantList KeyedDecoder::decodeArray(const QString &key) const
{
    return decode(key, KeyType::Array).toList();
}

// Null can mean a missing key, a stored null, or a malformed or unresolved reference; only the
// last two add a problem.
QObject *KeyedDecoder::decodeObject(const QString &key) const
{
    return decode(key, KeyType::Object).value<QObject *>();
}

QByteArray KeyedDecoder::decodeData(const QString &key) const
{
    return decode(key, KeyType::Data).toByteArray();
}

// --- encoder ------------------------------------------------------------------------

KeyedEncoder::KeyedEncoder(ObjectNamer namer)
    : m_namer(std::move(namer))
{
}

// The value is stored even when there is a problem, so the key still appears in the archive, with
// null for an object that has no name.
void KeyedEncoder::encode(const QString &key, KeyType type, const QVariant &value)
{
    QString problem;
    m_archive.insert(key, keyedValueToJson(type, value, m_namer, &problem));
    if (!problem.isEmpty())
        m_problems.append(QStringLiteral("\"%1\": %2").arg(key, problem));
}

void KeyedEncoder::encodeObject(const QString &key, QObject *value)
{
    // Wrapping the pointer as QObject * matches the type that keyedValueToJson takes out again. A
    // null pointer is written as null without a problem.
    encode(key, KeyType::Object, QVariant::fromValue(value));
}

} // namespace platform::ui
